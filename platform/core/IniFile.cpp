#include "IniFile.h"

#include "SystemErrors.h"
#include "TextCodec.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace velk {

namespace {

std::string trim(const std::string& s) {
    const char* ws = " \t\r\n";
    auto b = s.find_first_not_of(ws);
    if (b == std::string::npos)
        return {};
    auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

bool equalsNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x += 32;
        if (y >= 'A' && y <= 'Z')
            y += 32;
        if (x != y)
            return false;
    }
    return true;
}

// A line break inside a value would split the entry and damage the file.
std::string singleLine(const std::string& value) {
    std::string out = value;
    for (char& c : out)
        if (c == '\r' || c == '\n')
            c = ' ';
    return out;
}

} // namespace

IniDocument IniDocument::parse(const std::string& text) {
    IniDocument doc;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        Line l;
        l.raw = line;
        // Editors on Windows start UTF-8 files with a byte order mark; it is no part of the name.
        if (doc.lines_.empty() && line.rfind("\xEF\xBB\xBF", 0) == 0)
            line.erase(0, 3);
        std::string t = trim(line);
        if (!t.empty() && t.front() == '[') {
            auto close = t.find(']');
            if (close != std::string::npos) {
                l.kind = Line::Section;
                l.name = trim(t.substr(1, close - 1));
            }
        } else if (!t.empty() && t.front() != ';') {
            auto eq = t.find('=');
            if (eq != std::string::npos && eq > 0) {
                l.kind = Line::Entry;
                l.name = trim(t.substr(0, eq));
                l.value = trim(t.substr(eq + 1));
            }
        }
        doc.lines_.push_back(std::move(l));
    }
    return doc;
}

std::string IniDocument::toText() const {
    std::string out;
    for (const auto& l : lines_) {
        out += l.raw;
        out += '\n';
    }
    return out;
}

int IniDocument::findSection(const std::string& section) const {
    // Names are stored repaired (see setValue), so they are looked up that way too.
    const std::string name = repairUtf8(section);
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].kind == Line::Section && equalsNoCase(lines_[i].name, name))
            return static_cast<int>(i);
    return -1;
}

std::vector<size_t> IniDocument::findSections(const std::string& section) const {
    const std::string name = repairUtf8(section);
    std::vector<size_t> headers;
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].kind == Line::Section && equalsNoCase(lines_[i].name, name))
            headers.push_back(i);
    return headers;
}

int IniDocument::locate(const std::string& section, const std::string& key) const {
    for (size_t header : findSections(section))
        if (int at = findKey(static_cast<int>(header), key); at >= 0)
            return at;
    return -1;
}

size_t IniDocument::sectionEnd(size_t header) const {
    size_t i = header + 1;
    while (i < lines_.size() && lines_[i].kind != Line::Section)
        ++i;
    return i;
}

int IniDocument::findKey(int header, const std::string& key) const {
    if (header < 0)
        return -1;
    const std::string name = repairUtf8(key);
    size_t end = sectionEnd(header);
    for (size_t i = header + 1; i < end; ++i)
        if (lines_[i].kind == Line::Entry && equalsNoCase(lines_[i].name, name))
            return static_cast<int>(i);
    return -1;
}

bool IniDocument::hasValue(const std::string& section, const std::string& key) const {
    return locate(section, key) >= 0;
}

std::string IniDocument::value(const std::string& section, const std::string& key,
                               const std::string& defaultValue) const {
    int i = locate(section, key);
    return i < 0 ? defaultValue : lines_[i].value;
}

void IniDocument::setValue(const std::string& sectionName, const std::string& keyName,
                           const std::string& value) {
    // The file is UTF-8 as a whole: a stray byte of another code page would make the next
    // reading take every text in it for Windows-1251.
    const std::string section = repairUtf8(sectionName);
    const std::string key = repairUtf8(keyName);
    std::string v = singleLine(repairUtf8(value));
    int header = findSection(section);
    if (header < 0) {
        if (!lines_.empty() && !trim(lines_.back().raw).empty())
            lines_.push_back(Line{"", Line::Other, "", ""});
        lines_.push_back(Line{"[" + section + "]", Line::Section, section, ""});
        lines_.push_back(Line{key + "=" + v, Line::Entry, key, v});
        return;
    }
    // Where it is read from, also in a second section of the same name.
    int at = locate(section, key);
    if (at >= 0) {
        auto& l = lines_[at];
        l.value = v;
        l.raw = l.name + "=" + v;
        return;
    }
    // After the section's last non-empty line, so blank separators stay between sections.
    size_t pos = sectionEnd(header);
    while (pos > static_cast<size_t>(header) + 1 && trim(lines_[pos - 1].raw).empty())
        --pos;
    lines_.insert(lines_.begin() + pos, Line{key + "=" + v, Line::Entry, key, v});
}

void IniDocument::eraseSection(const std::string& section) {
    int header;
    while ((header = findSection(section)) >= 0)
        lines_.erase(lines_.begin() + header, lines_.begin() + sectionEnd(header));
}

std::vector<std::string> IniDocument::sections() const {
    std::vector<std::string> out;
    for (const auto& l : lines_)
        if (l.kind == Line::Section)
            out.push_back(l.name);
    return out;
}

std::vector<std::pair<std::string, std::string>>
IniDocument::lastSectionEntries(bool* headerFound) const {
    std::vector<std::pair<std::string, std::string>> out;
    if (headerFound)
        *headerFound = false;
    for (const auto& l : lines_) {
        if (l.kind == Line::Section) {
            out.clear();
            if (headerFound)
                *headerFound = true;
        } else if (l.kind == Line::Entry) {
            out.emplace_back(l.name, l.value);
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::string>>
IniDocument::sectionValues(const std::string& section) const {
    std::vector<std::pair<std::string, std::string>> out;
    for (size_t header : findSections(section)) {
        size_t end = sectionEnd(header);
        for (size_t i = header + 1; i < end; ++i) {
            const auto& l = lines_[i];
            if (l.kind != Line::Entry)
                continue;
            bool seen = false;
            for (const auto& kv : out)
                seen = seen || equalsNoCase(kv.first, l.name);
            if (!seen)
                out.emplace_back(l.name, l.value);
        }
    }
    return out;
}

void IniDocument::mergeDuplicateSections() {
    for (size_t first = 0; first < lines_.size(); ++first) {
        if (lines_[first].kind != Line::Section)
            continue;
        auto headers = findSections(lines_[first].name);
        if (headers.size() < 2 || headers.front() != first)
            continue;
        // From the last duplicate back, so the earlier indexes stay valid.
        std::vector<Line> moved;
        for (auto h = headers.rbegin(); h + 1 != headers.rend(); ++h) {
            size_t end = sectionEnd(*h);
            std::vector<Line> kept;
            for (size_t i = *h + 1; i < end; ++i)
                if (lines_[i].kind != Line::Entry ||
                    findKey(static_cast<int>(first), lines_[i].name) < 0)
                    kept.push_back(lines_[i]);
            moved.insert(moved.begin(), kept.begin(), kept.end());
            lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*h),
                         lines_.begin() + static_cast<std::ptrdiff_t>(end));
        }
        // Two entries of one key among the moved ones: the first wins, as it did.
        std::vector<Line> unique;
        for (const Line& l : moved) {
            bool seen = false;
            for (const Line& u : unique)
                seen = seen || (l.kind == Line::Entry && u.kind == Line::Entry &&
                                equalsNoCase(u.name, l.name));
            if (!seen)
                unique.push_back(l);
        }
        // After the first section's last non-empty line, as setValue adds keys.
        size_t pos = sectionEnd(first);
        while (pos > first + 1 && trim(lines_[pos - 1].raw).empty())
            --pos;
        while (!unique.empty() && trim(unique.back().raw).empty())
            unique.pop_back();
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(pos), unique.begin(),
                      unique.end());
    }
}

bool readWholeFile(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    bytes = ss.str();
    return true;
}

bool readWholeFile(const std::string& path, std::string& bytes, uintmax_t maxBytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string out;
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        out.append(buffer, static_cast<size_t>(in.gcount()));
        if (out.size() > maxBytes)
            return false;
    }
    bytes = std::move(out);
    return true;
}

std::string setForeignIniValue(const std::string& bytes, const std::string& section,
                               const std::string& key, const std::string& value) {
    const std::string eol = bytes.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    const std::string entry = key + "=" + singleLine(value);
    // Lines as [begin, end) ranges without their line end.
    struct Range {
        size_t begin, end;
    };
    std::vector<Range> lines;
    for (size_t pos = 0; pos < bytes.size();) {
        size_t nl = bytes.find('\n', pos);
        size_t end = nl == std::string::npos ? bytes.size() : nl;
        size_t textEnd = end > pos && bytes[end - 1] == '\r' ? end - 1 : end;
        lines.push_back({pos, textEnd});
        pos = nl == std::string::npos ? bytes.size() : nl + 1;
    }
    auto text = [&](const Range& r) {
        std::string t = trim(bytes.substr(r.begin, r.end - r.begin));
        return t.rfind("\xEF\xBB\xBF", 0) == 0 ? t.substr(3) : t;
    };
    auto sectionName = [&](const Range& r) -> std::optional<std::string> {
        std::string t = text(r);
        if (t.size() < 2 || t.front() != '[' || t.find(']') == std::string::npos)
            return std::nullopt;
        return trim(t.substr(1, t.find(']') - 1));
    };
    int header = -1;
    for (size_t i = 0; i < lines.size() && header < 0; ++i)
        if (auto name = sectionName(lines[i]); name && equalsNoCase(*name, section))
            header = static_cast<int>(i);
    if (header < 0) {
        std::string out = bytes;
        if (!out.empty() && out.back() != '\n')
            out += eol;
        return out + "[" + section + "]" + eol + entry + eol;
    }
    size_t end = header + 1;
    while (end < lines.size() && !sectionName(lines[end]))
        ++end;
    size_t lastFilled = header;
    for (size_t i = header + 1; i < end; ++i) {
        std::string t = text(lines[i]);
        if (t.empty())
            continue;
        lastFilled = i;
        auto eq = t.find('=');
        if (t.front() != ';' && eq != std::string::npos && equalsNoCase(trim(t.substr(0, eq)), key))
            return bytes.substr(0, lines[i].begin) + entry + bytes.substr(lines[i].end);
    }
    // A new line after the section's last filled one; that line may be the file's last,
    // without a line end.
    size_t at = lines[lastFilled].end;
    if (at < bytes.size() && bytes[at] == '\r')
        ++at;
    if (at < bytes.size() && bytes[at] == '\n')
        return bytes.substr(0, at + 1) + entry + eol + bytes.substr(at + 1);
    return bytes.substr(0, at) + eol + entry + eol + bytes.substr(at);
}

void WriteForeignIniValue(const std::string& path, const std::string& section,
                          const std::string& key, const std::string& value) {
    std::string bytes;
    if (!readWholeFile(path, bytes))
        throw IniError(cannotReadText(path, errno));
    // A UTF-16 file stays UTF-16: the other program reads it so.
    if (Utf16 order = utf16ByteOrder(bytes); order != Utf16::None) {
        std::string text = utf16ToUtf8(std::string_view(bytes).substr(2), order);
        writeFileAtomically(path,
                            utf8ToUtf16(setForeignIniValue(text, section, key, value), order));
        return;
    }
    writeFileAtomically(path, setForeignIniValue(bytes, section, key, value));
}

namespace {

// Creates a new file prefix + six random characters, as mkstemp names them, with the given
// mode. The kernel narrows a mode given at open by the umask for this one file: no
// process-wide umask change, which would race with threads creating files meanwhile.
int createTemporary(const std::string& prefix, mode_t mode, std::string& name) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = prefix;
        for (int i = 0; i < 6; ++i)
            name += kLetters[pick(random)];
        int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

} // namespace

void writeFileAtomically(const std::string& path, const std::string& bytes, Durability durability,
                         Access fileAccess) {
    // The permissions of the file being replaced are kept exactly (fchmod is not narrowed by
    // the umask); a new file gets 0666 less the umask, a file of secrets 0600.
    struct stat st {};
    const bool replacing = fileAccess == Access::Keep && ::stat(path.c_str(), &st) == 0;
    const mode_t mode = fileAccess == Access::OwnerOnly ? 0600
                        : replacing                     ? (st.st_mode & 07777)
                                                        : 0666;
    std::string tmpl;
    int fd = createTemporary(path + ".tmp.", mode & 0777, tmpl);
    if (fd < 0)
        throw IniError(cannotWriteText(path, errno));
    // Exactly that mode, not narrowed by the umask. Where the file system takes no modes the
    // file stays as open made it, which is never wider.
    if (mode != 0666) {
        [[maybe_unused]] int ignored = fchmod(fd, mode);
    }
    size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    int err = errno;
    ok = ok && (durability == Durability::Unsynced || fsync(fd) == 0);
    if (!ok)
        err = errno;
    ::close(fd);
    if (!ok || std::rename(tmpl.c_str(), path.c_str()) != 0) {
        if (ok)
            err = errno;
        ::unlink(tmpl.c_str());
        throw IniError(cannotWriteText(path, err));
    }
}

namespace {

// Closes a descriptor when it goes out of scope.
struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Leaves out every line longer than kMaxIniLineBytes (its line end with it); the numbers of
// those lines, from 1, go to skipped.
class LineCap {
public:
    LineCap(std::string& out, std::vector<size_t>& skipped) : out_(out), skipped_(skipped) {}
    void add(std::string_view bytes) {
        while (!bytes.empty()) {
            size_t nl = bytes.find('\n');
            std::string_view part =
                bytes.substr(0, nl == std::string_view::npos ? bytes.size() : nl + 1);
            if (!skipping_) {
                out_.append(part);
                if (out_.size() - lineStart_ > kMaxIniLineBytes + 1) {
                    out_.resize(lineStart_);
                    skipping_ = true;
                    skipped_.push_back(line_);
                }
            }
            if (nl == std::string_view::npos)
                return;
            skipping_ = false;
            ++line_;
            lineStart_ = out_.size();
            bytes.remove_prefix(nl + 1);
        }
    }

private:
    std::string& out_;
    std::vector<size_t>& skipped_;
    size_t line_ = 1;
    size_t lineStart_ = 0;
    bool skipping_ = false;
};

// The text of an INI file as UTF-8 (decodeFileText), without its over-long lines, read a
// block at a time: a line of many megabytes costs neither the memory nor the time of holding
// it. False (errno set) when the file cannot be read.
bool readIniText(const std::string& path, std::string& text, std::vector<size_t>& skipped) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    FdCloser closer{fd};
    std::string bytes;
    LineCap cap(bytes, skipped);
    std::vector<char> block(1 << 16);
    bool utf16 = false;
    std::string utf16Bytes;
    for (bool first = true;; first = false) {
        ssize_t n = ::read(fd, block.data(), block.size());
        if (n < 0 && errno == EINTR)
            continue;
        // A folder in the file's place reads as empty: writing there is what fails, and says so.
        if (n < 0 && errno == EISDIR)
            break;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        std::string_view got(block.data(), static_cast<size_t>(n));
        // A UTF-16 text has its line ends in two bytes: it is converted whole, then capped.
        if (first)
            utf16 = utf16ByteOrder(got) != Utf16::None;
        if (utf16)
            utf16Bytes.append(got);
        else
            cap.add(got);
    }
    if (utf16)
        cap.add(decodeFileText(utf16Bytes));
    text = decodeFileText(bytes);
    return true;
}

} // namespace

std::string narrowFileMode(const std::string& path, mode_t allowed, gid_t group) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return systemErrorText(errno);
    const mode_t wanted = st.st_mode & allowed & 0777;
    if ((st.st_mode & 0777) == wanted || ::chmod(path.c_str(), wanted) == 0)
        return {};
    if (errno != EPERM)
        return systemErrorText(errno);
    // Another account's file: a copy of this process's own takes its place.
    int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return systemErrorText(errno);
    FdCloser inCloser{in};
    const size_t dot = path.rfind('.');
    const std::string stem =
        dot == std::string::npos || dot < path.rfind('/') + 1 ? path : path.substr(0, dot);
    std::string temporary;
    int out = createTemporary(stem + ".", 0600, temporary);
    if (out < 0)
        return systemErrorText(errno);
    FdCloser outCloser{out};
    // The source's group where this account belongs to it; without it, no group may read.
    const mode_t mode = ::fchown(out, static_cast<uid_t>(-1), group) == 0 ? wanted : wanted & ~070;
    int err = ::fchmod(out, mode) == 0 ? 0 : errno;
    std::vector<char> buffer(1 << 20);
    while (err == 0) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = n < 0 ? errno : 0;
            break;
        }
        for (ssize_t done = 0; done < n && err == 0;) {
            ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno != EINTR)
                err = errno;
            done += w > 0 ? w : 0;
        }
    }
    if (err == 0 && std::rename(temporary.c_str(), path.c_str()) != 0)
        err = errno;
    if (err != 0) {
        ::unlink(temporary.c_str());
        return systemErrorText(err);
    }
    return {};
}

IniDocument loadIniDocument(const std::string& path) {
    std::string text;
    std::vector<size_t> skipped;
    if (!readIniText(path, text, skipped))
        return {};
    IniDocument doc = IniDocument::parse(text);
    doc.skippedLines_ = std::move(skipped);
    return doc;
}

void saveIniDocument(const std::string& path, const IniDocument& doc, Durability durability,
                     Access fileAccess) {
    writeFileAtomically(path, doc.toText(), durability, fileAccess);
}

std::string ReadIniValue(const std::string& path, const std::string& section,
                         const std::string& key, const std::string& defaultValue) {
    return loadIniDocument(path).value(section, key, defaultValue);
}

// A file that exists but cannot be read must not be replaced by one holding
// only the new value: that would lose every other setting in it.
IniDocument loadIniDocumentForUpdate(const std::string& path) {
    std::string text;
    std::vector<size_t> skipped;
    if (!readIniText(path, text, skipped)) {
        int err = errno;
        if (::access(path.c_str(), F_OK) == 0)
            throw IniError(cannotReadText(path, err));
        return {};
    }
    IniDocument doc = IniDocument::parse(text);
    doc.skippedLines_ = std::move(skipped);
    return doc;
}

void WriteIniValue(const std::string& path, const std::string& section, const std::string& key,
                   const std::string& value, Durability durability, Access fileAccess) {
    auto doc = loadIniDocumentForUpdate(path);
    // A second section of one name would keep what it shadows, a plain password among it.
    doc.mergeDuplicateSections();
    doc.setValue(section, key, value);
    saveIniDocument(path, doc, durability, fileAccess);
}

void OverwriteIniValue(const std::string& path, const std::string& section, const std::string& key,
                       const std::string& value) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
        char buffer[4096];
        ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
        bool written = false;
        if (n > 0 && static_cast<size_t>(n) < sizeof buffer) {
            std::string old(buffer, static_cast<size_t>(n));
            IniDocument doc = IniDocument::parse(old);
            // Only a UTF-8 text that this program's own writer would give back unchanged: then
            // the new text differs from it in the value alone.
            if (isValidUtf8(old) && doc.toText() == old) {
                doc.setValue(section, key, value);
                std::string text = doc.toText();
                written =
                    text.size() == old.size() && ::pwrite(fd, text.data(), text.size(), 0) == n;
            }
        }
        ::close(fd);
        if (written)
            return;
    }
    WriteIniValue(path, section, key, value, Durability::Unsynced);
}

void EraseIniSection(const std::string& path, const std::string& section, Access fileAccess) {
    auto doc = loadIniDocumentForUpdate(path);
    if (doc.sections().empty())
        return;
    doc.eraseSection(section);
    saveIniDocument(path, doc, Durability::Synced, fileAccess);
}

namespace {

// Reads size bytes at offset into out; false on a read error.
bool readAt(int fd, off_t offset, size_t size, char* out) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(fd, out + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool readAt(int fd, off_t offset, size_t size, std::string& out) {
    out.resize(size);
    return readAt(fd, offset, size, out.data());
}

// How far back the end of a log is looked at for its last section header.
constexpr size_t kTailBytes = 64 * 1024;

// Where the last byte c lies in text[0, end), or npos; memrchr, as string_view's rfind goes
// byte by byte.
size_t lastOf(std::string_view text, char c, size_t end) {
    const void* at = ::memrchr(text.data(), c, end);
    return at ? static_cast<size_t>(static_cast<const char*>(at) - text.data())
              : std::string_view::npos;
}

// Hands the lines of text to look, the last one first, until look returns true.
template <class Look> void linesFromTheEnd(std::string_view text, Look look) {
    size_t end = text.size();
    if (end > 0 && text[end - 1] == '\n')
        --end;
    for (;;) {
        size_t lineBreak = lastOf(text, '\n', end);
        size_t begin = lineBreak == std::string_view::npos ? 0 : lineBreak + 1;
        if (look(text.substr(begin, end - begin)) || lineBreak == std::string_view::npos)
            return;
        end = lineBreak;
    }
}

// Name of the last section header among the lines of text; nullopt when there is none.
std::optional<std::string> lastSectionIn(std::string_view text) {
    // From bracket to bracket backwards: a log has few of them, and only a line that opens
    // with one (after blanks) can be a header.
    for (size_t end = text.size(); end > 0;) {
        size_t open = lastOf(text, '[', end);
        if (open == std::string_view::npos)
            return std::nullopt;
        end = open;
        size_t lineStart = open;
        while (lineStart > 0 && (text[lineStart - 1] == ' ' || text[lineStart - 1] == '\t'))
            --lineStart;
        if (lineStart > 0 && text[lineStart - 1] != '\n')
            continue;
        std::string_view line = text.substr(open);
        line = line.substr(0, line.find('\n'));
        std::string t = trim(std::string(line));
        auto close = t.find(']');
        if (close != std::string::npos)
            return trim(t.substr(1, close - 1));
    }
    return std::nullopt;
}

// Whether whole lines are UTF-8 as far as the newest line with a byte beyond ASCII tells: a
// file brought from Windows shows itself there, and a file this program appended to is UTF-8
// throughout, so the lines before it need not be decoded at every event.
bool newestTextIsUtf8(std::string_view lines) {
    bool utf8 = true;
    linesFromTheEnd(lines, [&](std::string_view line) {
        if (std::none_of(line.begin(), line.end(), [](char c) { return (c & 0x80) != 0; }))
            return false;
        utf8 = isValidUtf8(line);
        return true;
    });
    return utf8;
}

int64_t modifiedNs(const struct stat& st) {
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// What goes before a new line at the end of the file: a line break ending an incomplete last
// line, the section's header when the file shows another section last. nullopt for a file
// that is not UTF-8.
std::optional<std::string> appendStart(int fd, const std::string& path, const std::string& name,
                                       off_t size) {
    // Only the end of the file is read: whether its last line is complete and which section
    // it ends in. Not cleared first: every byte is read over.
    size_t tailSize = static_cast<size_t>(std::min<off_t>(size, kTailBytes));
    std::unique_ptr<char[]> buffer(new char[std::max<size_t>(tailSize, 1)]);
    if (tailSize > 0 && !readAt(fd, size - static_cast<off_t>(tailSize), tailSize, buffer.get()))
        throw IniError(cannotWriteText(path, errno ? errno : EIO));
    std::string_view tail(buffer.get(), tailSize);
    std::string start;
    if (!tail.empty() && tail.back() != '\n')
        start += '\n';
    std::string_view complete = tail;
    if (static_cast<off_t>(tailSize) < size) {
        // The first line of the tail may be cut; it is not looked at.
        auto firstBreak = complete.find('\n');
        complete.remove_prefix(firstBreak == std::string_view::npos ? complete.size()
                                                                    : firstBreak + 1);
    }
    // An incomplete last line may end inside a character; only whole lines are judged.
    size_t lastBreak = lastOf(complete, '\n', complete.size());
    if (!newestTextIsUtf8(
            complete.substr(0, lastBreak == std::string_view::npos ? 0 : lastBreak + 1)))
        return std::nullopt;
    std::optional<std::string> last = lastSectionIn(complete);
    bool wholeFileSeen = static_cast<off_t>(tailSize) == size;
    if ((last && !equalsNoCase(*last, name)) || (!last && wholeFileSeen)) {
        if (size > 0)
            start += '\n';
        start += "[" + name + "]\n";
    }
    return start;
}

} // namespace

void AppendIniValue(const std::string& path, const std::string& section, const std::string& key,
                    const std::string& value, IniAppendMark* mark) {
    const std::string name = repairUtf8(section);
    const std::string line = repairUtf8(key) + "=" + singleLine(repairUtf8(value)) + "\n";
    auto fail = [&](int err) { throw IniError(cannotWriteText(path, err)); };
    IniAppendMark left;
    if (mark)
        std::swap(left, *mark); // a failed append leaves no mark behind
    int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        fail(errno);
    FdCloser closer{fd};
    struct stat st {};
    if (fstat(fd, &st) != 0)
        fail(errno);
    const off_t size = st.st_size;
    std::string chunk;
    // A file just as this writer's last append left it ends in a whole UTF-8 line of the
    // section: its end need not be read again.
    const bool asLeft = size > 0 && left.size == static_cast<int64_t>(size) &&
                        left.device == static_cast<uint64_t>(st.st_dev) &&
                        left.inode == static_cast<uint64_t>(st.st_ino) &&
                        left.modifiedNs == modifiedNs(st) && left.section == name;
    if (!asLeft) {
        std::optional<std::string> start = appendStart(fd, path, name, size);
        if (!start) {
            // A file brought from Windows (code page 1251) becomes UTF-8 once, as a whole, so
            // the lines appended to it read back right.
            ::close(fd);
            closer.fd = -1;
            IniDocument doc = loadIniDocumentForUpdate(path);
            std::string text = doc.toText();
            auto sections = doc.sections();
            if (sections.empty() || !equalsNoCase(sections.back(), name))
                text += "[" + name + "]\n";
            writeFileAtomically(path, text + line);
            return;
        }
        chunk = std::move(*start);
    }
    chunk += line;

    // One write, so a process killed meanwhile leaves the line whole or not at all.
    size_t done = 0;
    while (done < chunk.size()) {
        ssize_t n = ::write(fd, chunk.data() + done, chunk.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            int err = n < 0 ? errno : ENOSPC;
            // A part of the line (a full disk) is taken back; should that fail too, the next
            // append still starts on a line of its own.
            [[maybe_unused]] int ignored = ftruncate(fd, size);
            fail(err);
        }
        done += static_cast<size_t>(n);
    }
    // Marked only when nobody else wrote in between, so the mark tells the file's true end.
    struct stat after {};
    if (mark && fstat(fd, &after) == 0 && after.st_size == size + static_cast<off_t>(chunk.size()))
        *mark = {static_cast<uint64_t>(after.st_dev), static_cast<uint64_t>(after.st_ino),
                 static_cast<int64_t>(after.st_size), modifiedNs(after), name};
}

std::vector<std::pair<std::string, std::string>> ReadLastIniEntries(const std::string& path,
                                                                    size_t count) {
    std::vector<std::pair<std::string, std::string>> out;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || count == 0)
        return out;
    FdCloser closer{fd};
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return out;
    // Blocks from the end until enough whole entries or the section's header are in.
    off_t begin = st.st_size;
    std::string text;
    while (begin > 0) {
        size_t block = static_cast<size_t>(std::min<off_t>(begin, kTailBytes));
        begin -= static_cast<off_t>(block);
        std::string bytes;
        if (!readAt(fd, begin, block, bytes))
            return out;
        text.insert(0, bytes);
        // Lines are whole from the first line break on (or from the start of the file).
        size_t from = begin == 0 ? 0 : text.find('\n');
        if (from == std::string::npos)
            continue;
        bool header = false;
        auto entries = IniDocument::parse(
                           decodeFileText(std::string_view(text).substr(begin == 0 ? 0 : from + 1)))
                           .lastSectionEntries(&header);
        if (entries.size() >= count || header || begin == 0) {
            size_t skip = entries.size() > count ? entries.size() - count : 0;
            out.assign(entries.begin() + static_cast<std::ptrdiff_t>(skip), entries.end());
            return out;
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> ReadIniSection(const std::string& path,
                                                                const std::string& section) {
    return loadIniDocument(path).sectionValues(section);
}

} // namespace velk
