#pragma once

#include <QLabel>
#include <QPoint>

class QPushButton;

namespace velk {

// The small "..." button beside an edit that opens a file or folder dialog; its three dots
// are laid out to fit its narrow width.
QPushButton* ellipsisButton(QWidget* parent);

// A picture that acts as a button: a left click (press and release inside), or Enter or Space
// while it has the keyboard focus, reports clicked(); the mouse coming over it, or the focus
// coming to it, reports hovered(); the mouse or the focus going reports left(). The focus is
// drawn as a ring around the picture, so a keyboard user sees where they are.
class ImageButton : public QLabel {
    Q_OBJECT
public:
    ImageButton(const QPixmap& picture, QWidget* parent = nullptr);

signals:
    void clicked();
    void hovered();
    void left();
    // Up and Down while it has the focus (the left menu moves between its entries).
    void stepped(int direction);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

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
