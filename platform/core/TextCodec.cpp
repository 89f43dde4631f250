/*
 * Converts the program's text to and from UTF-8. A strict scanner, validSequenceAt, underlies
 * validation, repair and the guess in decodeFileText. That guess tries a UTF-16 byte order mark
 * first, then whole-text UTF-8. Failing both, it weighs multi-byte sequences against stray bytes
 * to choose between repairing the UTF-8 and reading everything as Windows-1251. repairUtf8 keeps
 * valid sequences and maps each stray byte through the Windows-1251 conversion, and utf8ToUtf16
 * runs it first so that every position it walks starts a valid sequence.
 */
#include "TextCodec.h"

#include <array>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <langinfo.h>

namespace velk {

namespace {

// Length of the valid UTF-8 sequence that starts at i, or 0 when none starts there.
size_t validSequenceAt(std::string_view bytes, size_t i) {
    // The lead byte's top bits give the count of continuation bytes and the smallest code point
    // that count may carry; a lone continuation byte (10xxxxxx) or a byte of 0xF8 and above starts
    // nothing.
    auto c = static_cast<uint8_t>(bytes[i]);
    size_t extra;
    uint32_t min;
    if (c < 0x80) {
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        extra = 1;
        min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2;
        min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3;
        min = 0x10000;
    } else {
        return 0;
    }
    // The last continuation byte sits at i + extra and must lie inside the text, so a sequence cut
    // off by the end is invalid.
    if (i + extra >= bytes.size())
        return 0;
    // Keeps the lead byte's payload bits: 0x3F >> 1 = 0x1F for two bytes, 0x0F for three, 0x07 for
    // four.
    uint32_t cp = c & (0x3F >> extra);
    for (size_t k = 1; k <= extra; ++k) {
        auto cc = static_cast<uint8_t>(bytes[i + k]);
        if ((cc & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms (C0 80 gives 0, below the minimum 0x80), values past U+10FFFF and UTF-16
    // surrogates are refused, so only the shortest encoding of a real character counts.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return extra + 1;
}

} // namespace

// Empty input is valid; the scan stops at the first position where no valid sequence starts.
bool isValidUtf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        size_t n = validSequenceAt(bytes, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

namespace {

// Code points of bytes 0x80..0xBF in Windows-1251; 0xC0..0xFF map to U+0410..U+044F.
constexpr std::array<uint16_t, 64> kCp1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
    0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
    0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
    0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
    0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

// Shortest form for the code point's range: U+0410 is 0x410 >> 6 = 0x10 and 0x410 & 0x3F = 0x10,
// giving D0 90.
void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

constexpr uint32_t kReplacement = 0xFFFD;

// Callers make sure i + 1 is inside the text; bytes 41 00 read little-endian give 0x0041, and
// every order other than BigEndian is read little-endian.
uint16_t unitAt(std::string_view bytes, size_t i, Utf16 order) {
    auto first = static_cast<uint8_t>(bytes[i]), second = static_cast<uint8_t>(bytes[i + 1]);
    return order == Utf16::BigEndian ? static_cast<uint16_t>(first << 8 | second)
                                     : static_cast<uint16_t>(second << 8 | first);
}

void appendUnit(std::string& out, uint32_t unit, Utf16 order) {
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    out += order == Utf16::BigEndian ? high : low;
    out += order == Utf16::BigEndian ? low : high;
}

} // namespace

// Every byte becomes a whole character, so the result is UTF-8 whatever the input; 0xC0..0xFF need
// no table, e.g. 0xC0 becomes U+0410.
std::string windows1251ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char ch : bytes) {
        auto c = static_cast<uint8_t>(ch);
        if (c < 0x80)
            out += ch;
        else if (c < 0xC0)
            appendUtf8(out, kCp1251High[c - 0x80]);
        else
            appendUtf8(out, 0x0410 + (c - 0xC0));
    }
    return out;
}

// Only a leading FF FE or FE FF counts; UTF-16 without a mark is None.
Utf16 utf16ByteOrder(std::string_view bytes) {
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE')
        return Utf16::LittleEndian;
    if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF')
        return Utf16::BigEndian;
    return Utf16::None;
}

std::string utf16ToUtf8(std::string_view bytes, Utf16 order) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        uint32_t unit = unitAt(bytes, i, order);
        // A high surrogate followed by a low one is one code point: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = U+1F600.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
            uint32_t low = unitAt(bytes, i + 2, order);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        // A surrogate without its partner becomes U+FFFD; a unit after a high surrogate that is no
        // low surrogate is read on its own in the next round.
        appendUtf8(out, unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : unit);
    }
    // An odd last byte is half a character.
    if (bytes.size() % 2 != 0)
        appendUtf8(out, kReplacement);
    return out;
}

std::string utf8ToUtf16(std::string_view text, Utf16 order) {
    // Stray bytes are read as Windows-1251 first, so n below is never 0.
    const std::string utf8 = repairUtf8(text);
    std::string out;
    out.reserve(utf8.size() * 2 + 2);
    // The byte order mark is written even for empty text.
    appendUnit(out, 0xFEFF, order);
    for (size_t i = 0; i < utf8.size();) {
        size_t n = validSequenceAt(utf8, i);
        auto lead = static_cast<uint8_t>(utf8[i]);
        uint32_t cp = n == 1 ? lead : lead & (0x3F >> (n - 1));
        for (size_t k = 1; k < n; ++k)
            cp = (cp << 6) | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
        // Above U+FFFF a surrogate pair is written: U+1F600 gives 0xD800 + 0x3D = D83D and 0xDC00
        // + 0x200 = DE00.
        if (cp >= 0x10000) {
            appendUnit(out, 0xD800 + ((cp - 0x10000) >> 10), order);
            appendUnit(out, 0xDC00 + ((cp - 0x10000) & 0x3FF), order);
        } else {
            appendUnit(out, cp, order);
        }
        i += n;
    }
    return out;
}

// Empty input counts as valid UTF-8 and comes back empty.
std::string decodeFileText(std::string_view bytes) {
    // Notepad's "Unicode": read as such, so a rewrite keeps every text of the file.
    if (Utf16 order = utf16ByteOrder(bytes); order != Utf16::None)
        return utf16ToUtf8(bytes.substr(2), order);
    if (isValidUtf8(bytes))
        return std::string(bytes);
    // A UTF-8 file with a few stray bytes has far more UTF-8 characters than bytes that are
    // not; in a Windows-1251 text nearly every Cyrillic letter is such a byte, and pairs that
    // happen to form UTF-8 are rare.
    size_t utf8Characters = 0, strayBytes = 0;
    // Only sequences of two or more bytes count, since ASCII reads the same in both encodings; one
    // é (C3 A9) beside one stray byte is a tie, and a tie goes to Windows-1251.
    for (size_t i = 0; i < bytes.size();) {
        size_t n = validSequenceAt(bytes, i);
        if (n == 0) {
            ++strayBytes;
            ++i;
        } else {
            utf8Characters += n > 1 ? 1 : 0;
            i += n;
        }
    }
    return utf8Characters > strayBytes ? repairUtf8(bytes) : windows1251ToUtf8(bytes);
}

std::string repairUtf8(std::string_view bytes) {
    if (isValidUtf8(bytes))
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() * 2);
    size_t i = 0;
    while (i < bytes.size()) {
        size_t n = validSequenceAt(bytes, i);
        if (n == 0) {
            // Each stray byte is converted alone, so 0xC0 becomes D0 90 while the valid sequences
            // around it are copied unchanged.
            out += windows1251ToUtf8(bytes.substr(i, 1));
            ++i;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

// Only bytes 'a'..'z' change, so the bytes of Cyrillic letters in UTF-8 pass unchanged.
std::string upperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Empty text, or text made only of these characters, gives an empty string.
std::string trimSpace(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

void useUtf8CharacterType() {
    // The empty name takes the environment's setting; nl_langinfo is asked only when that
    // succeeded, and C.UTF-8 replaces it when the codeset is not UTF-8.
    const char* chosen = std::setlocale(LC_CTYPE, "");
    if (!chosen || std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
        std::setlocale(LC_CTYPE, "C.UTF-8");
}

} // namespace velk
