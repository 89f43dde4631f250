#include "ZfMain.h"

#include "OptionsPage.h"
#include "RichTextView.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace velk {

namespace {

const char* kWelcomeText =
    "Добре дошли в системния помощник на Ostrel. Тази програма ще ви помогне да получавате "
    "най-новите версии на продуктите, да имате достъп до полезна информация, както и да "
    "предпазите своите данни, чрез автоматично архивиране. Освен това имате възможност при "
    "инсталация на компютър, на който не работи оператор (например сървър), да активирате "
    "настройките за e-mail известяване за някои събития. Изберете операция от менюто вляво за "
    "да започнете.";

QWidget* welcomePage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* text = new QLabel(kWelcomeText, page);
    text->setWordWrap(true);
    text->setStyleSheet("color: grey; font-weight: bold;");
    layout->addWidget(text);
    layout->addStretch();
    return page;
}

} // namespace

TfMain::TfMain(MainShell& shell, QWidget* parent) : QWidget(parent), shell_(shell) {
    setWindowTitle("Velkora");
    setWindowFlags(Qt::FramelessWindowHint | Qt::Window);
    setFixedSize(802, 567);
    setStyleSheet("TfMain { background: white; border: 1px solid #808080; }");
    setAttribute(Qt::WA_StyledBackground, true);
    QFont font("Tahoma");
    font.setPixelSize(11);
    setFont(font);

    lFtpStatus_ = new QLabel("False", this);
    lFtpStatus_->move(630, 35);
    lSqlStatus_ = new QLabel("False", this);
    lSqlStatus_->move(630, 49);

    auto* version = new QLabel("v 7.0", this);
    version->setStyleSheet("color: #404040; font-family: Arial; font-weight: bold;");
    version->move(448, 60);

    // Plain menu until the picture buttons arrive.
    const std::pair<const char*, int> menu[] = {{"Приложения", 144},
                                                {"Архивиране", 239},
                                                {"Настройки", 288},
                                                {"Минимизиране", 333},
                                                {"Изход", 389}};
    for (auto [text, top] : menu) {
        auto* b = new QPushButton(text, this);
        b->setGeometry(8, top, 205, 42);
        if (top == 288)
            connect(b, &QPushButton::clicked, this, [this] { showPage(OptionsPageIndex); });
        else if (top == 239)
            connect(b, &QPushButton::clicked, this, [this] { showPage(BackupPage); });
        else if (top == 144)
            connect(b, &QPushButton::clicked, this, [this] { showPage(ApplicationsPage); });
        else if (top == 333)
            connect(b, &QPushButton::clicked, this, &TfMain::MinimizeToTray);
        else
            connect(b, &QPushButton::clicked, this, &QWidget::close);
    }

    pages_ = new QStackedWidget(this);
    pages_->setGeometry(222, 136, 578, 328);
    for (int i = 0; i < PageCount; ++i)
        pages_->addWidget(new QWidget);
    setPage(WelcomePage, welcomePage());
    options_ = new OptionsPage(shell_.settings());
    setPage(OptionsPageIndex, options_);
    shell_.settings().onChanged = [this] { options_->refresh(); };

    auto* logGroup = new QGroupBox("Лог:", this);
    logGroup->setGeometry(7, 460, 789, 101);
    auto* logLayout = new QVBoxLayout(logGroup);
    logLayout->setContentsMargins(4, 2, 4, 4);
    logView_ = new RichTextView(shell_.log().view(), logGroup);
    QFont logFont("Lucida Console");
    logFont.setStyleHint(QFont::Monospace);
    logFont.setPixelSize(13);
    logView_->setFont(logFont);
    logLayout->addWidget(logView_);

    auto& hooks = shell_.hooks();
    hooks.showWelcomePage = [this] { showPage(WelcomePage); };
    hooks.focusLogView = [this] { logView_->setFocus(); };

    connect(&shell_.tStart, &QTimer::timeout, this, [this] {
        shell_.tStart.stop();
        MinimizeToTray();
    });
}

void TfMain::setPage(Page page, QWidget* widget) {
    QWidget* old = pages_->widget(page);
    pages_->insertWidget(page, widget);
    pages_->removeWidget(old);
    delete old;
}

QWidget* TfMain::page(Page page) const {
    return pages_->widget(page);
}

void TfMain::showPage(Page page) {
    pages_->setCurrentIndex(page);
}

TfMain::Page TfMain::currentPage() const {
    return static_cast<Page>(pages_->currentIndex());
}

void TfMain::MinimizeToTray() {
    hide();
}

void TfMain::guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        QMessageBox::critical(this, "Velkora", QString::fromUtf8(e.what()));
    }
}

void TfMain::saveLog() {
    if (shell_.log().view().isEmpty())
        return;
    QString name = QFileDialog::getSaveFileName(this, QString(), QString(), "RTF File (*.rtf)");
    if (name.isEmpty())
        return;
    guarded([&] { saveAsRtf(shell_.log().view(), name.toStdString()); });
}

void TfMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous())
        guarded([this] { shell_.FormShow(); });
}

void TfMain::closeEvent(QCloseEvent* event) {
    guarded([this] { shell_.FormClose(); });
    event->accept();
    // Closing the main window ends the program, hidden or not.
    QCoreApplication::quit();
}

} // namespace velk
