#pragma once

#include "ApplicationRegistry.h"
#include "UpdateInstall.h"
#include "UpdateWindow.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velk {

// Updates installed without a click (UPDATE / AUTO_INSTALL=1): an update the check found waits
// for the daily window (UPDATE / WINDOW) and is installed there by the same routine as the
// install image, once per window; one that cannot finish before the window closes does not
// start. Each installation ends with one result mail.
class AutoInstall {
public:
    struct Hooks {
        LogFunction log;
        std::function<bool()> enabled;
        std::function<std::string()> window;
        // Someone or something else is at work (a backup run, a person on the update page,
        // the manual update mode): the installation waits for the next tick.
        std::function<bool()> busy;
        // The result mail: subject and the lines of its text.
        std::function<void(const std::string& subject, const std::vector<std::string>& lines)>
            mailResult;
    };

    AutoInstall(ApplicationRegistry& registry, UpdateInstall& install, const Clock& clock,
                Hooks hooks);

    // The check found package for the application of registry index: it waits for the window
    // (code 220 when the installation is on).
    void Found(int index, const std::string& package);
    // The scheduler's tick: inside the window, the next waiting update is installed (codes 221,
    // 222, 226). Never throws.
    void Tick();
    // When a waiting update will be installed: now inside the window, else the window's next
    // opening; nullopt when the installation is off or the window is no time range.
    std::optional<DateTime> NextInstallation() const;

    bool waiting() const { return !waiting_.empty(); }

private:
    struct Waiting {
        std::string file; // the application's registry file
        std::string name;
        std::string package;
        std::optional<DateTime> triedInWindow; // the opening of the window it was tried in
    };
    void log(const std::string& text, int32_t code, Colour colour) const;
    bool on() const { return hooks_.enabled && hooks_.enabled(); }
    std::optional<UpdateWindow> window() const;
    void tryInstalling(Waiting& w, const UpdateWindow& window, const DateTime& now);
    void mail(const Waiting& w, const UpdateInstall::Outcome& outcome) const;

    ApplicationRegistry& registry_;
    UpdateInstall& install_;
    const Clock& clock_;
    Hooks hooks_;
    std::vector<Waiting> waiting_;
    bool ticking_ = false;
    mutable bool badWindowTold_ = false;
};

// "3 мин. 12 сек."
std::string DurationText(int64_t seconds);

} // namespace velk
