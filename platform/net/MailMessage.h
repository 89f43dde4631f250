#pragma once

#include <string>
#include <vector>

namespace velk {

// One plain-text message as the mail client sends it.
struct MailMessage {
    std::string senderAddress;
    std::string senderName;              // UTF-8 display name
    std::vector<std::string> recipients; // bare addresses
    std::string subject;                 // UTF-8
    std::string body;                    // UTF-8 text
};

// Splits a typed recipient list at commas. Items are trimmed, "Name <addr>"
// gives addr and empty items are dropped.
std::vector<std::string> parseAddressList(const std::string& text);

// True for an address that can go into the SMTP envelope and a header as it
// is: no spaces, control characters, angle brackets or commas, which would let
// a typed text add commands or headers.
bool isUsableAddress(const std::string& address);

// Header text as mail readers expect it: printable ASCII stays as it is,
// anything else becomes folded RFC 2047 encoded words (UTF-8, base64). Line
// breaks and other control characters become spaces, so no text can add a header.
std::string encodeHeaderText(const std::string& utf8);

// "Name <address>", the name quoted or encoded as needed.
std::string formatMailbox(const std::string& displayName, const std::string& address);

// The whole message, every line ending in CR LF: Date, From, To, Subject,
// Message-ID and MIME headers, then the body as UTF-8 text/plain in base64
// (safe through any server, whatever it says about 8-bit data).
std::string composeMessage(const MailMessage& message, const std::string& date,
                           const std::string& messageId);

// The current local time as a Date header value: "Tue, 15 Dec 2026 04:05:40 +0200".
std::string mailDateNow();

} // namespace velk
