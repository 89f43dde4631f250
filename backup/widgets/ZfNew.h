#pragma once

#include <QDialog>

class QLineEdit;

namespace velk {

// "Нова задача": one edit holding the proposed name and an OK button.
class TfNew : public QDialog {
    Q_OBJECT
public:
    explicit TfNew(const QString& proposedName, QWidget* parent = nullptr);
    QString name() const;
    QLineEdit* edit() const { return eName_; }

    // Shows the dialog centred on the screen; the edit's text when it closes
    // is the name, however it was closed.
    static QString askName(const QString& proposedName, QWidget* parent = nullptr);

private:
    QLineEdit* eName_ = nullptr;
};

} // namespace velk
