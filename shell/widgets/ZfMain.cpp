#include "ZfMain.h"

#include "Artwork.h"
#include "ImageButton.h"
#include "OptionsPage.h"
#include "RichTextView.h"
#include "ServicePage.h"
#include "Startup.h"
#include "TrayIcon.h"
#include "WelcomePage.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

namespace velk {

namespace {

const char* const kWhereItWent =
    "Velkora продължава да работи тук, в областта за уведомяване. Прозорецът се отваря "
    "с щракване върху иконата или от менюто ѝ (десен бутон): „Показване“.";

// One look for every control on the window, the modules' pages included.
const char* kStyle = R"(
QGroupBox {
    border: 1px solid #c9d6e3;
    border-radius: 5px;
    margin-top: 7px;
    padding-top: 3px;
}
QGroupBox::title {
    subcontrol-origin: margin;
    left: 8px;
    padding: 0 3px;
    color: #1f4e79;
    font-weight: bold;
}
QLineEdit {
    border: 1px solid #b7c6d6;
    border-radius: 3px;
    padding: 1px 4px;
    background: white;
    selection-background-color: #2e75b6;
    min-height: 16px;
}
QLineEdit:focus { border-color: #2e75b6; }
QLineEdit[invalid="true"] { border-color: #d9534f; background: #fdf0ef; }
QComboBox {
    border: 1px solid #b7c6d6;
    border-radius: 3px;
    padding: 1px 6px;
    background: white;
    min-height: 16px;
}
QComboBox:focus { border-color: #2e75b6; }
QComboBox::drop-down { border: none; width: 16px; }
QComboBox::down-arrow { image: url(:/velk/arrow-down.png); width: 9px; height: 6px; }
QComboBox QAbstractItemView {
    border: 1px solid #b7c6d6;
    background: white;
    color: #1f3b57;
    selection-background-color: #2e75b6;
    selection-color: white;
    outline: none;
}
QComboBox QAbstractItemView::item { padding: 2px 4px; background: white; color: #1f3b57; }
QComboBox QAbstractItemView::item:selected,
QComboBox QAbstractItemView::item:hover { background: #2e75b6; color: white; }
QPushButton {
    border: 1px solid #2a6aa5;
    border-radius: 4px;
    padding: 3px 14px;
    color: white;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #3a86c8, stop:1 #1f5a94);
}
QPushButton:hover { background: #2e75b6; }
QPushButton:pressed { background: #1f4e79; }
QPushButton:focus { border: 2px solid #f0932b; padding: 2px 13px; }
QPushButton:disabled { color: #dce6f0; border-color: #9fb3c8; background: #9fb3c8; }
QPushButton[ellipsis="true"] { padding: 0; }
QPushButton[ellipsis="true"]:focus { padding: 0; }
QListWidget:focus, QTextEdit:focus { border: 1px solid #2e75b6; }
QCheckBox { spacing: 5px; }
QCheckBox:focus, QRadioButton:focus { background: #fdebd3; border-radius: 3px; }
QCheckBox::indicator {
    width: 11px;
    height: 11px;
    border: 1px solid #8ba1b7;
    border-radius: 2px;
    background: white;
}
QCheckBox::indicator:hover { border-color: #2e75b6; }
QCheckBox::indicator:checked {
    border-color: #1f5a94;
    background: #2e75b6;
    image: url(:/velk/tick.png);
}
QToolTip {
    color: #1f3b57;
    background: #fffbe6;
    border: 1px solid #d8c98a;
    padding: 2px;
}
)";

void call(const std::function<void()>& f) {
    if (f)
        f();
}

// Gives every drop-down list, wherever it is built, an item painter that follows the style
// sheet: the platform's menu-like painter of the open list took the list's white background
// for the highlighted row too, so that row was a blank white box.
class DropDownLists : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Polish)
            if (auto* list = qobject_cast<QComboBox*>(watched))
                if (!qobject_cast<QStyledItemDelegate*>(list->itemDelegate()))
                    list->setItemDelegate(new QStyledItemDelegate(list));
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

TfMain::TfMain(MainShell& shell, QWidget* parent) : QWidget(parent), shell_(shell) {
    setObjectName("fMain");
    setWindowTitle("Velkora");
    setWindowFlags(Qt::FramelessWindowHint | Qt::Window);
    setFixedSize(802, 567);
    // The whole program speaks in the window's font: pages of other modules and
    // dialogs are often built before they join the window and would keep the
    // platform's default otherwise.
    QApplication::setFont(artwork::uiFont(11));
    setFont(artwork::uiFont(11));
    setStyleSheet(kStyle);
    qApp->installEventFilter(new DropDownLists(this));
    setWindowIcon(artwork::icon("tray-application"));

    tray_ = new TrayIcon(this);
    connect(tray_, &TrayIcon::showRequested, this, [this] { guarded([this] { showFromTray(); }); });
    connect(tray_, &TrayIcon::checkRequested, this,
            [this] { guarded([this] { checkForUpdates(); }); });
    connect(tray_, &TrayIcon::exitRequested, this, [this] { requestExit(); });
    connect(tray_, &TrayIcon::toggleRequested, this,
            [this] { guarded([this] { toggleFromTray(); }); });
    // Without a notification area the task-bar button carries the blinking.
    connect(tray_, &TrayIcon::pictureChanged, this, [this] {
        if (!tray_->isPlaced())
            setWindowIcon(tray_->currentIcon());
    });

    auto* background = new BackgroundImage(artwork::pixmap("background"), this);
    background->setObjectName("iBackground");
    background->move(1, 2);
    connect(background, &BackgroundImage::mouseMoved, this, &TfMain::restoreMenuPictures);

    auto* version = new QLabel("v 7.0", this);
    QFont versionFont = artwork::labelFont(13);
    versionFont.setBold(true);
    version->setFont(versionFont);
    version->setStyleSheet("color: #505050;");
    version->move(448, 60);

    lFtpStatus_ = new QLabel("False", this);
    lFtpStatus_->setObjectName("lFtpStatus");
    lFtpStatus_->setGeometry(630, 35, 160, 14);
    lSqlStatus_ = new QLabel("False", this);
    lSqlStatus_->setObjectName("lSqlStatus");
    lSqlStatus_->setGeometry(630, 49, 160, 14);
    for (QLabel* l : {lFtpStatus_, lSqlStatus_})
        l->setStyleSheet("color: #4a5d70;");

    buildMenu();
    buildTools();

    iManualUpdate_ = new QLabel(this);
    iManualUpdate_->setObjectName("iManualUpdate");
    iManualUpdate_->setPixmap(artwork::pixmap("manual-update"));
    iManualUpdate_->setGeometry(26, 102, 32, 32);
    iManualUpdate_->setToolTip("Ръчна актуализация");
    iManualUpdate_->hide();

    pages_ = new QStackedWidget(this);
    pages_->setGeometry(222, 136, 578, 328);
    for (int i = 0; i < PageCount; ++i)
        pages_->addWidget(new QWidget);
    setPage(WelcomePage, new velk::WelcomePage(QString::fromStdString(shell_.paths().base)));
    enableTools();
    options_ = new OptionsPage(shell_.settings());
    setPage(OptionsPageIndex, options_);
    options_->showError = [this](const QString& text) {
        if (showError)
            showError(text);
    };
    shell_.settings().onChanged = [this] { options_->refresh(); };
    service_ = new velk::ServicePage(
        [this] { return shell_.settings().value(Setting::ServiceAccessCode); });
    setPage(ServicePage, service_);
    connect(service_, &velk::ServicePage::unlocked, this, [this] {
        setManualUpdateMode(!manualUpdateMode());
        showPage(WelcomePage);
    });

    auto* dragArea = new ServiceDragArea(artwork::pixmap("manual-update"), this);
    dragArea->setObjectName("pServiceDrag");
    dragArea->setGeometry(77, 73, 58, 14);
    auto* dropArea = new ServiceDropArea(this);
    dropArea->setObjectName("pServiceDrop");
    dropArea->setGeometry(685, 18, 65, 17);
    connect(dropArea, &ServiceDropArea::dropped, this, &TfMain::openServicePage);

    buildLog();
    showRecentEvents();

    auto& hooks = shell_.hooks();
    hooks.showWelcomePage = [this] { showPage(WelcomePage); };
    hooks.focusLogView = [this] { logView_->setFocus(); };
    hooks.removeTrayIcon = [this] { tray_->remove(); };
    hooks.failureNoticed = [this](const std::string& text) {
        noticeFailure(QString::fromStdString(text));
    };

    connect(&shell_.tStart, &QTimer::timeout, this, &TfMain::hideAfterStart);
    connect(&shell_.tSwitch, &QTimer::timeout, this, &TfMain::tSwitchTimer);
    // Whether the person works in the program before the window would hide.
    qApp->installEventFilter(this);

    chooseLogFile = [this] {
        return QFileDialog::getSaveFileName(this, QString(), QString(), "RTF File (*.rtf)");
    };
    showError = [this](const QString& text) { showErrorBox(text); };

    // Centred on the screen at first display.
    if (QScreen* screen = this->screen())
        move(screen->geometry().center() - rect().center());
}

TfMain::~TfMain() {
    // The shell outlives the window; nothing of it may call into the window afterwards.
    shell_.settings().onChanged = nullptr;
    auto& hooks = shell_.hooks();
    hooks.showWelcomePage = nullptr;
    hooks.focusLogView = nullptr;
    hooks.removeTrayIcon = nullptr;
    hooks.failureNoticed = nullptr;
}

void TfMain::buildMenu() {
    struct Entry {
        const char* picture;
        const char* normalName;
        const char* hotName;
        int top;
    };
    static const Entry entries[MenuCount] = {
        {"menu-applications", "iUMUp", "iUM", 144},
        {"menu-backup", "iBMUp", "iBM", 239},
        {"menu-options", "iOptionsUp", "iOptions", 288},
        {"menu-minimize", "sbMinimizeUp", "sbMinimize", 333},
        {"menu-close", "sbCloseUp", "sbClose", 389},
    };
    for (int i = 0; i < MenuCount; ++i) {
        const Entry& e = entries[i];
        auto* normal = new ImageButton(artwork::pixmap(e.picture), this);
        auto* hot = new ImageButton(artwork::pixmap(QString(e.picture) + "-hot"), this);
        normal->setObjectName(e.normalName);
        hot->setObjectName(e.hotName);
        normal->setGeometry(8, e.top, 205, 42);
        hot->setGeometry(8, e.top, 205, 42);
        hot->hide();
        connect(normal, &ImageButton::hovered, this,
                [this, i] { highlightMenuEntry(static_cast<MenuEntry>(i)); });
        connect(hot, &ImageButton::left, this, [this, i] { unhighlightMenuEntry(i); });
        // Up and Down walk the menu, round at its ends.
        connect(hot, &ImageButton::stepped, this, [this, i](int direction) {
            menuNormal_[(i + direction + MenuCount) % MenuCount]->setFocus(Qt::TabFocusReason);
        });
        // A touch screen or a click without a hover first still works.
        connect(normal, &ImageButton::clicked, this,
                [this, i] { menuClicked(static_cast<MenuEntry>(i)); });
        connect(hot, &ImageButton::clicked, this,
                [this, i] { menuClicked(static_cast<MenuEntry>(i)); });
        menuNormal_[i] = normal;
        menuHot_[i] = hot;
    }
    // The message entry comes up when new vendor messages wait (the program shows it).
    iMsgUp_ = new ImageButton(artwork::pixmap("menu-message"), this);
    iMsgUp_->setObjectName("iMsgUp");
    iMsgUp_->move(24, 22);
    iMsgUp_->hide();
    iMsg_ = new ImageButton(artwork::pixmap("menu-message-hot"), this);
    iMsg_->setObjectName("iMsg");
    iMsg_->move(32, 37);
    iMsg_->hide();
    connect(iMsg_, &ImageButton::clicked, this, [this] {
        if (onMessagesMenu)
            guarded(onMessagesMenu);
    });
    // Marks the entry whose page is shown.
    pageMark_ = new QWidget(this);
    pageMark_->setObjectName("pPageMark");
    pageMark_->setStyleSheet("background: #f0932b; border-radius: 2px;");
    pageMark_->hide();
}

void TfMain::buildTools() {
    struct Tool {
        ImageButton*& button;
        const char* picture;
        const char* name;
        const char* hint;
        int left;
    };
    Tool tools[] = {
        {iNew_, "tool-new", "iNew", "Нов запис", 613},
        {iDel_, "tool-delete", "iDel", "Изтриване", 677},
        {sbCheck_, "tool-check", "sbCheck", "Проверка за актуализация", 736},
    };
    for (auto& t : tools) {
        t.button = new ImageButton(artwork::pixmap(t.picture), this);
        t.button->setObjectName(t.name);
        t.button->setToolTip(t.hint);
        t.button->setGeometry(t.left, 62, 50, 75);
    }
    connect(iNew_, &ImageButton::clicked, this, [this] { runPageAction(newActions_); });
    connect(iDel_, &ImageButton::clicked, this, [this] { runPageAction(deleteActions_); });
    connect(sbCheck_, &ImageButton::clicked, this,
            [this] { guarded([this] { checkForUpdates(); }); });

    cbIgnoreDate_ = new QCheckBox(this);
    cbIgnoreDate_->setObjectName("cbIgnoreDate");
    cbIgnoreDate_->setGeometry(750, 103, 13, 13);
    cbIgnoreDate_->setToolTip("Игнориране на датата на последна актуализация");
}

void TfMain::buildLog() {
    auto* group = new QGroupBox("Лог:", this);
    group->setObjectName("gbLog");
    group->setGeometry(7, 460, 789, 101);
    auto* layout = new QHBoxLayout(group);
    layout->setContentsMargins(6, 4, 6, 6);
    layout->setSpacing(6);
    logView_ = new RichTextView(shell_.log().view(), group);
    logView_->setObjectName("reLog");
    logView_->setFont(artwork::consoleFont(13));
    logView_->setStyleSheet("QTextEdit { border: 1px solid #d3deea; background: #fbfcfe; }");
    layout->addWidget(logView_);
    auto* save = new ImageButton(artwork::pixmap("save"), group);
    save->setObjectName("iSaveLog");
    save->setToolTip("Запази във файл");
    auto* column = new QVBoxLayout;
    column->addWidget(save);
    column->addStretch();
    layout->addLayout(column);
    connect(save, &ImageButton::clicked, this, [this] { saveLog(); });
}

void TfMain::showRecentEvents() {
    // Whoever opens the window after a night of backups sees what happened; the lines stay
    // in the view only, SecureLog.txt has them already.
    std::vector<std::string> lines;
    try {
        lines = shell_.log().recentLines(kRecentEvents);
    } catch (const std::exception&) {
        return;
    }
    if (lines.empty())
        return;
    RichTextLog& view = shell_.log().view();
    const Colour grey{128, 128, 128};
    view.append("Последни събития от SecureLog.txt:", grey);
    for (const std::string& line : lines)
        view.append(line, grey);
    view.append("", colours::Black);
}

void TfMain::setPage(Page page, QWidget* widget) {
    const bool wasCurrent = pages_->currentIndex() == page;
    QWidget* old = pages_->widget(page);
    pages_->insertWidget(page, widget);
    pages_->removeWidget(old);
    delete old;
    if (wasCurrent)
        pages_->setCurrentIndex(page);
}

QWidget* TfMain::page(Page page) const {
    return pages_->widget(page);
}

void TfMain::showPage(Page page) {
    pages_->setCurrentIndex(page);
    enableTools();
    MenuEntry marked = markedMenuEntry();
    if (marked == MenuCount) {
        pageMark_->hide();
    } else {
        pageMark_->setGeometry(2, menuNormal_[marked]->y() + 6, 4, 30);
        pageMark_->show();
    }
    emit pageShown(page);
}

TfMain::MenuEntry TfMain::markedMenuEntry() const {
    switch (currentPage()) {
    case ApplicationsPage:
    case UpdatePage:
    case AddApplicationPage:
        return MenuApplications;
    case BackupPage:
        return MenuBackup;
    case OptionsPageIndex:
        return MenuOptions;
    default:
        return MenuCount;
    }
}

TfMain::Page TfMain::currentPage() const {
    return static_cast<Page>(pages_->currentIndex());
}

void TfMain::menuClicked(MenuEntry entry) {
    guarded([&] {
        switch (entry) {
        case MenuApplications:
            if (onApplicationsMenu) {
                onApplicationsMenu();
            } else {
                showPage(ApplicationsPage);
                call(shell_.hooks().loadRegistry);
                shell_.resetCheckPassCount();
            }
            break;
        case MenuBackup:
            if (onBackupMenu) {
                onBackupMenu();
            } else {
                call(shell_.hooks().loadTasks);
                showPage(BackupPage);
            }
            break;
        case MenuOptions:
            showPage(OptionsPageIndex);
            break;
        case MenuMinimize:
            MinimizeToTray();
            break;
        case MenuClose:
            requestExit();
            break;
        default:
            break;
        }
    });
}

void TfMain::checkForUpdates() {
    if (onCheckForUpdates)
        onCheckForUpdates();
    else
        call(shell_.hooks().checkForUpdates);
}

void TfMain::runPageAction(const std::array<std::function<void()>, PageCount>& actions) {
    const auto& action = actions[currentPage()];
    if (action)
        guarded(action);
}

void TfMain::setNewRecordAction(Page page, std::function<void()> action) {
    newActions_[page] = std::move(action);
    enableTools();
}

void TfMain::setDeleteAction(Page page, std::function<void()> action) {
    deleteActions_[page] = std::move(action);
    enableTools();
}

void TfMain::enableTools() {
    // A tool that would do nothing on the page shown is greyed, not silently dead.
    iNew_->setEnabled(static_cast<bool>(newActions_[currentPage()]));
    iDel_->setEnabled(static_cast<bool>(deleteActions_[currentPage()]));
}

ImageButton* TfMain::menuPicture(MenuEntry entry, bool highlighted) const {
    return highlighted ? menuHot_[entry] : menuNormal_[entry];
}

void TfMain::restoreMenuPictures() {
    for (int i = 0; i < MenuCount; ++i)
        unhighlightMenuEntry(i);
}

void TfMain::highlightMenuEntry(MenuEntry entry) {
    if (movingMenuFocus_)
        return;
    // One entry lit at a time: a quick move from one entry to the next never crosses the
    // background, which alone used to put the others back.
    for (int i = 0; i < MenuCount; ++i)
        if (i != entry)
            unhighlightMenuEntry(i);
    ImageButton* normal = menuNormal_[entry];
    ImageButton* hot = menuHot_[entry];
    if (!hot->isHidden())
        return;
    // The highlighted picture takes the keyboard focus before the normal one goes, so the
    // focus does not wander on to the next entry.
    hot->show();
    if (normal->hasFocus())
        hot->setFocus(Qt::TabFocusReason);
    normal->hide();
}

void TfMain::unhighlightMenuEntry(int entry) {
    ImageButton* normal = menuNormal_[entry];
    ImageButton* hot = menuHot_[entry];
    if (hot->isHidden())
        return;
    normal->show();
    if (hot->hasFocus()) {
        movingMenuFocus_ = true;
        normal->setFocus(Qt::TabFocusReason);
        movingMenuFocus_ = false;
    }
    hot->hide();
}

void TfMain::MinimizeToTray() {
    pageWhenHidden_ = currentPage();
    if (tray_->place()) {
        setWindowIcon(artwork::icon("tray-application"));
        hide();
        if (!toldWhereItWent_) {
            toldWhereItWent_ = true;
            tray_->message(kWhereItWent, false);
        }
    } else {
        showMinimized();
    }
}

void TfMain::hideAfterStart() {
    shell_.tStart.stop();
    qApp->removeEventFilter(this);
    // The person is working in the window (a dialog is open, or they clicked or typed since
    // start): it stays where it is.
    if (userActed_ || QApplication::activeModalWidget())
        return;
    MinimizeToTray();
}

bool TfMain::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
        if (watched->isWidgetType())
            userActed_ = true;
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void TfMain::showFromTray() {
    if (!isVisible()) {
        // Drop a minimized state first, so the show handler runs once, on show().
        setWindowState(windowState() & ~Qt::WindowMinimized);
        show();
    } else {
        showNormal();
    }
    // The show handler opened the welcome page; the person comes back to the page they left
    // (not to the service page, which holds the access code).
    if (pageWhenHidden_ != WelcomePage && pageWhenHidden_ != ServicePage &&
        pageWhenHidden_ != DbBackupOutputPage)
        showPage(pageWhenHidden_);
    update();
    raise();
    activateWindow();
}

void TfMain::toggleFromTray() {
    if (isVisible() && !isMinimized())
        MinimizeToTray();
    else
        showFromTray();
}

void TfMain::requestExit() {
    const QString task = runUnderWay ? runUnderWay() : QString();
    if (task.isEmpty()) {
        close();
        return;
    }
    askBeforeStoppingRun(task);
}

void TfMain::askBeforeStoppingRun(const QString& task) {
    // One question at a time: a second "Изход" brings the open one forward.
    if (auto* open = findChild<QMessageBox*>("mbStopRun")) {
        open->raise();
        open->activateWindow();
        return;
    }
    // Without a loop of its own: the run goes on while the question waits.
    auto* box = new QMessageBox(
        QMessageBox::Question, "Velkora",
        QString("Архивирането на „%1“ още не е завършило.\nДа бъде ли прекъснато и програмата "
                "затворена?")
            .arg(task),
        QMessageBox::Yes | QMessageBox::No, this);
    box->setObjectName("mbStopRun");
    box->button(QMessageBox::Yes)->setText("Да");
    box->button(QMessageBox::No)->setText("Не");
    box->setDefaultButton(QMessageBox::No);
    box->setEscapeButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this, box] {
        box->setObjectName(QString());
        if (box->clickedButton() == box->button(QMessageBox::Yes))
            close();
    });
    box->open();
}

void TfMain::TrayShowAlert() {
    tray_->showAlert();
}

void TfMain::TrayShowNormal() {
    tray_->showNormal();
}

void TfMain::tSwitchTimer() {
    if (tray_->picture() != TrayIcon::Picture::Application)
        TrayShowNormal();
    else if (blinkMessage_)
        tray_->showMessage();
    else
        TrayShowAlert();
}

void TfMain::startTrayBlinking() {
    blinkMessage_ = false;
    TrayShowAlert();
    shell_.tSwitch.start();
}

void TfMain::startMessageBlinking() {
    if (shell_.tSwitch.isActive() && !blinkMessage_)
        return;
    blinkMessage_ = true;
    tray_->showMessage();
    shell_.tSwitch.start();
}

void TfMain::stopTrayBlinking() {
    shell_.tSwitch.stop();
    TrayShowNormal();
}

bool TfMain::manualUpdateMode() const {
    return !iManualUpdate_->isHidden();
}

void TfMain::setManualUpdateMode(bool on) {
    iManualUpdate_->setVisible(on);
}

bool TfMain::ignoreUpdateDate() const {
    return cbIgnoreDate_->isChecked();
}

void TfMain::openServicePage() {
    showPage(ServicePage);
    service_->codeEdit()->setFocus();
}

void TfMain::guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        if (showError)
            showError(QString::fromUtf8(e.what()));
    }
}

void TfMain::guardedInBackground(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        shell_.reportFailure(e.what());
    }
}

void TfMain::showErrorBox(const QString& text) {
    if (isHeadless()) {
        // Nobody could close a box: the log keeps the text, and standard error shows it as
        // every failure.
        shell_.reportFailure(text.toStdString());
        return;
    }
    // The same text already waiting in a box is not stacked a second time.
    for (QMessageBox* open : findChildren<QMessageBox*>())
        if (open->text() == text && open->isVisible())
            return;
    // Opened without a loop of its own: timers, signals and "Изход" go on meanwhile.
    auto* box = new QMessageBox(QMessageBox::Critical, "Velkora", text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void TfMain::noticeFailure(const QString& text) {
    // Logged in red, so standard error has it already.
    trayMessage(text, true);
}

void TfMain::trayMessage(const QString& text, bool failure) {
    if (!isVisible())
        tray_->message(text, failure);
}

void TfMain::saveLog() {
    if (shell_.log().view().isEmpty())
        return;
    QString name = chooseLogFile ? chooseLogFile() : QString();
    if (name.isEmpty())
        return;
    guarded([&] { saveAsRtf(shell_.log().view(), name.toStdString()); });
}

void TfMain::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setPen(QColor("#7d93aa"));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TfMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The icon is there from the start, not only after the first minimize.
    tray_->ensurePlaced();
    if (!event->spontaneous())
        guardedInBackground([this] { shell_.FormShow(); });
}

void TfMain::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !isVisible())
        return;
    // Coming back from the task bar is the same as coming back from the tray.
    auto* change = static_cast<QWindowStateChangeEvent*>(event);
    if ((change->oldState() & Qt::WindowMinimized) && !(windowState() & Qt::WindowMinimized))
        guardedInBackground([this] { shell_.FormShow(); });
}

void TfMain::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    restoreMenuPictures();
}

void TfMain::closeEvent(QCloseEvent* event) {
    // The window manager's close (Alt+F4) puts the window into the tray, as the minimize entry
    // does: the backups go on. "Изход", quit() and the signals end the program.
    if (event->spontaneous() && !closing_) {
        event->ignore();
        MinimizeToTray();
        return;
    }
    closing_ = true;
    guardedInBackground([this] { shell_.FormClose(); });
    event->accept();
    // Closing the main window ends the program, hidden or not.
    QCoreApplication::quit();
}

} // namespace velk
