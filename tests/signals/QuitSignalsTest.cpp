#include "QuitSignals.h"
#include "FbDatabase.h"
#include "TempDir.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace velk;

// The embedded Firebird engine installs handlers of its own for SIGTERM and
// SIGINT; a stop request must still reach the program after it was used.
TEST(QuitSignals, ReachTheProgramAfterTheEmbeddedEngineRan) {
    int quits = 0;
    watchQuitSignals([&] { ++quits; });

    TempDir dir;
    fb::Database db;
    db.databaseName = dir.file("t.fdb");
    db.create(fb::CreateParams{"SYSDBA", "", 0, "UTF8"});
    db.disconnect();

    for (int sig : {SIGTERM, SIGINT}) {
        int before = quits;
        ::kill(::getpid(), sig);
        QElapsedTimer waited;
        waited.start();
        while (quits == before && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_EQ(quits, before + 1) << "signal " << sig;
    }
}

// As in the program: the signals are blocked before anything starts a thread.
int main(int argc, char** argv) {
    blockQuitSignals();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
