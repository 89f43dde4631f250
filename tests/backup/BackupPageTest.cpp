#include "BackupPage.h"
#include "BackupManager.h"
#include "FakeClock.h"
#include "IniFile.h"
#include "TempDir.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimeEdit>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace velk;

namespace {

struct BackupPageFixture : ::testing::Test {
    TempDir dir;
    FakeClock clock{{2026, 12, 13, 14, 20, 5}};
    std::string tasksPath = dir.file("Tasks.ini");
    BackupManager backup{tasksPath, clock, BackupRunHooks{}};
    std::vector<int32_t> codes;
    std::vector<std::string> texts;
    BackupPage page{backup,
                    [this](const std::string& t, int32_t c, Colour) {
                        codes.push_back(c);
                        texts.push_back(t);
                    },
                    clock};
    QString nextName;
    QString nextFile;
    QString nextFolder;

    void SetUp() override {
        std::ofstream(tasksPath) << "[NET]\nH=ftp.example.org\n";
        page.askName = [this](const QString& proposed) {
            return nextName.isEmpty() ? proposed : nextName;
        };
        page.chooseFile = [this] { return nextFile; };
        page.chooseFolder = [this](const QString&) { return nextFolder; };
    }
    std::string stored(const std::string& section, const std::string& key) {
        return ReadIniValue(tasksPath, section, key, "<none>");
    }
};

} // namespace

TEST_F(BackupPageFixture, NewTaskIsProposedANameAndSavedWithTomorrowsDate) {
    page.loadTasks();
    page.newTask();
    ASSERT_EQ(page.lbTasks()->count(), 1);
    EXPECT_EQ(page.lbTasks()->item(0)->text(), "Задача 13.12.2026_1");
    EXPECT_EQ(page.selectedIndex(), 0);
    EXPECT_EQ(page.datePicker()->date(), QDate(2026, 12, 14));
    EXPECT_EQ(page.typeList()->currentText(), "Еднократно");
    EXPECT_EQ(stored("SYSTEM", "Count"), "1");
    EXPECT_EQ(stored("Task0", "Name"), "Задача 13.12.2026_1");
    EXPECT_EQ(stored("Task0", "Date"), "14.12.2026");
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
    page.findChildren<QPushButton*>()[0]->click(); // "..." of "База данни:"
    EXPECT_EQ(stored("Task0", "Target"), dir.file("fin.fdb"));
    EXPECT_EQ(page.targetEdit()->text().toStdString(), dir.file("fin.fdb"));

    // A folder that does not exist is not taken, but the list is saved.
    nextFolder = QString::fromStdString(dir.file("missing"));
    page.findChildren<QPushButton*>()[1]->click();
    EXPECT_EQ(stored("Task0", "Destination"), "");
    nextFolder = QString::fromStdString(dir.path());
    page.findChildren<QPushButton*>()[1]->click();
    EXPECT_EQ(stored("Task0", "Destination"), dir.path());

    page.datePicker()->setDate(QDate(2027, 1, 31));
    page.timePicker()->setTime(QTime(2, 30));
    page.typeList()->setCurrentIndex(2);
    emit page.typeList()->activated(2);
    EXPECT_EQ(stored("Task0", "Date"), "31.01.2027");
    EXPECT_EQ(stored("Task0", "Time"), "02:30:00");
    EXPECT_EQ(stored("Task0", "Type"), "2");
    EXPECT_TRUE(codes.empty());
}

TEST_F(BackupPageFixture, DeleteRemovesTheSelectedTaskAndSelectsTheFirst) {
    for (const char* name : {"A", "B", "C"}) {
        nextName = name;
        page.newTask();
    }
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
    EXPECT_EQ(stored("SYSTEM", "Count"), "0");
}

TEST_F(BackupPageFixture, ABadValueInTheFileKeepsWhatWasReadAndReportsIt) {
    std::ofstream(tasksPath) << "[SYSTEM]\nCount=2\n[Task0]\nName=A\n[Task1]\nName=B\nType=x\n";
    EXPECT_THROW(page.loadTasks(), TaskLoadError);
    ASSERT_EQ(page.lbTasks()->count(), 1);
    EXPECT_EQ(page.lbTasks()->item(0)->text(), "A");
    // On an unattended server nobody sees the box: the log keeps it, with the reason.
    ASSERT_EQ(codes, std::vector<int32_t>{36});
    EXPECT_NE(texts[0].find("Task1/Type"), std::string::npos) << texts[0];
}

TEST_F(BackupPageFixture, EditThatCannotBeStoredIsReportedNotThrownIntoTheWindow) {
    page.newTask();
    // The task file cannot be replaced any more (a folder took its name).
    std::filesystem::remove(tasksPath);
    std::filesystem::create_directory(tasksPath);
    codes.clear();
    EXPECT_NO_THROW(emit page.typeList()->activated(1));
    EXPECT_NO_THROW(page.timePicker()->setTime(QTime(3, 15)));
    EXPECT_EQ(codes, (std::vector<int32_t>{36, 36}));
}
