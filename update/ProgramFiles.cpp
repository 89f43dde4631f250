#include "ProgramFiles.h"

#include "IniFile.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace velk {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSection = "INSTALL";

// True when path, with the links that exist along it resolved, lies inside folder.
bool staysInside(const fs::path& folder, const fs::path& path) {
    std::error_code ec;
    fs::path root = fs::weakly_canonical(folder, ec);
    if (ec)
        return false;
    fs::path resolved = fs::weakly_canonical(path, ec);
    if (ec)
        return false;
    auto r = root.begin();
    auto p = resolved.begin();
    for (; r != root.end(); ++r, ++p) {
        if (r->empty() && std::next(r) == root.end())
            break; // a trailing separator
        if (p == resolved.end() || *r != *p)
            return false;
    }
    return true;
}

// Waits until the file's bytes are on disk: the journal may only say "moving" about files
// that a power cut cannot take back.
bool syncFile(const fs::path& path, bool folder = false) {
    int fd = ::open(path.c_str(), (folder ? O_DIRECTORY : 0) | O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// The files and folders under root, relative to it, folders before what they hold.
void listTree(const fs::path& root, std::vector<fs::path>& folders, std::vector<fs::path>& files) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        fs::path rel = fs::relative(it->path(), root, ec);
        if (it->is_directory(ec) && !it->is_symlink(ec))
            folders.push_back(rel);
        else
            files.push_back(rel);
    }
    std::sort(folders.begin(), folders.end());
    std::sort(files.begin(), files.end());
}

// One staged file into its place; the file it replaces goes to the replaced folder first
// (when that already holds one, an earlier try moved the old file there).
zip::Status moveIntoPlace(const fs::path& staged, const fs::path& target, const fs::path& backup,
                          bool& replaced) {
    std::error_code ec;
    replaced = false;
    auto status = fs::symlink_status(target, ec);
    if (fs::exists(status)) {
        if (fs::is_directory(status))
            return zip::Status::failure(target.string() + ": a folder stands where a file goes");
        if (fs::exists(fs::symlink_status(backup, ec))) {
            fs::remove(target, ec);
        } else {
            fs::create_directories(backup.parent_path(), ec);
            fs::rename(target, backup, ec);
            replaced = !ec;
        }
        if (ec)
            return zip::Status::failure(target.string() + ": " + ec.message());
    }
    fs::create_directories(target.parent_path(), ec);
    if (!ec)
        fs::rename(staged, target, ec);
    if (ec)
        return zip::Status::failure(target.string() + ": " + ec.message());
    return {};
}

struct Journal {
    std::string state, program, staging, replaced;
};

IniDocument journalDocument(const std::string& path) {
    std::string bytes;
    readWholeFile(path, bytes, 1 << 16);
    return IniDocument::parse(bytes);
}

Journal readJournal(const std::string& path) {
    IniDocument doc = journalDocument(path);
    return {doc.value(kSection, "STATE", ""), doc.value(kSection, "PROGRAM", ""),
            doc.value(kSection, "STAGING", ""), doc.value(kSection, "REPLACED", "")};
}

// Moves every file left in the staging folder into place and removes the staging folder.
zip::Status finishMoves(const Journal& j, const zip::Progress& progress,
                        std::vector<std::pair<fs::path, bool>>* moved) {
    std::vector<fs::path> folders, files;
    listTree(j.staging, folders, files);
    std::error_code ec;
    for (const fs::path& rel : folders) {
        fs::create_directories(fs::path(j.program) / rel, ec);
        if (ec)
            return zip::Status::failure((fs::path(j.program) / rel).string() + ": " + ec.message());
    }
    for (size_t i = 0; i < files.size(); ++i) {
        bool replaced = false;
        zip::Status s =
            moveIntoPlace(fs::path(j.staging) / files[i], fs::path(j.program) / files[i],
                          fs::path(j.replaced) / files[i], replaced);
        if (!s)
            return s;
        if (moved)
            moved->emplace_back(files[i], replaced);
        if (progress)
            progress(static_cast<double>(i + 1) / static_cast<double>(files.size()));
    }
    return {};
}

} // namespace

std::optional<std::string> RefusedEntry(const std::vector<zip::Entry>& entries,
                                        const std::string& programFolder) {
    for (const zip::Entry& e : entries) {
        if (!zip::isSafeEntryName(e.name) || e.isSymbolicLink())
            return e.name;
        std::string rel = e.name;
        std::replace(rel.begin(), rel.end(), '\\', '/');
        if (!staysInside(programFolder, fs::path(programFolder) / rel))
            return e.name;
    }
    return std::nullopt;
}

ProgramFiles::ProgramFiles(std::string programFolder, std::string journalPath,
                           const std::string& stamp)
    : program_(std::move(programFolder)), journal_(std::move(journalPath)),
      staging_(program_ + "/Backup/New_" + stamp),
      replaced_(program_ + "/Backup/Replaced_" + stamp) {}

ProgramFiles ProgramFiles::FromJournal(const std::string& journalPath) {
    Journal j = readJournal(journalPath);
    ProgramFiles files(j.program, journalPath, "");
    files.staging_ = j.staging;
    files.replaced_ = j.replaced;
    return files;
}

void ProgramFiles::writeJournal(const char* state) const {
    WriteJournal(
        journal_,
        {{"STATE", state}, {"PROGRAM", program_}, {"STAGING", staging_}, {"REPLACED", replaced_}});
}

zip::Status ProgramFiles::Stage(const std::string& archive, const zip::Progress& progress) {
    try {
        std::error_code ec;
        fs::remove_all(staging_, ec);
        // Written first, so a kill while unpacking leaves a trace of the staging to remove.
        writeJournal("STAGING");
        fs::create_directories(staging_);
        zip::Status s = zip::extractAll(archive, staging_, progress);
        if (!s)
            Discard();
        else
            writeJournal("STAGED");
        return s;
    } catch (const std::exception& e) {
        Discard();
        return zip::Status::failure(e.what());
    }
}

zip::Status ProgramFiles::PutInPlace(const zip::Progress& progress) {
    std::vector<std::pair<fs::path, bool>> moved;
    zip::Status s;
    try {
        std::vector<fs::path> folders, files;
        listTree(staging_, folders, files);
        for (const fs::path& rel : files)
            if (!syncFile(fs::path(staging_) / rel))
                return zip::Status::failure((fs::path(staging_) / rel).string() +
                                            ": cannot be written to disk");
        syncFile(staging_, true);
        // From here on the new files are complete: an interruption is finished, not undone.
        writeJournal("MOVING");
        s = finishMoves({"MOVING", program_, staging_, replaced_}, progress, &moved);
    } catch (const std::exception& e) {
        s = zip::Status::failure(e.what());
    }
    if (!s) {
        // The old files come back: each new one returns to the staging folder, then the
        // file it replaced to its place.
        std::error_code ec;
        for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
            fs::rename(fs::path(program_) / it->first, fs::path(staging_) / it->first, ec);
            if (it->second)
                fs::rename(fs::path(replaced_) / it->first, fs::path(program_) / it->first, ec);
        }
        Discard();
        return s;
    }
    placed();
    return s;
}

zip::Status ProgramFiles::Resume() {
    zip::Status s;
    try {
        s = finishMoves({"MOVING", program_, staging_, replaced_}, {}, nullptr);
    } catch (const std::exception& e) {
        s = zip::Status::failure(e.what());
    }
    if (s)
        placed();
    return s;
}

// Every new file is in place: the journal says so before the empty staging folders go.
void ProgramFiles::placed() {
    writeJournal("PLACED");
    std::error_code ec;
    fs::remove_all(staging_, ec);
}

void ProgramFiles::Discard() {
    std::error_code ec;
    fs::remove_all(staging_, ec);
    fs::remove(journal_, ec);
    // "Backup" goes again when the staging was all it held.
    fs::remove(fs::path(staging_).parent_path(), ec);
}

void ProgramFiles::DropReplacedFiles() {
    std::error_code ec;
    fs::remove_all(replaced_, ec);
    fs::remove(journal_, ec);
}

std::string InstallJournalPath(const std::string& programFolder) {
    return programFolder + "/Backup/" + kInstallJournal;
}

std::string JournalValue(const std::string& journalPath, const std::string& key) {
    return journalDocument(journalPath).value(kSection, key, "");
}

void WriteJournal(const std::string& journalPath,
                  const std::vector<std::pair<std::string, std::string>>& values) {
    IniDocument doc = journalDocument(journalPath);
    for (const auto& [key, value] : values)
        doc.setValue(kSection, key, value);
    fs::create_directories(fs::path(journalPath).parent_path());
    writeFileAtomically(journalPath, doc.toText());
}

std::vector<InterruptedInstallation>
FinishInterruptedInstallations(const std::string& journalRoot) {
    std::vector<InterruptedInstallation> found;
    std::error_code ec;
    for (const auto& folder : fs::directory_iterator(journalRoot, ec)) {
        const std::string path = (folder.path() / kInstallJournal).string();
        if (!fs::is_regular_file(path, ec))
            continue;
        Journal j = readJournal(path);
        bool known = !j.program.empty() && !j.staging.empty() && !j.replaced.empty();
        if (known && j.state == "MOVING") {
            zip::Status s;
            try {
                s = finishMoves(j, {}, nullptr);
            } catch (const std::exception& e) {
                s = zip::Status::failure(e.what());
            }
            found.push_back({j.program, s.ok(), s.error});
            if (!s)
                continue; // the new files stay staged for the next try
        }
        if (known)
            fs::remove_all(j.staging, ec);
        fs::remove(path, ec);
    }
    return found;
}

} // namespace velk
