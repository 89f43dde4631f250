/*
 * Provides the folder-picking dialog and the OK/Cancel button row that the backup page's dialogs
 * share. TfDir shows a tree of directories and drives from a file-system model rooted at the
 * file-system root. It starts on the desktop folder, or on the home folder. The static
 * chooseFolder builds the dialog, moves the selection to a starting folder that exists, runs it
 * modally and reads the selected folder only when OK closed it.
 */
#include "ZfDir.h"

#include <QDir>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStandardPaths>
#include <QTreeView>
#include <QVBoxLayout>

namespace velk {

QHBoxLayout* okCancelButtons(QDialog* dialog) {
    // The buttons are parented to the dialog, but the layout is returned without a parent for the
    // caller to add. With OK as the default, Enter accepts the dialog.
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton("OK", dialog);
    ok->setObjectName("bOk");
    ok->setDefault(true);
    auto* cancel = new QPushButton("Отказ", dialog);
    cancel->setObjectName("bCancel");
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addStretch();
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return buttons;
}

TfDir::TfDir(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Избор");
    resize(360, 420);
    auto* layout = new QVBoxLayout(this);
    model_ = new QFileSystemModel(this);
    // Only folders and drives are listed; the "." and ".." entries are left out.
    model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    model_->setRootPath(QDir::rootPath());
    tree_ = new QTreeView(this);
    tree_->setModel(model_);
    tree_->setHeaderHidden(true);
    // Column 0 holds the name; the model's other columns are hidden.
    for (int column = 1; column < model_->columnCount(); ++column)
        tree_->hideColumn(column);
    layout->addWidget(tree_);
    layout->addLayout(okCancelButtons(this));
    // The desktop's folder first, as the user knows it.
    QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    selectFolder(QDir(desktop).exists() ? desktop : QDir::homePath());
}

QString TfDir::selectedFolder() const {
    QModelIndex index = tree_->currentIndex();
    return index.isValid() ? model_->filePath(index) : QString();
}

void TfDir::selectFolder(const QString& path) {
    // A path the model cannot resolve gives an invalid index, and then the selection stays as it
    // was.
    QModelIndex index = model_->index(path);
    if (!index.isValid())
        return;
    tree_->setCurrentIndex(index);
    tree_->scrollTo(index);
    tree_->expand(index);
}

QString TfDir::chooseFolder(const QString& start, QWidget* parent) {
    TfDir dialog(parent);
    // An empty or missing start folder leaves the desktop or home folder that the constructor
    // selected.
    if (!start.isEmpty() && QDir(start).exists())
        dialog.selectFolder(start);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.selectedFolder();
}

} // namespace velk
