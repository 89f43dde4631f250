#pragma once

#include <string>

namespace velk {

// Folder of the running executable, without a trailing separator.
std::string executableFolder();
// Full path of the running executable.
std::string executablePath();
// base + "/" + name: every file of both programs lives in the base folder.
std::string pathInFolder(const std::string& base, const std::string& name);

} // namespace velk
