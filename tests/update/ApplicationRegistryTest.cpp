/*
 * Tests how vendor programs are registered from their settings INI files into .aps files in an
 * Apps folder, the mark written back into the vendor file, reading the registry into panels,
 * removing entries, mapping a chosen program to its settings file, and the folder search for
 * settings files. The fixture joins a registry over a temporary Apps folder to a FakeClock, whose
 * day names the .aps files, and to a log callback whose text and code the tests compare. Files are
 * written as raw bytes so line ends and encodings stay exact.
 */
#include "ApplicationRegistry.h"
#include "ApplicationSearch.h"
#include "FakeClock.h"
#include "IniFile.h"
#include "TempDir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace velk;
namespace fs = std::filesystem;

namespace {

// The result of readWholeFile is ignored, so a file that cannot be read compares as empty text.
std::string readAll(const std::string& path) {
    std::string s;
    readWholeFile(path, s);
    return s;
}

// Parent folders are made first because vendor files sit in subfolders; binary mode keeps CR LF
// and arbitrary bytes as given.
void writeAll(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Members are initialised in declaration order: apps uses base, and registry uses apps, clock and
// logged, so that order must be kept.
struct RegistryTest : ::testing::Test {
    TempDir base, programs;
    FakeClock clock{{2026, 12, 13, 10, 0, 0, 0}};
    std::vector<std::pair<std::string, int>> logged;
    std::string apps = base.file("Apps");
    // The second argument is the location the registry writes into each vendor file's mark; the
    // colour passed to the log is ignored.
    ApplicationRegistry registry{
        apps, "/opt/velkora/Velk", clock,
        [this](const std::string& text, int32_t code, Colour) { logged.emplace_back(text, code); }};

    // Runs after the registry is built, so the Apps folder exists only from here on.
    void SetUp() override { fs::create_directories(apps); }

    std::string vendorFile(const std::string& name, const std::string& bytes) {
        std::string path = programs.file(name);
        writeAll(path, bytes);
        return path;
    }
    // Sorted because directory_iterator gives no fixed order.
    std::vector<std::string> appsFiles() const {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(apps))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// The text logged with code 23 for refused files; it is not the same text as the one logged with
// code 20 for a chosen program without settings.
constexpr const char* kRefusedText = "Непознато или неактивирано приложение! Ако не сте сигурни в "
                                     "избора си, използвайте функцията за търсене";

TEST_F(RegistryTest, RegistersWithTheFileLinesAndMarksOnlyItsOwnKey) {
    // A vendor file from Windows: CR LF line ends, Windows-1251 text, a comment, no final break.
    std::string original = "; \xd1\xea\xeb\xe0\xe4\r\n[UN]\r\nUN_CODE=ABC\r\nUN_NAME=Store\r\n\r\n"
                           "[Paths]\r\nDB_PATH=/data/store.fdb\r\n[Other]\r\nX = 1";
    // The file sits in a program folder, and its folder becomes EXE_DIR in the .aps file.
    std::string settings = vendorFile("Store/StoreZ.ini", original);
    ASSERT_TRUE(registry.RegisterApplication(settings));
    EXPECT_TRUE(logged.empty());
    // The name is the code, then the clock's day as day, month and year digits.
    EXPECT_EQ(appsFiles(), std::vector<std::string>{"ABC_13122026.aps"});
    // The .aps file has LF ends, " = " separators and one UN section: DB_PATH takes "localhost:"
    // when the file names no HOST, WEB_ARCHIVE_NAME is the code, WEB_ARCHIVE_PATH is the code plus
    // "_dir", and LAST_UPDATE is the clock's day with dots. The vendor comment, the Other section
    // and its key are not carried over.
    EXPECT_EQ(readAll(apps + "/ABC_13122026.aps"),
              "[UN]\nUN_CODE = ABC\nUN_NAME = Store\nDB_PATH = localhost:/data/store.fdb\n"
              "EXE_DIR = " +
                  programs.file("Store") +
                  "\nWEB_ARCHIVE_NAME = ABC\nWEB_ARCHIVE_PATH = ABC_dir\nLAST_UPDATE = "
                  "13.12.2026\n");
    // Every original byte stays; because the file lacked a final break, one CR LF matching its
    // line ends is added before the mark section.
    EXPECT_EQ(readAll(settings),
              original + "\r\n[UPDATE_MANAGER_WAS_HERE]\r\nLOCATION=/opt/velkora/Velk\r\n");
    // A second registration rewrites the mark's line only.
    ASSERT_TRUE(registry.RegisterApplication(settings));
    // With the mark already present and unchanged, the vendor file comes out byte for byte the
    // same.
    EXPECT_EQ(readAll(settings),
              original + "\r\n[UPDATE_MANAGER_WAS_HERE]\r\nLOCATION=/opt/velkora/Velk\r\n");
}

// Section and key are matched regardless of case; a found key's line is replaced while keeping its
// own line end, a new key goes after the section's last non-empty line, CR LF is used where the
// file uses it, and an empty file gets a new section.
TEST_F(RegistryTest, ForeignKeyEditsKeepEveryOtherByte) {
    struct Case {
        const char* name;
        std::string before, after;
    };
    const std::string s = "UPDATE_MANAGER_WAS_HERE";
    for (const auto& c : std::vector<Case>{
             {"empty file", "", "[UPDATE_MANAGER_WAS_HERE]\nLOCATION=/v\n"},
             {"key replaced in place",
              "[a]\nx=1\n[update_manager_was_here]\r\n location = old \r\ny=2\n",
              "[a]\nx=1\n[update_manager_was_here]\r\nLOCATION=/v\r\ny=2\n"},
             {"key added after the section's last line",
              "[UPDATE_MANAGER_WAS_HERE]\ny=2\n\n[b]\nz=3\n",
              "[UPDATE_MANAGER_WAS_HERE]\ny=2\nLOCATION=/v\n\n[b]\nz=3\n"},
             {"section last, no final break", "[UPDATE_MANAGER_WAS_HERE]\r\ny=2",
              "[UPDATE_MANAGER_WAS_HERE]\r\ny=2\r\nLOCATION=/v\r\n"},
             {"commented key is not the key", "[UPDATE_MANAGER_WAS_HERE]\n;LOCATION=x\n",
              "[UPDATE_MANAGER_WAS_HERE]\n;LOCATION=x\nLOCATION=/v\n"},
         }) {
        EXPECT_EQ(setForeignIniValue(c.before, s, "LOCATION", "/v"), c.after) << c.name;
    }
}

TEST_F(RegistryTest, MissingValuesAndRefusals) {
    // HOST missing: "localhost"; UN_NAME and DB_PATH missing: "None", which reads as nothing.
    ASSERT_TRUE(registry.RegisterApplication(vendorFile("a/AZ.ini", "[UN]\nUN_CODE=AAA\n")));
    EXPECT_NE(readAll(apps + "/AAA_13122026.aps").find("UN_NAME = None\nDB_PATH = localhost:None"),
              std::string::npos);
    ASSERT_TRUE(registry.RegisterApplication(vendorFile(
        "b/BZ.ini", "[UN]\nUN_CODE=BBB\nUN_NAME=Bee\n[Paths]\nHOST=srv\nDB_PATH=d.fdb")));
    EXPECT_NE(readAll(apps + "/BBB_13122026.aps").find("DB_PATH = srv:d.fdb"), std::string::npos);
    EXPECT_TRUE(logged.empty());

    // A file that does not exist: nothing at all.
    EXPECT_FALSE(registry.RegisterApplication(programs.file("none/NoneZ.ini")));
    EXPECT_TRUE(logged.empty());

    // 2 << 20 is 2,097,152 filler bytes after a valid code, refused for size alone.
    std::string huge = "[UN]\nUN_CODE=HUGE\n" + std::string(2 << 20, ';');
    std::string garbage;
    for (int i = 0; i < 4096; ++i)
        garbage += static_cast<char>((i * 7919) % 256);
    struct Refused {
        const char* why;
        std::string bytes;
    };
    for (const auto& r : std::vector<Refused>{
             {"no code", "[UN]\nUN_NAME=X\n"},
             {"code None", "[UN]\nUN_CODE=None\n"},
             {"binary garbage", garbage},
             {"huge", huge},
             {"code climbing out of Apps", "[UN]\nUN_CODE=../../etc/x\n"},
             {"code naming a folder", "[UN]\nUN_CODE=a/b\n"},
         }) {
        // Cleared each round so every refusal must log exactly one message, with code 23.
        logged.clear();
        EXPECT_FALSE(registry.RegisterApplication(vendorFile("r/RZ.ini", r.bytes))) << r.why;
        EXPECT_EQ(logged, (std::vector<std::pair<std::string, int>>{{kRefusedText, 23}})) << r.why;
    }
    // No refused input left a file, and the codes shaped like paths created nothing outside Apps.
    EXPECT_EQ(appsFiles(), (std::vector<std::string>{"AAA_13122026.aps", "BBB_13122026.aps"}));
    EXPECT_FALSE(fs::exists(base.path() + "/etc"));
}

TEST_F(RegistryTest, PanelsOfTheRegisteredApplications) {
    // Besides one complete entry, the folder holds unreadable bytes, "None" values with a stray
    // CR, a code with "../" and a link to a folder; the link is not read, which leaves four
    // entries in file-name order.
    writeAll(apps + "/A_01012026.aps",
             "[UN]\nUN_CODE = A\nUN_NAME = Склад\nDB_PATH = srv:/d/a.fdb\nEXE_DIR = /opt/a\n"
             "WEB_ARCHIVE_NAME = A\nWEB_ARCHIVE_PATH = A_dir\nLAST_UPDATE = 01.01.2026\n");
    writeAll(apps + "/B_01012026.aps", "\x01\xff\xfe garbage \x00\x02");
    writeAll(apps + "/C_01012026.aps", "[UN]\nUN_CODE = C\nUN_NAME = None\nDB_PATH=None\n"
                                       "EXE_DIR = /opt/c\rx\n");
    writeAll(apps + "/D_01012026.aps", "[UN]\nUN_CODE = ../D\nUN_NAME = Escape\n");
    fs::create_directory_symlink(programs.path(), apps + "/E_link");
    registry.LoadRegistry();
    const auto& e = registry.entries();
    ASSERT_EQ(e.size(), 4u);
    // The title and lines are built from the .aps values: database, program folder, archive name,
    // archive folder and last update, in that order.
    EXPECT_EQ(e[0].title, " Склад - Актуализирай сега (0)");
    EXPECT_EQ(e[0].lines, (std::vector<std::string>{
                              "База данни: srv:/d/a.fdb", "Местонахождение на програмата: /opt/a",
                              "Име на архива: A", "Местонахождение на архива: A_dir",
                              "Последна актуализация: 01.01.2026"}));
    EXPECT_EQ(e[0].archiveFolder, "A_dir");
    EXPECT_EQ(e[0].file, apps + "/A_01012026.aps");
    EXPECT_FALSE(e[1].hasPanel());
    // "None" reads as missing; a stray carriage return does not split the line.
    EXPECT_TRUE(e[2].hasPanel());
    EXPECT_EQ(e[2].title, "");
    EXPECT_EQ(e[2].name, "");
    EXPECT_EQ(e[2].database, "");
    EXPECT_EQ(e[2].lines, std::vector<std::string>{"Местонахождение на програмата: /opt/c x"});
    EXPECT_FALSE(e[3].hasPanel());
    // Only entries with a panel are listed, by their index in entries().
    EXPECT_EQ(registry.applicationIndexes(), (std::vector<int>{0, 2}));

    // Index 0 removes the first file; index 17 is out of range and changes nothing. After the
    // reload, B, C and D remain, so C sits at index 1.
    registry.RemoveApplication(0);
    registry.RemoveApplication(17);
    registry.LoadRegistry();
    ASSERT_EQ(registry.entries().size(), 3u);
    EXPECT_EQ(registry.entries()[1].code, "C");
}

// On the same day a second registration rewrites the same file, leaving one panel; on a new day a
// second file, named with that day, gives a second panel.
TEST_F(RegistryTest, SameApplicationOnOneDayAndOnTwoDays) {
    std::string settings = vendorFile("Store/StoreZ.ini", "[UN]\nUN_CODE=ABC\nUN_NAME=Store\n");
    ASSERT_TRUE(registry.RegisterApplication(settings));
    ASSERT_TRUE(registry.RegisterApplication(settings));
    registry.LoadRegistry();
    EXPECT_EQ(registry.applicationIndexes().size(), 1u);
    clock.set({2026, 12, 14, 9, 0, 0, 0});
    ASSERT_TRUE(registry.RegisterApplication(settings));
    registry.LoadRegistry();
    EXPECT_EQ(registry.applicationIndexes().size(), 2u);
    EXPECT_EQ(appsFiles(), (std::vector<std::string>{"ABC_13122026.aps", "ABC_14122026.aps"}));
}

// SettingsFileFor drops a ".exe" ending in any letter case and adds "Z.ini" in the same folder.
// SettingsFileOfChosenProgram returns that path only when the file exists, and otherwise logs code
// 20 and returns nullopt.
TEST_F(RegistryTest, ProgramChosenByHand) {
    EXPECT_EQ(ApplicationRegistry::SettingsFileFor("/p/Store"), "/p/StoreZ.ini");
    EXPECT_EQ(ApplicationRegistry::SettingsFileFor("/p/Store.exe"), "/p/StoreZ.ini");
    EXPECT_EQ(ApplicationRegistry::SettingsFileFor("/p/Store.EXE"), "/p/StoreZ.ini");
    std::string settings = vendorFile("Store/StoreZ.ini", "[UN]\nUN_CODE=ABC\n");
    EXPECT_EQ(registry.SettingsFileOfChosenProgram(programs.file("Store/Store.exe")), settings);
    EXPECT_TRUE(logged.empty());
    EXPECT_EQ(registry.SettingsFileOfChosenProgram(programs.file("Store/Other")), std::nullopt);
    EXPECT_EQ(logged, (std::vector<std::pair<std::string, int>>{
                          {"Непознато или неактивно приложение! Ако не сте сигурни в избора си, "
                           "използвайте функцията за търсене",
                           20}}));
}

TEST(ApplicationSearchTest, FindsSettingsFilesDeepDownButNotInApps) {
    TempDir root;
    writeAll(root.file("a/b/c/d/Store/StoreZ.ini"), "[UN]\r\nUN_CODE=ABC\r\n");
    writeAll(root.file("a/Twice/TZ.INI"), "UN_CODE=1\n; UN_CODE again\n");
    writeAll(root.file("x/other.ini"), "[UN]\nun_code=lower case is no code\n");
    writeAll(root.file("x/notes.txt"), "UN_CODE=1\n");
    writeAll(root.file("base/Apps/InAppsZ.ini"), "UN_CODE=1\n");
    // A link back to the top would be an endless walk for a search that follows links.
    fs::create_directory_symlink(root.path(), root.file("a/b/loop"));
    fs::create_symlink(root.file("a/b/c/d/Store/StoreZ.ini"), root.file("x/LinkZ.ini"));
    std::vector<std::pair<std::string, int>> logged;
    std::vector<std::pair<int, int>> progress;
    int pumps = 0;
    ApplicationSearch search(
        root.file("base/Apps"),
        {[&] { ++pumps; }, [&](int value, int maximum) { progress.emplace_back(value, maximum); },
         [&](const std::string& text, int32_t code, Colour) { logged.emplace_back(text, code); }});
    // Run returns true and logs completion with code 21; progress starts at 0, ends at its
    // maximum, and the pump runs more often than that maximum.
    ASSERT_TRUE(search.Run(root.path()));
    auto results = search.results();
    std::sort(results.begin(), results.end());
    EXPECT_EQ(results,
              (std::vector<std::string>{root.file("a/Twice/TZ.INI"), root.file("a/Twice/TZ.INI"),
                                        root.file("a/b/c/d/Store/StoreZ.ini")}));
    EXPECT_EQ(logged, (std::vector<std::pair<std::string, int>>{
                          {"Търсенето на съвместими приложения завърши!", 21}}));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front().first, 0);
    EXPECT_EQ(progress.back().first, progress.back().second);
    EXPECT_GT(pumps, progress.back().second);

    logged.clear();
    // A missing root still returns true but logs the error with code 22.
    ASSERT_TRUE(search.Run(root.file("no/such/folder")));
    EXPECT_EQ(logged, (std::vector<std::pair<std::string, int>>{
                          {"Грешка при търсене на съвместими приложения. Опитайте отново", 22}}));
}

// The pump calls Run again while a search runs; that inner call returns false, which ends the
// retries, and the outer search still finishes with its one result. Null progress and log
// callbacks are accepted.
TEST(ApplicationSearchTest, ASecondSearchFromThePumpIsRefused) {
    TempDir root;
    writeAll(root.file("a/AZ.ini"), "UN_CODE=1\n");
    bool nested = true;
    ApplicationSearch* self = nullptr;
    ApplicationSearch search(root.file("Apps"), {[&] {
                                                     if (nested)
                                                         nested = self->Run(root.path());
                                                 },
                                                 nullptr, nullptr});
    self = &search;
    ASSERT_TRUE(search.Run(root.path()));
    EXPECT_FALSE(nested);
    EXPECT_EQ(search.results().size(), 1u);
    EXPECT_FALSE(search.running());
}

} // namespace
