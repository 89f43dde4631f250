/*
 * Builds every path of the program from one base folder, and deletes the leftover temporaries that
 * an interrupted write of one of those files leaves in that folder.
 */
#include "AppPaths.h"

#include "BaseFolder.h"

#include <filesystem>
#include <set>

namespace velk {

AppPaths AppPaths::inFolder(const std::string& base, const std::string& exe) {
    AppPaths p;
    p.base = base;
    p.exe = exe;
    // The executables' folder is taken from exe when it is given; an empty exe falls back to the
    // base folder.
    p.programs = exe.empty() ? base : std::filesystem::path(exe).parent_path().string();
    auto in = [&](const char* name) { return pathInFolder(base, name); };
    p.apps = in("Apps");
    p.download = in("Download");
    p.checkTemp = in("CheckTemp.txt");
    p.message = in("Message.txt");
    p.messageLog = in("MessageLog.txt");
    p.secureLog = in("SecureLog.txt");
    p.options = in("Options.txt");
    p.mailLog = in("MailLog.txt");
    p.guard = in("Guard.txt");
    p.tasks = in("Tasks.ini");
    p.bmLog = in("BM.log");
    return p;
}

void removeIniTemporaries(const AppPaths& paths) {
    namespace fs = std::filesystem;
    // Each prefix is an owned file name plus ".tmp.", so only temporaries of the listed files can
    // match.
    std::set<std::string> own;
    for (const std::string* file :
         {&paths.checkTemp, &paths.message, &paths.messageLog, &paths.secureLog, &paths.options,
          &paths.mailLog, &paths.guard, &paths.tasks, &paths.bmLog})
        own.insert(fs::path(*file).filename().string() + ".tmp.");
    std::error_code ec;
    fs::directory_iterator it(paths.base, ec), end;
    // An unreadable folder or a failed step simply ends the scan.
    for (; !ec && it != end; it.increment(ec)) {
        // For "Options.txt.tmp.XXXXXX" (22 characters), dropping the last 6 leaves
        // "Options.txt.tmp.", which is in the set; the size check needs at least one character
        // before those six.
        std::string name = it->path().filename().string();
        // The writer's temporaries end in six characters of mkstemp.
        if (name.size() < 7 || !own.count(name.substr(0, name.size() - 6)))
            continue;
        std::error_code fileEc;
        // Folders with a matching name are left alone, and a file that cannot be removed is
        // skipped without error.
        if (it->is_regular_file(fileEc))
            fs::remove(it->path(), fileEc);
    }
}

} // namespace velk
