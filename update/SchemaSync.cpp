#include "SchemaSync.h"

#include "dbcConnection_IBX.h"
#include "dbcDBComparer.h"
#include "dbcIBDatabaseExtract.h"
#include "dbcIBSQLExec.h"

#include <algorithm>

namespace velk {

using namespace velk::kit;

namespace {

// One database of a pass: its attachment, the kit's connection and extractor over it, and
// the structure they fill. The first error any of them reports is kept.
struct Database {
    fb::Database attachment;
    TDBCConnectionIBX connection;
    TIBDBExtract extractor;
    TDBStructure structure;
    std::string firstError;

    Database(const std::string& name, const std::string& user, const std::string& password,
             const TMessagePump& pump) {
        attachment.databaseName = name;
        attachment.params.userName = user;
        attachment.params.password = password;
        connection.SetDatabase(&attachment);
        extractor.DBCConnection = &connection;
        extractor.SetDBStructure(&structure);
        extractor.ProcessMessages = pump;
        const TErrorMessageEvent keepFirst = [this](TKitComponent*, const std::string& text) {
            if (firstError.empty())
                firstError = text;
        };
        extractor.OnErrorMessage = keepFirst;
        connection.OnErrorMessage = keepFirst;
    }
};

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    return out + "'";
}

} // namespace

SchemaSync::SchemaSync(std::string user, std::string password, Hooks hooks,
                       kit::TStatedChanges stated)
    : user_(std::move(user)), password_(std::move(password)), hooks_(std::move(hooks)),
      stated_(std::move(stated)) {}

SyncOutcome SchemaSync::Synchronise(const std::string& master, const std::string& target) {
    SyncOutcome outcome;
    for (int i = 0; i < kPasses && pass(master, target, outcome, true); ++i)
        if (hooks_.pump)
            hooks_.pump();
    // Three scripts ran: one more comparison tells whether the last one got there.
    if (outcome.passes == kPasses && outcome.error.empty())
        pass(master, target, outcome, false);
    return outcome;
}

SyncOutcome SchemaSync::Compare(const std::string& master, const std::string& target) {
    SyncOutcome outcome;
    pass(master, target, outcome, false);
    return outcome;
}

bool SchemaSync::pass(const std::string& master, const std::string& target, SyncOutcome& outcome,
                      bool mayRun) {
    Database m(master, user_, password_, hooks_.pump), t(target, user_, password_, hooks_.pump);
    TDBComparer comparer;
    ApplyUpdateSettings(comparer);
    comparer.StatedChanges = stated_;
    comparer.ExtractorMaster = &m.extractor;
    comparer.ExtractorTarget = &t.extractor;
    comparer.SetDBStructureMaster(&m.structure);
    comparer.SetDBStructureTarget(&t.structure);
    std::string compareError;
    comparer.OnErrorMessage = [&](TKitComponent*, const std::string& text) {
        if (compareError.empty())
            compareError = text;
    };
    TIBSQLExec exec;
    exec.Name = "update";
    exec.ProcessMessages = hooks_.pump;
    comparer.SetSQLExec(&exec);

    comparer.Extract();
    m.connection.SetConnected(false);
    t.connection.SetConnected(false);
    for (const Database* side : {&t, &m})
        if (!side->firstError.empty()) {
            outcome.error = side->attachment.databaseName + ": " + side->firstError;
            return false;
        }
    try {
        comparer.Compare();
    } catch (const std::exception& e) {
        compareError = e.what();
    }
    if (!compareError.empty()) {
        outcome.error = compareError;
        return false;
    }
    std::vector<std::string> script;
    exec.WriteScript(script, true);
    redactAndShow(std::move(script));
    outcome.refusals.clear();
    // Only the changes the comparison refused count; its notes (a generator's start value
    // left alone on purpose) and headers do not hold the update back.
    for (std::size_t i = 0; i < exec.Count(); ++i) {
        const TStatement& st = *exec.Statement(i);
        // Data losses are listed apart, in dataLosses.
        if (st.Refusal && st.Text().find(kDataLossRefused) == std::string::npos)
            outcome.refusals.push_back(st.Text());
    }
    // Data losses are told apart; a script with a refused one does not run at all, so a
    // database is never left half way.
    outcome.dataLosses = RefusedLosses(comparer.DataLosses);
    outcome.nothingLeft =
        !exec.HasExecutable() && outcome.refusals.empty() && outcome.dataLosses.empty();
    if (!outcome.dataLosses.empty())
        return false;
    if (!exec.HasExecutable() || !mayRun)
        return false;

    std::vector<std::string> reported;
    exec.DBCConnection = &t.connection;
    exec.OnErrorMessage = [&](TKitComponent*, const std::string& text) {
        reported.push_back(text);
    };
    exec.ExecuteScript();
    t.connection.SetConnected(false);
    ++outcome.passes;
    outcome.failureCount = exec.ErrorCount;
    outcome.failedStatements.clear();
    for (std::size_t i = 0; i < exec.Count(); ++i) {
        const TStatement& st = *exec.Statement(i);
        if (st.ErrorText.empty())
            continue;
        outcome.failedStatements.push_back(st.Text() + " — " + st.ErrorText);
        if (auto at = std::find(reported.begin(), reported.end(), st.ErrorText);
            at != reported.end())
            reported.erase(at);
    }
    // Failures outside any statement (the script's connection) are kept as reported.
    outcome.failedStatements.insert(outcome.failedStatements.end(), reported.begin(),
                                    reported.end());
    return true;
}

// The script's CONNECT carries the administrator's password: the view never shows it.
void SchemaSync::redactAndShow(std::vector<std::string> lines) const {
    if (!hooks_.showScript)
        return;
    if (!password_.empty()) {
        const std::string secret = " PASSWORD " + quoted(password_);
        for (std::string& line : lines)
            for (auto at = line.find(secret); at != std::string::npos; at = line.find(secret, at))
                line.replace(at, secret.size(), " PASSWORD '***'");
    }
    hooks_.showScript(lines);
}

} // namespace velk
