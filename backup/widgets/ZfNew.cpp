#include "ZfNew.h"

#include <QGuiApplication>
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
    layout->addWidget(eName_);
    auto* ok = new QPushButton("OK", this);
    ok->setDefault(true);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

QString TfNew::name() const {
    return eName_->text();
}

QString TfNew::askName(const QString& proposedName, QWidget* parent) {
    TfNew dialog(proposedName, parent);
    dialog.adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->geometry();
        dialog.move(area.center() - dialog.rect().center());
    }
    dialog.exec();
    return dialog.name();
}

} // namespace velk
