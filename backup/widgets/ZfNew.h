#pragma once

#include <QDialog>

class QLineEdit;

namespace velk {

// "Нова задача": one edit holding the proposed name (selected, so typing replaces it), OK and
// "Отказ".
class TfNew : public QDialog {
    Q_OBJECT
public:
    explicit TfNew(const QString& proposedName, QWidget* parent = nullptr);
    QString name() const;
    QLineEdit* edit() const { return eName_; }

    // Shows the dialog centred on the screen; the edit's text when OK closed it, a null text
    // when "Отказ" or Escape did (nothing is created then).
    static QString askName(const QString& proposedName, QWidget* parent = nullptr);

private:
    QLineEdit* eName_ = nullptr;
};

} // namespace velk
