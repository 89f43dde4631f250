#include "ImageButton.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QWindow>

namespace velk {

QPushButton* ellipsisButton(QWidget* parent) {
    auto* b = new QPushButton("...", parent);
    b->setFixedWidth(28);
    // The window's style sheet gives buttons a wide padding; this one is too narrow for it.
    b->setProperty("ellipsis", true);
    return b;
}

ImageButton::ImageButton(const QPixmap& picture, QWidget* parent) : QLabel(parent) {
    setPixmap(picture);
    // In the window's pixels: a picture drawn for a high-density screen is as large as its
    // ordinary one.
    resize(picture.deviceIndependentSize().toSize());
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    // Reached with Tab, not taken by a click: a mouse user sees no ring after clicking.
    setFocusPolicy(Qt::TabFocus);
}

void ImageButton::enterEvent(QEnterEvent* event) {
    QLabel::enterEvent(event);
    emit hovered();
}

void ImageButton::leaveEvent(QEvent* event) {
    QLabel::leaveEvent(event);
    if (!hasFocus())
        emit left();
}

void ImageButton::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        event->accept();
        emit clicked();
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
        event->accept();
        emit stepped(event->key() == Qt::Key_Up ? -1 : 1);
        return;
    default:
        QLabel::keyPressEvent(event);
    }
}

void ImageButton::focusInEvent(QFocusEvent* event) {
    QLabel::focusInEvent(event);
    emit hovered();
    update();
}

void ImageButton::focusOutEvent(QFocusEvent* event) {
    QLabel::focusOutEvent(event);
    if (!underMouse())
        emit left();
    update();
}

void ImageButton::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor("#f0932b"), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
}

void ImageButton::mouseMoveEvent(QMouseEvent* event) {
    QLabel::mouseMoveEvent(event);
    if (!pressed_)
        emit hovered();
}

void ImageButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        pressed_ = true;
    event->accept();
}

void ImageButton::mouseReleaseEvent(QMouseEvent* event) {
    bool wasPressed = pressed_;
    pressed_ = false;
    event->accept();
    if (wasPressed && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint()))
        emit clicked();
}

BackgroundImage::BackgroundImage(const QPixmap& picture, QWidget* parent) : QLabel(parent) {
    setPixmap(picture);
    resize(picture.deviceIndependentSize().toSize());
    setMouseTracking(true);
    setCursor(Qt::SizeAllCursor);
}

void BackgroundImage::mousePressEvent(QMouseEvent* event) {
    event->accept();
    // Only a plain left press moves the window, as a drag of a title bar would.
    if (event->button() != Qt::LeftButton || event->buttons() != Qt::LeftButton ||
        event->modifiers() != Qt::NoModifier)
        return;
    QWindow* handle = window()->windowHandle();
    if (handle && handle->startSystemMove())
        return;
    // No window manager support (bare X server): follow the mouse ourselves.
    dragging_ = true;
    grabOffset_ = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
}

void BackgroundImage::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (dragging_) {
        window()->move(event->globalPosition().toPoint() - grabOffset_);
        return;
    }
    emit mouseMoved();
}

void BackgroundImage::mouseReleaseEvent(QMouseEvent* event) {
    dragging_ = false;
    event->accept();
}

} // namespace velk
