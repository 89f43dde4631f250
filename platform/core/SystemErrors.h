#pragma once

#include <string>

namespace velk {

// The reason of a failed system call (an errno value) in the program's language, for the
// messages that a person reads in the log or a box.
std::string systemErrorText(int err);
// "Файлът <path> не може да бъде записан: <reason>" and its reading counterpart.
std::string cannotWriteText(const std::string& path, int err);
std::string cannotReadText(const std::string& path, int err);

} // namespace velk
