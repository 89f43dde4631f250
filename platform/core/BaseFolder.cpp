#include "BaseFolder.h"

#include <filesystem>

namespace velk {

std::string executablePath() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

std::string executableFolder() {
    return std::filesystem::path(executablePath()).parent_path().string();
}

std::string pathInFolder(const std::string& base, const std::string& name) {
    return (std::filesystem::path(base) / name).string();
}

} // namespace velk
