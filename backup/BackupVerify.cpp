/*
 * Restores a database backup (a .gbk, or a .zip that holds one) into a scratch folder named after
 * this process, after checking that the disk has room for it. It then runs the engine's
 * validation, counts the rows of each ordinary table and, when a live database is given, compares
 * the two structures through the comparison kit. Each failure becomes a Reason in the report. The
 * stop flag is checked between steps and inside the restore's output sink; the Stopped exception
 * unwinds to the one catch in verify, and ScratchFolder's destructor removes the folder on every
 * exit after it is named. Row counts are kept per task in an INI section, with keys escaped by
 * countKey and decoded by tableOfKey.
 */
#include "BackupVerify.h"

#include "FbDatabase.h"
#include "FbError.h"
#include "FbService.h"
#include "FbStatement.h"
#include "FbTransaction.h"
#include "IniFile.h"
#include "RunFailures.h"
#include "TaskStatus.h"
#include "ZipArchive.h"
#include "dbcConnection_IBX.h"
#include "dbcDBComparer.h"
#include "dbcIBDatabaseExtract.h"
#include "dbcIBSQLExec.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace velk {

namespace fs = std::filesystem;
using namespace velk::kit;

namespace {

// Used both for rounding sizes up to whole megabytes and for the 64 MiB margin in roomNeeded.
constexpr long long kMiB = 1024 * 1024;

// Thrown by checkStop, by the restore sink and by countRows when stop is set. verify catches it
// before the wider handlers so it is reported with its own message.
struct Stopped : std::runtime_error {
    Stopped() : std::runtime_error("проверката е прекъсната") {}
};

// The folder of one verification; it goes with everything in it when the test ends.
struct ScratchFolder {
    std::string path;
    // Uses the error_code overload so the destructor cannot throw. An empty path, left when verify
    // returns before naming the folder, removes nothing.
    ~ScratchFolder() {
        std::error_code ec;
        if (!path.empty())
            fs::remove_all(path, ec);
    }
};

// The size check comes first because text.size() - tail.size() would wrap around for a shorter
// text; "DB.ZIP" matches ".zip".
bool endsWithNoCase(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           lowerAscii(text.substr(text.size() - tail.size())) == lowerAscii(tail);
}

// Counts the blocks available to an unprivileged user times the fragment size. It returns -1 when
// statvfs fails, which verify treats as unknown room and does not skip.
long long freeRoom(const std::string& folder) {
    struct statvfs st {};
    if (::statvfs(folder.c_str(), &st) != 0)
        return -1;
    return static_cast<long long>(st.f_bavail) * static_cast<long long>(st.f_frsize);
}

// -1 tells a missing or unreadable file apart from an empty one, which has size 0.
long long fileSize(const std::string& path) {
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    return ec ? -1 : static_cast<long long>(size);
}

// Rounds up: 1 byte gives "1 MB", exactly 1 MiB gives "1 MB", 1 MiB + 1 gives "2 MB".
std::string megabytes(long long bytes) {
    return std::to_string((bytes + kMiB - 1) / kMiB) + " MB";
}

// A restore that failed, in the person's words.
Reason restoreReason(const fbsvc::ServiceError& error) {
    // Disk-full and file I/O reasons from firebirdReason are kept as they are. Any other reason
    // whose technical text maps to no system words gets a general plain text instead.
    Reason why = firebirdReason(error);
    if (why.plain == "няма място на диска" || why.plain == "грешка при четене или запис на файл")
        return why;
    if (plainOfSystemWords(why.technical).empty())
        why.plain = "архивът не се възстановява";
    return why;
}

// A quoted identifier for a statement of our own.
std::string quoted(const std::string& name) {
    // Doubles each embedded quote, so a"b becomes "a""b".
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + "\"";
}

// Strips only trailing spaces. If the text is all spaces, find_last_not_of gives npos, npos + 1
// wraps to 0, and everything is erased.
std::string trimmed(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// One connection and one transaction serve the table list and every count. A count query that
// returns no row is recorded as 0.
TableCounts countRows(const std::string& database, const std::string& user,
                      const std::string& password, const std::atomic<bool>* stop) {
    fb::Database db;
    db.databaseName = database;
    db.params.userName = user;
    db.params.password = password;
    db.connect();
    fb::Transaction tr(&db);
    tr.start();
    std::vector<std::string> tables;
    {
        // Tables that hold rows of their own: no views, no external or temporary tables.
        fb::Statement list(db, tr);
        list.prepare("select rdb$relation_name from rdb$relations"
                     " where coalesce(rdb$system_flag, 0) = 0 and rdb$view_blr is null"
                     " and coalesce(rdb$relation_type, 0) = 0 order by rdb$relation_name");
        list.execute();
        while (list.fetch())
            tables.push_back(trimmed(list.asText(0)));
    }
    TableCounts counts;
    for (const std::string& table : tables) {
        // Checked between tables only, so a long count of one table finishes before the stop takes
        // effect.
        if (stop && *stop)
            throw Stopped();
        fb::Statement count(db, tr);
        count.prepare("select count(*) from " + quoted(table));
        count.execute();
        counts[table] = count.fetch() ? count.asInt64(0) : 0;
    }
    tr.commit();
    db.disconnect();
    return counts;
}

// One side of the structure comparison.
struct Side {
    // database is declared before connection and extract, so it is built before them and destroyed
    // after them while they still point at it.
    fb::Database database;
    TDBCConnectionIBX connection;
    TIBDBExtract extract;
    TDBStructure structure;
    std::string firstError;

    Side(const std::string& name, const std::string& user, const std::string& password) {
        database.databaseName = name;
        database.params.userName = user;
        database.params.password = password;
        connection.SetDatabase(&database);
        extract.DBCConnection = &connection;
        extract.SetDBStructure(&structure);
        // The lambda captures this, so a Side must stay where it was built. The first message from
        // either the extractor or the connection is kept and later ones are dropped.
        auto record = [this](TKitComponent*, const std::string& text) {
            if (firstError.empty())
                firstError = text;
        };
        extract.OnErrorMessage = record;
        connection.OnErrorMessage = record;
    }
};

// Statements that only set up the script: no difference of structure.
bool changesStructure(const TStatement& st) {
    // These statement types always count as a difference of structure. For any other type, the
    // statement's Refusal flag decides.
    switch (st.StatementType) {
    case TStatementType::Statement:
    case TStatementType::Procedure:
    case TStatementType::Trigger:
    case TStatementType::Description:
    case TStatementType::Package:
        return true;
    default:
        return st.Refusal;
    }
}

// The objects whose structure differs, named once each in the order the script meets them.
std::vector<std::string> compareStructure(const std::string& live, const std::string& restored,
                                          const std::string& user, const std::string& password,
                                          Reason& unreadable) {
    // master reads the live database and target reads the restored copy; both use the same
    // credentials.
    Side master(live, user, password), target(restored, user, password);
    TDBComparer comparer;
    ApplyUpdateSettings(comparer);
    comparer.ExtractorMaster = &master.extract;
    comparer.ExtractorTarget = &target.extract;
    comparer.SetDBStructureMaster(&master.structure);
    comparer.SetDBStructureTarget(&target.structure);
    std::string compareError;
    comparer.OnErrorMessage = [&](TKitComponent*, const std::string& text) {
        if (compareError.empty())
            compareError = text;
    };
    // The comparer writes its script into exec, whose statements are read back below to name the
    // objects that differ.
    TIBSQLExec exec;
    exec.Name = "verify";
    exec.OnErrorMessage = comparer.OnErrorMessage;
    comparer.SetSQLExec(&exec);
    comparer.Extract();
    // Both connections are closed before Compare runs, so the live database is held only while the
    // structures are extracted.
    master.connection.SetConnected(false);
    target.connection.SetConnected(false);
    // Any error returns an empty list with unreadable set. verify then records structureCompared
    // as false instead of failing on differences.
    if (!master.firstError.empty()) {
        unreadable = {"работната база данни не може да бъде прочетена", master.firstError};
        return {};
    }
    if (!target.firstError.empty()) {
        unreadable = {"структурата на възстановената база не може да бъде прочетена",
                      target.firstError};
        return {};
    }
    try {
        comparer.Compare();
    } catch (const std::exception& e) {
        compareError = e.what();
    }
    if (!compareError.empty()) {
        unreadable = {"структурите не могат да бъдат сравнени", compareError};
        return {};
    }
    std::vector<std::string> differences;
    std::set<std::string> named;
    // The set drops repeated names while the vector keeps the script's order. An unnamed statement
    // is named by its first line, cut to 80 bytes with an ellipsis, or by "?" when it has no
    // lines.
    for (std::size_t i = 0; i < exec.Count(); ++i) {
        const TStatement& st = *exec.Statement(i);
        if (!changesStructure(st))
            continue;
        std::string name = st.ObjectName;
        if (name.empty()) {
            name = st.Lines.empty() ? std::string("?") : st.Lines.front();
            if (name.size() > 80)
                name = name.substr(0, 80) + "…";
        }
        if (named.insert(name).second)
            differences.push_back(name);
    }
    return differences;
}

// The live database through the server when one listens (it holds the file), else here.
std::string liveConnection(const std::string& serverHost, const std::string& path,
                           const std::string& user, const std::string& password) {
    // With a host, this probes "host:path", for example "localhost:/data/x.fdb". If the connect
    // fails for any reason, it falls back to the bare path, which the engine inside this process
    // opens.
    if (serverHost.empty())
        return path;
    fb::Database probe;
    probe.databaseName = serverHost + ":" + path;
    probe.params.userName = user;
    probe.params.password = password;
    try {
        probe.connect();
        probe.disconnect();
        return probe.databaseName;
    } catch (const std::exception&) {
        return path;
    }
}

// The key of a table in the counts file: what would break the line is written as %XX.
std::string countKey(const std::string& table) {
    // Escapes %, =, [, ], ; and control bytes anywhere, and a space only at either end. " A=B"
    // becomes "%20A%3DB"; bytes from 0x80 up pass through unchanged.
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < table.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(table[i]);
        bool edge = (i == 0 || i + 1 == table.size()) && c == ' ';
        if (edge || c == '%' || c == '=' || c == '[' || c == ']' || c == ';' || c < 0x20) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// A literal % never comes out of countKey, so every %XX decodes back exactly. A % that is not
// followed by two hex digits is kept as it is.
std::string tableOfKey(const std::string& key) {
    std::string out;
    for (size_t i = 0; i < key.size(); ++i) {
        if (key[i] == '%' && i + 2 < key.size() &&
            std::isxdigit(static_cast<unsigned char>(key[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(key[i + 2]))) {
            out += static_cast<char>(std::stoi(key.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += key[i];
        }
    }
    return out;
}

} // namespace

// Negative sizes count as 0. A 1000 MiB database with a 300 MiB unpacked .gbk needs 1000 + 100 +
// 64 + 300 = 1464 MiB.
long long BackupVerifier::roomNeeded(long long databaseSize, long long unpackedBackup) {
    // The restored copy has about the database's size; a tenth more and 64 MiB for the
    // engine's own files and whatever else writes to the disk meanwhile.
    long long copy = std::max(databaseSize, 0LL);
    return copy + copy / 10 + 64 * kMiB + std::max(unpackedBackup, 0LL);
}

void BackupVerifier::removeLeftovers(const std::string& folder) {
    std::error_code ec;
    const std::string prefix = kScratchPrefix;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        // The name must be the prefix followed only by 1 to 9 digits, so stol cannot overflow and
        // the number fits a pid_t.
        const std::string digits = name.substr(prefix.size());
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos ||
            digits.size() > 9)
            continue;
        pid_t pid = static_cast<pid_t>(std::stol(digits));
        // Another verification still under way keeps its folder.
        bool running = pid != ::getpid() && (::kill(pid, 0) == 0 || errno == EPERM);
        std::error_code fileEc;
        // Only real directories are removed; a link that happens to carry the prefix stays.
        if (!running && it->is_directory(fileEc) && !it->is_symlink(fileEc))
            fs::remove_all(it->path(), fileEc);
    }
}

VerifyReport BackupVerifier::verify(const VerifyRequest& request) const {
    using Steady = std::chrono::steady_clock;
    const auto started = Steady::now();
    VerifyReport report;
    auto seconds = [](Steady::time_point from) {
        return std::chrono::duration<double>(Steady::now() - from).count();
    };
    // Returns a copy of report, so fields filled before the failure (restoreSeconds,
    // validationErrors, counts) stay in the result.
    auto fail = [&](Reason why) {
        report.result = VerifyReport::Result::Failed;
        report.reason = std::move(why);
        report.seconds = seconds(started);
        return report;
    };
    auto checkStop = [this] {
        if (stop && *stop)
            throw Stopped();
    };
    try {
        // What is to be restored: the .gbk itself, or the one inside the archive.
        long long unpacked = 0;
        std::string entryName;
        const bool archived = endsWithNoCase(request.backup, ".zip");
        if (archived) {
            std::vector<zip::Entry> entries;
            if (zip::Status s = zip::listEntries(request.backup, entries); !s)
                return fail({"архивът не може да бъде прочетен", s.error});
            // If the archive holds several .gbk entries, the last one listed is restored.
            for (const zip::Entry& e : entries)
                if (!e.isDirectory && endsWithNoCase(e.name, ".gbk")) {
                    entryName = e.name;
                    unpacked = static_cast<long long>(e.size);
                }
            if (entryName.empty())
                return fail({"в архива няма архивен файл на база данни (.gbk)", request.backup});
        } else if (fileSize(request.backup) < 0) {
            return fail({"архивният файл липсва", request.backup});
        }
        const long long backupSize = archived ? unpacked : fileSize(request.backup);
        // The live size comes from the request; -1 means it is unknown and the backup's size is
        // used instead.
        const long long databaseSize =
            request.databaseSize >= 0 ? request.databaseSize : backupSize;

        // Room for the restored copy first: a full disk would hurt the live databases too.
        const long long needed = roomNeeded(databaseSize, archived ? unpacked : 0);
        const long long room = freeRoom(request.folder);
        // Unknown room (-1) never skips the test. Too little room gives Skipped, not Failed, with
        // both sizes in the message.
        if (room >= 0 && room < needed) {
            report.result = VerifyReport::Result::Skipped;
            report.reason = {"няма място на диска за възстановено копие (нужни " +
                                 megabytes(needed) + ", свободни " + megabytes(room) + ")",
                             request.folder};
            report.seconds = seconds(started);
            return report;
        }

        ScratchFolder scratch;
        scratch.path =
            (fs::path(request.folder) / (kScratchPrefix + std::to_string(::getpid()))).string();
        std::error_code ec;
        fs::remove_all(scratch.path, ec);
        // The restored copy holds all the data: nobody else may read it.
        if (!fs::create_directory(scratch.path, ec) || ec)
            return fail(systemReason(ec.value(), scratch.path + ": " + ec.message()));
        ::chmod(scratch.path.c_str(), 0700);

        std::string gbk = request.backup;
        if (archived) {
            checkStop();
            if (zip::Status s = zip::extractAll(request.backup, scratch.path); !s)
                return fail(zipReason(s.error));
            // entryName may contain folders inside the archive; extractAll unpacks every entry
            // under the scratch folder.
            gbk = (fs::path(scratch.path) / entryName).string();
        }

        // The restore through the engine inside this process: the scratch folder is ours
        // alone, which a server's own account may not write.
        checkStop();
        const std::string restored = (fs::path(scratch.path) / "restored.fdb").string();
        const fbsvc::ServiceTarget here{"", user, password};
        fbsvc::RestoreRequest restore{gbk, restored, false, true, 0};
        const auto restoreStarted = Steady::now();
        // Throwing from inside the sink makes the stop take effect in the middle of a long
        // restore. An idle call passes an empty line to output.
        auto sink = [this](const std::string& line, bool idle) {
            if (stop && *stop)
                throw Stopped();
            if (output)
                output(idle ? std::string() : line);
        };
        if (fbsvc::Failure f = fbsvc::runRestore(here, restore, sink))
            return fail(restoreReason(*f));
        report.restoreSeconds = seconds(restoreStarted);
        // The unpacked .gbk is deleted straight after the restore to free its room before
        // validation.
        if (archived)
            fs::remove(gbk, ec);

        // The engine's own validation of every page and record.
        checkStop();
        if (fbsvc::Failure f = fbsvc::runValidation(here, restored, sink)) {
            long long errors = fbsvc::validationErrorCount(*f);
            // A negative count means no error count could be read from the failure, so the
            // validation itself is reported as not run.
            if (errors < 0)
                return fail(
                    {"проверката на възстановената база не може да се изпълни", f->message});
            report.validationErrors = errors;
            return fail(
                {"възстановената база има " + std::to_string(errors) + " грешки при проверката",
                 f->message});
        }
        report.validationErrors = 0;

        checkStop();
        // The counts stay in the report even if the structure comparison fails afterwards.
        report.counts = countRows(restored, user, password, stop);

        if (!request.liveDatabase.empty()) {
            checkStop();
            const std::string live =
                liveConnection(serverHost, request.liveDatabase, user, password);
            report.differences =
                compareStructure(live, restored, user, password, report.structureNote);
            // structureCompared is true only when compareStructure left no note.
            report.structureCompared = report.structureNote.empty();
            if (!report.differences.empty()) {
                std::string names;
                // Names at most five objects; seven differences give five names followed by " и
                // още 2".
                for (size_t i = 0; i < report.differences.size() && i < 5; ++i)
                    names += (i ? ", " : "") + report.differences[i];
                if (report.differences.size() > 5)
                    names += " и още " + std::to_string(report.differences.size() - 5);
                return fail(
                    {"структурата на възстановената база се различава от работната: " + names, {}});
            }
        }
        report.result = VerifyReport::Result::Verified;
        report.seconds = seconds(started);
        return report;
    } catch (const Stopped& e) {
        return fail({e.what(), {}});
    } catch (const fb::FbException& e) {
        return fail({"възстановената база не може да бъде прочетена", e.what()});
    } catch (const std::exception& e) {
        return fail({"проверката не можа да завърши", e.what()});
    }
}

// Tables missing from now, tables that held no rows, and tables new in now are all skipped. A
// table is listed when now * 2 < was: from 1200, 599 is listed and 600 is not.
std::vector<std::string> shrunkTables(const TableCounts& before, const TableCounts& now) {
    std::vector<std::string> named;
    for (const auto& [table, was] : before) {
        auto it = now.find(table);
        if (it == now.end() || was <= 0 || it->second * 2 >= was)
            continue;
        named.push_back(table + " (" + std::to_string(was) + " → " + std::to_string(it->second) +
                        " реда)");
    }
    return named;
}

TableCounts TableCountBook::read(const std::string& taskName) const {
    TableCounts counts;
    IniDocument doc = loadIniDocument(path_);
    // The section name comes from TaskStatusBook::sectionFor, so the counts sit under the same
    // per-task section name as the task's status.
    for (const auto& [key, value] : doc.sectionValues(TaskStatusBook::sectionFor(taskName))) {
        try {
            counts[tableOfKey(key)] = std::stoll(value);
        } catch (const std::exception&) {
            // A count that cannot be read compares with nothing.
        }
    }
    return counts;
}

void TableCountBook::write(const std::string& taskName, const TableCounts& counts) {
    // Erasing the section first drops tables that no longer exist, so their old counts cannot
    // reach shrunkTables. The file is saved synced and readable by its owner only.
    IniDocument doc = loadIniDocumentForUpdate(path_);
    const std::string section = TaskStatusBook::sectionFor(taskName);
    doc.eraseSection(section);
    for (const auto& [table, rows] : counts)
        doc.setValue(section, countKey(table), std::to_string(rows));
    saveIniDocument(path_, doc, Durability::Synced, Access::OwnerOnly);
}

// Removes the task's section and keeps every other task's counts.
void TableCountBook::forget(const std::string& taskName) {
    IniDocument doc = loadIniDocumentForUpdate(path_);
    doc.eraseSection(TaskStatusBook::sectionFor(taskName));
    saveIniDocument(path_, doc, Durability::Synced, Access::OwnerOnly);
}

} // namespace velk
