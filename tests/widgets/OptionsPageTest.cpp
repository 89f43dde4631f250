/*
 * Drives the options page of the main window the way a person would: it clicks check boxes, types
 * into edits and steps through lists, then reads the settings files back to see which section and
 * key took each value. Every test starts from the fixture's fresh folder with the options page
 * already shown. The helpers find controls by their visible caption or by their position beside a
 * label, so a test breaks if the wording or the layout moves. Each value lands in either Tasks.ini
 * or Options.txt, chosen per row by a flag. Further tests cover refused input, controls that
 * depend on the protocol, refilling on show, the clickable images and a write that fails when the
 * page shows.
 */
#include "OptionsPage.h"
#include "IniFile.h"
#include "MainWindowFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace velk;

namespace {

// The base SetUp only shows the window, so this one also opens the options page; every helper
// below searches that page's children.
struct OptionsPageTest : MainWindowFixture {
    void SetUp() override {
        MainWindowFixture::SetUp();
        window.showPage(TfMain::OptionsPageIndex);
    }
    OptionsPage& page() { return *window.optionsPage(); }

    // Linear search by exact caption, and the first match wins. ADD_FAILURE is non-fatal, so
    // callers ASSERT_NE on the result to stop the row.
    QCheckBox* box(const QString& text) {
        for (auto* b : page().findChildren<QCheckBox*>())
            if (b->text() == text)
                return b;
        ADD_FAILURE() << "no check box " << text.toStdString();
        return nullptr;
    }
    // The edit placed right of a label in the same group.
    QLineEdit* editBeside(const QString& group, const QString& label) {
        for (auto* g : page().findChildren<QGroupBox*>()) {
            if (g->title() != group)
                continue;
            for (auto* l : g->findChildren<QLabel*>()) {
                if (l->text() != label)
                    continue;
                // Probes 12 pixels past the label's right edge at its vertical middle, in group
                // coordinates. A label spanning x 10..60 with centre y 30 probes (72, 30). If the
                // probe hits no line edit, that label is skipped and the search goes on.
                QWidget* w = g->childAt(l->geometry().right() + 12, l->geometry().center().y());
                if (auto* e = qobject_cast<QLineEdit*>(w))
                    return e;
            }
        }
        ADD_FAILURE() << "no edit beside " << label.toStdString() << " in " << group.toStdString();
        return nullptr;
    }
    // inTasks picks Tasks.ini, otherwise Options.txt. "(missing)" is passed as the last argument
    // and matches none of the expected values, so an unwritten key fails the comparison visibly.
    std::string stored(bool inTasks, const char* section, const char* key) {
        return ReadIniValue(dir.file(inTasks ? "Tasks.ini" : "Options.txt"), section, key,
                            "(missing)");
    }
};

} // namespace

TEST_F(OptionsPageTest, EachCheckBoxWritesItsOwnKey) {
    struct Row {
        const char* text;
        bool inTasks;
        const char* section;
        const char* key;
    };
    const Row rows[] = {
        {"Архивиране само на FTP", false, "NET", "FTP_ONLY"},
        {"Запазване само на един файл", false, "NET", "FTP_ONLY_ONE_FILE"},
        {"[!] Запазване само на един файл", false, "LOCAL", "LOCAL_ONLY_ONE_FILE"},
        {"За намаляващо дисково пространство под", false, "MAIL", "DISK"},
        {"За неуспешен архив", false, "MAIL", "ZIP"},
        {"За нови актуализации", false, "MAIL", "ACT"},
        {"Пасивен", true, "NET", "PA"},
        {"Шифроване за:", true, "NET", "ENCRYPT"},
        {"Шифроване и на локалното копие", true, "NET", "ENCRYPT_LOCAL"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        QCheckBox* b = box(r.text);
        ASSERT_NE(b, nullptr);
        // Each box must start unchecked. Clicking it twice puts it back, so one row never changes
        // the starting state seen by the next.
        ASSERT_FALSE(b->isChecked());
        b->click();
        EXPECT_EQ(stored(r.inTasks, r.section, r.key), "1");
        b->click();
        EXPECT_EQ(stored(r.inTasks, r.section, r.key), "0");
    }
    // The vendor FTP passive box is designed ticked.
    QCheckBox* vendor = box("Пасивен FTP клиент");
    // Unlike the rows above, this box starts ticked, so a single click is enough to see it store
    // "0".
    ASSERT_NE(vendor, nullptr);
    EXPECT_TRUE(vendor->isChecked());
    vendor->click();
    EXPECT_EQ(stored(false, "FTP", "PASSIVE"), "0");
}

TEST_F(OptionsPageTest, EachEditWritesWhatIsTypedBesideItsLabel) {
    struct Row {
        const char* group;
        const char* label;
        const char* typed;
        bool inTasks;
        const char* section;
        const char* key;
    };
    const Row rows[] = {
        {"Известяване по e-mail: ", "Адрес:", "ops@example.com", false, "MAIL", "ADR"},
        {"Други:", "Guardian:", "45", false, "GUARDIAN", "INTERVAL"},
        {"Експорт към FTP при архивиране: ", "Хост:", "ftp.example.com", true, "NET", "H"},
        {"Експорт към FTP при архивиране: ", "Потребител:", "backup", true, "NET", "U"},
        {"Експорт към FTP при архивиране: ", "Път:", "/archives", true, "NET", "PATH"},
        {"Експорт към FTP при архивиране: ", "Порт:", "2121", true, "NET", "FTP_PORT"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        QLineEdit* e = editBeside(r.group, r.label);
        ASSERT_NE(e, nullptr);
        // selectAll makes the keystrokes replace whatever the edit was filled with, so the stored
        // value must equal the whole typed string.
        e->selectAll();
        QTest::keyClicks(e, r.typed);
        EXPECT_EQ(stored(r.inTasks, r.section, r.key), r.typed);
    }
    // The password is masked and never stored as typed.
    QLineEdit* password = editBeside("Експорт към FTP при архивиране: ", "Парола:");
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    QTest::keyClicks(password, "s3cret");
    // The stored form must not contain the typed text, yet the settings object hands the typed
    // text back. So what is written is a form the shell can turn back into it.
    std::string secret = stored(true, "NET", "P");
    EXPECT_EQ(secret.find("s3cret"), std::string::npos);
    EXPECT_EQ(shell.settings().ftpExport().password, "s3cret");
}

TEST_F(OptionsPageTest, RefusedPortIsMarkedAndNotWritten) {
    QLineEdit* port = page().edit(Setting::NetPort);
    port->selectAll();
    QTest::keyClicks(port, "2121");
    ASSERT_EQ(stored(true, "NET", "FTP_PORT"), "2121");

    // Appending "x" gives "2121x", which is refused. The file keeps 2121, the edit is flagged
    // through the invalid property and a tooltip, and showError is not called.
    QTest::keyClicks(port, "x");
    EXPECT_EQ(stored(true, "NET", "FTP_PORT"), "2121");
    EXPECT_TRUE(port->property("invalid").toBool());
    EXPECT_EQ(port->toolTip(), "„2121x“ не е номер на порт (цяло число от 1 до 65535)");
    EXPECT_EQ(port->text(), "2121x") << "the typed text stays for the person to mend";
    EXPECT_TRUE(errors.isEmpty()) << "no message box per keystroke";

    // Backspace brings the text back to "2121", a valid port, so the flag clears; the file already
    // holds that value.
    QTest::keyClick(port, Qt::Key_Backspace);
    EXPECT_FALSE(port->property("invalid").toBool());
    EXPECT_EQ(stored(true, "NET", "FTP_PORT"), "2121");
}

TEST_F(OptionsPageTest, ListsWriteTheChosenItem) {
    QComboBox* version = page().list(Setting::SqlVersion);
    QComboBox* port = page().list(Setting::SqlPort);
    EXPECT_EQ(version->currentText(), "4.XX");
    EXPECT_EQ(port->currentText(), "3306");
    // Key_Down on a closed combo box selects the next item, taking 4.XX to 5.XX and 3306 to 3307,
    // and each change is written.
    QTest::keyClick(version, Qt::Key_Down);
    QTest::keyClick(port, Qt::Key_Down);
    EXPECT_EQ(stored(false, "SQL", "V"), "5.XX");
    EXPECT_EQ(stored(false, "SQL", "PORT"), "3307");
}

// The protocol beside the export port: the key file is asked for SFTP only, the passive mode
// for FTP only.
TEST_F(OptionsPageTest, TheExportProtocolShowsItsOwnControls) {
    QComboBox* protocol = page().list(Setting::NetProtocol);
    QLineEdit* key = page().edit(Setting::NetKeyFile);
    QCheckBox* passive = page().checkBox(Setting::NetPassive);
    EXPECT_EQ(protocol->currentText(), "ftp");
    EXPECT_FALSE(key->isVisible());
    EXPECT_TRUE(passive->isVisible());
    // Protocols step in list order ftp, ftps, sftp. Only sftp shows the key file edit, and sftp
    // hides the passive box.
    QTest::keyClick(protocol, Qt::Key_Down);
    EXPECT_EQ(stored(true, "NET", "PROTOCOL"), "ftps");
    EXPECT_FALSE(key->isVisible());
    QTest::keyClick(protocol, Qt::Key_Down);
    EXPECT_EQ(stored(true, "NET", "PROTOCOL"), "sftp");
    EXPECT_TRUE(key->isVisible());
    EXPECT_FALSE(passive->isVisible());
    // Confirms the key edit sits beside its own label in the group, and is not only reachable
    // through the page's accessor.
    QLineEdit* beside = editBeside("Експорт към FTP при архивиране: ", "Ключ:");
    ASSERT_EQ(beside, key);
    QTest::keyClicks(key, "/home/bk/.ssh/id_ed25519");
    EXPECT_EQ(stored(true, "NET", "KEY_FILE"), "/home/bk/.ssh/id_ed25519");
    QLineEdit* recipients = page().edit(Setting::NetRecipients);
    QTest::keyClicks(recipients, "age1xyz");
    EXPECT_EQ(stored(true, "NET", "RECIPIENTS"), "age1xyz");
    // Every control of the group still fits inside it, the new rows included.
    for (auto* g : page().findChildren<QGroupBox*>()) {
        // Walks every visible descendant of each group box, nested ones included, and compares it
        // against that group's rectangle.
        for (auto* w : g->findChildren<QWidget*>()) {
            if (w->isVisible()) {
                EXPECT_TRUE(g->rect().contains(w->geometry()))
                    << g->title().toStdString() << ": " << w->metaObject()->className();
            }
        }
    }
}

TEST_F(OptionsPageTest, ShowingThePageRefillsTheExportEditsFromTheClient) {
    QLineEdit* host = page().edit(Setting::NetHost);
    host->selectAll();
    QTest::keyClicks(host, "ftp.example.com");
    // The test leaves the page and comes back. The setText in between stands for a change nobody
    // committed, and showing the page must put the committed host back.
    window.showPage(TfMain::WelcomePage);
    host->setText("typed but not taken");
    window.showPage(TfMain::OptionsPageIndex);
    EXPECT_EQ(host->text(), "ftp.example.com");
}

TEST_F(OptionsPageTest, TestAndHelpImagesReachTheirModules) {
    QStringList calls;
    page().onVendorFtpTest = [&] { calls << "vendor ftp"; };
    page().onVendorSqlTest = [&] { calls << "vendor sql"; };
    page().onExportFtpTest = [&] { calls << "export ftp"; };
    page().onExportPathHelp = [&] { calls << "path help"; };
    page().onExportSwitchesHelp = [&] { calls << "switches help"; };
    // Click every picture of the page, top to bottom, left to right.
    QList<QWidget*> images;
    for (auto* w : page().findChildren<QLabel*>())
        if (!w->pixmap().isNull())
            images << w;
    // Sorts by 200-pixel column bucket first, then top to bottom. Points at x 150 and x 190 share
    // bucket 0 and sort by y; one at x 210 falls in bucket 1 and comes after both.
    std::sort(images.begin(), images.end(), [&](QWidget* a, QWidget* b) {
        QPoint pa = a->mapTo(&page(), QPoint()), pb = b->mapTo(&page(), QPoint());
        return pa.x() / 200 != pb.x() / 200 ? pa.x() < pb.x() : pa.y() < pb.y();
    });
    for (QWidget* w : images)
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(5, 5));
    // The expected sequence pins the layout: in this reading order the path help image comes
    // before the export FTP test image.
    EXPECT_EQ(calls, (QStringList{"vendor ftp", "vendor sql", "path help", "export ftp",
                                  "switches help"}));
}

TEST_F(OptionsPageTest, ASettingThatCannotBeWrittenWhenThePageShowsIsReported) {
    window.showPage(TfMain::WelcomePage);
    // Changes the host behind the page's back and lets the shell's show handler take it in, so
    // showing the page later has a value to write.
    WriteIniValue(dir.file("Tasks.ini"), "NET", "H", "ftp.new");
    shell.FormShow();
    // Tasks.ini can no longer be replaced: a folder of that name stands there.
    std::filesystem::remove(dir.file("Tasks.ini"));
    std::filesystem::create_directory(dir.file("Tasks.ini"));
    window.showPage(TfMain::OptionsPageIndex);
    EXPECT_EQ(window.currentPage(), TfMain::OptionsPageIndex);
    // The page still opens, and the failure reaches showError exactly once, naming the file.
    ASSERT_EQ(errors.size(), 1) << errors.join("\n").toStdString();
    EXPECT_TRUE(errors[0].contains("Tasks.ini")) << errors[0].toStdString();
}
