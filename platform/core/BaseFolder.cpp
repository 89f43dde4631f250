#include "BaseFolder.h"

#include <cstring>
#include <filesystem>

namespace velk {

namespace fs = std::filesystem;

std::string executablePath() {
    std::error_code ec;
    auto p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

std::string executableFolder() {
    return fs::path(executablePath()).parent_path().string();
}

std::string pathInFolder(const std::string& base, const std::string& name) {
    return (fs::path(base) / name).string();
}

std::string chooseBaseFolder(const std::optional<std::string>& given, std::string& error) {
    if (!given)
        return executableFolder();
    if (given->empty()) {
        error = "empty base folder";
        return {};
    }
    std::error_code ec;
    fs::path folder = fs::absolute(*given, ec);
    if (!ec && !fs::is_directory(folder, ec)) {
        // Only the folder itself gets the private mode: parents are shared places.
        fs::create_directories(folder.parent_path(), ec);
        if (!ec && !fs::create_directory(folder, ec) && !ec)
            ec = std::make_error_code(std::errc::not_a_directory);
        if (!ec)
            fs::permissions(folder, fs::perms::owner_all, ec);
    }
    // The canonical form, so the programs of one base folder recognise each other by it.
    if (!ec)
        folder = fs::canonical(folder, ec);
    if (!ec && !fs::is_directory(folder, ec) && !ec)
        ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) {
        error = *given + ": " + ec.message();
        return {};
    }
    return folder.string();
}

} // namespace velk
