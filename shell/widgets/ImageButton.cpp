#include "ImageButton.h"

#include <QMouseEvent>
#include <QWindow>

namespace velk {

ImageButton::ImageButton(const QPixmap& picture, QWidget* parent) : QLabel(parent) {
    setPixmap(picture);
    resize(picture.size());
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
}

void ImageButton::enterEvent(QEnterEvent* event) {
    QLabel::enterEvent(event);
    emit hovered();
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
    resize(picture.size());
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
