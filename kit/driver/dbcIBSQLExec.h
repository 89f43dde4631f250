#pragma once

#include "dbcSQL_Exec.h"

#include <functional>
#include <string>
#include <vector>

namespace velk::kit {

class TIBSQLExec;

// Replaces the executor's own DDL script parser. Reads a script: calls AddStatement for every
// statement it recognises, sets the executor's connection and server options
// from the script's CONNECT and SET statements, and records its warnings and
// errors in messages.
using TScriptParserHook = std::function<void(
    TIBSQLExec& executor, const std::vector<std::string>& script, TMsgManager& messages)>;

// The InterBase/Firebird executor: connect statements, description updates,
// character set switches and script loading.
class TIBSQLExec : public TSQLExec {
public:
    TIBSQLExec();
    const char* ClassName() const override { return "TIBSQLExec"; }

    TScriptParserHook ScriptParser;

    TStatement* AddReconnect() override;
    bool ExecuteStatement(TStatement* statement) override;
    using TSQLExec::LoadScript;
    bool LoadScript(const std::vector<std::string>& script) override;

    // Fills the connection options from a CONNECT statement's text.
    void ParseConnectStatement(const std::string& text);

protected:
    bool executeConnect(TStatement& statement) override;
    bool executeDescription(TStatement& statement) override;
    bool executeSetNames(TStatement& statement) override;
    std::vector<std::string> linesToRun(const TStatement& statement) const override;

private:
    // The DDL script parser: every statement it recognises is added.
    void parseScript(const std::vector<std::string>& script, TMsgManager& messages);
};

} // namespace velk::kit
