#pragma once

#include "ApplicationRegistry.h"
#include "VendorDatabase.h"
#include "VendorFtp.h"

#include <optional>
#include <string>
#include <vector>

namespace velk {

// Runs the wait display of the update page around a piece of work, also when it fails.
class WaitDisplay {
public:
    using Show = std::function<void(bool on, const std::string& text)>;
    WaitDisplay(const Show& show, const std::string& text) : show_(show) {
        if (show_)
            show_(true, text);
    }
    ~WaitDisplay() {
        if (show_)
            show_(false, "");
    }
    WaitDisplay(const WaitDisplay&) = delete;
    WaitDisplay& operator=(const WaitDisplay&) = delete;

private:
    const Show& show_;
};

// A package as its name tells: archive name + DDMMYYYY + ".vlu".
struct UpdatePackage {
    std::string name;
    std::string dateText; // "dd.MM.yyyy" as taken from the name
};

// The package a listing line names for an application whose archive name has the given
// length: the line's last (length + 12) characters. nullopt for a line too short, without
// ".vlu", or whose end is no plain file name.
std::optional<UpdatePackage> PackageOfLine(const std::string& line, size_t archiveNameLength);

// The package to offer from a listing (lines in the server's order). Among the packages
// dated after the reference date the latest date wins (the later line between equal
// dates). With ignoreDate the package of the last line, whatever its date.
std::optional<UpdatePackage> ChoosePackage(const std::vector<std::string>& lines,
                                           size_t archiveNameLength, const DateTime& reference,
                                           bool ignoreDate);

// Update discovery and download for the registered applications: the update
// check by hand or by timer, the update page's search, the download into
// "Download/<code>". Everything the window shows goes through the hooks.
class UpdateCheck {
public:
    struct Hooks {
        LogFunction log;
        std::function<void()> pump;
        // The wait display of the update page: label text, progress animation.
        std::function<void(bool on, const std::string& text)> showWait;
        // The result line of the update page.
        std::function<void(const std::string& text)> showResult;
        std::function<bool()> manualUpdateMode;
        std::function<bool()> ignoreUpdateDate;
        // Manual mode: the package-file edit and its "..." button become visible.
        std::function<void()> showPackageFileEdit;
        // Tray alert in its update-found form, blinking.
        std::function<void()> trayAlert;
        // The update-found mail: application name + "/" + date; keyMissing when no signing
        // key is set, so the mail says the package cannot be installed yet.
        std::function<void(const std::string& text, bool keyMissing)> mailUpdateFound;
        // The alert pop-up: title, text, registry index of the application.
        std::function<void(const std::string& title, const std::string& text, int index)> showAlert;
        // The vendor message feed on the open vendor connection.
        std::function<void(MySqlConnection& connection)> fetchMessages;
        // The package-file edit receives the downloaded file.
        std::function<void(const std::string& path)> setPackageFile;
        // The vendor's web address, shown in messages.
        std::function<std::string()> webAddress;
        // The vendor's public key for package signatures (base64); empty = none set.
        std::function<std::string()> signingKey;
        // The largest package downloaded (UPDATE / MAX_PACKAGE_MB); none: kMaxPackageBytes.
        std::function<uint64_t()> maxPackageBytes;
    };

    static constexpr uint64_t kMaxPackageBytes = uint64_t{2048} << 20;
    static constexpr int32_t kOversizeCode = 233;
    static constexpr int32_t kNoSpaceCode = 234;
    // What the pop-up, the result line and the mail add while no signing key is set.
    static const char* const kNoKeyNote;

    UpdateCheck(ApplicationRegistry& registry, VendorDatabase& database, VendorFtp& ftp,
                const Clock& clock, std::string downloadFolder, Hooks hooks);

    // Looks for a newer package of the selected application; codes 3, 98, 99, 201.
    bool FindUpdate();
    // Checks the next registered application and fetches the vendor messages; codes 18, 19.
    void CheckForUpdates();
    // The update page of application index: code 97; true when a package was found (the
    // install image shows).
    bool OpenUpdatePage(int index);
    // Downloads the selected package with its signature ("<package>.sig") and returns its
    // path; codes 5, 6, 7. The package is taken at most at the size the listing announced
    // (and never above the setting's limit), after the free space was checked; the ".sig" at
    // most kMaxSignatureFileBytes. A package refused for its size (233), the space (234), no
    // key (231) or its signature and statement (202, 230, 232) leaves nothing behind and the
    // result is empty. Throws std::runtime_error when the transfer failed (the partial file
    // is gone).
    std::string DownloadPackage();

    // Title line of the update page and its result line.
    const std::string& title() const { return title_; }
    const std::string& result() const { return result_; }
    // The last failure this check logged (a refused download among them); empty when none.
    const std::string& lastFailure() const { return lastFailure_; }

    int selectedApplication = -1;
    // Position among the registered applications of the next automatic check.
    int nextApplication = 0;
    int alertedApplication = -1;
    std::string selectedPackage;
    // The selected package's size as the listing gave it.
    std::optional<uint64_t> selectedPackageSize;

private:
    const RegisteredApplication* selected() const;
    // Whether a vendor server is set up at all (VENDOR/HOST).
    bool vendorSetUp() const;
    void log(const std::string& text, int32_t code, Colour colour) const;
    mutable std::string lastFailure_;
    void pump() const;
    void showResult(const std::string& text);

    ApplicationRegistry& registry_;
    VendorDatabase& database_;
    VendorFtp& ftp_;
    const Clock& clock_;
    std::string downloadFolder_;
    Hooks hooks_;
    std::string title_;
    std::string result_ = "...";
    bool checking_ = false;
};

} // namespace velk
