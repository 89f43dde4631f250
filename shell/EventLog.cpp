/*
 * Keeps a log view's coloured paragraphs, renders them as RTF, and records program events both in
 * that view and in SecureLog.txt. RichTextLog changes its list first and then calls onAppend or
 * onReset. LogEvent fills the view, the journal and onLogged before it appends to the file, and
 * recentLines turns the stored values back into view-shaped lines.
 */
#include "EventLog.h"

#include "IniFile.h"
#include "Journal.h"
#include "TextCodec.h"

#include <sstream>
#include <stdexcept>

namespace velk {

namespace {

// This keeps one event on one view paragraph and one INI value.
std::string withoutLineBreaks(std::string text) {
    for (char& c : text)
        if (c == '\r' || c == '\n')
            c = ' ';
    return text;
}

// Decodes one UTF-8 sequence at i (input is valid UTF-8 or passed through byte-wise).
uint32_t nextCodePoint(const std::string& s, size_t& i) {
    auto c = static_cast<unsigned char>(s[i++]);
    if (c < 0x80)
        return c;
    // The lead byte sets the continuation count, and the mask keeps its payload bits: 0xC3 0xA9
    // gives extra 1, cp 0x03, then (0x03<<6)|0x29 = 0xE9. A stray continuation byte has extra 0
    // and yields its low six bits.
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    uint32_t cp = c & (0x3F >> extra);
    // A sequence cut short at the end of the string stops at its size.
    for (int k = 0; k < extra && i < s.size(); ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    return cp;
}

void appendRtfText(std::ostringstream& out, const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        uint32_t cp = nextCodePoint(text, i);
        if (cp == '\\' || cp == '{' || cp == '}') {
            out << '\\' << static_cast<char>(cp);
        } else if (cp == '\t') {
            out << "\\tab ";
        } else if (cp < 0x80) {
            out << static_cast<char>(cp);
        } else if (cp < 0x10000) {
            out << "\\u" << static_cast<int16_t>(cp) << '?';
        } else {
            // Outside the basic plane RTF wants a surrogate pair.
            cp -= 0x10000;
            // U+1F600 becomes 0xF600 after the subtraction, giving 0xD83D and 0xDE00.
            out << "\\u" << static_cast<int16_t>(0xD800 + (cp >> 10)) << '?';
            out << "\\u" << static_cast<int16_t>(0xDC00 + (cp & 0x3FF)) << '?';
        }
    }
}

} // namespace

// The reference passed to onAppend stays valid only until the next push_back.
void RichTextLog::append(const std::string& text, Colour colour) {
    paragraphs_.push_back({text, colour});
    if (onAppend)
        onAppend(paragraphs_.back());
}

void RichTextLog::setPlainText(const std::string& text) {
    paragraphs_.clear();
    std::istringstream in(text);
    std::string line;
    // getline splits on '\n' alone, so a trailing CR from CRLF files is dropped; a final newline
    // adds no empty paragraph.
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        paragraphs_.push_back({line, colours::Black});
    }
    if (onReset)
        onReset();
}

void RichTextLog::clear() {
    paragraphs_.clear();
    if (onReset)
        onReset();
}

// A view holding only blank paragraphs counts as empty.
bool RichTextLog::isEmpty() const {
    for (const auto& p : paragraphs_)
        if (!p.text.empty())
            return false;
    return true;
}

std::string RichTextLog::plainText() const {
    std::string out;
    // Lines are joined without a trailing '\n', which matches what setPlainText splits.
    for (size_t i = 0; i < paragraphs_.size(); ++i) {
        if (i)
            out += '\n';
        out += paragraphs_[i].text;
    }
    return out;
}

std::string toRtf(const RichTextLog& log) {
    std::vector<Colour> table;
    // Indices start at 1 because index 0 is the empty auto entry that the colour table opens with;
    // colours are numbered in the order of first use.
    auto indexOf = [&](Colour c) {
        for (size_t i = 0; i < table.size(); ++i)
            if (table[i] == c)
                return i + 1;
        table.push_back(c);
        return table.size();
    };
    // The body is built first because the colour table is complete only after every paragraph has
    // been seen.
    std::ostringstream body;
    for (const auto& p : log.paragraphs()) {
        body << "\\cf" << indexOf(p.colour) << ' ';
        appendRtfText(body, p.text);
        body << "\\par\n";
    }
    std::ostringstream out;
    out << "{\\rtf1\\ansi\\ansicpg1251\\deff0\\uc1{\\fonttbl{\\f0\\fmodern Lucida Console;}}\n";
    out << "{\\colortbl ;";
    for (const auto& c : table)
        out << "\\red" << c.r << "\\green" << c.g << "\\blue" << c.b << ';';
    out << "}\n\\f0\\fs20\n" << body.str() << "}\n";
    return out.str();
}

bool saveAsRtf(const RichTextLog& log, const std::string& chosenName) {
    if (log.isEmpty() || chosenName.empty())
        return false;
    try {
        writeFileAtomically(chosenName + ".rtf", toRtf(log));
    } catch (const IniError& e) {
        // The writer's IniError is turned into the std::runtime_error that callers are promised.
        throw std::runtime_error(e.what());
    }
    return true;
}

bool loadPlainTextFile(RichTextLog& view, const std::string& path) {
    std::string bytes;
    if (!readWholeFile(path, bytes))
        return false;
    view.setPlainText(decodeFileText(bytes));
    return true;
}

EventLog::EventLog(std::string secureLogPath, const Clock& clock)
    : secureLogPath_(std::move(secureLogPath)), clock_(clock) {}

// For code 7 and text "a\nb" the line reads "[date]/[7] a b".
std::string EventLog::lineFor(const DateTime& when, int32_t code, const std::string& text) {
    return "[" + formats::dateTime(when) + "]/[" + std::to_string(code) + "] " +
           withoutLineBreaks(text);
}

void EventLog::LogEvent(const std::string& text, int32_t code, Colour colour) {
    view_.append(lineFor(clock_.now(), code, text), colour);
    // The empty paragraph leaves a blank line between events.
    view_.append("", colours::Black);
    if (colour == colours::Red && !stderrProgram_.empty())
        writeToJournal(JournalPriority::Error, stderrProgram_,
                       "[" + std::to_string(code) + "] " + text);
    if (onLogged)
        onLogged(text, code, colour);
    // Formatted again at the moment of writing. Appended, so an event costs the same however
    // long the file has grown, and a second event in the same second is kept beside the first
    // under the same key.
    AppendIniValue(secureLogPath_, kSecureLogSection, formats::dateTime(clock_.now()),
                   std::to_string(code) + "_" + withoutLineBreaks(text), &appendMark_);
}

std::vector<std::string> EventLog::recentLines(size_t count) const {
    std::vector<std::string> lines;
    for (const auto& [when, value] : ReadLastIniEntries(secureLogPath_, count)) {
        // Values are stored as "code_text"; since a code has no '_', the first '_' ends it and the
        // text may hold more. A value without one is shown without the code.
        auto mark = value.find('_');
        if (mark == std::string::npos)
            lines.push_back("[" + when + "] " + value);
        else
            lines.push_back("[" + when + "]/[" + value.substr(0, mark) + "] " +
                            value.substr(mark + 1));
    }
    return lines;
}

} // namespace velk
