#pragma once

#include <QDialog>

class QFileSystemModel;
class QTreeView;

namespace velk {

// "Избор": a tree of the computer's folders and an OK button.
class TfDir : public QDialog {
    Q_OBJECT
public:
    explicit TfDir(QWidget* parent = nullptr);
    // The folder selected in the tree, or empty.
    QString selectedFolder() const;
    void selectFolder(const QString& path);
    QTreeView* tree() const { return tree_; }

    // Shows the dialog modally; returns the folder selected when it closed.
    static QString chooseFolder(const QString& start, QWidget* parent = nullptr);

private:
    QFileSystemModel* model_ = nullptr;
    QTreeView* tree_ = nullptr;
};

} // namespace velk
