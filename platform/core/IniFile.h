#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace velk {

// Raised when an INI file cannot be written; reading never fails (defaults apply).
class IniError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The longest line an INI file is read with (a settings line has no reason to come near it);
// a longer one is left out when reading, and so out of the file when it is written again.
inline constexpr size_t kMaxIniLineBytes = 1 << 20;

// In-memory form of one INI text. Section and key names compare without regard
// to (ASCII) case. Lines the parser does not understand are kept as they are,
// so rewriting a damaged file never loses anything that was in it. A section that comes
// twice reads as one: a key is taken from the first of them that holds it.
class IniDocument {
public:
    static IniDocument parse(const std::string& text);
    std::string toText() const;
    // Makes each section that comes more than once one section, at the place of the first:
    // the keys the first lacks move there, the keys it holds already are dropped (they were
    // never read), and so is the second header.
    void mergeDuplicateSections();
    // The numbers (from 1) of the lines longer than kMaxIniLineBytes that reading the file
    // left out.
    const std::vector<size_t>& skippedLines() const { return skippedLines_; }

    bool hasValue(const std::string& section, const std::string& key) const;
    std::string value(const std::string& section, const std::string& key,
                      const std::string& defaultValue) const;
    void setValue(const std::string& section, const std::string& key, const std::string& value);
    void eraseSection(const std::string& section);

    std::vector<std::string> sections() const;
    std::vector<std::pair<std::string, std::string>>
    sectionValues(const std::string& section) const;
    // Every entry after the last section header (all of them without one), duplicates
    // included; headerFound tells whether there was a header.
    std::vector<std::pair<std::string, std::string>>
    lastSectionEntries(bool* headerFound = nullptr) const;

private:
    struct Line {
        std::string raw;
        enum Kind { Other, Section, Entry } kind = Other;
        std::string name; // section name or key
        std::string value;
    };
    // Index of the section header, or -1.
    int findSection(const std::string& section) const;
    // The headers of every section of that name, in file order.
    std::vector<size_t> findSections(const std::string& section) const;
    // One past the last line of the section that starts at header.
    size_t sectionEnd(size_t header) const;
    int findKey(int header, const std::string& key) const;
    // The entry of the key in the first section of that name that holds it, or -1.
    int locate(const std::string& section, const std::string& key) const;

    std::vector<Line> lines_;
    std::vector<size_t> skippedLines_;

    friend IniDocument loadIniDocument(const std::string& path);
    friend IniDocument loadIniDocumentForUpdate(const std::string& path);
};

// Whether a write waits until the data is on disk. Settings do; a file that
// is rewritten ten times a second and is worthless after a crash does not.
enum class Durability { Synced, Unsynced };

// Who may read a file that is written: Keep leaves the mode of the file being replaced (a new
// file follows the umask); OwnerOnly makes it 0600 (files that hold secrets).
enum class Access { Keep, OwnerOnly };

// Reads the whole file (UTF-8, or Windows-1251 when it is not valid UTF-8).
// A missing or unreadable file yields an empty document.
IniDocument loadIniDocument(const std::string& path);
// Replaces the file atomically (temporary file in the same folder, then rename).
void saveIniDocument(const std::string& path, const IniDocument& doc,
                     Durability durability = Durability::Synced, Access fileAccess = Access::Keep);
// The document of a file about to be rewritten: a file that exists but cannot be read throws
// IniError instead of coming back empty, which would lose everything in it.
IniDocument loadIniDocumentForUpdate(const std::string& path);

// One open-operate-close per call, nothing cached: a value written by one part
// of the program (or by another process) is seen at once by every reader.
std::string ReadIniValue(const std::string& path, const std::string& section,
                         const std::string& key, const std::string& defaultValue);
void WriteIniValue(const std::string& path, const std::string& section, const std::string& key,
                   const std::string& value, Durability durability = Durability::Synced,
                   Access fileAccess = Access::Keep);
// For a value rewritten ten times a second (the heartbeat): when the file is one this program
// wrote and the new text is as long as the old, it is written over the old in one write, and a
// reader sees the old value or the new one; otherwise the file is replaced as by WriteIniValue
// (not waiting for the disk). Replacing it every time makes the file system write it out at
// once, which costs many times more.
void OverwriteIniValue(const std::string& path, const std::string& section, const std::string& key,
                       const std::string& value);
void EraseIniSection(const std::string& path, const std::string& section,
                     Access fileAccess = Access::Keep);
std::vector<std::pair<std::string, std::string>> ReadIniSection(const std::string& path,
                                                                const std::string& section);

// Sets one key in an INI file that belongs to another program: only the line of
// that key changes (or one line is added, with the section when it is missing);
// every other byte, its encoding and its line ends stay as they were. Throws IniError.
void WriteForeignIniValue(const std::string& path, const std::string& section,
                          const std::string& key, const std::string& value);
// The same on the bytes of such a file.
std::string setForeignIniValue(const std::string& bytes, const std::string& section,
                               const std::string& key, const std::string& value);

// Appends key=value at the end of the file, at a cost that does not grow with the file: for a
// log whose one section only ever grows. The section's header is written first when the file
// is new or the end of the file shows another section last. A last line left incomplete (a
// crash in the middle of an append) is ended before the new one. A key that is there already
// is appended again: key lookups keep seeing the first value, a reader of the lines sees both.
// Throws IniError; a failed append leaves the file as it was.
struct IniAppendMark;
void AppendIniValue(const std::string& path, const std::string& section, const std::string& key,
                    const std::string& value, IniAppendMark* mark = nullptr);
// The file as an append left it (device, inode, size, modification time, section). Handed to
// the next append of the same writer, it spares reading the end of a file that nobody changed
// since; any other change of the file shows in these and the end is read again.
struct IniAppendMark {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = -1;
    int64_t modifiedNs = 0;
    std::string section;
};
// The last `count` entries (key, value) of the file's last section, in file order, duplicates
// included, reading only as much of the end of the file as they take.
std::vector<std::pair<std::string, std::string>> ReadLastIniEntries(const std::string& path,
                                                                    size_t count);

// Writes bytes to path through a temporary file and rename; throws IniError.
void writeFileAtomically(const std::string& path, const std::string& bytes,
                         Durability durability = Durability::Synced,
                         Access fileAccess = Access::Keep);
// Takes from the file every permission bit that allowed lacks. A file of another account (a
// database server's backup, written by the server's own account) cannot be changed by this
// one, so a copy of this process's own with those bits takes its place (in group when this
// account may give it that group, else with no group permissions). Returns the reason when
// the file stays as it was; empty on success.
std::string narrowFileMode(const std::string& path, mode_t allowed, gid_t group);
// Reads a whole file; false when it cannot be opened.
bool readWholeFile(const std::string& path, std::string& bytes);
// The same for a file that may be of any size: false also when it is larger than maxBytes.
bool readWholeFile(const std::string& path, std::string& bytes, uintmax_t maxBytes);

} // namespace velk
