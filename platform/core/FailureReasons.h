#pragma once

#include <string>

namespace velk {

// Why something failed, as the person reads it: one plain sentence in Bulgarian, and the
// technical text it came from (a library's or a server's own words) for whoever acts on it.
struct Reason {
    std::string plain;
    std::string technical;

    // "plain [technical]"; either alone when the other is empty.
    std::string text() const;
    bool empty() const { return plain.empty() && technical.empty(); }
};

// The text with its ASCII letters in lower case (the libraries' English words compared).
std::string lowerAscii(std::string text);

// A failed system call (an errno value).
Reason systemReason(int err, std::string technical = {});
// A technical text that holds the words of a system error ("No space left on device"):
// the plain sentence of that error, or empty when it names none.
std::string plainOfSystemWords(const std::string& technical);
// The FTP client's lastError() (curl's words, and the server's reply where it sent one).
Reason ftpReason(const std::string& technical);
// The mail client's lastError().
Reason mailReason(const std::string& technical);
// The MySQL client's error number and text.
Reason mysqlReason(unsigned code, const std::string& technical);

} // namespace velk
