#pragma once

// A Qt header first: moc then reads the standard headers behind our own in C++20 terms.
#include <QWidget>

#include "ApplicationRegistry.h"

#include <functional>

class QVBoxLayout;

namespace velk {

// The page of the registered applications (" Настоящи приложения: "): one
// panel per application with a code, stacked in file order.
class ApplicationsPage : public QWidget {
    Q_OBJECT
public:
    ApplicationsPage(ApplicationRegistry& registry, QWidget* parent = nullptr);

    // Reads the registry afresh and builds the panels again.
    void LoadRegistry();
    // The panels of the last build, top to bottom.
    QList<QWidget*> panels() const;

    // The title of panel i: the update page of application i.
    std::function<void(int index)> onOpenUpdatePage;
    // " Изтриване ^" of panel i. The reload must come after the click has returned
    // (the panel holding the clicked label is destroyed by it).
    std::function<void(int index)> onRemove;

private:
    ApplicationRegistry& registry_;
    QWidget* content_ = nullptr;
    QVBoxLayout* stack_ = nullptr;
};

} // namespace velk
