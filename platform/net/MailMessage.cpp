/*
 * Builds the text of a plain-text mail message. Header text has control characters turned into
 * spaces, and text that is not plain ASCII becomes base64 UTF-8 encoded words folded onto
 * continuation lines. The body is brought to CR LF line breaks, base64-encoded and cut into lines
 * of 76. parseAddressList and isUsableAddress vet typed recipients, composeMessage writes the
 * headers in a fixed order, and mailDateNow supplies the Date value. The functions share no state.
 */
#include "MailMessage.h"

#include <cstdio>
#include <ctime>
#include <sodium.h>

namespace velk {

namespace {

// 36 bytes make an encoded word of 60 characters, so even the first one
// after "Subject: " keeps its line within 78.
constexpr size_t kEncodedWordBytes = 36;
// Used by formatMailbox to decide whether the address still fits on the last line of an encoded
// name.
constexpr size_t kHeaderLineLength = 78;
constexpr size_t kBase64LineLength = 76;

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// sodium_base64_ENCODED_LEN counts a terminating zero, so the buffer is one byte longer than the
// text; for 3 bytes it holds 4 characters plus the zero.
std::string base64(const std::string& bytes) {
    if (bytes.empty())
        return {};
    const int variant = sodium_base64_VARIANT_ORIGINAL;
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), variant);
    // Cuts the string at the terminating zero that sodium wrote, leaving only the base64
    // characters.
    out.resize(out.find('\0'));
    return out;
}

bool isControl(unsigned char c) {
    return c < 0x20 || c == 0x7f;
}

std::string withoutControls(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (isControl(static_cast<unsigned char>(c)))
            c = ' ';
    return out;
}

bool isPlainAscii(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7e)
            return false;
    // Text holding "=?" is encoded as well, so a reader cannot take a literal "=?...?=" for an
    // encoded word.
    return text.find("=?") == std::string::npos;
}

// Length of the UTF-8 sequence that starts with c (1 for stray bytes, so
// invalid input is still cut somewhere).
size_t sequenceLength(unsigned char c) {
    if (c >= 0xf0 && c <= 0xf7)
        return 4;
    if (c >= 0xe0)
        return 3;
    if (c >= 0xc0)
        return 2;
    return 1;
}

// With 20 two-byte characters (40 bytes), the first word takes 18 characters (36 bytes), because a
// 19th would make 38; the second word takes the remaining 2 characters (4 bytes).
std::string encodedWords(const std::string& text) {
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        // Cut only between characters: a reader decodes each word on its own.
        size_t end = pos;
        while (end < text.size()) {
            size_t next = end + sequenceLength(static_cast<unsigned char>(text[end]));
            // A sequence cut short at the end of the text is clamped, so the word never reads past
            // the text.
            if (next > text.size())
                next = text.size();
            // The end > pos condition makes every word take at least one sequence, so pos always
            // advances.
            if (next - pos > kEncodedWordBytes && end > pos)
                break;
            end = next;
        }
        // CR LF plus a space folds each following word onto a continuation line of the same
        // header.
        if (!out.empty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + base64(text.substr(pos, end - pos)) + "?=";
        pos = end;
    }
    return out;
}

// Bare line feeds or carriage returns become CR LF, as SMTP and text/plain expect.
std::string canonicalLineBreaks(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    // "a\rb\nc\r\nd" becomes "a\r\nb\r\nc\r\nd": an existing CR LF pair is kept as one break, not
    // doubled.
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

std::vector<std::string> parseAddressList(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    // The <= bound lets empty text run once; its empty item is dropped, giving an empty list.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string item = trim(
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        // The last '<' and '>' are used, so "Ann <a@x>" gives "a@x"; an item without a closing '>'
        // after the '<' is kept whole.
        size_t open = item.rfind('<');
        size_t close = item.rfind('>');
        if (open != std::string::npos && close != std::string::npos && close > open)
            item = trim(item.substr(open + 1, close - open - 1));
        if (!item.empty())
            out.push_back(item);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return out;
}

bool isUsableAddress(const std::string& address) {
    if (address.empty())
        return false;
    for (unsigned char c : address)
        if (isControl(c) || c == ' ' || c == '<' || c == '>' || c == ',')
            return false;
    return true;
}

std::string encodeHeaderText(const std::string& utf8) {
    std::string text = withoutControls(utf8);
    return isPlainAscii(text) ? text : encodedWords(text);
}

std::string formatMailbox(const std::string& displayName, const std::string& address) {
    std::string name = trim(withoutControls(displayName));
    // Without a display name the result is just "<address>".
    if (name.empty())
        return "<" + address + ">";
    if (!isPlainAscii(name)) {
        // The address goes on a line of its own when "From: " + the last
        // word + the address would be longer than a header line should be.
        std::string words = encodedWords(name);
        // lastLine is the length of the last folded line; for a single word rfind gives npos, npos
        // + 1 wraps to 0, and lastLine is the whole size.
        size_t lastLine = words.size() - (words.rfind('\n') + 1);
        // The 9 counts "From: " (6), " <" (2) and ">" (1).
        bool fits = lastLine + address.size() + 9 <= kHeaderLineLength;
        return words + (fits ? " <" : "\r\n <") + address + ">";
    }
    // Names with none of these characters go unquoted; "Smith, Ann" holds a comma and a dot and is
    // quoted.
    if (name.find_first_of("()<>[]:;@\\,.\"") == std::string::npos)
        return name + " <" + address + ">";
    std::string quoted = "\"";
    for (char c : name) {
        // Quotes and backslashes are escaped with a backslash so they cannot end the quoted
        // string.
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\" <" + address + ">";
}

std::string composeMessage(const MailMessage& message, const std::string& date,
                           const std::string& messageId) {
    std::string out;
    out += "Date: " + date + "\r\n";
    out += "From: " + formatMailbox(message.senderName, message.senderAddress) + "\r\n";
    out += "To: ";
    for (size_t i = 0; i < message.recipients.size(); ++i)
        out += (i ? ",\r\n " : "") + message.recipients[i];
    out += "\r\n";
    out += "Subject: " + encodeHeaderText(message.subject) + "\r\n";
    out += "Message-ID: " + messageId + "\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: text/plain; charset=UTF-8\r\n";
    out += "Content-Transfer-Encoding: base64\r\n";
    out += "\r\n";
    std::string encoded = base64(canonicalLineBreaks(message.body));
    // An empty body gives no lines after the blank separator line.
    for (size_t pos = 0; pos < encoded.size(); pos += kBase64LineLength)
        out += encoded.substr(pos, kBase64LineLength) + "\r\n";
    return out;
}

std::string mailDateNow() {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_gmtoff is seconds east of UTC: 7200 becomes 120 minutes and prints "+0200", and -16200
    // becomes "-0430".
    long offset = local.tm_gmtoff / 60;
    char sign = offset < 0 ? '-' : '+';
    if (offset < 0)
        offset = -offset;
    // Names written by hand: the process locale must not translate them.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                  days[local.tm_wday], local.tm_mday, months[local.tm_mon], local.tm_year + 1900,
                  local.tm_hour, local.tm_min, local.tm_sec, sign, offset / 60, offset % 60);
    return buf;
}

} // namespace velk
