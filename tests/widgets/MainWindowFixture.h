#pragma once

#include "FakeClock.h"
#include "MainShell.h"
#include "TempDir.h"
#include "ZfMain.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

// A main window over a shell in a fresh base folder, shown on the offscreen
// platform (showing it runs the show handler, as at start).
struct MainWindowFixture : ::testing::Test {
    TempDir dir;
    FakeClock clock{{2026, 12, 15, 10, 0, 0}};
    velk::MainShell shell{velk::AppPaths::inFolder(dir.path()), clock,
                          velk::SecretBox(dir.file("key"))};
    velk::TfMain window{shell};
    QStringList errors;

    void SetUp() override {
        window.showError = [this](const QString& text) { errors << text; };
        window.show();
    }
};
