#pragma once

#include <QPixmap>
#include <QWidget>
#include <functional>
#include <string>

class QLineEdit;
class QPushButton;

namespace velk {

// The hidden service page: the access code unlocks a toggle of the manual
// update mode. A wrong code does nothing, with no message.
class ServicePage : public QWidget {
    Q_OBJECT
public:
    // accessCode is read at every attempt, so a changed setting counts at once.
    ServicePage(std::function<std::string()> accessCode, QWidget* parent = nullptr);

    QLineEdit* codeEdit() const { return edit_; }
    QPushButton* unlockButton() const { return unlock_; }

    // "Отключване": true (and unlocked() reported, edit cleared) when the typed
    // text is the configured code. An empty configured code never unlocks.
    bool tryUnlock();

signals:
    void unlocked();

private:
    std::function<std::string()> accessCode_;
    QLineEdit* edit_ = nullptr;
    QPushButton* unlock_ = nullptr;
};

// Invisible area over the logo: a left press starts dragging the marker picture.
class ServiceDragArea : public QWidget {
    Q_OBJECT
public:
    ServiceDragArea(QPixmap marker, QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QPixmap marker_;
};

// Invisible area at the top right: anything dropped on it reports dropped().
class ServiceDropArea : public QWidget {
    Q_OBJECT
public:
    explicit ServiceDropArea(QWidget* parent = nullptr);

signals:
    void dropped();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

} // namespace velk
