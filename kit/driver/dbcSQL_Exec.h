#pragma once

#include "dbcClasses.h"
#include "dbcDBEngine.h"
#include "dbcDBOptions.h"
#include "dbcKit.h"
#include "dbcText.h"

#include <cstdint>
#include <fstream>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace velk::kit {

// What a statement is; decides how it is written and how it runs.
enum class TStatementType : std::uint8_t {
    Connect = 0,
    ReConnect = 1,
    CreateDb = 2,
    Set = 3,
    BlobFile = 4,
    Commit = 5,
    Statement = 6,
    Comment = 7,
    Procedure = 8,
    Trigger = 9,
    SetNames = 10,
    CharSet = 11,
    SqlDialect = 12,
    Description = 13,
    Select = 14,
    Insert = 15,
    Update = 16,
    Delete = 17,
    Package = 18
};

// What a statement does to its object (TStatement::Operation).
namespace sop {
constexpr std::uint8_t None = 0, Create = 1, Alter = 2, Drop = 3, EmptyBody = 4, RestoreBody = 5,
                       CreateEmpty = 6, EmptyBeforeDrop = 7, ScriptSet = 8, Commit = 9,
                       Comment = 10, Description = 11, Insert = 12, Update = 13, Delete = 14;
}

// Kind of schema object a statement concerns (TStatement::ObjectType).
namespace sot {
constexpr std::uint8_t Other = 0, Table = 1, Procedure = 2, Trigger = 3, Function = 4,
                       Exception = 5, Index = 6, Domain = 7, View = 8, Generator = 9, Column = 10,
                       Parameter = 11, Database = 12, PrimaryKey = 14, ForeignKey = 15, Unique = 16,
                       Check = 17, DefaultConstraint = 19, Role = 20, Grant = 21, Rule = 22,
                       Default = 23, Package = 24, Collation = 25;
}

class TCustomSQLExec;

class TStatement {
public:
    TCustomSQLExec* Executor = nullptr;
    std::vector<std::string> Lines;
    TStatementType StatementType = TStatementType::Statement;
    std::int32_t LineNo = 0; // first line in the last script written with line numbers
    std::int32_t LineCount = 0;
    bool Executed = false;
    std::uint8_t ObjectType = sot::Other;
    std::uint8_t Operation = sop::None;
    std::string ObjectName;
    std::string OwnerName;
    std::string Description;
    std::string ErrorText;
    std::string Terminator;
    // A comment standing for a change the comparison refused to make (it would lose or fail on
    // data, or the server cannot do it); the other comments are notes and headers.
    bool Refusal = false;

    // The lines joined by CR LF.
    std::string Text() const;
    // Object name and operation as the log shows them.
    std::string Caption() const;
};

using TStatementIndexEvent = std::function<void(TKitComponent* sender, int index)>;
using TStatementCreateEvent =
    std::function<void(TKitComponent* sender, std::unique_ptr<TStatement>& statement)>;
using TStatementAddEvent = std::function<void(TStatement* statement, bool& accept)>;
using TLoadScriptEvent = std::function<void(TKitComponent* sender, const std::string& fileName,
                                            std::vector<std::string>& script, bool& loaded)>;

// Firebird 3 and later (on-disk structure 12 and up) refuse every change to
// a system table; the kit then writes DDL only.
constexpr int kFirstOdsWithoutSystemTableUpdates = 12;
inline bool RefusesSystemTableUpdates(int odsMajorVersion) {
    return odsMajorVersion >= kFirstOdsWithoutSystemTableUpdates;
}

// Splits a text at CR LF, lone LF and lone CR.
std::vector<std::string> SplitLines(const std::string& text);
// Kinds that send their text to the server when the script runs.
bool IsExecutableKind(TStatementType kind);

// The statement list, its events and the script layout.
class TCustomSQLExec : public TKitComponent {
public:
    TCustomSQLExec();
    ~TCustomSQLExec() override;

    bool BreakOnError = false;
    int ErrorCount = 0;
    bool FullLog = false;
    TMsgManager Messages;
    std::string ScriptFileName;

    TLogNextLineEvent OnLogNextLine;
    TProgressUpdateEvent OnProgressUpdate;
    TErrorMessageEvent OnErrorMessage;
    TStatementIndexEvent OnBeforeStatementExecute;
    TStatementIndexEvent OnAfterStatementExecute;
    TStatementCreateEvent OnStatementCreate;
    TStatementAddEvent OnStatementAdd;
    TMessagePump ProcessMessages; // keeps the user interface alive between statements

    const TLogNextLineEvent* LogEvent() const override { return &OnLogNextLine; }
    virtual const char* ClassName() const { return "TCustomSQLExec"; }

    TDatabaseType ServerType() const { return serverType_; }
    // Compare options of the executor; none in the base class.
    virtual const TIBCompareOptions* CompareOptions() const { return nullptr; }

    std::size_t Count() const { return statements_.size(); }
    TStatement* Statement(std::size_t index) const { return statements_[index].get(); }
    int LineTotal() const { return lineTotal_; }
    bool HasExecutable() const { return hasExecutable_; }

    TStatement* AddStatement(const std::string& text, TStatementType kind,
                             const std::string& ownerName = {}, std::uint8_t operation = sop::None,
                             std::uint8_t objectType = sot::Other,
                             const std::string& objectName = {});
    TStatement* AddComment(const std::string& text);
    virtual TStatement* AddReconnect() { return nullptr; }
    TStatement* AddCommit();
    // The object's description statement, written in the context given or
    // in the object's own schema's.
    TStatement* AddDescription(const TDbObj& object, const TRenderContext& rc);
    TStatement* AddDescription(const TDbObj& object) {
        return AddDescription(object, object.OwnContext());
    }
    void DeleteStatement(std::size_t index);
    virtual void Clear();

    // Appends the script text to lines; with line numbers each statement
    // records where it starts.
    void WriteScript(std::vector<std::string>& lines, bool withLineNumbers = false);
    virtual bool ExecuteScript() { return false; }
    virtual bool ExecuteStatement(TStatement* statement) {
        (void)statement;
        return false;
    }

    virtual std::string QuoteName(const std::string& name) const { return name; }
    void LogLine(const std::string& text);
    void ReportError(const std::string& text);

    // ";" + line break, or the Sybase and MSSQL "go" lines.
    std::string ServerTerminator() const { return StatementTerminator(serverType_); }

protected:
    void setServerType(TDatabaseType type) { serverType_ = type; }
    void clearStatements();
    void pump() {
        if (ProcessMessages)
            ProcessMessages();
    }
    TStatement* current_ = nullptr; // statement being executed
    // Set while a script or a statement runs: the events pumped in between
    // must not start another run on the same list, query and error count.
    bool running_ = false;
    bool refuseWhileRunning();

private:
    std::vector<std::unique_ptr<TStatement>> statements_;
    int lineTotal_ = 0;
    bool hasExecutable_ = false;
    TDatabaseType serverType_ = TDatabaseType::dbAbstract;
};

// Script execution through a kit connection.
class TSQLExec : public TCustomSQLExec {
public:
    TSQLExec();
    ~TSQLExec() override;
    const char* ClassName() const override { return "TSQLExec"; }

    TConnectionOptions ConnectionOptions;
    TIBSQLExecOptions IBServerOptions;
    TDBCCustomConnection* DBCConnection = nullptr; // not owned
    std::string BlobFileName;
    TLoadScriptEvent OnLoadScript;
    // Description statements run as their own text (COMMENT ON) instead of
    // updating the system tables.
    bool NoSystemTableUpdates = false;

    const TIBCompareOptions* CompareOptions() const override {
        return &IBServerOptions.IBCompareOptions;
    }
    std::string QuoteName(const std::string& name) const override;
    void Clear() override;
    bool ExecuteScript() override;
    bool ExecuteStatement(TStatement* statement) override;

    bool LoadScript(const std::string& fileName);
    bool LoadScript(std::istream& stream);
    virtual bool LoadScript(const std::vector<std::string>& script);

protected:
    // Runs one statement by its kind; false on failure (already reported).
    bool executeByKind(TStatement& statement);
    bool runScript();
    virtual bool executeConnect(TStatement& statement);
    bool executeReconnect(TStatement& statement);
    bool executeCreateDb(TStatement& statement);
    bool executeBlobFile(TStatement& statement);
    bool executeSql(TStatement& statement);
    // Sends the statement's text in a transaction of its own and commits it;
    // a failure is reported, rolled back and returned as false.
    bool runStatementText(TStatement& statement);
    void logExecution(const TStatement& statement);
    // The text sent to the server for a statement: its lines.
    virtual std::vector<std::string> linesToRun(const TStatement& statement) const {
        return statement.Lines;
    }
    virtual bool executeDescription(TStatement& statement);
    bool executeData(TStatement& statement);
    virtual bool executeSetNames(TStatement& statement);

    // Hands the executor's options to the connection before it opens.
    void applyOptions();
    // Opens the connection, with fresh: a new attachment in place of an open
    // one; a failure is returned as its text.
    bool openConnection(std::string& failure, bool fresh = false);
    void rollbackQuietly();
    // Reports that no connection is assigned; false then.
    bool connectionAssigned();
    // A statement that failed: reported, its text dropped from the query and
    // its transaction rolled back. Always false.
    bool statementFailed(const std::exception& error);
    // The line naming a routine whose body an earlier statement of the list
    // emptied and the failed statement should have given back; empty when
    // there is none.
    std::string emptiedRoutineNote(const TStatement& failed) const;
    void fillBlobParams(const std::string& sql);
    void closeBlobFile();

    std::unique_ptr<TDBCQuery> query_;
    std::unique_ptr<std::ifstream> blobFile_;
};

} // namespace velk::kit
