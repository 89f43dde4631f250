#pragma once

#include "ZipArchive.h"

#include <optional>
#include <string>
#include <vector>

namespace velk {

// The first entry of a package that may not be unpacked into programFolder: a name that is
// absolute, carries a drive letter or "..", a symbolic link, or a path that leaves the folder
// through a link already there. nullopt when every entry may be unpacked.
std::optional<std::string> RefusedEntry(const std::vector<zip::Entry>& entries,
                                        const std::string& programFolder);

// The program files of one package on their way into the program folder, so that an
// interruption leaves the old files or the new ones, never a mix:
// - Stage unpacks the whole package into a folder of its own under the program folder's
//   "Backup" (every entry read back by its CRC); the program folder is not touched yet.
// - PutInPlace moves the staged files into place, one rename each, after moving every file
//   they replace under "Backup" as well. A failure brings the old files back.
// A journal (one small file, see WriteJournal) names the folders and the step reached while
// this goes on: a kill during Stage leaves the program folder as it was, a kill during
// PutInPlace leaves staged files that Resume puts in place at the next start.
class ProgramFiles {
public:
    // stamp: unique for this installation (names the folders under "Backup").
    ProgramFiles(std::string programFolder, std::string journalPath, const std::string& stamp);
    // The files of the installation a journal describes.
    static ProgramFiles FromJournal(const std::string& journalPath);

    // Journal states: "STAGING" while unpacking, "STAGED" once every file is unpacked and
    // checked, "MOVING" while the files are put in place, "PLACED" when all are.
    zip::Status Stage(const std::string& archive, const zip::Progress& progress = {});
    // progress: after each file moved (share done). A failure brings the old files back and
    // ends the installation (the journal goes).
    zip::Status PutInPlace(const zip::Progress& progress = {});
    // After an interruption: the files still staged go into place (the journal stays, at
    // "PLACED"); on failure they stay staged for the next try.
    zip::Status Resume();
    // After a refusal or a failed database update: the staged files go, nothing was moved.
    void Discard();
    // Once the installation finished: the replaced files and the journal go.
    void DropReplacedFiles();

    const std::string& stagingFolder() const { return staging_; }
    const std::string& replacedFolder() const { return replaced_; }

private:
    void writeJournal(const char* state) const;
    void placed();

    std::string program_;
    std::string journal_;
    std::string staging_;
    std::string replaced_;
};

struct InterruptedInstallation {
    std::string programFolder;
    // The staged files are all in place now; false: they could not be, and the staging and
    // its journal stay for the next try.
    bool finished = false;
    std::string error;
};

// Finishes what installations cut short left behind (journals "install.journal" in the
// subfolders of journalRoot): staged files not yet in place are moved there, a staging that
// never completed is removed (the program folder was not touched then). Returns the
// program folders whose files were being put in place.
std::vector<InterruptedInstallation> FinishInterruptedInstallations(const std::string& journalRoot);

inline constexpr const char* kInstallJournal = "install.journal";

// The journal of an installation into programFolder: "Backup/install.journal" there.
std::string InstallJournalPath(const std::string& programFolder);
// One value of a journal; empty when the journal or the key is missing.
std::string JournalValue(const std::string& journalPath, const std::string& key);
// Sets the values in the journal (the others stay) and writes it atomically.
void WriteJournal(const std::string& journalPath,
                  const std::vector<std::pair<std::string, std::string>>& values);

} // namespace velk
