/*
 * Tests the update pages with Qt widgets over temporary directories. An ApplicationRegistry reads
 * application files from base/Apps and logs into logged, and the fake clock supplies the day used
 * in new file names. Each test builds one page: the applications list and its removal, adding a
 * program by search or by hand, the wait animation of the update page, or the message history.
 * Callbacks such as onRemove, onAdded, askForProgram and chooseFile stand in for dialogs and
 * navigation, so each test can drive a page directly.
 */
#include "AddApplicationPage.h"
#include "ApplicationsPage.h"
#include "FakeClock.h"
#include "ImageButton.h"
#include "MessagesPage.h"
#include "TempDir.h"
#include "UpdatePage.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace velk;
namespace fs = std::filesystem;

namespace {

// Parent directories are created first, so a path such as deep/er/Store works.
void writeAll(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

struct PagesTest : ::testing::Test {
    TempDir base, programs;
    FakeClock clock{{2026, 12, 13, 10, 0, 0, 0}};
    std::vector<std::pair<std::string, int>> logged;
    ApplicationRegistry registry{
        base.file("Apps"), "/opt/Velk", clock,
        [this](const std::string& text, int32_t code, Colour) { logged.emplace_back(text, code); }};
    void SetUp() override { fs::create_directories(base.file("Apps")); }
};

TEST_F(PagesTest, ApplicationsPageShowsPanelsAndRemovesOneAfterTheClick) {
    // A is a full entry, B is not INI at all, and C has only a code.
    writeAll(base.file("Apps/A_01012026.aps"),
             "[UN]\nUN_CODE=A\nUN_NAME=Склад\nDB_PATH=srv:/a.fdb\nLAST_UPDATE=01.01.2026\n");
    writeAll(base.file("Apps/B_01012026.aps"), "garbage");
    writeAll(base.file("Apps/C_01012026.aps"), "[UN]\nUN_CODE=C\n");
    ApplicationsPage page(registry);
    page.resize(578, 328);
    page.show();
    QTimer tDel;
    tDel.setSingleShot(true);
    tDel.setInterval(50);
    QObject::connect(&tDel, &QTimer::timeout, &page, [&] { page.LoadRegistry(); });
    std::vector<int> opened;
    page.onOpenUpdatePage = [&](int i) { opened.push_back(i); };
    page.onRemove = [&](int i) {
        registry.RemoveApplication(i);
        tDel.start();
    };
    page.LoadRegistry();
    QTest::qWait(20);
    auto panels = page.panels();
    // B gives no panel, while C still gets one, with an empty title.
    ASSERT_EQ(panels.size(), 2);
    auto* title = panels[0]->findChild<QLabel*>("title");
    EXPECT_EQ(title->text(), " Склад - Актуализирай сега (0)");
    auto* list = panels[0]->findChild<QListWidget*>();
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), "База данни: srv:/a.fdb");
    EXPECT_EQ(panels[1]->findChild<QLabel*>("title")->text(), "");
    // Panel height is checked as 130 at a page size of 578 by 328.
    EXPECT_EQ(panels[0]->height(), 130);

    QTest::mouseClick(title, Qt::LeftButton);
    // The title click passes the panel's index, 0 for A.
    EXPECT_EQ(opened, std::vector<int>{0});

    // The click on " Изтриване ^" of C (file position 2) deletes its file; the page is
    // rebuilt by the timer, after the click.
    auto* remove = panels[1]->findChild<QLabel*>("remove");
    EXPECT_EQ(remove->text(), " Изтриване ^");
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_FALSE(fs::exists(base.file("Apps/C_01012026.aps")));
    // The file is gone at once, but the panels stay until the timer has rebuilt the page.
    EXPECT_EQ(page.panels().size(), 2);
    QTest::qWait(200);
    ASSERT_EQ(page.panels().size(), 1);
}

TEST_F(PagesTest, AddingBySearchAndByHand) {
    // The settings file lies next to Store.exe, several levels down; Other has no settings file.
    writeAll(programs.file("deep/er/Store/StoreZ.ini"), "[UN]\nUN_CODE=ABC\nUN_NAME=Store\n");
    writeAll(programs.file("deep/er/Store/Store.exe"), "");
    writeAll(programs.file("Other/Other"), "");
    int pumps = 0, added = 0;
    AddApplicationPage page(
        registry, [&] { ++pumps; },
        [&](const std::string& text, int32_t code, Colour) { logged.emplace_back(text, code); });
    page.onAdded = [&] { ++added; };
    // The temporary directory is added as the last drive entry and selected, so the search runs
    // there.
    page.driveList()->addItem(QString::fromStdString(programs.path()));
    page.driveList()->setCurrentIndex(page.driveList()->count() - 1);
    EXPECT_TRUE(page.searchMode()->isChecked());
    EXPECT_FALSE(page.programEdit()->isEnabled());

    bool noticeShownDuringSearch = false;
    pumps = 0;
    // Records whether the wait notice was visible at any change of progress, since it is hidden
    // again once search() returns.
    QObject::connect(page.progressBar(), &QProgressBar::valueChanged, &page,
                     [&] { noticeShownDuringSearch |= page.waitNotice()->isVisibleTo(&page); });
    page.search();
    EXPECT_TRUE(noticeShownDuringSearch);
    EXPECT_FALSE(page.waitNotice()->isVisibleTo(&page));
    EXPECT_GT(pumps, 0);
    ASSERT_EQ(page.resultList()->count(), 1);
    EXPECT_EQ(page.progressBar()->value(), page.progressBar()->maximum());
    page.resultList()->setCurrentRow(0);
    page.add();
    EXPECT_EQ(added, 1);
    // The new file is named by UN_CODE, then the clock's day, month and year.
    EXPECT_TRUE(fs::exists(base.file("Apps/ABC_13122026.aps")));

    // By hand: a program without its settings file is refused and the edit keeps its text.
    QTest::mouseClick(page.manualMode(), Qt::LeftButton);
    EXPECT_TRUE(page.programEdit()->isEnabled());
    EXPECT_FALSE(page.driveList()->isEnabled());
    page.programEdit()->setText("kept");
    page.askForProgram = [&] { return QString::fromStdString(programs.file("Other/Other")); };
    logged.clear();
    page.chooseProgram();
    // A program without a settings file keeps the edit as it was and logs one line with code 20.
    EXPECT_EQ(page.programEdit()->text(), "kept");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].second, 20);
    page.askForProgram = [&] {
        return QString::fromStdString(programs.file("deep/er/Store/Store.exe"));
    };
    page.chooseProgram();
    // The edit gets the settings file found next to the chosen program, not the program itself.
    EXPECT_EQ(page.programEdit()->text().toStdString(), programs.file("deep/er/Store/StoreZ.ini"));
}

TEST_F(PagesTest, UpdatePageWaitDisplayGoesUpAndDown) {
    QTimer timerPB;
    timerPB.setInterval(10);
    // The page starts and stops the timer it is given, which is checked through isActive.
    UpdatePage page(timerPB);
    page.show();
    EXPECT_FALSE(page.waitBar()->isVisible());
    EXPECT_EQ(page.resultLabel()->text(), "...");
    page.ShowWait(true, "Моля почакайте...");
    EXPECT_TRUE(page.waitBar()->isVisible());
    EXPECT_EQ(page.waitLabel()->text(), "Моля почакайте...");
    EXPECT_TRUE(timerPB.isActive());
    std::vector<int> values;
    // Each animate moves the bar by one. It reads 40 at the 40th call and 35 five calls later, so
    // it turns down after 40.
    for (int i = 0; i < 45; ++i) {
        page.animate();
        values.push_back(page.waitBar()->value());
    }
    EXPECT_EQ(values[39], 40);
    EXPECT_EQ(values[44], 35);
    page.ShowWait(false, "");
    EXPECT_FALSE(page.waitBar()->isVisible());
    EXPECT_FALSE(timerPB.isActive());
    // One call hides the install image, the warning and the package edit.
    page.setInstallVisible(false);
    EXPECT_FALSE(page.installImage()->isVisible());
    EXPECT_FALSE(page.warningLabel()->isVisible());
    EXPECT_FALSE(page.packageEdit()->isVisible());
}

TEST_F(PagesTest, MessagePageLoadsOldMessagesAndSaves) {
    RichTextLog view;
    MessagesPage page(view, base.file("MessageLog.txt"));
    view.append("1 / text", colours::Red);
    page.loadOldMessages();
    // With no log file the view is left as it was.
    EXPECT_EQ(view.plainText(), "1 / text") << "no file: the view stays";
    writeAll(base.file("MessageLog.txt"), "[15.12.2026 10:00:00]\nMSG_1=Съобщение\n");
    page.loadOldMessages();
    // The file's content goes into the view as it stands, key and value.
    EXPECT_NE(view.plainText().find("MSG_1=Съобщение"), std::string::npos);
    page.chooseFile = [&] { return QString::fromStdString(base.file("saved")); };
    page.saveMessages();
    // The chosen name gets ".rtf" appended when the messages are saved.
    EXPECT_TRUE(fs::exists(base.file("saved.rtf")));
}

} // namespace
