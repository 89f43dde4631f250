/*
 * Provides the dialog that asks for a new task's name. It opens with the proposed name already
 * selected and places it in the middle of the primary screen. askName returns the edit's text when
 * OK closed the dialog and a null text when it was cancelled.
 */
#include "ZfNew.h"

#include "ZfDir.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace velk {

TfNew::TfNew(const QString& proposedName, QWidget* parent) : QDialog(parent) {
    setWindowTitle("Нова задача");
    auto* layout = new QVBoxLayout(this);
    eName_ = new QLineEdit(proposedName, this);
    eName_->setMinimumWidth(260);
    // Typing replaces the proposal; a click or an arrow key keeps it to change.
    eName_->selectAll();
    layout->addWidget(eName_);
    layout->addLayout(okCancelButtons(this));
}

QString TfNew::name() const {
    return eName_->text();
}

QString TfNew::askName(const QString& proposedName, QWidget* parent) {
    TfNew dialog(proposedName, parent);
    // Sizes the dialog first, so that rect() below gives its final size for centring.
    dialog.adjustSize();
    // Without a primary screen the dialog keeps its default position.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->geometry();
        dialog.move(area.center() - dialog.rect().center());
    }
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.name();
}

} // namespace velk
