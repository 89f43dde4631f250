#pragma once

#include "Settings.h"

#include <QWidget>
#include <functional>
#include <map>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace velk {

class ImageButton;

// The options page: five groups of controls bound to Settings. Every change
// goes straight to the settings' change handler.
//
// The test and help images of the page belong to other modules' work; they
// call these when set and do nothing otherwise:
// - onVendorFtpTest: "Тест" beside "FTP:" in " Актуализации: " (vendor FTP)
// - onVendorSqlTest: "Тест" beside "Порт:" in " Актуализации: " (vendor MySQL)
// - onExportFtpTest: "Тест" of the FTP export group (for SFTP it also confirms the server's key)
// - onExportPathHelp: "i" beside "Път:"
// - onExportSwitchesHelp: "i" beside the two FTP switches
class OptionsPage : public QWidget {
    Q_OBJECT
public:
    OptionsPage(Settings& settings, QWidget* parent = nullptr);

    // Mirrors the settings' in-memory state into the controls.
    void refresh();

    QCheckBox* checkBox(Setting s) const { return switches_.at(s); }
    QLineEdit* edit(Setting e) const { return edits_.at(e); }
    QComboBox* list(Setting l) const { return lists_.at(l); }

    std::function<void()> onVendorFtpTest;
    std::function<void()> onVendorSqlTest;
    std::function<void()> onExportFtpTest;
    std::function<void()> onExportPathHelp;
    std::function<void()> onExportSwitchesHelp;
    // Shows why a setting could not be written; a message box unless replaced.
    std::function<void(const QString&)> showError;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCheckBox* addSwitch(QWidget* parent, Setting s, const QString& text);
    QLineEdit* addEdit(QWidget* parent, Setting e);
    QComboBox* addList(QWidget* parent, Setting l);
    ImageButton* addImage(QWidget* parent, const char* picture, const QString& hint,
                          std::function<void()> OptionsPage::*action);
    void markInvalid(QLineEdit* edit, const QString& error);
    void showProtocolRows();
    void guarded(const std::function<void()>& handler);

    Settings& settings_;
    std::map<Setting, QCheckBox*> switches_;
    std::map<Setting, QLineEdit*> edits_;
    std::map<Setting, QComboBox*> lists_;
    QLabel* keyLabel_ = nullptr;
    bool refreshing_ = false;
};

} // namespace velk
