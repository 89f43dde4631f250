/*
 * Extends the generic executor for InterBase and Firebird. It reads login strings back out of
 * CONNECT texts, logs the dialect and character set after connecting, and writes object
 * descriptions straight into the system tables with parameterised updates. Scripts are loaded
 * through either the ScriptParser hook or the executor's own DDL parser, whose callbacks add
 * statements to this executor as they are found. After parsing, the connection and server options
 * are taken over from the script's CONNECT and SET statements. Each description update takes its
 * SQL and its parameter bindings from a lookup keyed by the statement's object type.
 */
#include "dbcIBSQLExec.h"

#include "dbcParser.h"

namespace velk::kit {

namespace {

// The single-quoted value starting at text[pos] (the opening quote); a
// doubled quote inside stands for one quote. pos moves past the closing one.
bool readQuoted(const std::string& text, std::size_t& pos, std::string& value) {
    // The search starts at pos and skips any text before the next quote, so successive calls walk
    // from one value to the next. When no further quote exists, there are no more values.
    pos = text.find('\'', pos);
    if (pos == std::string::npos)
        return false;
    value.clear();
    for (++pos; pos < text.size(); ++pos) {
        if (text[pos] != '\'') {
            value += text[pos];
        } else if (pos + 1 < text.size() && text[pos + 1] == '\'') {
            // A doubled quote is kept as one character and both quotes are consumed, so 'it''s'
            // reads as it's.
            value += '\'';
            ++pos;
        } else {
            ++pos;
            return true;
        }
    }
    // An unterminated value still counts as read and keeps everything up to the end of the text,
    // with pos left at the text's size.
    return true;
}

// Holds the SQL lines for one description update and which parameters to bind. The four flags
// choose how ObjectName and OwnerName fill TBLNAME, OBJNAME and FLDNAME.
struct DescriptionUpdate {
    std::vector<std::string> lines;
    bool tableName = false;   // TBLNAME := object name
    bool ownerTable = false;  // TBLNAME := owner, FLDNAME := object name
    bool objectName = false;  // OBJNAME := object name
    bool ownerObject = false; // OBJNAME := owner, FLDNAME := object name
};

const char* const kSetLine = "set rdb$description = :DESCRIPTION";

bool descriptionUpdate(std::uint8_t objectType, DescriptionUpdate& u) {
    // Gives the shared shape for objects addressed by their own name alone: one table, the SET
    // line, and one WHERE on OBJNAME.
    auto byName = [&u](const char* table, const char* where) {
        u.lines = {table, kSetLine, where};
        u.objectName = true;
    };
    switch (objectType) {
    case sot::Table:
    case sot::View:
        u.lines = {"update rdb$relations", kSetLine, "where Rdb$relation_name = :TBLNAME"};
        u.tableName = true;
        return true;
    case sot::Procedure:
        byName("update rdb$procedures", "where Rdb$procedure_name = :OBJNAME");
        return true;
    case sot::Trigger:
        byName("update rdb$triggers", "where Rdb$trigger_name = :OBJNAME");
        return true;
    case sot::Function:
        byName("update rdb$functions", "where Rdb$function_name = :OBJNAME");
        return true;
    case sot::Exception:
        byName("update rdb$exceptions", "where Rdb$exception_name = :OBJNAME");
        return true;
    case sot::Index:
        byName("update rdb$indices", "where Rdb$index_name = :OBJNAME");
        return true;
    case sot::Domain:
        byName("update rdb$fields", "where Rdb$field_name = :OBJNAME");
        return true;
    case sot::Generator:
        byName("update Rdb$Generators", "where Rdb$Generator_name = :OBJNAME");
        return true;
    // A column is keyed by its table, which is the owner, and by its own name, so both TBLNAME and
    // FLDNAME are bound.
    case sot::Column:
        u.lines = {"update rdb$relation_fields", kSetLine, "where Rdb$relation_name = :TBLNAME",
                   "and Rdb$field_name = :FLDNAME"};
        u.ownerTable = true;
        return true;
    case sot::Parameter:
        u.lines = {"update rdb$procedure_parameters", kSetLine,
                   "where Rdb$procedure_name = :OBJNAME", "and Rdb$parameter_name = :FLDNAME"};
        u.ownerObject = true;
        return true;
    // The database row has no key, so only DESCRIPTION is bound.
    case sot::Database:
        u.lines = {"update rdb$database", kSetLine};
        return true;
    case sot::Role:
        byName("update rdb$Roles", "where Rdb$Role_name = :OBJNAME");
        return true;
    // Other object types, such as packages and collations, get no update, and executeDescription
    // reports an error.
    default:
        return false;
    }
}

} // namespace

TIBSQLExec::TIBSQLExec() {
    setServerType(TDatabaseType::dbInterBase);
}

TStatement* TIBSQLExec::AddReconnect() {
    // With UseRECONNECT the script says RECONNECT. Otherwise it repeats the full CONNECT built
    // from the current options, and returns nullptr when no database name is set.
    if (IBServerOptions.IBCompareOptions.UseRECONNECT)
        return AddStatement("RECONNECT", TStatementType::ReConnect);
    const std::string connect = ConnectStatement(ConnectionOptions);
    if (connect.empty())
        return nullptr;
    return AddStatement(connect, TStatementType::Connect);
}

void TIBSQLExec::ParseConnectStatement(const std::string& text) {
    // The four login strings are emptied first, so a text without CONNECT, or with fewer quoted
    // values, leaves the missing ones empty rather than stale.
    ConnectionOptions.DatabaseName.clear();
    ConnectionOptions.UserName.clear();
    ConnectionOptions.Password.clear();
    ConnectionOptions.RoleName.clear();
    // The keyword is found without regard to case, while the values are read from the original
    // text and keep their case.
    const auto at = UpperText(text).find("CONNECT '");
    if (at == std::string::npos)
        return;
    // at + 8 is the opening quote after CONNECT and its space, so the first read starts exactly on
    // it. Later reads search forward to the next quote, so values are assigned by position
    // (database, user, password, role) and not by the keyword before them.
    std::size_t pos = at + 8;
    std::string* targets[] = {&ConnectionOptions.DatabaseName, &ConnectionOptions.UserName,
                              &ConnectionOptions.Password, &ConnectionOptions.RoleName};
    for (std::string* target : targets) {
        std::string value;
        if (!readQuoted(text, pos, value))
            return;
        *target = value;
    }
}

std::vector<std::string> TIBSQLExec::linesToRun(const TStatement& st) const {
    // Lines forget which line breaks the description's literal held: send
    // the description itself, when the text is exactly its literal.
    if (st.StatementType != TStatementType::Description || st.Lines.size() < 2)
        return st.Lines;
    // Example: the description a, a line feed, then b, is stored as the lines 'a and b'. These
    // match SplitLines of the literal, so 'a, line feed, b' is sent as one piece instead of being
    // joined again with CR LF.
    const std::string literal = QuoteLiteral(st.Description);
    if (SplitLines(literal) != std::vector<std::string>(st.Lines.begin() + 1, st.Lines.end()))
        return st.Lines;
    return {st.Lines.front(), literal};
}

bool TIBSQLExec::executeConnect(TStatement& st) {
    ParseConnectStatement(st.Text());
    if (!TSQLExec::executeConnect(st))
        return false;
    // The dialect and character set logged are those the connection's engine options hold after
    // opening; applyOptions copied them from this executor.
    std::string line = "Dialect: " + std::to_string(DBCConnection->EngineOptions.SQLDialect) + ".";
    const std::string charSet = DBCConnection->EngineOptions.DBCharSet();
    if (!charSet.empty())
        line += " DBCharSet: " + charSet + ".";
    LogLine(line);
    return true;
}

bool TIBSQLExec::executeSetNames(TStatement& st) {
    // SET NAMES is not sent to the server. The character set name it carries in ObjectName only
    // changes the options that the next connect or reconnect applies.
    IBServerOptions.SetDBCharSet(st.ObjectName);
    return true;
}

bool TIBSQLExec::executeDescription(TStatement& st) {
    // With NoSystemTableUpdates set, the statement goes to the generic path, which runs its SQL
    // text as written.
    if (NoSystemTableUpdates)
        return TSQLExec::executeDescription(st);
    if (FullLog) {
        LogLine("< Update Description >:");
        LogLine(TrimText(st.Text()));
    } else {
        LogLine("<Update Description>");
    }
    DescriptionUpdate update;
    if (!descriptionUpdate(st.ObjectType, update)) {
        ReportError("No description update for object type " + std::to_string(st.ObjectType) +
                    ": " + st.Caption());
        return false;
    }
    // The connection is checked after the type lookup, so an unsupported type is reported even
    // when disconnected.
    if (!DBCConnection->GetConnected()) {
        ReportError("Disconnected from database...");
        return false;
    }
    try {
        if (!DBCConnection->InTransaction())
            DBCConnection->StartTransaction();
        // The description is bound as a parameter value, so its quotes and line breaks need no
        // escaping in the SQL.
        query_->SetParamCheck(true);
        query_->SetSQL(update.lines);
        query_->ParamByName("DESCRIPTION").SetAsString(st.Description);
        if (update.tableName)
            query_->ParamByName("TBLNAME").SetAsString(st.ObjectName);
        if (update.objectName)
            query_->ParamByName("OBJNAME").SetAsString(st.ObjectName);
        if (update.ownerTable) {
            query_->ParamByName("TBLNAME").SetAsString(st.OwnerName);
            query_->ParamByName("FLDNAME").SetAsString(st.ObjectName);
        }
        if (update.ownerObject) {
            query_->ParamByName("OBJNAME").SetAsString(st.OwnerName);
            query_->ParamByName("FLDNAME").SetAsString(st.ObjectName);
        }
        query_->ExecSQL();
        // The SQL is cleared before the commit, leaving the shared query empty for the next
        // statement. A failure goes to statementFailed, which reports the error and rolls back.
        query_->GetSQL().clear();
        DBCConnection->Commit();
    } catch (const std::exception& e) {
        return statementFailed(e);
    }
    return true;
}

bool TIBSQLExec::ExecuteStatement(TStatement* st) {
    // Unlike the base version, this one neither opens a connection nor dispatches by kind. It only
    // runs the SQL text of executable kinds through runStatementText.
    if (!st || refuseWhileRunning())
        return false;
    if (!connectionAssigned() || !IsExecutableKind(st->StatementType))
        return false;
    if (!query_)
        query_ = DBCConnection->CreateQuery();
    logExecution(*st);
    current_ = st;
    const bool ok = runStatementText(*st);
    // Executed takes the outcome, so a failed run clears a flag that was set before.
    st->Executed = ok;
    current_ = nullptr;
    // The query is dropped even when it existed before the call.
    query_.reset();
    return ok;
}

bool TIBSQLExec::LoadScript(const std::vector<std::string>& script) {
    clearStatements();
    Messages.Clear();
    LogLine("Loading script...");
    // The parser writes into a manager of its own, whose messages are appended once parsing ends.
    TMsgManager parserMessages;
    if (ScriptParser)
        ScriptParser(*this, script, parserMessages);
    else
        parseScript(script, parserMessages);
    Messages.Append(&parserMessages);
    LogLine("Script loaded.");
    // Warnings do not fail the load; only an error-kind message does.
    return !Messages.HasErrors();
}

void TIBSQLExec::parseScript(const std::vector<std::string>& script, TMsgManager& messages) {
    // The parser's objects go to a container of its own, freed with it.
    TObjs container;
    TIbExParser parser(&container);
    parser.ServerOptions.SQLServerVersion = IBServerOptions.SQLServerVersion;
    parser.ScriptName = ScriptFileName;
    parser.OnError = [this](TKitComponent*, const std::string& text) {
        if (OnErrorMessage)
            OnErrorMessage(this, text);
        else
            ShowKitError(text);
    };
    parser.OnLog = [this](TKitComponent*, const std::string& text) { LogLine(text); };
    parser.OnProgress = [this](TKitComponent*, int value, int maximum) {
        if (OnProgressUpdate)
            OnProgressUpdate(this, value, maximum);
    };
    parser.OnStatement = [this](TCustomParser&, const std::string& text, const std::string& owner,
                                std::uint8_t operation, std::uint8_t objectType,
                                const std::string& objectName, TStatementType kind) {
        // Each recognised statement is added here as it is parsed, in script order.
        return AddStatement(text, kind, owner, operation, objectType, objectName);
    };
    parser.ParseScript(script, &container);

    // What the script's CONNECT and SET statements said; the rest stays.
    const TConnectionOptions& connection = parser.ConnectionOptions;
    // Login strings are taken over only when the script named a database, so a script without
    // CONNECT keeps the executor's login.
    if (!connection.DatabaseName.empty()) {
        ConnectionOptions.DatabaseName = connection.DatabaseName;
        ConnectionOptions.UserName = connection.UserName;
        ConnectionOptions.Password = connection.Password;
        ConnectionOptions.RoleName = connection.RoleName;
    }
    // The dialect is always taken from the parser's options. Character set and page size are taken
    // only when the parser holds a non-empty or non-zero value.
    IBServerOptions.SQLDialect = parser.ServerOptions.SQLDialect;
    if (!parser.ServerOptions.DBCharSet().empty())
        IBServerOptions.SetDBCharSet(parser.ServerOptions.DBCharSet());
    if (parser.ServerOptions.DatabaseOptions.PageSize)
        IBServerOptions.DatabaseOptions.PageSize = parser.ServerOptions.DatabaseOptions.PageSize;
    messages.Append(&parser.Messages);
}

} // namespace velk::kit
