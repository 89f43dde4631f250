#pragma once

#include <string>

namespace velk {

// Priorities of the journal's stream protocol (sd-daemon.h's SD_ERR, SD_WARNING, SD_INFO).
enum class JournalPriority { Error = 3, Warning = 4, Info = 6 };

// Whether standard error is the systemd journal's stream: JOURNAL_STREAM names the device and
// inode of the stream systemd connected, and standard error is still that one.
bool standardErrorIsJournal();

// One line on standard error: "program: text", under systemd with the priority prefix
// ("<3>program: text"), so "journalctl -p err" lists the failures. Line breaks inside the text
// become spaces; the line goes out in one write, so lines of threads or of the two programs
// sharing the stream never mix.
void writeToJournal(JournalPriority priority, const std::string& program, const std::string& text);

} // namespace velk
