#pragma once

#include "Settings.h"

#include <QWidget>
#include <functional>
#include <map>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace velk {

// The options page: five groups of controls bound to Settings. Every change
// goes straight to the settings' change handler.
class OptionsPage : public QWidget {
public:
    OptionsPage(Settings& settings, QWidget* parent = nullptr);

    // Mirrors the settings' in-memory state into the controls.
    void refresh();

    QCheckBox* checkBox(Settings::Switch s) const { return switches_.at(s); }
    QLineEdit* edit(Settings::Edit e) const { return edits_.at(e); }
    QComboBox* list(Settings::List l) const { return lists_.at(l); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCheckBox* addSwitch(QWidget* parent, Settings::Switch s, const QString& text);
    QLineEdit* addEdit(QWidget* parent, Settings::Edit e);
    QComboBox* addList(QWidget* parent, Settings::List l);
    void guarded(const std::function<void()>& handler);

    Settings& settings_;
    std::map<Settings::Switch, QCheckBox*> switches_;
    std::map<Settings::Edit, QLineEdit*> edits_;
    std::map<Settings::List, QComboBox*> lists_;
    bool refreshing_ = false;
};

} // namespace velk
