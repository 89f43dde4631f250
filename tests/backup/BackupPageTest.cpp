/*
 * Drives BackupPage against a real BackupManager whose task file sits in a temporary folder and
 * whose clock is fixed, then checks both the widgets and the values read back from that INI file.
 * The fixture records the code and text of each log call. It also replaces the page's name, file
 * and folder prompts with lambdas that return values a test sets beforehand, so no dialog opens
 * unless a test calls the dialog classes directly. Tests reach the two "..." buttons by their
 * order in findChildren: index 0 is the database and index 1 is the destination.
 */
#include "BackupPage.h"
#include "BackupManager.h"
#include "FakeClock.h"
#include "IniFile.h"
#include "TempDir.h"
#include "ZfDir.h"
#include "ZfNew.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeView>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace velk;

namespace {

// Members are built in declaration order, so clock and tasksPath exist before backup, and backup
// exists before page, which is constructed from both.
struct BackupPageFixture : ::testing::Test {
    TempDir dir;
    // Every expected name, date and time below follows from this moment. The proposed name carries
    // 13.12.2026, a new task is dated the next day, 14.12.2026, and its time is 14:20:05.
    FakeClock clock{{2026, 12, 13, 14, 20, 5}};
    std::string tasksPath = dir.file("Tasks.ini");
    BackupManager backup{tasksPath, clock, BackupRunHooks{}};
    std::vector<int32_t> codes;
    std::vector<std::string> texts;
    // The colour is dropped; tests check only the codes and texts, in call order.
    BackupPage page{backup,
                    [this](const std::string& t, int32_t c, Colour) {
                        codes.push_back(c);
                        texts.push_back(t);
                    },
                    clock};
    QString nextName;
    QString nextFile;
    QString nextFolder;
    QString fileDialogStart;

    void SetUp() override {
        // An unrelated [NET] section is written first so a test can check that saving tasks leaves
        // it in place. The temporary stream closes at the end of the statement, so the file is
        // complete before any load.
        std::ofstream(tasksPath) << "[NET]\nH=ftp.example.org\n";
        // An empty nextName accepts whatever the page proposes.
        page.askName = [this](const QString& proposed) {
            return nextName.isEmpty() ? proposed : nextName;
        };
        // The start folder is recorded so a test can check where the real dialog would open.
        page.chooseFile = [this](const QString& start) {
            fileDialogStart = start;
            return nextFile;
        };
        page.chooseFolder = [this](const QString&) { return nextFolder; };
    }
    std::string stored(const std::string& section, const std::string& key) {
        return ReadIniValue(tasksPath, section, key, "<none>");
    }
};

} // namespace

TEST_F(BackupPageFixture, NewTaskIsProposedANameAndSavedWithTomorrowsDate) {
    // With only [NET] in the file the list loads empty, so the first proposal ends in "_1".
    page.loadTasks();
    page.newTask();
    ASSERT_EQ(page.lbTasks()->count(), 1);
    EXPECT_EQ(page.lbTasks()->item(0)->text(), "Задача 13.12.2026_1");
    EXPECT_EQ(page.selectedIndex(), 0);
    EXPECT_EQ(page.datePicker()->date(), QDate(2026, 12, 14));
    EXPECT_EQ(page.typeList()->currentText(), "Еднократно");
    EXPECT_EQ(page.verifyList()->currentText(), "седмично");
    EXPECT_EQ(stored("SYSTEM", "Count"), "1");
    EXPECT_EQ(stored("Task0", "Name"), "Задача 13.12.2026_1");
    EXPECT_EQ(stored("Task0", "Date"), "14.12.2026");
    // The new task takes the clock's current time of day.
    EXPECT_EQ(stored("Task0", "Time"), "14:20:05");
    EXPECT_EQ(stored("Task0", "Type"), "0");
    EXPECT_EQ(stored("Task0", "Target"), "");
    EXPECT_EQ(stored("NET", "H"), "ftp.example.org");
}

TEST_F(BackupPageFixture, EveryEditIsStoredAtOnce) {
    nextName = "Fin";
    page.newTask();
    std::ofstream(dir.file("fin.fdb")) << "db";
    nextFile = QString::fromStdString(dir.file("fin.fdb"));
    // The click calls chooseFile, which returns nextFile, and the path is written to the file
    // before click returns.
    page.findChildren<QPushButton*>()[0]->click(); // "..." of "База данни:"
    EXPECT_EQ(stored("Task0", "Target"), dir.file("fin.fdb"));
    EXPECT_EQ(page.targetEdit()->text().toStdString(), dir.file("fin.fdb"));

    // A folder that does not exist is not taken, but the list is saved.
    nextFolder = QString::fromStdString(dir.file("missing"));
    page.findChildren<QPushButton*>()[1]->click();
    // The folder does not exist, so Destination keeps the empty value newTask stored.
    EXPECT_EQ(stored("Task0", "Destination"), "");
    nextFolder = QString::fromStdString(dir.path());
    page.findChildren<QPushButton*>()[1]->click();
    EXPECT_EQ(stored("Task0", "Destination"), dir.path());

    // Date and time setters emit their change signals even when called from code, so these store
    // at once.
    page.datePicker()->setDate(QDate(2027, 1, 31));
    page.timePicker()->setTime(QTime(2, 30));
    page.typeList()->setCurrentIndex(2);
    // QComboBox emits activated only on user interaction, not on setCurrentIndex, so the test
    // emits it to stand in for the user's choice.
    emit page.typeList()->activated(2);
    EXPECT_EQ(stored("Task0", "Date"), "31.01.2027");
    EXPECT_EQ(stored("Task0", "Time"), "02:30:00");
    EXPECT_EQ(stored("Task0", "Type"), "2");
    page.verifyList()->setCurrentIndex(2);
    emit page.verifyList()->activated(2);
    EXPECT_EQ(stored("Task0", "Verify"), "2");
    EXPECT_EQ(page.verifyList()->currentText(), "след всеки архив");
    // No log call was made, so none of these stores failed.
    EXPECT_TRUE(codes.empty());
}

TEST_F(BackupPageFixture, DeleteRemovesTheSelectedTaskAndSelectsTheFirst) {
    for (const char* name : {"A", "B", "C"}) {
        nextName = name;
        page.newTask();
    }
    // Selecting "B" at index 1 and deleting it moves "C" to index 1, and the selection falls back
    // to index 0.
    page.selectTask(1);
    page.deleteTask();
    ASSERT_EQ(page.lbTasks()->count(), 2);
    EXPECT_EQ(page.lbTasks()->item(1)->text(), "C");
    EXPECT_EQ(page.selectedIndex(), 0);
    EXPECT_EQ(stored("SYSTEM", "Count"), "2");
    page.deleteTask();
    page.deleteTask();
    EXPECT_EQ(page.lbTasks()->count(), 0);
    // Nothing selected: edits and deletion do nothing.
    page.deleteTask();
    page.runSelectedNow();
    // With the list empty, neither call rewrites the file, so Count stays 0.
    EXPECT_EQ(stored("SYSTEM", "Count"), "0");
}

TEST_F(BackupPageFixture, ABadValueInTheFileKeepsWhatWasReadAndReportsIt) {
    // Task0 is valid; Task1 has a Type that is not a number.
    std::ofstream(tasksPath) << "[SYSTEM]\nCount=2\n[Task0]\nName=A\n[Task1]\nName=B\nType=x\n";
    // Loading stops at the bad value, keeps the task already read and throws.
    EXPECT_THROW(page.loadTasks(), TaskLoadError);
    ASSERT_EQ(page.lbTasks()->count(), 1);
    EXPECT_EQ(page.lbTasks()->item(0)->text(), "A");
    // On an unattended server nobody sees the box: the log keeps it, with the reason.
    ASSERT_EQ(codes, std::vector<int32_t>{36});
    // The logged text names the section and key that failed.
    EXPECT_NE(texts[0].find("Task1/Type"), std::string::npos) << texts[0];
}

TEST_F(BackupPageFixture, EditThatCannotBeStoredIsReportedNotThrownIntoTheWindow) {
    page.newTask();
    // The task file cannot be replaced any more (a folder took its name).
    std::filesystem::remove(tasksPath);
    // A directory under the file's name makes every later save fail.
    std::filesystem::create_directory(tasksPath);
    codes.clear();
    EXPECT_NO_THROW(emit page.typeList()->activated(1));
    EXPECT_NO_THROW(page.timePicker()->setTime(QTime(3, 15)));
    // Each failed store adds exactly one log entry, so two edits give two entries.
    EXPECT_EQ(codes, (std::vector<int32_t>{36, 36}));
}

namespace {

// Runs answer on the dialog that the next modal call opens.
void whenModalOpens(const std::function<void(QWidget*)>& answer) {
    // The zero-delay timer fires inside the modal dialog's own event loop, so activeModalWidget is
    // that dialog. A failing ASSERT here only leaves the lambda.
    QTimer::singleShot(0, [answer] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        answer(dialog);
    });
}

} // namespace

// "Нов": the proposal is selected, so typing replaces it; Escape or "Отказ" creates nothing.
TEST_F(BackupPageFixture, NewTaskNameCanBeTypedOverOrCancelled) {
    whenModalOpens([](QWidget* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>();
        EXPECT_EQ(edit->selectedText(), "Задача 1");
        QTest::keyClicks(edit, "Nightly");
        QTest::keyClick(edit, Qt::Key_Return);
    });
    EXPECT_EQ(TfNew::askName("Задача 1"), "Nightly");
    whenModalOpens([](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });
    // A null result, not merely an empty one, marks the cancel.
    EXPECT_TRUE(TfNew::askName("Задача 1").isNull());
    whenModalOpens([](QWidget* dialog) { dialog->findChild<QPushButton*>("bCancel")->click(); });
    EXPECT_TRUE(TfNew::askName("Задача 1").isNull());

    page.askName = [](const QString&) { return QString(); };
    page.newTask();
    EXPECT_EQ(page.lbTasks()->count(), 0);
    EXPECT_EQ(stored("SYSTEM", "Count"), "<none>");
}

// The folder dialog: Escape and "Отказ" change nothing; OK takes the selected folder.
TEST_F(BackupPageFixture, FolderDialogCanBeCancelled) {
    const QString start = QString::fromStdString(dir.path());
    whenModalOpens([](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });
    EXPECT_TRUE(TfDir::chooseFolder(start).isEmpty());
    whenModalOpens([](QWidget* dialog) { dialog->findChild<QPushButton*>("bCancel")->click(); });
    EXPECT_TRUE(TfDir::chooseFolder(start).isEmpty());
    whenModalOpens([](QWidget* dialog) { dialog->findChild<QPushButton*>("bOk")->click(); });
    // OK without changing the selection returns the start folder.
    EXPECT_EQ(TfDir::chooseFolder(start), start);

    nextName = "Fin";
    page.newTask();
    nextFolder = start;
    page.findChildren<QPushButton*>()[1]->click();
    ASSERT_EQ(stored("Task0", "Destination"), dir.path());
    // A null result from the folder prompt counts as a cancel and keeps the stored destination.
    nextFolder = QString();
    page.findChildren<QPushButton*>()[1]->click();
    EXPECT_EQ(stored("Task0", "Destination"), dir.path()) << "a cancelled dialog changes nothing";
}

// The database "..." offers databases first and starts in the current database's folder.
TEST_F(BackupPageFixture, DatabaseDialogStartsAtTheDatabaseAndOffersDatabases) {
    nextName = "Fin";
    page.newTask();
    page.findChildren<QPushButton*>()[0]->click();
    // With no Target set yet, the dialog starts in the home folder.
    EXPECT_EQ(fileDialogStart, QDir::homePath()) << "no database yet";
    std::filesystem::create_directories(dir.file("db"));
    std::ofstream(dir.file("db/fin.fdb")) << "db";
    nextFile = QString::fromStdString(dir.file("db/fin.fdb"));
    page.findChildren<QPushButton*>()[0]->click();
    // The first click stores the database and the second records a start folder equal to that
    // database's folder.
    page.findChildren<QPushButton*>()[0]->click();
    EXPECT_EQ(fileDialogStart, QString::fromStdString(dir.file("db")));

    // The dialog itself, as the page opens it unless replaced.
    BackupPage plain{backup, {}, clock};
    whenModalOpens([&](QWidget* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        ASSERT_NE(files, nullptr);
        EXPECT_EQ(files->nameFilters().value(0), "Бази данни (*.fdb *.gdb *.FDB *.GDB)");
        EXPECT_EQ(files->directory().absolutePath(), QString::fromStdString(dir.file("db")));
        files->reject();
    });
    // rejecting the dialog yields an empty path.
    EXPECT_TRUE(plain.chooseFile(QString::fromStdString(dir.file("db"))).isEmpty());
}

// Each task's status at a glance: the mark beside its name, its last run (a failure stays
// until a good run replaces it) and its next one.
TEST_F(BackupPageFixture, StatusShowsLastAndNextRunAndKeepsAFailureUntilAGoodRun) {
    nextName = "Fin";
    page.newTask();
    backup.tasks.tasks()[0].Type = EveryDay;
    // The year 1900 marks a time-only value. The clock shows 14:20 on 13.12, so 03:00 has already
    // passed today and the next run is 14.12.2026 03:00.
    backup.tasks.tasks()[0].Time = {1900, 1, 1, 3, 0, 0};
    page.refreshStatus();
    EXPECT_EQ(page.lastRunText(), "още не е изпълнявана");
    EXPECT_EQ(page.nextRunText(), "14.12.2026 03:00");
    // No run has been recorded yet, so the item has no icon.
    EXPECT_TRUE(page.lbTasks()->item(0)->icon().isNull());

    backup.statuses.recordGood("Fin", {2026, 12, 13, 3, 0, 4}, 1288490);
    page.refreshStatus();
    // 1288490 bytes is about 1.23 × 1048576, shown with one decimal and a comma: "1,2 МБ".
    EXPECT_EQ(page.lastRunText(), "13.12.2026 03:00  ✓ успешен, 1,2 МБ");
    EXPECT_FALSE(page.lbTasks()->item(0)->icon().isNull());

    backup.statuses.recordFailed("Fin", {2026, 12, 14, 3, 0, 2}, "няма място на диска");
    page.refreshStatus();
    EXPECT_EQ(page.lastRunText(),
              "14.12.2026 03:00  ✗ няма място на диска (последен успешен: 13.12.2026 03:00)");
    // The failure's reason becomes the item's tooltip.
    EXPECT_EQ(page.lbTasks()->item(0)->toolTip(), "няма място на диска");
    // A missing file later does not hide when the last good run was.
    backup.statuses.recordFailed("Fin", {2026, 12, 15, 3, 0, 0}, "файлът липсва");
    page.refreshStatus();
    EXPECT_EQ(page.lastRunText(),
              "15.12.2026 03:00  ✗ файлът липсва (последен успешен: 13.12.2026 03:00)");
    backup.statuses.recordGood("Fin", {2026, 12, 16, 3, 0, 0}, 900);
    page.refreshStatus();
    // Below a kilobyte the size is shown in bytes, and the good run clears the tooltip.
    EXPECT_EQ(page.lastRunText(), "16.12.2026 03:00  ✓ успешен, 900 Б");
    EXPECT_TRUE(page.lbTasks()->item(0)->toolTip().isEmpty());

    // Deleting the task takes its status along.
    page.deleteTask();
    // After deletion, reading the status for "Fin" yields nothing.
    EXPECT_FALSE(backup.statuses.read("Fin"));
}
