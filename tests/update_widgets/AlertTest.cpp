/*
 * Tests the TfAlert pop-up, which is given a title, a text, an index, the CheckTemp file and a set
 * of hooks. The first test uses the hook that reports whether the check timer runs and the one
 * called on closing, with an auto-close time of 300. The second uses the hook that receives the
 * index when "now" is clicked. Closing marks TAG_index as True in CheckTemp, whichever way it
 * closes.
 */
#include "ImageButton.h"
#include "IniFile.h"
#include "TempDir.h"
#include "ZfAlert.h"

#include <QLabel>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

using namespace velk;

namespace {

// Runs the event loop until the condition holds; false after a few seconds.
bool waitFor(const std::function<bool()>& condition) {
    // 500 waits of 10 ms each give a limit of about five seconds.
    for (int i = 0; i < 500 && !condition(); ++i)
        QTest::qWait(10);
    return condition();
}

TEST(AlertPopup, ClosesItselfAndSilencesItsApplication) {
    TempDir base;
    int closedCalls = 0;
    bool checkTimer = true;
    // QPointer turns null when the alert deletes itself on closing, which is what waitFor checks.
    QPointer<TfAlert> alert = new TfAlert(
        "Склад", "Открита е aктуализация от дата: 07.03.2026", 3, base.file("CheckTemp.txt"),
        {[&] { return checkTimer; }, nullptr, [&] { ++closedCalls; }, nullptr, nullptr}, 300);
    EXPECT_EQ(alert->titleLabel()->text(), "Склад");
    alert->showAlert();
    EXPECT_TRUE(alert->isVisible());
    // While the check timer is off the pop-up takes no input.
    checkTimer = false;
    // The alert is still open after 150 ms of a stopped check timer, and takes no input.
    QTest::qWait(150);
    ASSERT_FALSE(alert.isNull());
    EXPECT_FALSE(alert->isEnabled());
    checkTimer = true;
    // Once the timer runs again, the alert closes itself within waitFor's limit.
    EXPECT_TRUE(waitFor([&] { return alert.isNull(); }));
    EXPECT_EQ(closedCalls, 1);
    EXPECT_EQ(ReadIniValue(base.file("CheckTemp.txt"), "SYSTEM", "TAG_3", "False"), "True");
}

TEST(AlertPopup, NowOpensTheUpdatePageAndSeveralCanBeOpen) {
    TempDir base;
    std::vector<int> opened;
    TfAlert::Hooks hooks{nullptr, [&](int i) { opened.push_back(i); }, nullptr, nullptr, nullptr};
    QPointer<TfAlert> first = new TfAlert("A", "x", 0, base.file("CheckTemp.txt"), hooks);
    QPointer<TfAlert> second = new TfAlert("B", "y", 1, base.file("CheckTemp.txt"), hooks);
    first->showAlert();
    second->showAlert();
    EXPECT_TRUE(first->isVisible() && second->isVisible());
    // Clicking "now" closes only the second alert and passes its index 1; the first stays open.
    QTest::mouseClick(second->nowLabel(), Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return second.isNull(); }));
    EXPECT_EQ(opened, std::vector<int>{1});
    QTest::mouseClick(first->laterLabel(), Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return first.isNull(); }));
    EXPECT_EQ(opened, std::vector<int>{1});
    // Both tags are set, so "later" marks the alert as seen just as "now" does.
    EXPECT_EQ(ReadIniValue(base.file("CheckTemp.txt"), "SYSTEM", "TAG_0", "False"), "True");
    EXPECT_EQ(ReadIniValue(base.file("CheckTemp.txt"), "SYSTEM", "TAG_1", "False"), "True");
}

} // namespace
