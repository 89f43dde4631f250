#pragma once

#include "IniFile.h"
#include "SystemFormats.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velk {

struct Colour {
    int r = 0, g = 0, b = 0;
    bool operator==(const Colour&) const = default;
};

namespace colours {
constexpr Colour Red{255, 0, 0};
constexpr Colour Black{0, 0, 0};
constexpr Colour Green{0, 128, 0};
constexpr Colour Blue{0, 0, 255};
constexpr Colour Purple{128, 0, 128};
// What was never set up, told without alarm.
constexpr Colour Grey{128, 128, 128};
} // namespace colours

// Content of a read-only rich-text view: paragraphs with one colour each. The
// widget shows it; the save operations write it as RTF.
class RichTextLog {
public:
    struct Paragraph {
        std::string text; // UTF-8
        Colour colour;
    };

    void append(const std::string& text, Colour colour = colours::Black);
    // Replaces everything with plain text (one paragraph per line).
    void setPlainText(const std::string& text);
    void clear();
    bool isEmpty() const;
    const std::vector<Paragraph>& paragraphs() const { return paragraphs_; }
    std::string plainText() const;

    // Told after every change so a view can follow.
    std::function<void(const Paragraph&)> onAppend;
    std::function<void()> onReset;

private:
    std::vector<Paragraph> paragraphs_;
};

// RTF document with the paragraphs and their colours.
std::string toRtf(const RichTextLog& log);
// Save as rich text: ".rtf" is always appended to the chosen name. Skipped
// (false) when the view is empty; throws std::runtime_error when it cannot write.
bool saveAsRtf(const RichTextLog& log, const std::string& chosenName);

// Replaces the view's content with the raw text of a file (old vendor
// messages); a missing file leaves the view as it is (false).
bool loadPlainTextFile(RichTextLog& view, const std::string& path);

inline constexpr const char* kSecureLogSection = "SECURE_LOG";

// The reporting operation of the main program: a coloured line in the log
// view and a permanent copy in SecureLog.txt.
class EventLog {
public:
    EventLog(std::string secureLogPath, const Clock& clock);

    // Throws IniError when SecureLog.txt cannot be written; the line is already in the view.
    void LogEvent(const std::string& text, int32_t code, Colour colour);

    static std::string lineFor(const DateTime& when, int32_t code, const std::string& text);
    // The last count events of SecureLog.txt as the view shows them (without colours), oldest
    // first; only the end of the file is read.
    std::vector<std::string> recentLines(size_t count) const;

    // Red events also go to standard error as "program: [code] text", with the journal's
    // priority under systemd; none until a program names itself.
    void copyFailuresToStandardError(std::string program) { stderrProgram_ = std::move(program); }

    RichTextLog& view() { return view_; }
    const RichTextLog& view() const { return view_; }

    // Told of every event once its line is in the view, before the file is written (so also
    // when SecureLog.txt cannot take it); it must not throw.
    std::function<void(const std::string& text, int32_t code, Colour colour)> onLogged;

private:
    std::string secureLogPath_;
    // Where the last event left SecureLog.txt: the next one need not read its end again.
    IniAppendMark appendMark_;
    const Clock& clock_;
    RichTextLog view_;
    std::string stderrProgram_;
};

} // namespace velk
