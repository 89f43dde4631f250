#pragma once

// Small text helpers of the whole kit. Names and sources stored by the
// server are ASCII-padded byte strings in whatever character set the
// database uses, so every helper here works on bytes and touches ASCII only.

#include <cstddef>
#include <string>
#include <string_view>

namespace velk::kit {

// Blanks and control characters, as the server pads and as sources end.
inline bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

// Removes leading and trailing blanks and control characters.
inline std::string TrimText(std::string_view text) {
    std::size_t first = 0;
    while (first < text.size() && IsBlank(text[first]))
        ++first;
    std::size_t last = text.size();
    while (last > first && IsBlank(text[last - 1]))
        --last;
    return std::string(text.substr(first, last - first));
}

// ASCII letters in upper case; other bytes (Cyrillic in WIN1251 or UTF-8) stay.
inline std::string UpperText(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

inline bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The same, ignoring the case of ASCII letters.
inline bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char a = text[i], b = prefix[i];
        if (a >= 'a' && a <= 'z')
            a = static_cast<char>(a - 'a' + 'A');
        if (b >= 'a' && b <= 'z')
            b = static_cast<char>(b - 'a' + 'A');
        if (a != b)
            return false;
    }
    return true;
}

// SQL source texts as the server stores them: string literals in single
// quotes, quoted identifiers in double quotes, comments of both forms.

// The position past the blanks and comments that start at pos.
inline std::size_t SkipBlanksAndComments(std::string_view text, std::size_t pos) {
    while (pos < text.size()) {
        if (IsBlank(text[pos])) {
            ++pos;
        } else if (text.substr(pos, 2) == "--") {
            const std::size_t end = text.find_first_of("\r\n", pos);
            pos = end == std::string_view::npos ? text.size() : end;
        } else if (text.substr(pos, 2) == "/*") {
            const std::size_t end = text.find("*/", pos + 2);
            pos = end == std::string_view::npos ? text.size() : end + 2;
        } else {
            break;
        }
    }
    return pos;
}

// Whether the text ends inside a "--" comment, so that anything written
// after it on the same line would be commented out.
inline bool EndsInLineComment(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\'' || c == '"') {
            const std::size_t end = text.find(c, i + 1);
            if (end == std::string_view::npos)
                return false;
            i = end + 1;
        } else if (text.substr(i, 2) == "/*") {
            const std::size_t end = text.find("*/", i + 2);
            if (end == std::string_view::npos)
                return false;
            i = end + 2;
        } else if (text.substr(i, 2) == "--") {
            const std::size_t end = text.find_first_of("\r\n", i);
            if (end == std::string_view::npos)
                return true;
            i = end + 1;
        } else {
            ++i;
        }
    }
    return false;
}

// The text with a line break after it when it ends inside a line comment:
// the form in which an inlined source is followed by more of a statement.
inline std::string CloseLineComment(const std::string& text) {
    return EndsInLineComment(text) ? text + "\r\n" : text;
}

// Every line break (CR LF, LF or a lone CR) as CR LF.
inline std::string CrLfText(std::string_view s) {
    std::string out;
    out.reserve(s.size() + s.size() / 32);
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            out += "\r\n";
            if (i + 1 < s.size() && s[i + 1] == '\n')
                ++i;
        } else if (s[i] == '\n') {
            out += "\r\n";
        } else {
            out += s[i];
        }
    }
    return out;
}

} // namespace velk::kit
