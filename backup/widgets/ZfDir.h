#pragma once

#include <QDialog>

class QFileSystemModel;
class QHBoxLayout;
class QTreeView;

namespace velk {

// The row of "OK" (the default) and "Отказ" under the backup page's dialogs.
QHBoxLayout* okCancelButtons(QDialog* dialog);

// "Избор": a tree of the computer's folders, OK and "Отказ".
class TfDir : public QDialog {
    Q_OBJECT
public:
    explicit TfDir(QWidget* parent = nullptr);
    // The folder selected in the tree, or empty.
    QString selectedFolder() const;
    void selectFolder(const QString& path);
    QTreeView* tree() const { return tree_; }

    // Shows the dialog modally; returns the folder selected when OK closed it, an empty text
    // when "Отказ" or Escape did.
    static QString chooseFolder(const QString& start, QWidget* parent = nullptr);

private:
    QFileSystemModel* model_ = nullptr;
    QTreeView* tree_ = nullptr;
};

} // namespace velk
