#pragma once

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// Update packages and program folders for the installation tests.
namespace pkgtest {

struct PackageEntry {
    std::string name;
    std::string content;
    uint32_t unixMode = 0100644; // 0: libzip's own attributes
};

// A ZIP archive holding the entries, written with libzip; false when it could not be made.
inline bool makePackage(const std::string& path, const std::vector<PackageEntry>& entries) {
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za)
        return false;
    for (const PackageEntry& e : entries) {
        zip_source_t* src = zip_source_buffer(za, e.content.data(), e.content.size(), 0);
        zip_int64_t index = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
        if (index < 0 || (e.unixMode != 0 && zip_file_set_external_attributes(
                                                 za, static_cast<zip_uint64_t>(index), 0,
                                                 ZIP_OPSYS_UNIX, e.unixMode << 16) != 0)) {
            zip_discard(za);
            return false;
        }
    }
    return zip_close(za) == 0;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every file under folder (relative name -> content; a link -> "-> target"), the folders
// named in excluded left out.
inline std::map<std::string, std::string> tree(const std::string& folder,
                                               const std::vector<std::string>& excluded = {}) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        std::string rel = fs::relative(it->path(), folder).string();
        bool skip = false;
        for (const auto& x : excluded)
            skip = skip || rel == x || rel.rfind(x + "/", 0) == 0;
        if (skip) {
            if (it->is_directory())
                it.disable_recursion_pending();
            continue;
        }
        if (it->is_symlink())
            out[rel] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_regular_file())
            out[rel] = readFile(it->path().string());
    }
    return out;
}

} // namespace pkgtest
