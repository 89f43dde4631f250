#include "TrayIcon.h"

#include "Artwork.h"

#include <QMenu>

namespace velk {

namespace {

QString pictureName(TrayIcon::Picture picture) {
    switch (picture) {
    case TrayIcon::Picture::Update:
        return "tray-update";
    case TrayIcon::Picture::Message:
        return "tray-message";
    default:
        return "tray-application";
    }
}

} // namespace

TrayIcon::TrayIcon(QObject* parent)
    : QObject(parent), available(&QSystemTrayIcon::isSystemTrayAvailable),
      menu_(std::make_unique<QMenu>()) {
    connect(menu_->addAction("Показване"), &QAction::triggered, this, &TrayIcon::showRequested);
    connect(menu_->addAction("Проверка за актуализация"), &QAction::triggered, this,
            &TrayIcon::checkRequested);
    menu_->addSeparator();
    connect(menu_->addAction("Изход"), &QAction::triggered, this, &TrayIcon::exitRequested);
}

TrayIcon::~TrayIcon() {
    remove();
}

bool TrayIcon::place() {
    set(Picture::Application, normalTip());
    return ensurePlaced();
}

bool TrayIcon::ensurePlaced() {
    if (placed_)
        return true;
    // The notification area may come up after the program (a desktop session
    // still starting), so it is asked again at every minimize.
    if (!available || !available())
        return false;
    if (!icon_) {
        icon_ = std::make_unique<QSystemTrayIcon>();
        icon_->setContextMenu(menu_.get());
        connect(icon_.get(), &QSystemTrayIcon::activated, this, &TrayIcon::handleActivation);
    }
    icon_->setIcon(currentIcon());
    icon_->setToolTip(tip_);
    icon_->show();
    placed_ = true;
    return true;
}

void TrayIcon::remove() {
    if (icon_)
        icon_->hide();
    placed_ = false;
}

void TrayIcon::showAlert() {
    set(Picture::Update, kAlertTip);
}

void TrayIcon::showNormal() {
    set(Picture::Application, normalTip());
}

void TrayIcon::showMessage() {
    set(Picture::Message, normalTip());
}

QString TrayIcon::normalTip() const {
    return status_.isEmpty() ? QString(kTip) : QString(kTip) + "\n" + status_;
}

void TrayIcon::setStatus(const QString& status) {
    status_ = status;
    // The alert's tip stays while the icon blinks; the next normal picture carries the status.
    if (tip_ != kAlertTip)
        set(picture_, normalTip());
}

void TrayIcon::message(const QString& text, bool failure) {
    if (!icon_ || !placed_)
        return;
    lastMessage_ = text;
    icon_->showMessage("Velkora", text,
                       failure ? QSystemTrayIcon::Critical : QSystemTrayIcon::Information, 10000);
    emit messageShown(text, failure);
}

QIcon TrayIcon::currentIcon() const {
    return artwork::icon(pictureName(picture_));
}

QRect TrayIcon::geometry() const {
    return placed_ && icon_ ? icon_->geometry() : QRect();
}

void TrayIcon::handleActivation(QSystemTrayIcon::ActivationReason reason) {
    // The context menu is opened by the notification area on the right button; a double
    // click also brings a Trigger first, so it does nothing of its own.
    if (reason == QSystemTrayIcon::Trigger)
        emit toggleRequested();
}

void TrayIcon::set(Picture picture, const QString& tip) {
    // The notification area takes at most 63 characters of tip; a longer one ends in "…".
    const QString shortened = tip.size() > 63 ? tip.left(62) + QChar(0x2026) : tip;
    bool changed = picture != picture_ || shortened != tip_;
    picture_ = picture;
    tip_ = shortened;
    if (icon_ && changed) {
        icon_->setIcon(currentIcon());
        icon_->setToolTip(tip_);
    }
    if (changed)
        emit pictureChanged();
}

} // namespace velk
