#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// A full disk without root and without touching the machine: the calling test runs again in a
// process of its own, in a user and mount namespace (unshare -rm) where its folder is a tmpfs
// of the given size. The test checks smallDiskFolder() first: inside that process it names the
// small folder and the test does its work there; outside it is null and the test calls
// runThisTestOnSmallDisk(), which passes or fails with the inner run and skips (with the
// reason) where the namespaces are not allowed.
namespace velk::test {

inline const char* smallDiskFolder() {
    return std::getenv("VELK_SMALL_DISK");
}

struct SmallDiskRun {
    bool available = false;
    int exitCode = -1;
    std::string output;
};

inline SmallDiskRun runThisTestOnSmallDisk(const std::string& folder, size_t bytes) {
    SmallDiskRun run;
    std::filesystem::create_directories(folder);
    // The engine's lock files of the test run belong to users the namespace does not know:
    // the inner run keeps its own.
    const std::string locks = folder + ".fblock";
    std::filesystem::create_directories(locks);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string(info->test_suite_name()) + "." + info->name();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The marker tells a refused namespace or mount (the test is skipped) from a failed test.
    const std::string command =
        "VELK_SMALL_DISK='" + folder + "' FIREBIRD_LOCK='" + locks +
        "' unshare -rm sh -c 'mount -t tmpfs -o size=" + std::to_string(bytes) +
        " velk-small \"$0\" && echo VELK_SMALL_DISK_READY && exec \"$@\"' '" + folder + "' '" +
        self + "' --gtest_filter='" + filter + "' 2>&1";
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
            run.output.append(buffer, n);
        int status = pclose(p);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    run.available = run.output.find("VELK_SMALL_DISK_READY") != std::string::npos;
    return run;
}

} // namespace velk::test

// The body of a test that needs a full disk: it runs only inside the small-disk process; the
// outer test waits for it and takes its result.
#define VELK_ON_SMALL_DISK(folder, bytes)                                                          \
    if (!::velk::test::smallDiskFolder()) {                                                        \
        auto smallDiskRun = ::velk::test::runThisTestOnSmallDisk(folder, bytes);                   \
        if (!smallDiskRun.available)                                                               \
            GTEST_SKIP() << "no tmpfs in a user namespace here (unshare -rm): "                    \
                         << smallDiskRun.output;                                                   \
        EXPECT_EQ(smallDiskRun.exitCode, 0) << smallDiskRun.output;                                \
        return;                                                                                    \
    }
