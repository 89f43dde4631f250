/*
 * Builds a frameless, always-on-top tool window that deletes itself once closed. showAlert picks a
 * screen, computes the placement and starts two timers. tShow_ moves the window one SlideStep
 * every 15 ms until the slide ends, and Timer1_ checks the elapsed time every 100 ms and closes
 * the window when its lifetime is over. Every way of closing goes through closeEvent, which acts
 * once: it stops the timers, writes TAG_<index> = True into the check file and calls the closed
 * hook.
 */
#include "ZfAlert.h"

#include "Artwork.h"
#include "ImageButton.h"
#include "IniFile.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

namespace velk {

namespace {

// Sets a bold font, optional underline and a WindowText colour, then returns the same label so a
// call can wrap its creation. It is also applied to the image buttons.
QLabel* styled(QLabel* l, int pixels, bool underline, const QColor& colour) {
    QFont f = artwork::uiFont(pixels);
    f.setBold(true);
    f.setUnderline(underline);
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    return l;
}

ScreenRect toRect(const QRect& r) {
    // QRect's right() and bottom() are inclusive, so one is added: a 1920x1080 screen gives 1919 +
    // 1 = 1920 and 1079 + 1 = 1080.
    return {r.left(), r.top(), r.right() + 1, r.bottom() + 1};
}

} // namespace

TfAlert::TfAlert(const QString& title, const QString& text, int applicationIndex,
                 std::string checkTempPath, Hooks hooks, int lifetimeMsecs)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool),
      index_(applicationIndex), checkTempPath_(std::move(checkTempPath)), hooks_(std::move(hooks)),
      lifetime_(lifetimeMsecs) {
    // The widget is deleted after closing, so a pointer kept to it dangles; the closed hook marks
    // the end.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(200, 200);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    // The background is created first, so the labels and buttons created later are drawn on top of
    // it.
    auto* background = new QLabel(this);
    background->setPixmap(artwork::pixmap("alert-background"));
    background->setGeometry(0, 0, 200, 200);
    background->setScaledContents(true);

    title_ = styled(new QLabel(title, this), 16, false, Qt::red);
    title_->setAlignment(Qt::AlignCenter);
    title_->setGeometry(8, 111, 186, 23);
    text_ = styled(new QLabel(text, this), 11, false, Qt::black);
    text_->setAlignment(Qt::AlignCenter);
    text_->setWordWrap(true);
    text_->setGeometry(8, 136, 185, 33);
    now_ = new ImageButton(QPixmap(), this);
    now_->setText("Сега");
    styled(now_, 11, true, QColor(0, 128, 128));
    now_->adjustSize();
    now_->move(8, 170);
    now_->setCursor(Qt::PointingHandCursor);
    later_ = new ImageButton(QPixmap(), this);
    later_->setText("По-късно");
    styled(later_, 11, true, Qt::red);
    later_->adjustSize();
    later_->move(112, 170);
    later_->setCursor(Qt::PointingHandCursor);
    // The count label stays hidden, but countDown still updates its text on every tick.
    count_ = new QLabel(this);
    count_->hide();

    // openNow runs before close(), so the update page is open by the time the closed hook runs.
    connect(now_, &ImageButton::clicked, this, [this] {
        if (hooks_.openNow)
            hooks_.openNow(index_);
        close();
    });
    connect(later_, &ImageButton::clicked, this, &QWidget::close);
    // The slide at a pace the eye can follow; the count-down checks the clock.
    tShow_.setInterval(15);
    Timer1_.setInterval(100);
    connect(&tShow_, &QTimer::timeout, this, &TfAlert::slide);
    connect(&Timer1_, &QTimer::timeout, this, &TfAlert::countDown);
}

QScreen* TfAlert::targetScreen() const {
    // An invalid tray rectangle, or one whose centre lies on no screen, falls back to the primary
    // screen.
    const QRect tray = hooks_.trayGeometry ? hooks_.trayGeometry() : QRect();
    if (tray.isValid())
        if (QScreen* screen = QGuiApplication::screenAt(tray.center()))
            return screen;
    return QGuiApplication::primaryScreen();
}

void TfAlert::showAlert() {
    if (QScreen* screen = targetScreen()) {
        placement_ =
            PlaceAlertOnScreen(toRect(screen->geometry()), toRect(screen->availableGeometry()),
                               width(), height(), side_);
    } else {
        side_ = TaskbarSide::Unknown;
        // With no screen at all, the placement is computed for a 1024x768 desktop and an unknown
        // task bar side.
        placement_ = PlaceAlert(side_, 1024, 768, width(), height());
    }
    move(placement_.x, placement_.y);
    show();
    // The clock starts together with the timers, so the count-down measures from the moment the
    // window is shown.
    shown_.start();
    tShow_.start();
    Timer1_.start();
}

void TfAlert::slide() {
    int x = pos().x(), y = pos().y();
    // SlideStep advances x and y toward the placement and returns true once the end is reached,
    // which stops the timer.
    bool done = SlideStep(side_, x, y, placement_);
    move(x, y);
    if (done)
        tShow_.stop();
}

void TfAlert::countDown() {
    // Input follows the check timer hook on every tick; without the hook the window stays enabled.
    setEnabled(!hooks_.checkTimerEnabled || hooks_.checkTimerEnabled());
    // With the default 40000 ms, an elapsed 39950 shows 50, and an elapsed 40020 gives -20, shows
    // 0 and closes. The 100 ms tick can make the close up to one tick late.
    qint64 left = lifetime_ - shown_.elapsed();
    count_->setText(QString::number(std::max<qint64>(left, 0)));
    if (left <= 0)
        close();
}

void TfAlert::closeEvent(QCloseEvent* event) {
    // closing_ makes the write and the closed hook happen once, even if close events repeat; each
    // event is still accepted.
    if (!closing_) {
        closing_ = true;
        tShow_.stop();
        Timer1_.stop();
        // Silences the automatic check of this application until the next start.
        try {
            // An IniError goes to reportError, and the closed hook still runs afterwards.
            WriteIniValue(checkTempPath_, "SYSTEM", "TAG_" + std::to_string(index_), "True");
        } catch (const IniError& e) {
            if (hooks_.reportError)
                hooks_.reportError(e.what());
        }
        if (hooks_.closed)
            hooks_.closed();
    }
    event->accept();
}

} // namespace velk
