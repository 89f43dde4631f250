#include "OptionsPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>

namespace velk {

namespace {

QGroupBox* group(QWidget* parent, const QString& title) {
    auto* box = new QGroupBox(title, parent);
    new QGridLayout(box);
    return box;
}

QGridLayout* grid(QGroupBox* box) {
    return static_cast<QGridLayout*>(box->layout());
}

} // namespace

OptionsPage::OptionsPage(Settings& settings, QWidget* parent)
    : QWidget(parent), settings_(settings) {
    using S = Settings::Switch;
    using E = Settings::Edit;
    using L = Settings::List;
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    auto* updates = group(this, " Актуализации: ");
    grid(updates)->addWidget(addSwitch(updates, S::FtpPassive, "Пасивен FTP клиент"), 0, 0, 1, 2);
    grid(updates)->addWidget(new QLabel("Версия:", updates), 1, 0);
    grid(updates)->addWidget(addList(updates, L::SqlVersion), 1, 1);
    grid(updates)->addWidget(new QLabel("Порт:", updates), 2, 0);
    grid(updates)->addWidget(addList(updates, L::SqlPort), 2, 1);

    auto* ftp = group(this, "Експорт към FTP при архивиране: ");
    int row = 0;
    for (auto [e, label] : {std::pair{E::NetHost, "Хост:"},
                            {E::NetUser, "Потребител:"},
                            {E::NetPassword, "Парола:"},
                            {E::NetPath, "Път:"},
                            {E::NetPort, "Порт:"}}) {
        grid(ftp)->addWidget(new QLabel(label, ftp), row, 0);
        grid(ftp)->addWidget(addEdit(ftp, e), row++, 1);
    }
    edit(E::NetPassword)->setEchoMode(QLineEdit::Password);
    grid(ftp)->addWidget(addSwitch(ftp, S::NetPassive, "Пасивен"), row++, 1);
    grid(ftp)->addWidget(addSwitch(ftp, S::FtpOnly, "Архивиране само на FTP"), row++, 0, 1, 2);
    grid(ftp)->addWidget(addSwitch(ftp, S::FtpOnlyOneFile, "Запазване само на един файл"), row++, 0,
                         1, 2);

    auto* mail = group(this, "Известяване по e-mail: ");
    grid(mail)->addWidget(new QLabel("Адрес:", mail), 0, 0);
    grid(mail)->addWidget(addEdit(mail, E::MailAddress), 0, 1, 1, 2);
    grid(mail)->addWidget(addSwitch(mail, S::MailDisk, "За намаляващо дисково пространство под"), 1,
                          0, 1, 2);
    auto* disk = addEdit(mail, E::DiskSpace);
    disk->setMaximumWidth(40);
    grid(mail)->addWidget(disk, 1, 2);
    grid(mail)->addWidget(new QLabel("GB", mail), 1, 3);
    grid(mail)->addWidget(addSwitch(mail, S::MailZip, "За неуспешен архив"), 2, 0, 1, 2);
    grid(mail)->addWidget(addSwitch(mail, S::MailAct, "За нови актуализации"), 3, 0, 1, 2);

    auto* other = group(this, "Други:");
    grid(other)->addWidget(new QLabel("Guardian:", other), 0, 0);
    grid(other)->addWidget(addEdit(other, E::GuardianInterval), 0, 1);
    grid(other)->addWidget(new QLabel("секунди", other), 0, 2);
    auto* note = new QLabel("Минимум 10 сек. Фабрично 300 сек. Рестартирайте Velkora след "
                            "промяна на тази настройка",
                            other);
    note->setWordWrap(true);
    grid(other)->addWidget(note, 1, 0, 1, 3);

    auto* local = group(this, "Локално архивиане: ");
    auto* one = addSwitch(local, S::LocalOnlyOneFile, "[!] Запазване само на един файл");
    one->setStyleSheet("color: red; font-weight: bold;");
    grid(local)->addWidget(one, 0, 0);

    layout->addWidget(updates, 0, 0);
    layout->addWidget(ftp, 0, 1, 3, 1);
    layout->addWidget(mail, 1, 0);
    layout->addWidget(other, 2, 0);
    layout->addWidget(local, 3, 0, 1, 2);

    // The monitor path is shown on the backup page; it lives here only as state.
    edits_[E::MonitorPath] = new QLineEdit(this);
    edits_[E::MonitorPath]->hide();
    refresh();
}

QCheckBox* OptionsPage::addSwitch(QWidget* parent, Settings::Switch s, const QString& text) {
    auto* box = new QCheckBox(text, parent);
    switches_[s] = box;
    connect(box, &QCheckBox::toggled, this, [this, s](bool on) {
        if (!refreshing_)
            guarded([&] { settings_.setSwitch(s, on); });
    });
    return box;
}

QLineEdit* OptionsPage::addEdit(QWidget* parent, Settings::Edit e) {
    auto* edit = new QLineEdit(parent);
    edits_[e] = edit;
    connect(edit, &QLineEdit::textEdited, this, [this, e](const QString& text) {
        guarded([&] {
            std::string error;
            if (!settings_.setText(e, text.toStdString(), &error))
                QMessageBox::warning(this, "Velkora", QString::fromStdString(error));
        });
    });
    return edit;
}

QComboBox* OptionsPage::addList(QWidget* parent, Settings::List l) {
    auto* list = new QComboBox(parent);
    lists_[l] = list;
    for (const auto& item : Settings::listItems(l))
        list->addItem(QString::fromStdString(item));
    connect(list, &QComboBox::activated, this, [this, l, list](int) {
        guarded([&] { settings_.chooseListItem(l, list->currentText().toStdString()); });
    });
    return list;
}

void OptionsPage::guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        // The control shows the new value; the file could not take it.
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
}

void OptionsPage::showEvent(QShowEvent* event) {
    settings_.fillFtpExportEdits();
    refresh();
    QWidget::showEvent(event);
}

} // namespace velk
