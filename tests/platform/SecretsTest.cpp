#include "Secrets.h"
#include "IniFile.h"
#include "TempDir.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velk;

TEST(SecretBox, ProtectsRoundTripAndKeepsKeyPrivate) {
    TempDir dir;
    SecretBox box(dir.file("keys/secret.key"));
    auto stored = box.protect("pa$$ word");
    EXPECT_TRUE(SecretBox::isProtected(stored));
    EXPECT_EQ(stored.find("pa$$"), std::string::npos);
    EXPECT_NE(box.protect("pa$$ word"), stored) << "a fresh nonce every time";
    EXPECT_EQ(box.unprotect(stored), "pa$$ word");
    struct stat st {};
    ASSERT_EQ(stat(dir.file("keys/secret.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(SecretBox, PlainValuesPassAndForeignOnesFail) {
    TempDir dir;
    SecretBox mine(dir.file("a.key")), other(dir.file("b.key"));
    EXPECT_EQ(mine.unprotect("legacy-plain"), "legacy-plain");
    EXPECT_EQ(mine.protect(""), "");
    EXPECT_FALSE(other.unprotect(mine.protect("x")).has_value());
    EXPECT_FALSE(mine.unprotect("enc1:!!notbase64").has_value());
}

// Without HOME (a service started bare) the key must not land in a folder every user can
// write to, where another user could put a key of their own in its place.
TEST(SecretBox, KeyFileStaysInTheUsersOwnFolderWithoutHome) {
    std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    std::string xdg = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    unsetenv("HOME");
    unsetenv("XDG_CONFIG_HOME");
    std::string path = SecretBox::defaultKeyFile();
    if (!home.empty())
        setenv("HOME", home.c_str(), 1);
    if (!xdg.empty())
        setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
    const passwd* user = getpwuid(getuid());
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(path, std::string(user->pw_dir) + "/.config/velkora/secret.key");
}

// A key file that was created but never got its key (the program ended in between, or the
// disk was full) protected nothing yet: it is replaced instead of blocking every secret.
TEST(SecretBox, EmptyKeyFileIsReplaced) {
    TempDir dir;
    { std::ofstream(dir.file("secret.key")); }
    SecretBox box(dir.file("secret.key"));
    std::string stored;
    ASSERT_NO_THROW(stored = box.protect("pw"));
    EXPECT_EQ(SecretBox(dir.file("secret.key")).unprotect(stored), "pw");
    struct stat st {};
    ASSERT_EQ(stat(dir.file("secret.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}
