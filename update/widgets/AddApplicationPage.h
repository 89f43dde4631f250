#pragma once

// A Qt header first: moc then reads the standard headers behind our own in C++20 terms.
#include <QWidget>

#include "ApplicationRegistry.h"
#include "ApplicationSearch.h"

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace velk {

class ImageButton;

// The page for adding an application (" Добавяне на приложение: "): by a
// search over a drive or by choosing the program by hand.
class AddApplicationPage : public QWidget {
    Q_OBJECT
public:
    // pump lets the window work during the search; log reports its end (codes 21, 22).
    AddApplicationPage(ApplicationRegistry& registry, std::function<void()> pump, LogFunction log,
                       QWidget* parent = nullptr);

    // "Търси": walks the drive chosen in the list.
    void search();
    // "Добави": registers the chosen settings file, then onAdded.
    void add();
    // "...": the program chosen by hand.
    void chooseProgram();

    // Replaceable for tests: the file dialog of "...".
    std::function<QString()> askForProgram;
    // After "Добави": reload the registry and show the applications page.
    std::function<void()> onAdded;

    QRadioButton* searchMode() const { return rbSearch_; }
    QRadioButton* manualMode() const { return rbManual_; }
    QComboBox* driveList() const { return drives_; }
    QListWidget* resultList() const { return results_; }
    QProgressBar* progressBar() const { return progress_; }
    QLabel* waitNotice() const { return notice_; }
    QLineEdit* programEdit() const { return edit_; }
    ImageButton* searchImage() const { return iSearch_; }
    ImageButton* addImage() const { return iAdd_; }

private:
    void chooseMode(bool searching);

    ApplicationRegistry& registry_;
    ApplicationSearch search_;
    QRadioButton* rbSearch_ = nullptr;
    QRadioButton* rbManual_ = nullptr;
    QComboBox* drives_ = nullptr;
    ImageButton* iSearch_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* notice_ = nullptr;
    QListWidget* results_ = nullptr;
    QLineEdit* edit_ = nullptr;
    QPushButton* browse_ = nullptr;
    ImageButton* iAdd_ = nullptr;
};

} // namespace velk
