#pragma once

// A Qt header first: moc then reads the standard headers behind EventLog.h in C++20 terms.
#include <QWidget>
#include <functional>

#include "EventLog.h"

class QComboBox;
class QDateEdit;
class QLineEdit;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTimeEdit;

namespace velk {

class BackupManager;
struct BackupTask;
using LogFunction = std::function<void(const std::string& text, int32_t code, Colour colour)>;

// The backup page: the task list, the selected task's details (every change
// stored at once), "Направи архив сега" and the monitor controls.
class BackupPage : public QWidget {
    Q_OBJECT
public:
    BackupPage(BackupManager& backup, LogFunction log, const Clock& clock,
               QWidget* parent = nullptr);

    // Loads the list; with tasks, selects and shows the first. Throws
    // TaskLoadError when the file holds a value that cannot be read.
    void loadTasks();
    // "Нов запис" and "Изтриване" while this page is shown.
    void newTask();
    void deleteTask();
    // "Направи архив сега".
    void runSelectedNow();
    // The run under way: its task's name and the share of its archive done (-1: not known
    // yet); an empty name is no run. "Направи архив сега" waits meanwhile.
    void showRun(const QString& task, int percent);
    int selectedIndex() const;
    void selectTask(int index);
    // Shows every task's status (the mark beside its name) and the selected one's last and
    // next run; called after each run and whenever a status changed.
    void refreshStatus();
    // The status lines as shown, for whoever reads them without the page (the tray, tests).
    QString lastRunText() const;
    QString nextRunText() const;

    // Dialogs, replaceable so that tests can answer them.
    // A null text: the person cancelled, nothing is created.
    std::function<QString(const QString& proposed)> askName;
    // The database (or other file) to back up, starting in the folder given.
    std::function<QString(const QString& startFolder)> chooseFile;
    std::function<QString(const QString& start)> chooseFolder;
    // Shows what "Направи архив сега" could not even log; the window's error display.
    std::function<void(const QString&)> showError;

    QListWidget* lbTasks() const { return lbTasks_; }
    QLineEdit* targetEdit() const { return eTarget_; }
    QLineEdit* destinationEdit() const { return eDestination_; }
    QDateEdit* datePicker() const { return dtDate_; }
    QTimeEdit* timePicker() const { return dtTime_; }
    QComboBox* typeList() const { return cbType_; }
    QComboBox* verifyList() const { return cbVerify_; }
    QPushButton* runNowButton() const { return bRunNow_; }
    QLabel* runLabel() const { return lRun_; }
    QLabel* lastRunLabel() const { return lLastRun_; }
    QLabel* nextRunLabel() const { return lNextRun_; }
    QProgressBar* runProgress() const { return pbRun_; }
    // Monitor controls; the monitor itself attaches to them.
    QLineEdit* monitorEdit() const { return eMonitor_; }
    QPushButton* monitorChooseButton() const { return bMonitorChoose_; }
    QPushButton* monitorCheckButton() const { return bMonitorCheck_; }

private:
    void showSelected();
    void refreshList();
    BackupTask* selected();
    void chooseTarget();
    void chooseDestination();
    void dateChanged();
    void timeChanged();
    void typeChanged(int index);
    void verifyChanged(int index);
    // Runs an edit of the selected task; a list that cannot be stored is
    // reported in the log instead of ending the program.
    void storeEdit(const std::function<void()>& edit);

    BackupManager& backup_;
    LogFunction log_;
    const Clock& clock_;
    QListWidget* lbTasks_ = nullptr;
    QLineEdit* eTarget_ = nullptr;
    QLineEdit* eDestination_ = nullptr;
    QDateEdit* dtDate_ = nullptr;
    QTimeEdit* dtTime_ = nullptr;
    QComboBox* cbType_ = nullptr;
    QComboBox* cbVerify_ = nullptr;
    QPushButton* bRunNow_ = nullptr;
    QLabel* lRun_ = nullptr;
    QProgressBar* pbRun_ = nullptr;
    QLabel* lLastRun_ = nullptr;
    QLabel* lNextRun_ = nullptr;
    QLineEdit* eMonitor_ = nullptr;
    QPushButton* bMonitorChoose_ = nullptr;
    QPushButton* bMonitorCheck_ = nullptr;
};

// The page that only holds the database backup service's output; never shown.
QWidget* makeServiceOutputPage(RichTextLog& output);

} // namespace velk
