#pragma once

#include <QObject>
#include <QString>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>

class QMenu;

namespace velk {

// The notification-area icon. It knows its picture and tip and reports what
// the person asked for (show, check, exit); the main window decides what that
// means. Where the desktop has no notification area (a server without a
// desktop, or a desktop without a tray) it keeps its state but places nothing,
// and place() says so, so the window can stay reachable another way.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    enum class Picture { Application, Update, Message };

    static constexpr const char* kTip = "Velkora";
    static constexpr const char* kAlertTip = "Открита актуализация!";

    explicit TrayIcon(QObject* parent = nullptr);
    ~TrayIcon() override;

    // Puts the icon into the notification area with the application picture
    // and the tip "Velkora". False when there is no notification area.
    bool place();
    // Puts the icon into the notification area as it is (picture and tip kept), when there is
    // one and it is not there yet: the icon is there from the start.
    bool ensurePlaced();
    // Takes the icon out of the notification area.
    void remove();
    bool isPlaced() const { return placed_; }

    // The update-found form and the normal form; the blinking timer calls them in turn.
    void showAlert();
    void showNormal();
    void showMessage();
    Picture picture() const { return picture_; }
    QString tip() const { return tip_; }
    // A line under "Velkora" in the normal tip: the backup under way or the last one's result.
    void setStatus(const QString& status);
    QString status() const { return status_; }
    // A message beside the icon (a balloon or a desktop notification); nothing while the icon
    // is not placed. The last one is kept for whoever asks.
    void message(const QString& text, bool failure);
    QString lastMessage() const { return lastMessage_; }
    QIcon currentIcon() const;
    // Where the icon is on the desktop; empty while it is not placed or the desktop does not
    // tell.
    QRect geometry() const;

    QMenu* menu() const { return menu_.get(); }
    // Clicks on the icon: the right button opens the menu (the notification area does that
    // itself), a left click shows or hides the window; double and middle clicks do nothing.
    void handleActivation(QSystemTrayIcon::ActivationReason reason);

    // Whether the desktop has a notification area; replaceable for tests.
    std::function<bool()> available;

signals:
    void showRequested();
    void checkRequested();
    void exitRequested();
    // A left click on the icon: the window comes up, or goes down when it is up.
    void toggleRequested();
    // The picture changed (the window mirrors it where no tray exists).
    void pictureChanged();
    // A message was shown beside the icon.
    void messageShown(const QString& text, bool failure);

private:
    void set(Picture picture, const QString& tip);
    QString normalTip() const;

    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    Picture picture_ = Picture::Application;
    QString tip_ = kTip;
    QString status_;
    QString lastMessage_;
    bool placed_ = false;
};

} // namespace velk
