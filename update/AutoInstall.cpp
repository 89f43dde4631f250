/*
 * Queues updates the check found and installs them unattended inside a daily window. Found keeps
 * one Waiting per registry file and announces when it will be installed. Tick, on each scheduler
 * call, picks the first waiting entry not yet tried in the current window opening. tryInstalling
 * then makes sure that entry is still registered, not already installed and expected to finish
 * before the window closes, runs InstallUnattended and mails the result. Entries are matched by
 * registry file path rather than index. ticking_ stops a second installation from a reentrant
 * tick, and badWindowTold_ keeps the bad-window warning from repeating.
 */
#include "AutoInstall.h"

#include "IniFile.h"
#include "PackageCheck.h"

#include <algorithm>

namespace velk {

namespace {

// A missing key or a non-numeric value gives 0; stoll takes leading digits, so "12abc" gives 12.
int64_t readNumber(const std::string& file, const char* key) {
    try {
        return std::stoll(ReadIniValue(file, "UN", key, "0"));
    } catch (const std::exception&) {
        return 0;
    }
}

std::string whenText(const DateTime& t) {
    // Only the first five characters of the long time are kept.
    return formats::shortDate(t) + " в " + formats::longTime(t).substr(0, 5);
}

} // namespace

std::string DurationText(int64_t seconds) {
    // For example 192 seconds gives 192 / 60 = 3 minutes and 192 % 60 = 12 seconds.
    return std::to_string(seconds / 60) + " мин. " + std::to_string(seconds % 60) + " сек.";
}

AutoInstall::AutoInstall(ApplicationRegistry& registry, UpdateInstall& install, const Clock& clock,
                         Hooks hooks)
    : registry_(registry), install_(install), clock_(clock), hooks_(std::move(hooks)) {}

void AutoInstall::log(const std::string& text, int32_t code, Colour colour) const {
    if (hooks_.log)
        hooks_.log(text, code, colour);
}

std::optional<UpdateWindow> AutoInstall::window() const {
    const std::string text = hooks_.window ? hooks_.window() : std::string();
    auto parsed = UpdateWindow::parse(text);
    // The warning is logged once while the setting stays invalid; a valid parse re-arms it for the
    // next invalid one.
    if (!parsed && !badWindowTold_) {
        badWindowTold_ = true;
        log("Времето за автоматични актуализации „" + text +
                "“ не е интервал от време (например 02:00-05:00); актуализациите не се "
                "инсталират автоматично",
            222, colours::Red);
    }
    if (parsed)
        badWindowTold_ = false;
    return parsed;
}

std::optional<DateTime> AutoInstall::NextInstallation() const {
    if (!on())
        return std::nullopt;
    const auto w = window();
    if (!w)
        return std::nullopt;
    return w->nextOpening(clock_.now());
}

void AutoInstall::Found(int index, const std::string& package) {
    const auto& entries = registry_.entries();
    if (index < 0 || index >= static_cast<int>(entries.size()) || package.empty())
        return;
    const RegisteredApplication& app = entries[static_cast<size_t>(index)];
    auto it = std::find_if(waiting_.begin(), waiting_.end(),
                           [&](const Waiting& w) { return w.file == app.file; });
    // A different package replaces the old one with triedInWindow cleared, so it may be tried in
    // the current window.
    if (it != waiting_.end() && it->package == package)
        return; // found again by a later check: said once
    if (it == waiting_.end())
        it = waiting_.insert(waiting_.end(), Waiting{app.file, app.name, package, std::nullopt});
    else
        *it = Waiting{app.file, app.name, package, std::nullopt};
    // The announcement is logged only when installation is on and the window parses; "now" is used
    // when the next opening equals the current time.
    if (auto when = NextInstallation())
        log("Актуализацията на " + app.name + " от дата " + PackageDateText(package) +
                " ще бъде инсталирана автоматично " +
                (*when == clock_.now() ? std::string("сега") : "на " + whenText(*when)) +
                " (време за актуализации " + window()->text() + ")",
            220, colours::Green);
}

void AutoInstall::Tick() {
    // The installation lets the window work; a tick that arrives meanwhile starts nothing.
    if (ticking_ || waiting_.empty() || !on())
        return;
    ticking_ = true;
    // The guard clears ticking_ on every exit, whether by return or exception.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{ticking_};
    try {
        const auto w = window();
        const DateTime now = clock_.now();
        if (!w || !w->contains(now) || (hooks_.busy && hooks_.busy()))
            return;
        const DateTime opened = w->openedAt(now);
        // One attempt per application and window: a failure waits for the next day.
        auto next = std::find_if(waiting_.begin(), waiting_.end(),
                                 [&](const Waiting& x) { return x.triedInWindow != opened; });
        if (next == waiting_.end())
            return;
        next->triedInWindow = opened;
        // A copy, because tryInstalling may erase from waiting_ and so invalidate next.
        Waiting attempt = *next;
        tryInstalling(attempt, *w, now);
    } catch (const std::exception& e) {
        log("Грешка при автоматичната актуализация [" + std::string(e.what()) + "]", 226,
            colours::Red);
    }
}

void AutoInstall::tryInstalling(Waiting& w, const UpdateWindow& window, const DateTime& now) {
    const auto& entries = registry_.entries();
    auto app = std::find_if(entries.begin(), entries.end(),
                            [&](const RegisteredApplication& a) { return a.file == w.file; });
    if (app == entries.end()) {
        // Removed from the registry meanwhile.
        std::erase_if(waiting_, [&](const Waiting& x) { return x.file == w.file; });
        return;
    }
    const std::string update = w.name + " от дата " + PackageDateText(w.package);
    // Installed meanwhile (by a click on "Сега"): nothing left to do. Read from the file, as
    // the registry in memory is reloaded only when the update page is left.
    const auto installed =
        formats::parseShortDate(ReadIniValue(app->file, "UN", "LAST_UPDATE", app->lastUpdate));
    const auto packageDate = formats::parseShortDate(PackageDateText(w.package));
    // Only dates are compared; if either date does not parse, the installation goes ahead.
    if (installed && packageDate && installed->dateOnly() >= packageDate->dateOnly()) {
        std::erase_if(waiting_, [&](const Waiting& x) { return x.file == w.file; });
        return;
    }
    // A window closing at 05:00 seen at 04:30 leaves (closing ms - now ms) / 1000 = 1800 seconds.
    const int64_t secondsLeft = (window.closesAt(now).toMsecs() - now.toMsecs()) / 1000;
    int64_t estimate = 0;
    // The previous duration and byte count from the registry file (0 when absent), the database
    // size and the time left decide; estimate is filled for the message.
    if (!InstallationFits(readNumber(app->file, UpdateInstall::kLastSecondsKey),
                          readNumber(app->file, UpdateInstall::kLastBytesKey),
                          UpdateInstall::DatabaseBytes(*app), secondsLeft, &estimate)) {
        log("Актуализацията на " + update + " не започва: очаква се да продължи " +
                DurationText(estimate) + ", а до края на времето за актуализации " + window.text() +
                " остават " + DurationText(secondsLeft) + ". Ще бъде опитана отново утре",
            222, colours::Red);
        return;
    }
    log("Време за актуализации " + window.text() + ": автоматичната актуализация на " + update +
            " започва",
        221, colours::Black);
    // The position in entries is the index InstallUnattended expects.
    const int index = static_cast<int>(app - entries.begin());
    const UpdateInstall::Outcome outcome = install_.InstallUnattended(index);
    // Clearing the mark lets the next tick in the same window try again.
    if (!outcome.started) {
        // An installation by hand was under way: this one is tried at a later tick.
        for (Waiting& x : waiting_)
            if (x.file == w.file)
                x.triedInWindow.reset();
        return;
    }
    if (outcome.installed) {
        log("Автоматичната актуализация на " + w.name + " от дата " + outcome.version +
                " завърши успешно за " + DurationText(outcome.seconds),
            226, colours::Green);
        // On failure the entry stays with its mark set, so it is next tried when the window opens
        // again.
        std::erase_if(waiting_, [&](const Waiting& x) { return x.file == w.file; });
    } else {
        log("Автоматичната актуализация на " + update + " не завърши: " + outcome.reason + ". " +
                outcome.unchanged,
            226, colours::Red);
    }
    // A result mail is sent after success or failure, but not when nothing started.
    mail(w, outcome);
}

void AutoInstall::mail(const Waiting& w, const UpdateInstall::Outcome& outcome) const {
    if (!hooks_.mailResult)
        return;
    const std::string version =
        outcome.version.empty() ? PackageDateText(w.package) : outcome.version;
    if (outcome.installed) {
        std::vector<std::string> lines = {"Актуализацията на " + w.name + " от дата " + version +
                                              " е инсталирана успешно.",
                                          "Продължителност: " + DurationText(outcome.seconds)};
        for (const std::string& db : outcome.notUpdated)
            lines.push_back("Не е актуализирана допълнителната база " + db +
                            " (причината е в дневника на Velkora).");
        hooks_.mailResult("Velkora: актуализацията на " + w.name + " е инсталирана", lines);
    } else {
        hooks_.mailResult(
            "Velkora: актуализацията на " + w.name + " не е инсталирана",
            {"Актуализацията на " + w.name + " от дата " + version + " не е инсталирана.",
             "Причина: " + outcome.reason, "Без промяна: " + outcome.unchanged,
             "Ще бъде опитана отново утре."});
    }
}

} // namespace velk
