/*
 * Builds the hidden service page and the two invisible areas that lead to it. ServicePage asks its
 * access-code callback at each attempt, and the button and Return both go through tryUnlock().
 * Only an exact match with a non-empty code clears the field and emits unlocked(). A left press on
 * ServiceDragArea starts a drag of the marker picture. ServiceDropArea accepts whatever is dropped
 * on it and emits dropped(), and the owner then opens the page.
 */
#include "ServicePage.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>

namespace velk {

namespace {
// The drag carries this format with empty data. ServiceDropArea never reads it.
constexpr const char* kMarkerMime = "application/x-velkora-service-marker";
}

ServicePage::ServicePage(std::function<std::string()> accessCode, QWidget* parent)
    : QWidget(parent), accessCode_(std::move(accessCode)) {
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(24, 40, 24, 24);
    layout->setHorizontalSpacing(8);
    layout->setVerticalSpacing(10);
    auto* label = new QLabel("Системна парола:", this);
    edit_ = new QLineEdit(this);
    edit_->setEchoMode(QLineEdit::Password);
    edit_->setStyleSheet("lineedit-password-character: 42;");
    edit_->setFixedWidth(180);
    unlock_ = new QPushButton("Отключване", this);
    unlock_->setAutoDefault(true);
    layout->addWidget(label, 0, 0);
    layout->addWidget(edit_, 0, 1);
    layout->addWidget(unlock_, 0, 2);
    // Column 3 and row 1 take all spare space, so the label, field and button stay packed at the
    // top left.
    layout->setColumnStretch(3, 1);
    layout->setRowStretch(1, 1);
    connect(unlock_, &QPushButton::clicked, this, [this] { tryUnlock(); });
    connect(edit_, &QLineEdit::returnPressed, this, [this] { tryUnlock(); });
}

bool ServicePage::tryUnlock() {
    // A missing callback gives an empty code, which the next check refuses.
    const std::string code = accessCode_ ? accessCode_() : std::string();
    // An access code that was never configured must not open the page to anyone.
    if (code.empty() || edit_->text().toStdString() != code)
        return false;
    // Cleared before emitting, so the typed code is not left in the field when the page is shown
    // again.
    edit_->clear();
    emit unlocked();
    return true;
}

ServiceDragArea::ServiceDragArea(QPixmap marker, QWidget* parent)
    : QWidget(parent), marker_(std::move(marker)) {
    setCursor(Qt::SizeAllCursor);
}

void ServiceDragArea::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    mime->setData(kMarkerMime, QByteArray());
    drag->setMimeData(mime);
    drag->setPixmap(marker_);
    // The hot spot is the picture's centre: a 32x32 marker gives (16, 16), so the picture sits
    // centred under the cursor.
    drag->setHotSpot(QPoint(marker_.width() / 2, marker_.height() / 2));
    drag->exec(Qt::MoveAction | Qt::CopyAction);
}

ServiceDropArea::ServiceDropArea(QWidget* parent) : QWidget(parent) {
    setAcceptDrops(true);
}

void ServiceDropArea::dragEnterEvent(QDragEnterEvent* event) {
    // The enter event must be accepted, or Qt delivers no move or drop events to this widget.
    event->acceptProposedAction();
}

void ServiceDropArea::dragMoveEvent(QDragMoveEvent* event) {
    event->acceptProposedAction();
}

void ServiceDropArea::dropEvent(QDropEvent* event) {
    event->acceptProposedAction();
    emit dropped();
}

} // namespace velk
