/*
 * Writes one-line messages to standard error, adding the journal's "<priority>" prefix only when
 * standardErrorIsJournal finds the stream is still the one systemd connected. writeToJournal runs
 * that check on every message, so a program whose standard error was later redirected writes plain
 * lines.
 */
#include "Journal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace velk {

bool standardErrorIsJournal() {
    const char* stream = std::getenv("JOURNAL_STREAM");
    unsigned long long device = 0, inode = 0;
    // Both numbers must be read; a missing or malformed JOURNAL_STREAM means the stream is not the
    // journal.
    if (!stream || std::sscanf(stream, "%llu:%llu", &device, &inode) != 2)
        return false;
    struct stat st {};
    return ::fstat(STDERR_FILENO, &st) == 0 && st.st_dev == device && st.st_ino == inode;
}

void writeToJournal(JournalPriority priority, const std::string& program, const std::string& text) {
    std::string line;
    if (standardErrorIsJournal())
        line = "<" + std::to_string(static_cast<int>(priority)) + ">";
    line += program + ": ";
    for (char c : text)
        line += c == '\n' || c == '\r' ? ' ' : c;
    line += '\n';
    for (size_t done = 0; done < line.size();) {
        ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        // A write interrupted by a signal before it wrote anything is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // nobody reads the stream: nothing else to tell
        done += static_cast<size_t>(n);
    }
}

} // namespace velk
