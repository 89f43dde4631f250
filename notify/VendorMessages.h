#pragma once

#include "EventLog.h"
#include "MySqlConnection.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace velk {

// A pair of codes by which the vendor addresses this installation.
struct ClientCodePair {
    std::string put, get;
    bool operator==(const ClientCodePair&) const = default;
};

// The setting's text: pairs separated by ";", the two codes of a pair by "|"
// ("A1|B1;A2|B2"); blanks around codes are dropped, incomplete pairs ignored.
std::vector<ClientCodePair> ParseClientCodePairs(const std::string& text);

struct VendorMessage {
    std::string id;
    std::string putCode, getCode;
    bool important = false;
    std::string text; // UTF-8
};

// The vendor's short system messages: fetched with every update check, shown
// once on the message page and remembered in "Message.txt" for good.
class VendorMessages {
public:
    struct Files {
        std::string message;    // Message.txt: shown for good
        std::string messageLog; // MessageLog.txt: texts of the shown messages
        std::string checkTemp;  // CheckTemp.txt: shown during this run
    };
    using LogFunction = std::function<void(const std::string& text, int32_t code, Colour colour)>;

    VendorMessages(Files files, const Clock& clock, LogFunction log,
                   std::function<std::vector<ClientCodePair>()> codePairs);

    // The open, unseen messages for everyone or for this installation. An id that is not a
    // number becomes no key of the message files: such a message is skipped and named once
    // per run (code 237). Throws std::runtime_error when the query fails (the update check
    // reports it).
    void FetchVendorMessages(MySqlConnection& connection);
    const std::vector<VendorMessage>& newMessages() const { return new_; }

    // The message button: code 25 when nothing is new, else each message appended to the
    // view and marked as seen. checkForUpdates runs first when the refresh mark is set.
    void ShowMessages(RichTextLog& view, const std::function<void()>& checkForUpdates);
    bool refreshMark() const { return refresh_; }
    // The alert pop-up clears it when it closes.
    void clearRefreshMark() { refresh_ = false; }

    static constexpr int32_t kSkippedIdCode = 237;
    static constexpr const char* kQuery = "select\n*\nfrom\nsystem_messages\nwhere\nclosed is null";

private:
    bool seen(const std::string& id) const;

    Files files_;
    const Clock& clock_;
    LogFunction log_;
    std::function<std::vector<ClientCodePair>()> codePairs_;
    std::vector<VendorMessage> new_;
    std::set<std::string> skippedIds_; // named in the log already
    bool refresh_ = false;
};

} // namespace velk
