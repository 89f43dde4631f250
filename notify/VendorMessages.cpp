/*
 * Reads the vendor's open system messages from MySQL, keeps those not shown before and not
 * addressed to other installations, and shows each one once. FetchVendorMessages refills new_.
 * ShowMessages appends new_ to the view and writes each id into the files that seen() reads, so a
 * shown message drops out of the next fetch. refresh_ links the two: each show sets it, and the
 * next show runs the update check first.
 */
#include "VendorMessages.h"

#include "IniFile.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace velk {

namespace {

std::string trimmed(const std::string& s) {
    auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    // Only spaces and tabs count as blanks. For "  A1\t", b = 2 and the last non-blank is 3, so
    // the length 3 - 2 + 1 = 2 yields "A1".
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// Ids become keys of INI files ("M_<id>"): only plain decimal numbers may, so a vendor's id
// cannot add a section, a key or a line there.
bool numericId(const std::string& id) {
    return !id.empty() && id.size() <= 20 &&
           id.find_first_not_of("0123456789") == std::string::npos;
}

// The id as the log may show it: one short line.
std::string shownId(const std::string& id) {
    // The id is cut to 40 characters and control characters become '?', so an id that holds a line
    // break still makes one log line.
    std::string out = id.substr(0, 40);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return id.size() > 40 ? out + "..." : out;
}

} // namespace

std::vector<ClientCodePair> ParseClientCodePairs(const std::string& text) {
    std::vector<ClientCodePair> pairs;
    std::istringstream in(text);
    std::string item;
    // Only the first '|' splits an item. " A1 | B1;X;A2|" yields just {A1, B1}: "X" has no bar,
    // and "A2|" has an empty get code.
    while (std::getline(in, item, ';')) {
        auto bar = item.find('|');
        if (bar == std::string::npos)
            continue;
        ClientCodePair p{trimmed(item.substr(0, bar)), trimmed(item.substr(bar + 1))};
        if (!p.put.empty() && !p.get.empty())
            pairs.push_back(p);
    }
    return pairs;
}

VendorMessages::VendorMessages(Files files, const Clock& clock, LogFunction log,
                               std::function<std::vector<ClientCodePair>()> codePairs)
    : files_(std::move(files)), clock_(clock), log_(std::move(log)),
      codePairs_(std::move(codePairs)) {}

bool VendorMessages::seen(const std::string& id) const {
    // A key in either file counts, and the default "None" stands for an absent key.
    std::string mark = ReadIniValue(files_.message, "SYSTEM", "M_" + id, "None");
    if (mark == "None")
        mark = ReadIniValue(files_.checkTemp, "SYSTEM_MESSA", "TAG_" + id, "None");
    return mark != "None";
}

void VendorMessages::FetchVendorMessages(MySqlConnection& connection) {
    // The list is cleared first, so a failing query leaves no messages from an earlier fetch.
    new_.clear();
    auto result = connection.Query(kQuery);
    if (!result)
        throw std::runtime_error(connection.lastError());
    int id = result->column("id"), put = result->column("put_code"),
        get = result->column("get_code"), important = result->column("important"),
        text = result->column("Messa");
    // Only the id column is required. A negative index for any other column makes value() yield an
    // empty string, as a NULL field does.
    if (id < 0)
        throw std::runtime_error("system_messages has no id column");
    auto value = [](const auto& row, int column) {
        return column >= 0 && row[column] ? *row[column] : std::string();
    };
    // The pairs are read once per fetch. Without the callback the list is empty, so only messages
    // with an empty code pass.
    std::vector<ClientCodePair> pairs = codePairs_ ? codePairs_() : std::vector<ClientCodePair>{};
    for (const auto& row : result->rows) {
        VendorMessage m{value(row, id), value(row, put), value(row, get),
                        value(row, important) == "1", value(row, text)};
        if (m.id.empty())
            continue;
        if (!numericId(m.id)) {
            // insert().second is true only the first time, so each bad id is logged once for the
            // life of this object.
            if (skippedIds_.insert(m.id).second && log_)
                log_("Съобщение на доставчика с номер \"" + shownId(m.id) +
                         "\" е пропуснато: номерът не е число",
                     kSkippedIdCode, colours::Red);
            continue;
        }
        if (seen(m.id))
            continue;
        // A message with either code empty is for everyone. Otherwise its exact pair must be
        // listed: {A1, B2} does not admit a message for {A1, B1}.
        if (!m.putCode.empty() && !m.getCode.empty() &&
            std::find(pairs.begin(), pairs.end(), ClientCodePair{m.putCode, m.getCode}) ==
                pairs.end())
            continue;
        new_.push_back(std::move(m));
    }
}

void VendorMessages::ShowMessages(RichTextLog& view, const std::function<void()>& checkForUpdates) {
    // The mark is cleared before the check runs, so a show reached from inside the check does not
    // start it again. The first show after construction or after clearRefreshMark() skips the
    // check.
    if (refresh_) {
        refresh_ = false;
        if (checkForUpdates)
            checkForUpdates();
    }
    refresh_ = true;
    if (new_.empty()) {
        log_("Няма нови съобщения", 25, colours::Blue);
        return;
    }
    // A copy: the update check above may run again from the pump of a log write.
    const std::vector<VendorMessage> messages = new_;
    for (const auto& m : messages) {
        view.append(m.id + " / " + m.text, m.important ? colours::Red : colours::Black);
        view.append(std::string(29, '-'));
        // This write makes seen() skip the id on later fetches. The log entry's section is named
        // by the current date and time.
        WriteIniValue(files_.message, "SYSTEM", "M_" + m.id, m.id);
        WriteIniValue(files_.messageLog, formats::dateTime(clock_.now()), "MSG_" + m.id, m.text);
        WriteIniValue(files_.checkTemp, "SYSTEM_MESSA", "TAG_" + m.id, m.id);
    }
}

} // namespace velk
