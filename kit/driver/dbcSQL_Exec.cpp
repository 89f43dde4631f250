/*
 * Holds the statement list of a script and runs it against a database connection. TCustomSQLExec
 * builds statements from text, keeps a line total, writes the list back out as script text with
 * the terminators each server needs, and routes errors and log lines to event hooks. TSQLExec runs
 * the list: it copies its options onto the connection, opens and closes the connection, dispatches
 * each statement by kind to a virtual handler, and rolls back and reports on failure. The query
 * object query_ and the current statement current_ are shared by these methods during a run.
 * running_ makes a second ExecuteScript or ExecuteStatement call during a run report and return
 * false.
 */
#include "dbcSQL_Exec.h"

#include "dbcConnection_IBX.h"
#include "dbcIdentifier.h"

#include "FbNamedParams.h"

#include <filesystem>
#include <optional>
#include <sstream>

namespace velk::kit {

namespace {

// Gives the suffix for a statement's caption. Unknown operations add nothing, so the caption is
// the bare object name.
const char* operationCaption(std::uint8_t operation) {
    switch (operation) {
    case sop::Create:
        return ": create";
    case sop::Alter:
        return ": alter";
    case sop::Drop:
        return ": drop";
    case sop::EmptyBody:
        return ": empty body";
    case sop::RestoreBody:
        return ": restore body";
    case sop::CreateEmpty:
        return ": create empty";
    case sop::EmptyBeforeDrop:
        return ": empty before drop";
    case sop::Description:
        return ": description";
    case sop::Insert:
        return ": insert";
    case sop::Update:
        return ": update";
    case sop::Delete:
        return ": delete";
    default:
        return "";
    }
}

// Procedures and triggers are written as blocks closed by their own terminator.
bool isBlockKind(TStatementType kind) {
    return kind == TStatementType::Procedure || kind == TStatementType::Trigger;
}

} // namespace

// Lists the kinds whose text is SQL run against the database. The other kinds are either acted on
// by the executor itself, such as Connect and BlobFile, or not run at all.
bool IsExecutableKind(TStatementType kind) {
    switch (kind) {
    case TStatementType::Statement:
    case TStatementType::Procedure:
    case TStatementType::Trigger:
    case TStatementType::Description:
    case TStatementType::Insert:
    case TStatementType::Update:
    case TStatementType::Delete:
        return true;
    default:
        return false;
    }
}

namespace {

// Every piece between CR LF pairs becomes one line, the last one included.
void appendPieces(std::vector<std::string>& lines, const std::string& text) {
    // Example: "SET TERM ^ ;\r\n" gives the line SET TERM ^ ; followed by one empty line, because
    // the piece after the last CR LF is pushed too.
    std::size_t start = 0;
    for (;;) {
        const auto pos = text.find("\r\n", start);
        if (pos == std::string::npos) {
            lines.push_back(text.substr(start));
            return;
        }
        lines.push_back(text.substr(start, pos - start));
        start = pos + 2;
    }
}

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

// CR, LF and CR LF each end one line, and a CR LF pair counts once. Example: "a\r\nb\n" gives a
// and b, while "a\n\nb" gives a, an empty line, and b. An empty text gives one empty line, so the
// result is never an empty vector.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            line += c;
        }
    }
    // A text ending in a line break has no empty last line.
    if (!line.empty() || text.empty() || (text.back() != '\n' && text.back() != '\r'))
        lines.push_back(line);
    return lines;
}

// ---------------------------------------------------------------------------
// TStatement

std::string TStatement::Text() const {
    // Lines are joined with CR LF, so a text split by SplitLines comes back with CR LF breaks,
    // whatever breaks it had before.
    std::string text;
    for (std::size_t i = 0; i < Lines.size(); ++i) {
        if (i)
            text += "\r\n";
        text += Lines[i];
    }
    return text;
}

std::string TStatement::Caption() const {
    std::string caption;
    // A column reads as table (column): alter, whatever its operation is.
    if (ObjectType == sot::Column)
        caption = OwnerName + " (" + ObjectName + ")" + ": alter";
    else
        caption = ObjectName + operationCaption(Operation);
    // The caption falls back to the first SQL line when there is neither an object name nor an
    // operation suffix.
    if (caption.empty() && !Lines.empty())
        caption = Lines.front();
    return caption;
}

// ---------------------------------------------------------------------------
// TCustomSQLExec

TCustomSQLExec::TCustomSQLExec() = default;
TCustomSQLExec::~TCustomSQLExec() = default;

// The OnStatementCreate hook may supply its own statement object, which is filled in the same way.
// If OnStatementAdd vetoes, the statement is destroyed and nullptr is returned, and neither the
// line total nor the executable flag changes.
TStatement* TCustomSQLExec::AddStatement(const std::string& text, TStatementType kind,
                                         const std::string& ownerName, std::uint8_t operation,
                                         std::uint8_t objectType, const std::string& objectName) {
    std::unique_ptr<TStatement> statement;
    if (OnStatementCreate)
        OnStatementCreate(this, statement);
    if (!statement)
        statement = std::make_unique<TStatement>();
    statement->Executor = this;
    statement->Lines = SplitLines(text);
    statement->StatementType = kind;
    statement->OwnerName = ownerName;
    statement->Operation = operation;
    statement->ObjectType = objectType;
    statement->ObjectName = objectName;
    statement->LineCount = static_cast<std::int32_t>(statement->Lines.size());
    // Comments get no terminator. Every other kind stores the server terminator as it stands now,
    // and WriteScript later appends it for kinds such as Connect and Set.
    statement->Terminator = kind == TStatementType::Comment ? std::string() : ServerTerminator();
    bool accept = true;
    if (OnStatementAdd)
        OnStatementAdd(statement.get(), accept);
    if (!accept)
        return nullptr;
    // Example: a three-line statement adds 4 to the total.
    lineTotal_ += statement->LineCount + 1;
    if (IsExecutableKind(kind))
        hasExecutable_ = true;
    statements_.push_back(std::move(statement));
    // The pointer stays valid until the statement is deleted or the list is cleared, because the
    // vector holds unique_ptrs and growth only moves the pointers.
    return statements_.back().get();
}

TStatement* TCustomSQLExec::AddComment(const std::string& text) {
    return AddStatement(text, TStatementType::Comment, {}, sop::Comment, sot::Other, "/*  */");
}

TStatement* TCustomSQLExec::AddCommit() {
    // Sybase gets a two-line commit ending in go; the object name, which becomes the caption,
    // omits the go.
    if (serverType_ == TDatabaseType::dbSybase)
        return AddStatement("Commit Work\r\ngo", TStatementType::Commit, {}, sop::Commit,
                            sot::Other, "Commit Work");
    return AddStatement("COMMIT WORK;", TStatementType::Commit, {}, sop::Commit, sot::Other,
                        "COMMIT WORK");
}

namespace {
// Maps a catalogue object to the statement object type that chooses its description update. A
// field becomes a column or a parameter according to its owner's type. A field without an owner,
// or owned by anything else, becomes Other.
std::uint8_t descriptionObjectType(const TDbObj& object) {
    switch (object.ObjType) {
    case ot::Domain:
        return sot::Domain;
    case ot::Table:
        return sot::Table;
    case ot::Field: {
        const auto& field = static_cast<const TFldData&>(object);
        if (!field.Owner)
            return sot::Other;
        if (field.Owner->ObjType == ot::Table || field.Owner->ObjType == ot::View)
            return sot::Column;
        if (field.Owner->ObjType == ot::Procedure || field.Owner->ObjType == ot::StoredFunction)
            return sot::Parameter;
        return sot::Other;
    }
    case ot::View:
        return sot::View;
    case ot::Index:
        return sot::Index;
    case ot::Procedure:
        return sot::Procedure;
    case ot::Trigger:
        return sot::Trigger;
    case ot::Generator:
        return sot::Generator;
    case ot::Exception:
        return sot::Exception;
    case ot::Function:
        return sot::Function;
    case ot::Role:
        return sot::Role;
    case ot::Package:
        return sot::Package;
    case ot::StoredFunction:
        return sot::Function;
    case ot::Collation:
        return sot::Collation;
    default:
        return sot::Other;
    }
}
} // namespace

// The description text is kept apart from the SQL, so the InterBase executor can bind it as a
// parameter. A vetoed statement gets no description.
TStatement* TCustomSQLExec::AddDescription(const TDbObj& object, const TRenderContext& rc) {
    std::string owner;
    if (object.ObjType == ot::Field)
        owner = static_cast<const TFldData&>(object).OwnerName;
    TStatement* statement =
        AddStatement(object.GetDescriptionSQL(rc), TStatementType::Description, owner,
                     sop::Description, descriptionObjectType(object), object.Name);
    if (statement)
        statement->Description = object.Description;
    return statement;
}

void TCustomSQLExec::DeleteStatement(std::size_t index) {
    if (index >= statements_.size())
        return;
    // current_ is cleared before erasing, so it never points at a destroyed statement.
    if (current_ == statements_[index].get())
        current_ = nullptr;
    statements_.erase(statements_.begin() + static_cast<std::ptrdiff_t>(index));
}

void TCustomSQLExec::clearStatements() {
    current_ = nullptr;
    statements_.clear();
    lineTotal_ = 0;
    hasExecutable_ = false;
}

void TCustomSQLExec::Clear() {
    clearStatements();
}

void TCustomSQLExec::LogLine(const std::string& text) {
    if (OnLogNextLine)
        OnLogNextLine(this, text);
}

void TCustomSQLExec::ReportError(const std::string& text) {
    // The error is also stored on the statement being run. emptiedRoutineNote reads it later to
    // tell failed emptying statements from successful ones.
    if (current_)
        current_->ErrorText = text;
    // The error is counted even when a hook handles the message, and runScript judges the whole
    // run by this count.
    ++ErrorCount;
    if (OnErrorMessage)
        OnErrorMessage(this, text);
    else
        ShowKitError(text);
}

// Returns true, after reporting, while a script run is in progress, so ExecuteScript and
// ExecuteStatement called from a hook during a run do nothing. The message goes straight to the
// hook rather than through ReportError, so the running script's ErrorCount is untouched.
bool TCustomSQLExec::refuseWhileRunning() {
    if (!running_)
        return false;
    const std::string text = std::string(ClassName()) + "(" + Name + "): script already running.";
    if (OnErrorMessage)
        OnErrorMessage(this, text);
    else
        ShowKitError(text);
    return true;
}

// Writes the statements not yet executed as script text. Procedures and triggers are grouped into
// blocks: for InterBase, the first block statement opens SET TERM ^, and the first later statement
// that is neither a block nor a comment closes it, so comments between blocks stay inside. With
// withLineNumbers, each statement's LineNo becomes the index of its first own line, after any SET
// TERM lines.
void TCustomSQLExec::WriteScript(std::vector<std::string>& lines, bool withLineNumbers) {
    const bool interBase = serverType_ == TDatabaseType::dbInterBase;
    const TIBCompareOptions* options = CompareOptions();
    // COMMIT lines are written only for InterBase, and only when compare options exist and ask for
    // them.
    const bool generateCommit = interBase && options && options->GenerateCOMMIT;
    const std::string serverTerminator = ServerTerminator();
    bool block = false;
    for (const auto& owned : statements_) {
        TStatement& st = *owned;
        if (st.Executed)
            continue;
        const TStatementType kind = st.StatementType;
        auto mark = [&] {
            if (withLineNumbers)
                st.LineNo = static_cast<std::int32_t>(lines.size());
        };
        mark();
        if (isBlockKind(kind) && !block) {
            if (interBase) {
                appendPieces(lines, "SET TERM ^ ;\r\n");
                mark();
            }
            block = true;
        }
        if (!isBlockKind(kind) && kind != TStatementType::Comment && block) {
            if (interBase) {
                appendPieces(lines, "SET TERM ; ^\r\n");
                mark();
            }
            block = false;
        }

        const std::string text = st.Text();
        const bool packageCreate = kind == TStatementType::Statement &&
                                   st.ObjectType == sot::Package && st.Operation == sop::Create;
        if (isBlockKind(kind) || packageCreate) {
            const TDatabaseType server = serverType_;
            // InterBase and Oracle keep the body lines as they are and close the body with ^ or /
            // on its own line. Other servers trim the body and append the server terminator.
            if (interBase || server == TDatabaseType::dbOracle) {
                std::string body;
                for (const auto& line : st.Lines)
                    body += line + "\r\n";
                body += interBase ? "^\r\n" : "/\r\n";
                appendPieces(lines, body);
            } else {
                appendPieces(lines, TrimText(text) + serverTerminator);
            }
        } else if (kind == TStatementType::Description) {
            // Descriptions always end in a semicolon, whatever the server terminator is.
            appendPieces(lines, TrimText(text) + ";\r\n");
        } else if (st.ObjectType == sot::View) {
            // A one-line InterBase view gets its terminator on the same line. Longer views, and
            // views on other servers, put the terminator on a line of its own.
            if (interBase && st.Lines.size() == 1) {
                appendPieces(lines, TrimText(text) + serverTerminator);
            } else {
                appendPieces(lines, TrimText(text));
                appendPieces(lines, serverTerminator);
            }
        } else {
            switch (kind) {
            case TStatementType::Connect:
            case TStatementType::CreateDb:
            case TStatementType::Set:
            case TStatementType::Statement:
            case TStatementType::SetNames:
            case TStatementType::CharSet:
            case TStatementType::SqlDialect:
                // These kinds use the statement's own Terminator, fixed when the statement was
                // added, rather than the current server terminator.
                appendPieces(lines, TrimText(text) + st.Terminator);
                break;
            case TStatementType::ReConnect:
            case TStatementType::BlobFile:
            case TStatementType::Insert:
            case TStatementType::Update:
            case TStatementType::Delete:
                appendPieces(lines, TrimText(text) + serverTerminator);
                break;
            default:
                appendPieces(lines, TrimText(text));
                break;
            }
        }

        // Inside an open block the commit ends in ^, which is the terminator set by SET TERM.
        if (generateCommit && (kind == TStatementType::Statement || isBlockKind(kind) ||
                               kind == TStatementType::Description))
            appendPieces(lines, block ? "COMMIT WORK ^" : "COMMIT WORK;");
    }
}

// ---------------------------------------------------------------------------
// TSQLExec

TSQLExec::TSQLExec() = default;

TSQLExec::~TSQLExec() = default;

// Only InterBase names are quoted, by a render context built from the current server options;
// other servers get the name unchanged.
std::string TSQLExec::QuoteName(const std::string& name) const {
    if (ServerType() != TDatabaseType::dbInterBase)
        return name;
    return MakeRenderContext(ServerType(), IBServerOptions).QuoteName(name);
}

// Unlike clearStatements, which LoadScript uses, Clear also forgets the login and resets the
// dialect and character set.
void TSQLExec::Clear() {
    TCustomSQLExec::Clear();
    ConnectionOptions.Clear();
    IBServerOptions.Reset();
}

// Copies this executor's login and server options onto the connection before it opens. For the
// Firebird connection the attachment object is written too: its login is overwritten only when a
// database name is set, while its character set and dialect are always written.
void TSQLExec::applyOptions() {
    if (!DBCConnection)
        return;
    DBCConnection->ConnectionOptions = ConnectionOptions;
    DBCConnection->EngineOptions.SQLDialect = IBServerOptions.SQLDialect;
    DBCConnection->EngineOptions.SQLServerVersion = IBServerOptions.SQLServerVersion;
    DBCConnection->EngineOptions.SetDBCharSet(IBServerOptions.DBCharSet());
    // The Firebird connection reads its login from the attachment object.
    if (auto* ibx = dynamic_cast<TDBCConnectionIBX*>(DBCConnection); ibx && ibx->Database()) {
        fb::Database& db = *ibx->Database();
        if (!ConnectionOptions.DatabaseName.empty()) {
            db.databaseName = ConnectionOptions.DatabaseName;
            db.params.userName = ConnectionOptions.UserName;
            db.params.password = ConnectionOptions.Password;
            db.params.roleName = ConnectionOptions.RoleName;
        }
        db.params.lcCtype = IBServerOptions.DBCharSet();
        db.sqlDialect = IBServerOptions.SQLDialect;
    }
}

// Swaps in a collecting error hook, so the connection's own messages become the failure text
// instead of reaching the user separately. Several messages are joined with line breaks. The
// previous hook is restored before returning, also after a std::exception. Success is judged only
// by GetConnected afterwards. With fresh set, Reconnect is called instead of SetConnected(true).
bool TSQLExec::openConnection(std::string& failure, bool fresh) {
    // The connection reports its own failures; catch the text so that the
    // failed statement carries it.
    TErrorMessageEvent previous = DBCConnection->OnErrorMessage;
    std::string captured;
    DBCConnection->OnErrorMessage = [&captured](TKitComponent*, const std::string& text) {
        if (!captured.empty())
            captured += "\n";
        captured += text;
    };
    try {
        if (fresh)
            DBCConnection->Reconnect();
        else
            DBCConnection->SetConnected(true);
    } catch (const std::exception& e) {
        captured += e.what();
    }
    DBCConnection->OnErrorMessage = previous;
    if (DBCConnection->GetConnected())
        return true;
    // When nothing was captured, the failure text names the database.
    failure = captured.empty() ? "Cannot connect to " + ConnectionOptions.DatabaseName : captured;
    return false;
}

bool TSQLExec::connectionAssigned() {
    if (DBCConnection)
        return true;
    ReportError(std::string(ClassName()) + "(" + Name + "): Connection property not assigned.");
    return false;
}

namespace {
// These operations leave a routine with an empty body.
bool empties(std::uint8_t operation) {
    return operation == sop::EmptyBody || operation == sop::CreateEmpty ||
           operation == sop::EmptyBeforeDrop;
}
const char* routineKind(std::uint8_t objectType) {
    switch (objectType) {
    case sot::Procedure:
        return "PROCEDURE ";
    case sot::Trigger:
        return "TRIGGER ";
    case sot::Function:
        return "FUNCTION ";
    case sot::Package:
        return "PACKAGE ";
    default:
        return nullptr;
    }
}
} // namespace

// Builds the note for a failed statement that should have given a routine its body back. It
// applies to procedures, triggers, functions and packages whose failing operation neither empties
// nor drops, and looks only at statements earlier in the list. Example: CREATE EMPTY for P
// succeeds and a later ALTER of P fails, so the error gains a line saying PROCEDURE P is left with
// an empty body.
std::string TSQLExec::emptiedRoutineNote(const TStatement& failed) const {
    const char* kind = routineKind(failed.ObjectType);
    if (!kind || empties(failed.Operation) || failed.Operation == sop::Drop)
        return {};
    for (std::size_t i = 0; i < Count() && Statement(i) != &failed; ++i) {
        const TStatement& st = *Statement(i);
        if (st.ObjectType == failed.ObjectType && st.ObjectName == failed.ObjectName &&
            empties(st.Operation) && st.ErrorText.empty())
            return "\r\n" + std::string(kind) + failed.ObjectName +
                   " is left with an empty body: it does nothing until it is made again.";
    }
    return {};
}

bool TSQLExec::statementFailed(const std::exception& error) {
    // A routine emptied earlier in this script that does not get its body
    // back would silently do nothing: the failure says so by its name.
    ReportError(error.what() + (current_ ? emptiedRoutineNote(*current_) : std::string()));
    // The SQL is cleared so that the shared query starts empty for the next statement.
    if (query_)
        query_->GetSQL().clear();
    rollbackQuietly();
    return false;
}

void TSQLExec::rollbackQuietly() {
    try {
        if (DBCConnection && DBCConnection->InTransaction())
            DBCConnection->Rollback();
    } catch (const std::exception&) {
        // The statement's own failure has been reported already.
    }
}

void TSQLExec::closeBlobFile() {
    blobFile_.reset();
}

bool TSQLExec::ExecuteScript() {
    if (refuseWhileRunning())
        return false;
    // The guard's destructor clears running_ however runScript leaves, including by an exception.
    struct Running {
        bool& flag;
        ~Running() { flag = false; }
    } running{running_ = true};
    return runScript();
}

// Runs every statement in list order. Statements already marked Executed are only logged as
// skipped. Failures do not stop the loop unless BreakOnError is set, and then the loop stops
// before the statement after the first failure. A connection that was closed on entry is closed
// again at the end.
bool TSQLExec::runScript() {
    ErrorCount = 0;
    current_ = nullptr;
    if (Count() == 0) {
        LogLine("Update script is empty.");
        return true;
    }
    if (!connectionAssigned())
        return false;
    const bool wasOpen = DBCConnection->GetConnected();
    query_ = DBCConnection->CreateQuery();
    LogLine("Updating target database...");
    // last is the progress maximum: 10 statements report progress from 0 to 9.
    const int last = static_cast<int>(Count()) - 1;
    if (OnProgressUpdate)
        OnProgressUpdate(this, 0, last);

    bool result = true;
    for (std::size_t i = 0; i < Count(); ++i) {
        if (!result && BreakOnError) {
            LogLine("< Break on Error! >");
            break;
        }
        const int index = static_cast<int>(i);
        if (OnBeforeStatementExecute)
            OnBeforeStatementExecute(this, index);
        TStatement& st = *Statement(i);
        if (!st.Executed) {
            // executeByKind is evaluated first, so an earlier failure cannot short-circuit it and
            // keep this statement from running.
            result = executeByKind(st) && result;
        } else if (FullLog) {
            LogLine("< Skipping statement >:");
            for (const auto& line : st.Lines)
                LogLine("// " + line);
        } else {
            LogLine("< Skipping statement >: " + st.Caption());
        }
        current_ = nullptr;
        if (OnProgressUpdate)
            OnProgressUpdate(this, index, last);
        if (OnAfterStatementExecute)
            OnAfterStatementExecute(this, index);
        pump();
    }

    // The blob file stays open across statements and is closed only here or by the next BlobFile
    // statement, so it serves every data statement that follows.
    closeBlobFile();
    try {
        // This commit covers data statements, which do not commit on their own.
        if (DBCConnection->GetConnected() && DBCConnection->InTransaction())
            DBCConnection->Commit();
    } catch (const std::exception& e) {
        ReportError(e.what());
        rollbackQuietly();
        result = false;
    }
    if (!wasOpen && DBCConnection->GetConnected()) {
        try {
            DBCConnection->SetConnected(false);
        } catch (const std::exception& e) {
            ReportError(e.what());
            result = false;
        }
    }
    // ErrorCount also includes errors reported without a failed return, such as those from blob
    // parameter filling, so the run can fail even when every handler returned true.
    if (ErrorCount == 0) {
        LogLine("< Script executed succesfully! >");
    } else {
        LogLine("< Script executed: " + std::to_string(ErrorCount) + " errors... >");
        result = false;
    }
    query_.reset();
    return result;
}

// Sets current_ so that errors attach to this statement, then dispatches by kind to the virtual
// handlers. Comment, Commit, Set and the other remaining kinds do nothing and count as success.
bool TSQLExec::executeByKind(TStatement& st) {
    current_ = &st;
    switch (st.StatementType) {
    case TStatementType::Connect:
        return executeConnect(st);
    case TStatementType::ReConnect:
        return executeReconnect(st);
    case TStatementType::CreateDb:
        return executeCreateDb(st);
    case TStatementType::BlobFile:
        return executeBlobFile(st);
    case TStatementType::Statement:
    case TStatementType::Procedure:
    case TStatementType::Trigger:
        return executeSql(st);
    case TStatementType::Description:
        return executeDescription(st);
    case TStatementType::Insert:
    case TStatementType::Update:
    case TStatementType::Delete:
        return executeData(st);
    case TStatementType::SetNames:
        return executeSetNames(st);
    default:
        return true;
    }
}

// Closes any open attachment first so the new options take effect, then opens with the current
// options. The statement's text is not read here; the InterBase executor parses it before calling
// this.
bool TSQLExec::executeConnect(TStatement& st) {
    (void)st;
    try {
        if (DBCConnection->GetConnected())
            DBCConnection->SetConnected(false);
        applyOptions();
        std::string failure;
        if (!openConnection(failure)) {
            ReportError(failure);
            return false;
        }
    } catch (const std::exception& e) {
        ReportError(e.what());
        return false;
    }
    LogLine("Connect: \"" + ConnectionOptions.DatabaseName + "\"");
    return true;
}

namespace {
// What an attachment of the connection is opened with, as far as the executor sets it.
struct AttachmentSettings {
    // Defaulted equality compares all eight fields, so any change to login, character set or
    // dialect counts as different settings.
    std::string database, user, password, role, charSet, engineCharSet;
    int dialect = 0, engineDialect = 0;
    bool operator==(const AttachmentSettings&) const = default;
};

// Returns nullopt for anything but a Firebird connection with an attachment object, which sends
// executeReconnect down the full reconnect path.
std::optional<AttachmentSettings> attachmentSettings(const TDBCCustomConnection& connection) {
    const auto* ibx = dynamic_cast<const TDBCConnectionIBX*>(&connection);
    if (!ibx || !ibx->Database())
        return std::nullopt;
    const fb::Database& db = *ibx->Database();
    return AttachmentSettings{db.databaseName,    db.params.userName,
                              db.params.password, db.params.roleName,
                              db.params.lcCtype,  connection.EngineOptions.DBCharSet(),
                              db.sqlDialect,      connection.EngineOptions.SQLDialect};
}
} // namespace

// Takes the settings before and after applyOptions. The attachment is kept only when they are
// equal, the connection is open, and the database reports a shared metadata cache; it then
// commits, starts a transaction and replaces the query. In every other case the connection is
// reopened with Reconnect.
bool TSQLExec::executeReconnect(TStatement&) {
    LogLine("ReConnect...");
    try {
        const auto before = attachmentSettings(*DBCConnection);
        applyOptions();
        if (before && DBCConnection->GetConnected() &&
            DBCConnection->EngineOptions.DatabaseOptions.SharedMetadataCache &&
            before == attachmentSettings(*DBCConnection)) {
            // One metadata cache for every attachment already shows this one what the
            // statements before committed: a new attachment with the same settings would
            // see nothing more. A commit and a fresh query do what it would, without it.
            if (DBCConnection->InTransaction())
                DBCConnection->Commit();
            DBCConnection->StartTransaction();
            query_ = DBCConnection->CreateQuery();
            LogLine("One metadata cache for all attachments: committed, the attachment stays.");
            return true;
        }
        std::string failure;
        if (!openConnection(failure, true)) {
            ReportError(failure);
            return false;
        }
    } catch (const std::exception& e) {
        ReportError(e.what());
        return false;
    }
    return true;
}

bool TSQLExec::executeCreateDb(TStatement&) {
    try {
        // The connection is closed first, so the create uses the options just applied; after
        // creation the database is opened with the same options.
        DBCConnection->SetConnected(false);
        applyOptions();
        if (!DBCConnection->CreateDatabase()) {
            ReportError("Cann't create database.");
            return false;
        }
        std::string failure;
        if (!openConnection(failure)) {
            ReportError(failure);
            return false;
        }
    } catch (const std::exception& e) {
        ReportError(e.what());
        return false;
    }
    return true;
}

// Opens the file named in ObjectName for the data statements that follow. A bare file name is
// resolved beside the script file, so ScriptFileName must be set. A name with any folder part is
// used as given, and relative ones resolve against the current directory. The previous blob file
// is closed first, even when opening the new one fails.
bool TSQLExec::executeBlobFile(TStatement& st) {
    namespace fs = std::filesystem;
    closeBlobFile();
    BlobFileName = st.ObjectName;
    if (!fs::path(BlobFileName).has_parent_path()) {
        if (ScriptFileName.empty()) {
            ReportError("ScriptFileName not specified (for BlobFile).");
            return false;
        }
        BlobFileName = (fs::path(ScriptFileName).parent_path() / BlobFileName).string();
    }
    std::error_code ec;
    // This form of exists does not throw; an error counts as not found.
    if (!fs::exists(BlobFileName, ec)) {
        ReportError("BlobFile not found: " + BlobFileName);
        return false;
    }
    auto file = std::make_unique<std::ifstream>(BlobFileName, std::ios::binary);
    if (!*file) {
        ReportError("Cannot open BlobFile: " + BlobFileName);
        return false;
    }
    blobFile_ = std::move(file);
    return true;
}

bool TSQLExec::executeSql(TStatement& st) {
    if (!DBCConnection->GetConnected()) {
        ReportError("Disconnected from database...");
        return false;
    }
    logExecution(st);
    return runStatementText(st);
}

void TSQLExec::logExecution(const TStatement& st) {
    if (FullLog) {
        LogLine("< Exec SQL >:");
        LogLine(TrimText(st.Text()));
    } else {
        LogLine("< Exec SQL >: " + st.Caption());
    }
}

// Runs one statement as a transaction of its own: it starts a transaction if needed, sends the
// lines with parameter checking off so that colon-prefixed names in the text are not taken as
// parameters, and commits at once. On failure the query is closed and statementFailed rolls back.
// Parameter checking is turned back on afterwards for the data and description paths.
bool TSQLExec::runStatementText(TStatement& st) {
    bool ok = true;
    try {
        // The throw takes the same failure path, so a missing query is reported against the
        // statement.
        if (!query_)
            throw std::runtime_error("Disconnected from database...");
        if (!DBCConnection->InTransaction())
            DBCConnection->StartTransaction();
        query_->SetParamCheck(false);
        query_->SetSQL(linesToRun(st));
        query_->ExecSQL();
        query_->GetSQL().clear();
        DBCConnection->Commit();
    } catch (const std::exception& e) {
        if (query_)
            query_->Close();
        ok = statementFailed(e);
    }
    if (query_) {
        query_->GetSQL().clear();
        query_->SetParamCheck(true);
    }
    return ok;
}

bool TSQLExec::executeDescription(TStatement& st) {
    if (FullLog) {
        LogLine("< Update Description >:");
        LogLine(TrimText(st.Text()));
    } else {
        LogLine("<Update Description>");
    }
    return executeSql(st);
}

// The generic executor ignores SET NAMES.
bool TSQLExec::executeSetNames(TStatement&) {
    return true;
}

// Binds each named parameter of a data statement to bytes from the blob file. A name must be H or
// h, eight hex digits of offset, an underscore and eight hex digits of length, 18 characters in
// all. Example: H0000001A_00000004 reads 4 bytes at offset 26. The first bad name, short read or
// bind error is reported and stops the filling.
void TSQLExec::fillBlobParams(const std::string& sql) {
    const auto names = fb::toPositional(sql).names;
    if (names.empty())
        return;
    if (!blobFile_) {
        ReportError("BlobFileName not specified for Params fill.");
        return;
    }
    for (const auto& name : names) {
        if (name.size() != 18 || (name[0] != 'H' && name[0] != 'h') || name[9] != '_') {
            ReportError("Unknown Params-format for Boob-address.");
            return;
        }
        for (std::size_t i = 1; i < 18; ++i)
            if (i != 9 && !isHex(name[i])) {
                ReportError("Invalid HEX-value in Blob-address.");
                return;
            }
        // Eight hex digits bound both offset and length to the range 0 to 0xFFFFFFFF.
        const auto offset = std::stoull(name.substr(1, 8), nullptr, 16);
        const auto length = std::stoull(name.substr(10, 8), nullptr, 16);
        // A zero length binds an empty string without touching the file.
        std::string bytes(length, '\0');
        if (length > 0) {
            // clear() resets any end-of-file state left by an earlier read, so the seek can take
            // effect.
            blobFile_->clear();
            blobFile_->seekg(static_cast<std::streamoff>(offset));
            blobFile_->read(bytes.data(), static_cast<std::streamsize>(length));
            if (blobFile_->gcount() != static_cast<std::streamsize>(length)) {
                ReportError("Cannot read " + std::to_string(length) + " bytes at " +
                            std::to_string(offset) + " from BlobFile: " + BlobFileName);
                return;
            }
        }
        try {
            query_->ParamByName(name).SetAsString(bytes);
        } catch (const std::exception& e) {
            ReportError(e.what());
            return;
        }
    }
}

// Data statements run with parameter checking on so that blob parameters can be bound. They are
// not committed here, so they gather in one transaction until the end of the run or of
// ExecuteStatement.
bool TSQLExec::executeData(TStatement& st) {
    if (!DBCConnection->GetConnected()) {
        ReportError("Disconnected from database...");
        return false;
    }
    try {
        if (!DBCConnection->InTransaction())
            DBCConnection->StartTransaction();
        query_->SetParamCheck(true);
        query_->SetSQL(st.Lines);
        fillBlobParams(st.Text());
        query_->ExecSQL();
        query_->GetSQL().clear();
    } catch (const std::exception& e) {
        return statementFailed(e);
    }
    return true;
}

// Runs one statement outside a script run. A closed connection is opened with the current options
// and closed again afterwards, and a query is made only when none exists. Executed is set only on
// success, and any transaction still open is committed after the statement.
bool TSQLExec::ExecuteStatement(TStatement* statement) {
    if (!statement || refuseWhileRunning())
        return false;
    if (!connectionAssigned())
        return false;
    const bool wasOpen = DBCConnection->GetConnected();
    if (!wasOpen) {
        applyOptions();
        std::string failure;
        if (!openConnection(failure)) {
            ReportError(failure);
            return false;
        }
    }
    const bool ownQuery = !query_;
    if (ownQuery)
        query_ = DBCConnection->CreateQuery();
    const bool ok = executeByKind(*statement);
    if (ok)
        statement->Executed = true;
    current_ = nullptr;
    try {
        if (DBCConnection->InTransaction())
            DBCConnection->Commit();
        if (!wasOpen)
            DBCConnection->SetConnected(false);
    } catch (const std::exception& e) {
        ReportError(e.what());
    }
    if (ownQuery)
        query_.reset();
    return ok;
}

bool TSQLExec::LoadScript(const std::string& fileName) {
    // With an OnLoadScript hook the file is not read here. The hook fills the lines and says
    // whether it loaded them, and the path is kept as ScriptFileName either way.
    if (OnLoadScript) {
        ScriptFileName = fileName;
        std::vector<std::string> script;
        bool loaded = false;
        OnLoadScript(this, fileName, script, loaded);
        return loaded && LoadScript(script);
    }
    std::error_code ec;
    // A missing file clears ScriptFileName, so a later blob file lookup does not use a stale
    // folder.
    if (!std::filesystem::exists(fileName, ec)) {
        ScriptFileName.clear();
        ReportError("File not found: " + fileName);
        return false;
    }
    // Blob files named without a folder are looked for beside the script.
    ScriptFileName = fileName;
    std::ifstream in(fileName, std::ios::binary);
    return LoadScript(in);
}

bool TSQLExec::LoadScript(std::istream& stream) {
    std::stringstream text;
    // The whole stream is read at once and then split on any kind of line break.
    text << stream.rdbuf();
    return LoadScript(SplitLines(text.str()));
}

bool TSQLExec::LoadScript(const std::vector<std::string>&) {
    // Only the InterBase executor has a script parser.
    return false;
}

} // namespace velk::kit
