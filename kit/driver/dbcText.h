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

} // namespace velk::kit
