/*
 * Builds the options page's five groups in two columns and binds each control to a Setting.
 * addSwitch, addEdit and addList record each control in one of three maps keyed by its Setting and
 * connect its user signal to a write through Settings, each write wrapped in guarded so a thrown
 * error becomes a message instead of ending the program. refresh copies Settings back into the
 * mapped controls, then showProtocolRows hides the rows the chosen protocol does not use. The
 * constructor must create every control, keyLabel_ included, before its closing refresh, since the
 * map lookups use at() and throw for a Setting never added.
 */
#include "OptionsPage.h"

#include "Artwork.h"
#include "ImageButton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QStyle>
#include <QVBoxLayout>

namespace velk {

namespace {

// Each group owns a grid layout; later code reaches it through grid() instead of keeping a
// pointer.
QGroupBox* group(QWidget* parent, const QString& title) {
    auto* box = new QGroupBox(title, parent);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(8, 8, 8, 6);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    return box;
}

// The cast holds only for boxes made by group(), whose layout is a QGridLayout.
QGridLayout* grid(QGroupBox* box) {
    return static_cast<QGridLayout*>(box->layout());
}

} // namespace

OptionsPage::OptionsPage(Settings& settings, QWidget* parent)
    : QWidget(parent), settings_(settings) {
    using S = Setting;

    // " Актуализации: " — the vendor connection.
    auto* updates = group(this, " Актуализации: ");
    {
        auto* g = grid(updates);
        g->addWidget(new QLabel("FTP:", updates), 0, 0);
        auto* row = new QHBoxLayout;
        row->addWidget(addSwitch(updates, S::FtpPassive, "Пасивен FTP клиент"));
        row->addStretch();
        row->addWidget(addImage(updates, "test", "Тест", &OptionsPage::onVendorFtpTest));
        // The row spans columns 1 and 2, so its stretch pushes the test image to the right edge,
        // under the one on row 2.
        g->addLayout(row, 0, 1, 1, 2);
        g->addWidget(new QLabel("Версия:", updates), 1, 0);
        g->addWidget(addList(updates, S::SqlVersion), 1, 1, Qt::AlignLeft);
        g->addWidget(new QLabel("Порт:", updates), 2, 0);
        g->addWidget(addList(updates, S::SqlPort), 2, 1, Qt::AlignLeft);
        g->addWidget(addImage(updates, "test", "Тест", &OptionsPage::onVendorSqlTest), 2, 2,
                     Qt::AlignRight);
        // Installation without a click, in a daily window, for computers nobody watches.
        auto* automatic = new QHBoxLayout;
        automatic->setSpacing(4);
        automatic->addWidget(addSwitch(updates, S::UpdateAutoInstall, "Автоматично в"));
        auto* window = addEdit(updates, S::UpdateWindow);
        window->setFixedWidth(84);
        window->setToolTip("Часовете, в които актуализацията се инсталира сама, напр. "
                           "02:00-05:00 или 23:30-01:00");
        automatic->addWidget(window);
        automatic->addWidget(new QLabel("чакане", updates));
        auto* wait = addEdit(updates, S::UpdateWaitUsersMin);
        wait->setFixedWidth(34);
        wait->setAlignment(Qt::AlignRight);
        wait->setToolTip("Минути за изчакване, докато други програми работят с базата");
        automatic->addWidget(wait);
        automatic->addWidget(new QLabel("мин.", updates));
        automatic->addStretch();
        // Spanning all three columns from column 0, the switch starts where the labels do.
        g->addLayout(automatic, 3, 0, 1, 3);
        g->addWidget(new QLabel("Резултат:", updates), 4, 0);
        auto* notify = addEdit(updates, S::UpdateNotify);
        notify->setPlaceholderText("адресите от „Адрес:“");
        notify->setToolTip("Адреси за писмото с резултата от автоматичната актуализация");
        g->addWidget(notify, 4, 1, 1, 2);
        // Column 1 takes the spare width, so labels and test images keep their natural size.
        g->setColumnStretch(1, 1);
    }

    // "Известяване по e-mail: " — alerts for computers without an operator.
    auto* mail = group(this, "Известяване по e-mail: ");
    {
        auto* g = grid(mail);
        g->addWidget(new QLabel("Адрес:", mail), 0, 0);
        g->addWidget(addEdit(mail, S::MailAddress), 0, 1);
        auto* disk = new QHBoxLayout;
        disk->setSpacing(4);
        disk->addWidget(addSwitch(mail, S::MailDisk, "За намаляващо дисково пространство под"));
        auto* space = addEdit(mail, S::DiskSpace);
        space->setFixedWidth(34);
        space->setAlignment(Qt::AlignRight);
        disk->addWidget(space);
        disk->addWidget(new QLabel("GB", mail));
        disk->addStretch();
        g->addLayout(disk, 1, 0, 1, 2);
        g->addWidget(addSwitch(mail, S::MailZip, "За неуспешен архив"), 2, 0, 1, 2);
        g->addWidget(addSwitch(mail, S::MailAct, "За нови актуализации"), 3, 0, 1, 2);
    }

    // "Други:" — the watchdog interval; the watchdog reads it only at its own start.
    auto* other = group(this, "Други:");
    {
        auto* g = grid(other);
        g->addWidget(new QLabel("Guardian:", other), 0, 0);
        auto* interval = addEdit(other, S::GuardianInterval);
        interval->setFixedWidth(60);
        interval->setAlignment(Qt::AlignRight);
        g->addWidget(interval, 0, 1);
        g->addWidget(new QLabel("секунди", other), 0, 2);
        // Column 3 is empty; stretching it keeps the interval edit at its fixed 60 pixels with the
        // unit right beside it.
        g->setColumnStretch(3, 1);
        auto* note = new QLabel("Минимум 10 сек. Фабрично 300 сек. Рестартирайте Velkora след "
                                "промяна на тази настройка",
                                other);
        note->setObjectName("lGuardianNote");
        note->setWordWrap(true);
        note->setStyleSheet("color: #6b7f94;");
        // The note spans all four columns, so its wrapped text uses the group's full width.
        g->addWidget(note, 1, 0, 1, 4);
    }

    // "Експорт към FTP при архивиране: " — where archives are sent.
    auto* ftp = group(this, "Експорт към FTP при архивиране: ");
    {
        auto* g = grid(ftp);
        int row = 0;
        // The loop fills rows 0 to 3 (host, user, password, path) and leaves row at 4 for the
        // port.
        for (auto [e, label] : {std::pair{S::NetHost, "Хост:"},
                                {S::NetUser, "Потребител:"},
                                {S::NetPassword, "Парола:"},
                                {S::NetPath, "Път:"}}) {
            g->addWidget(new QLabel(label, ftp), row, 0);
            g->addWidget(addEdit(ftp, e), row, 1);
            ++row;
        }
        // Looked up after the loop, since an edit is in edits_ only once addEdit has stored it.
        edit(S::NetPassword)->setEchoMode(QLineEdit::Password);
        // Row 3 is the "Път:" row made by the loop.
        g->addWidget(addImage(ftp, "info", QString(), &OptionsPage::onExportPathHelp), 3, 2);
        // The port and, beside it, the protocol it speaks.
        g->addWidget(new QLabel("Порт:", ftp), row, 0);
        auto* port = new QHBoxLayout;
        port->setSpacing(6);
        port->addWidget(addEdit(ftp, S::NetPort));
        edit(S::NetPort)->setFixedWidth(60);
        auto* protocol = addList(ftp, S::NetProtocol);
        protocol->setFixedWidth(64);
        protocol->setToolTip("ftp: TLS, когато сървърът го предлага; ftps: само с TLS; sftp: SSH "
                             "с потвърден ключ на сървъра");
        // Connected after addList's own handler, so Qt runs the write to Settings first and
        // showProtocolRows then reads the new protocol.
        connect(protocol, &QComboBox::activated, this, [this] { showProtocolRows(); });
        port->addWidget(protocol);
        port->addStretch();
        // Each row++ moves on one row: port on 4, key on 5, passive on 6, the two switches on 7
        // and 8, encryption on 9.
        g->addLayout(port, row++, 1);
        // SFTP only: a private key logs in instead of the password (which then opens the key).
        keyLabel_ = new QLabel("Ключ:", ftp);
        g->addWidget(keyLabel_, row, 0);
        g->addWidget(addEdit(ftp, S::NetKeyFile), row++, 1);
        edit(S::NetKeyFile)
            ->setToolTip("Файл с частния SSH ключ; празно: вход с паролата. Ключ "
                         "с парола се отключва с „Парола:“.");
        auto* passive = new QHBoxLayout;
        passive->addWidget(addSwitch(ftp, S::NetPassive, "Пасивен"));
        passive->addStretch();
        passive->addWidget(addImage(ftp, "test", "Тест", &OptionsPage::onExportFtpTest));
        g->addLayout(passive, row++, 1, 1, 2);
        g->addWidget(addSwitch(ftp, S::FtpOnly, "Архивиране само на FTP"), row, 0, 1, 2);
        // Spans rows 7 and 8, so one image serves both FTP switches.
        g->addWidget(addImage(ftp, "info", QString(), &OptionsPage::onExportSwitchesHelp), row++, 2,
                     2, 1, Qt::AlignVCenter);
        g->addWidget(addSwitch(ftp, S::FtpOnlyOneFile, "Запазване само на един файл"), row++, 0, 1,
                     2);
        // Archives encrypted for the owner's age keys before they leave the machine.
        auto* encrypt = new QHBoxLayout;
        encrypt->setSpacing(4);
        encrypt->addWidget(addSwitch(ftp, S::NetEncrypt, "Шифроване за:"));
        // Stretch 1 gives the recipients edit all width the switch leaves.
        encrypt->addWidget(addEdit(ftp, S::NetRecipients), 1);
        edit(S::NetRecipients)
            ->setToolTip("Публичните age ключове на собственика (age1...), разделени със "
                         "запетая. Архивът се разшифрова само с „age -d -i ключ“.");
        g->addLayout(encrypt, row++, 0, 1, 3);
        g->setColumnStretch(1, 1);
    }
    // Tasks.ini keeps the SFTP server's confirmed key; the test image stores it.
    edits_[S::NetHostKey] = new QLineEdit(this);
    // Hidden, yet in edits_, so refresh keeps its text in step with Settings like any other edit.
    edits_[S::NetHostKey]->hide();

    // "Локално архивиане: " — the one switch that deletes older local archives.
    auto* local = group(this, "Локално архивиане: ");
    {
        auto* one = addSwitch(local, S::LocalOnlyOneFile, "[!] Запазване само на един файл");
        one->setStyleSheet("color: red; font-weight: bold;");
        grid(local)->addWidget(one, 0, 0);
        grid(local)->addWidget(
            addSwitch(local, S::NetEncryptLocal, "Шифроване и на локалното копие"), 1, 0);
    }

    auto* left = new QVBoxLayout;
    left->setSpacing(6);
    left->addWidget(updates);
    left->addWidget(mail);
    left->addWidget(other);
    left->addStretch();
    auto* right = new QVBoxLayout;
    right->setSpacing(6);
    right->addWidget(ftp);
    right->addWidget(local);
    right->addStretch();
    auto* columns = new QHBoxLayout(this);
    columns->setContentsMargins(2, 0, 4, 0);
    columns->setSpacing(8);
    // Spare width is shared 56 to 44 between the left and right columns.
    columns->addLayout(left, 56);
    columns->addLayout(right, 44);

    // The monitor path is shown on the backup page; it lives here only as state.
    edits_[S::MonitorPath] = new QLineEdit(this);
    edits_[S::MonitorPath]->hide();
    // Every map and keyLabel_ are filled by now, which refresh and showProtocolRows need.
    refresh();
}

QCheckBox* OptionsPage::addSwitch(QWidget* parent, Setting s, const QString& text) {
    auto* box = new QCheckBox(text, parent);
    switches_[s] = box;
    // setChecked in refresh also emits toggled; refreshing_ stops that from writing each value
    // back to Settings.
    connect(box, &QCheckBox::toggled, this, [this, s](bool on) {
        if (!refreshing_)
            guarded([&] { settings_.setSwitch(s, on); });
    });
    return box;
}

QLineEdit* OptionsPage::addEdit(QWidget* parent, Setting e) {
    auto* edit = new QLineEdit(parent);
    edits_[e] = edit;
    // textEdited fires only for the user's typing, not for setText in refresh, so edits need no
    // refreshing_ check.
    connect(edit, &QLineEdit::textEdited, this, [this, e, edit](const QString& text) {
        guarded([&] {
            std::string error;
            // error is filled only when setText refuses the value, and markInvalid shows it as the
            // tooltip.
            bool ok = settings_.setText(e, text.toStdString(), &error);
            // A value the handler refuses stays in the edit, marked, and is not
            // written; a message box at every keystroke would be in the way.
            markInvalid(edit, ok ? QString() : QString::fromStdString(error));
        });
    });
    return edit;
}

QComboBox* OptionsPage::addList(QWidget* parent, Setting l) {
    auto* list = new QComboBox(parent);
    list->setFixedWidth(90);
    lists_[l] = list;
    // The items are byte strings taken as UTF-8, with their length passed so no terminator is
    // needed.
    for (const auto& item : Settings::listItems(l))
        list->addItem(QString::fromUtf8(item.data(), static_cast<qsizetype>(item.size())));
    // activated fires only on a user choice, not on setCurrentText in refresh.
    connect(list, &QComboBox::activated, this, [this, l, list](int) {
        guarded([&] { settings_.chooseListItem(l, list->currentText().toStdString()); });
    });
    return list;
}

ImageButton* OptionsPage::addImage(QWidget* parent, const char* picture, const QString& hint,
                                   std::function<void()> OptionsPage::*action) {
    auto* image = new ImageButton(artwork::pixmap(picture), parent);
    image->setToolTip(hint);
    connect(image, &ImageButton::clicked, this, [this, action] {
        // The member is read at click time, so a callback assigned after construction is used and
        // an empty one does nothing.
        if (this->*action)
            guarded(this->*action);
    });
    return image;
}

void OptionsPage::markInvalid(QLineEdit* edit, const QString& error) {
    const bool invalid = !error.isEmpty();
    // When neither state nor message changed, returning early avoids restyling the edit on every
    // keystroke.
    if (edit->property("invalid").toBool() == invalid && edit->toolTip() == error)
        return;
    edit->setProperty("invalid", invalid);
    edit->setToolTip(error);
    // Unpolish and polish make the style sheet match its "invalid" property selectors again, which
    // a property change alone does not trigger.
    edit->style()->unpolish(edit);
    edit->style()->polish(edit);
}

void OptionsPage::guarded(const std::function<void()>& handler) {
    try {
        // Only std::exception is caught and reported; the page goes on with the control showing
        // the user's value.
        handler();
    } catch (const std::exception& e) {
        // The control shows the new value; the file could not take it.
        if (showError)
            showError(QString::fromUtf8(e.what()));
        else
            QMessageBox::critical(this, "Velkora", QString::fromUtf8(e.what()));
    }
}

void OptionsPage::refresh() {
    refreshing_ = true;
    for (auto& [s, box] : switches_)
        box->setChecked(settings_.isOn(s));
    for (auto& [e, edit] : edits_)
        if (edit->text().toStdString() != settings_.text(e))
            edit->setText(QString::fromStdString(settings_.text(e)));
    for (auto& [l, list] : lists_)
        list->setCurrentText(QString::fromStdString(settings_.listItem(l)));
    refreshing_ = false;
    // Runs after refreshing_ is cleared and reads the protocol from Settings, not from the combo.
    showProtocolRows();
}

void OptionsPage::showProtocolRows() {
    // A key file means something to SFTP only, the passive mode to FTP only.
    const bool sftp = settings_.listItem(Setting::NetProtocol) == "sftp";
    keyLabel_->setVisible(sftp);
    edit(Setting::NetKeyFile)->setVisible(sftp);
    checkBox(Setting::NetPassive)->setVisible(!sftp);
}

void OptionsPage::showEvent(QShowEvent* event) {
    // Refilling writes what differs; a file that cannot take it must not end the program.
    guarded([this] { settings_.fillFtpExportEdits(); });
    // Refreshing after the fill makes the controls show whatever fillFtpExportEdits wrote.
    refresh();
    QWidget::showEvent(event);
}

} // namespace velk
