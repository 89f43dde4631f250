#pragma once

#include <QLabel>
#include <QPoint>

namespace velk {

// A picture that acts as a button: a left click (press and release inside)
// reports clicked(); the mouse coming over it reports hovered().
class ImageButton : public QLabel {
    Q_OBJECT
public:
    ImageButton(const QPixmap& picture, QWidget* parent = nullptr);

signals:
    void clicked();
    void hovered();

protected:
    void enterEvent(QEnterEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed_ = false;
};

// The background picture: dragging it moves the window, moving the mouse over
// it reports mouseMoved() (the menu restores its normal pictures then).
class BackgroundImage : public QLabel {
    Q_OBJECT
public:
    BackgroundImage(const QPixmap& picture, QWidget* parent = nullptr);

signals:
    void mouseMoved();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Set while the window follows the mouse by hand (no system move available).
    bool dragging_ = false;
    QPoint grabOffset_;
};

} // namespace velk
