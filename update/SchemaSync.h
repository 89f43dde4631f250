#pragma once

#include "dbcDataLoss.h"

#include <functional>
#include <string>
#include <vector>

namespace velk {

// What the passes over one database came to.
struct SyncOutcome {
    // Extraction or comparison could not be done; why.
    std::string error;
    // The statements of the last pass that the server refused: text and reason.
    std::vector<std::string> failedStatements;
    // Failures of that pass (also those without a statement, a lost connection).
    int failureCount = 0;
    // The changes the last comparison refused to make, as its refusal comments tell them.
    std::vector<std::string> refusals;
    // The drops of stored data (and cuts of values) the comparison refused: while there is
    // one, nothing runs.
    std::vector<kit::TDataLoss> dataLosses;
    // The last comparison found nothing left to run and nothing it refused.
    bool nothingLeft = false;
    int passes = 0; // passes that ran a script

    // The target has the master's structure: nothing refused, nothing left to do.
    bool succeeded() const {
        return error.empty() && failureCount == 0 && nothingLeft && dataLosses.empty();
    }
};

// Brings a target database to the structure of a master with the comparison kit, set up as
// for every update (the settings dbsync uses too). Each pass extracts both schemas, compares
// them, and runs the script on the target, every statement in its own transaction; a pass
// whose comparison finds nothing left to run ends the passes, so a comparison after the
// last script always tells whether the target arrived. A change the kit refuses to make
// (a refusal comment in place of the statement) counts as left to do; its notes do not.
class SchemaSync {
public:
    struct Hooks {
        std::function<void()> pump;
        // The script of each pass as written, with line numbers (the password left out).
        std::function<void(const std::vector<std::string>& lines)> showScript;
    };

    // stated: what the package says about the target (renames, drops meant); every other
    // drop of stored data is refused.
    SchemaSync(std::string user, std::string password, Hooks hooks,
               kit::TStatedChanges stated = {});

    static constexpr int kPasses = 3;
    SyncOutcome Synchronise(const std::string& master, const std::string& target);
    // One comparison, nothing run: what is left to do.
    SyncOutcome Compare(const std::string& master, const std::string& target);

private:
    // One pass; false when nothing was left to run or it could not run. A pass that may
    // not run compares only.
    bool pass(const std::string& master, const std::string& target, SyncOutcome& outcome,
              bool mayRun);
    void redactAndShow(std::vector<std::string> lines) const;

    std::string user_;
    std::string password_;
    Hooks hooks_;
    kit::TStatedChanges stated_;
};

} // namespace velk
