#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velk {

// Points both programs at a base folder other than the executable's folder (an installed
// program lives in a folder it may not write). Each passes it on to the other when it starts it.
inline constexpr const char* kBaseFolderOption = "--base-folder";

// Folder of the running executable, without a trailing separator.
std::string executableFolder();
// Full path of the running executable.
std::string executablePath();
// base + "/" + name: every file of both programs lives in the base folder.
std::string pathInFolder(const std::string& base, const std::string& name);

// The base folder: the given one, made absolute and created (mode 0700) when missing, or the
// executable's folder without one. Empty, with the reason in error, when the given folder
// cannot be made or is no folder.
std::string chooseBaseFolder(const std::optional<std::string>& given, std::string& error);

} // namespace velk
