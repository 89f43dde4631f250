#pragma once

#include "dbcClasses.h"
#include "dbcDBOptions.h"
#include "dbcKeywords.h"
#include "dbcKit.h"
#include "dbcSQL_Exec.h"
#include "dbcText.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace velk::kit {

class TIBDBExtract;
class TIBSQLExec;

// Fixed token codes; reserved words take the codes of kKeywordTable.
namespace tk {
constexpr std::uint8_t Eof = 0, Ident = 1, Float = 2, String = 3, Integer = 4, LParen = 5,
                       RParen = 6, Comma = 7, Minus = 8, Plus = 9, Star = 10, Slash = 11, Term = 12,
                       Semicolon = 13, Equal = 14, Dot = 15, Colon = 16, Concat = 17, Less = 18,
                       Greater = 19, LessEqual = 20, GreaterEqual = 21, NotEqual = 22,
                       DoubleEqual = 23, LBracket = 24, RBracket = 25, At = 26, Backslash = 27,
                       Percent = 28, Ampersand = 29, Introducer = kIntroducerCode;
}

// Reserved words: a sorted, case-insensitive word-to-code list with the
// reverse lookup used in messages.
class TResWordList {
public:
    // A word already present is not added again.
    void Add(std::string_view word, std::uint8_t code);
    // The word's code, or 1 (identifier) when absent.
    std::uint8_t Code(std::string_view word) const;
    // The alphabetically last word with the code, "<???>" when none has it.
    std::string Name(std::uint8_t code) const;
    std::size_t Count() const { return words_.size(); }

private:
    std::vector<std::pair<std::string, std::uint8_t>> words_; // upper case, sorted
    std::array<std::string, 256> names_;
};

// Where reading stands; saved and restored by the two-pass query rule.
struct TScanPosition {
    int Position = 1, Line = 1, Column = 1, TokenStart = 1;
    char Ch = 0;
    std::uint8_t Token = 0;
    std::string TokenText;
    std::string StringValue;
    char QuoteChar = 0;
    bool Quoted = false;
    std::int32_t IntValue = 0;
};

class TCustomParser;

// Receives each recognised statement; returns the statement record it made.
using TParserStatementEvent = std::function<TStatement*(
    TCustomParser& parser, const std::string& text, const std::string& ownerName,
    std::uint8_t operation, std::uint8_t objectType, const std::string& objectName,
    TStatementType kind)>;

// The tokenizer: one text in memory, read one character at a time.
class TCustomParser : public TKitComponent {
public:
    explicit TCustomParser(TCustomObjs* schema = nullptr);
    ~TCustomParser() override;
    TCustomParser(const TCustomParser&) = delete;
    TCustomParser& operator=(const TCustomParser&) = delete;

    virtual const char* ClassName() const { return "TCustomParser"; }

    // Reading state. Positions count from 1; Ch is 0 at the end of the text.
    char Ch = 0;
    int Position = 1;
    int Line = 1;
    int Column = 1;
    std::uint8_t Token = tk::Eof;
    int TokenStart = 1;
    int StatementStart = 1;
    std::string TokenText;
    std::string StringValue;
    char QuoteChar = 0;
    bool TokenQuoted = false; // an identifier written in double quotes (dialect 3)
    std::int32_t IntValue = 0;
    long double FloatValue = 0;
    std::string Terminator = ";";
    std::string ScriptName;
    TDatabaseType DatabaseType = TDatabaseType::dbAbstract;
    TCustomObjs* Schema = nullptr;
    TMsgManager Messages;
    TResWordList ReservedWords;
    int ProgressMax = 0;

    TErrorMessageEvent OnError;
    TLogNextLineEvent OnLog;
    TProgressUpdateEvent OnProgress;
    TParserStatementEvent OnStatement;
    TStatement* LastStatement = nullptr;

    void LoadText(std::string text);
    void SetTerminator(const std::string& text) { Terminator = text; }
    std::string SourceText(int start, int length) const;
    bool AtEnd() const { return Ch == 0 && Position > static_cast<int>(text_.size()); }

    void NextChar();
    char PeekChar() const;
    char PeekChar2() const;
    void NextToken();
    std::string TokenName(std::uint8_t code) const;
    // The current token's name, as messages show it.
    std::string CurrentTokenName() const;

    void Expect(std::uint8_t code);
    void ExpectAndNext(std::uint8_t code);
    void NextAndExpect(std::uint8_t code);
    bool IsWord(std::string_view word) const;
    void MustBeWord(std::string_view word);

    virtual void ParseError(const std::string& text);
    void ParseWarning(const std::string& text);
    virtual std::string ErrorPosition() const;
    virtual void NotifyProgress();
    void NotifyLog(const std::string& text);
    void NotifyError(const std::string& text);

    TScanPosition SavePosition() const;
    void RestorePosition(const TScanPosition& position);

    // Parses a whole script (lines joined by CR LF) into the container.
    virtual void ParseScript(const std::vector<std::string>& lines, TCustomObjs* container);
    // The step run after a whole text: dependency links.
    virtual void LinkObjects() {}

    // Errors recorded for one text before the parser stops recording them.
    static constexpr int kMaxErrors = 1000;

protected:
    virtual void FillKeywords() {}
    virtual void ReadToken();
    virtual bool SkipSpace();
    virtual void AfterToken() {}
    virtual std::uint8_t KeywordCode();
    virtual void ParseStatements();
    virtual std::string DefaultTerminator() const { return ";"; }
    bool CheckTerminator();
    void SkipBlanks();
    void ReadNumber();
    std::string ReadString();
    void ReadIdent();
    std::string ReadParenthesized();
    void ReadPrecision(TFldData& field);
    // "(" integer ["," integer] ")" with the "(" current; the token after it
    // becomes current. The second value is left alone when absent.
    void readIntegerPair(std::int32_t& first, std::int32_t& second);

    void ReportStatementText(TStatementType kind, const std::string& text, const std::string& owner,
                             std::uint8_t operation, std::uint8_t objectType,
                             const std::string& objectName);
    void ReportStatement(TStatementType kind, const std::string& objectName,
                         const std::string& owner, std::uint8_t operation, std::uint8_t objectType);
    // Stores the object in Schema; without one, or when refused, it is freed.
    TDbObj* AddParsedObject(std::unique_ptr<TDbObj> object);

    bool isBlank(char c) const { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    int errorCount_ = 0;

private:
    std::string text_;
};

// Adds SQL comments, the statement terminator and "||".
class TCustomSQLParser : public TCustomParser {
public:
    using TCustomParser::TCustomParser;
    const char* ClassName() const override { return "TCustomSQLParser"; }
    TConnectionOptions ConnectionOptions;
    std::string LastComment;

    void ParseScript(const std::vector<std::string>& lines, TCustomObjs* container) override;

protected:
    void ReadToken() override;
    bool SkipSpace() override;
    bool SkipComment();
    void SkipStatement();
};

// The InterBase/Firebird parser: reserved words by server version, data
// types and columns, DDL scripts statement by statement.
class TIbParser : public TCustomSQLParser {
public:
    explicit TIbParser(TCustomObjs* schema = nullptr);
    const char* ClassName() const override { return "TIbParser"; }

    TIBServerOptions ServerOptions;
    bool AutoDDL = true;
    std::string CurrentField;

    void SetServerVersion(TIBSQLServerVersionType version);
    void ParseScript(const std::vector<std::string>& lines, TCustomObjs* container) override;
    // The data type and attributes at the current token into the column.
    void ParseType(TFldData& field, TDmnData* domain);
    // A column definition starting at its name.
    std::unique_ptr<TFldData> ParseColumn(TDbObj* table);
    std::string QuoteIdent(const std::string& name) const;

    // Records that dependent uses used (a column of it when fieldName is set).
    void LinkObject(TDbObj* dependent, TDbObj* used, const std::string& fieldName = {});
    // Resolves a bare name; kinds are server object type numbers or ObjType
    // codes (0/101 table, 1/103 view, 2 trigger, 5 procedure, 7 exception,
    // 10/104 index, 14/107 generator, 15/109/123 function, 18/120 package,
    // 100 domain).
    void LinkDepend(TDbObj* dependent, const std::string& name, std::initializer_list<int> kinds);

    // The token is the keyword, or an unquoted identifier spelling it.
    bool IsToken(std::uint8_t code) const;

protected:
    void FillKeywords() override;
    void ReadToken() override;
    std::uint8_t KeywordCode() override;
    void ParseStatements() override;
    // Reads an object's source; the body parser parses it on the way.
    virtual void ReadSource(TDbObj& object);
    virtual std::string ReadDefault(TFldData& field);

    // A name: an identifier, or a keyword where only a name can stand.
    bool IsName() const;
    std::string NameText() const;
    // Reads a name and moves on, or reports it missing.
    std::string ReadName();
    // Stores a parsed object in Schema; a refused one loses its edges and is freed.
    TDbObj* addParsed(std::unique_ptr<TDbObj> object);
    // Takes the object's edges out of the graph before it is freed.
    void forgetObject(TDbObj& object);
    void skipParenthesized();
    void skipToTerminator();
    bool nestingTooDeep();

    int depth_ = 0;
    // Deep enough for any real body, shallow enough for the stack.
    static constexpr int kMaxDepth = 150;

private:
    void forgetOwnedEdges(TDbObj& object);
    void readLengthAndCharSet(TFldData& field);
    bool peekIsSet();
    void readBlobOptions(TFldData& field);
    void readDimensions(TFldData& field);
    bool typeOf(TFldData& field);
    void readColumnAttributes(TFldData& field, TDmnData* domain);
    void readGenerated(TFldData& field);

    void parseStatement();
    // The error of a word that starts no statement after CREATE or ALTER.
    void unknownAfter(const char* identifierText, const char* otherText);
    void reportAndEnd(TStatementType kind, const std::string& name, const std::string& owner,
                      std::uint8_t operation, std::uint8_t objectType);
    void expectTerminator();
    void parseDatabaseClause(TStatementType kind);
    void parseCreate(bool recreate);
    void parseAlter();
    void parseDrop();
    void parseSet();
    void parseSetTerm();
    void parseDescribe();
    void parseCommentOn();
    TDbObj* findDescribed(std::uint8_t type, const std::string& name, const std::string& owner);
    void parseTable(bool temporary);
    void parseIndex();
    void parseDomain();
    void parseException(bool alter);
    void parseGenerator();
    void parseCollation();
    // The current token is the word, whether the server reserves it or not.
    bool isWordOrKeyword(std::string_view word) const;
    std::string readObjectName();
    void parseProcedure(std::uint8_t operation, bool alter);
    void parseFunction(std::uint8_t operation, bool alter);
    void parsePackage(std::uint8_t operation, bool alter);
    // The token after the current one is a name / this word (the current
    // one stays).
    bool peekIsName();
    bool peekIsWord(std::string_view word);
    void parseTrigger(std::uint8_t operation, bool alter);
    void parseView();
    void parseExternalFunction();
    void parseAlterTable();
    void parseGrant();
    void parseExecuteBlock();
    TCtrData* parseConstraint(const std::string& table, TFldData* column, std::string name,
                              bool report);
    void parseUsing(TCtrData& constraint);
    std::vector<std::string> parseNameList();
    std::vector<std::string> parseNameListAfterParen();
    void parseParams(TFieldList& list, TDbObj* owner);
    bool isTypeWord() const;

    std::uint8_t markVersion_ = 0;
    std::array<bool, 256> marked_{};
    // The table of a CREATE TABLE being read, and the edges that wait for it.
    TTblData* pendingTable_ = nullptr;
    bool columnConstraints_ = false; // a table column: constraints may follow its type
    std::vector<std::pair<TDbObj*, TDbObj*>> pendingLinks_;
    struct EdgeHash {
        std::size_t operator()(const std::pair<const void*, const void*>& p) const {
            return std::hash<const void*>()(p.first) * 31 + std::hash<const void*>()(p.second);
        }
    };
    using EdgeSet = std::unordered_set<std::pair<const void*, const void*>, EdgeHash>;
    EdgeSet edges_;
    EdgeSet viewDomainTables_;
};

// One query level of the body parser: the names in scope.
class TSelectContext {
public:
    std::vector<std::string> Tables;
    std::vector<std::string> Aliases; // parallel to Tables; empty for none
    bool Resolving = false;
    TScanPosition Saved;

    void Append(const std::string& table, const std::string& alias);
    // Index of the alias, else of the table name, or -1.
    int FindQualifier(const std::string& name) const;

    // Filled when first resolving: the tables do not change after the first pass.
    bool ObjectsResolved = false;
    std::vector<TDbObj*> Objects; // parallel to Tables, nullptr where unknown
    std::unordered_map<std::string, TDbObj*> ColumnOwners;

private:
    std::unordered_map<std::string, int> aliasIndex_, tableIndex_;
};

// The body parser: procedures, triggers, views, computed columns, expression
// indices and checks; records what each uses and links the structure.
class TIbExParser : public TIbParser {
public:
    explicit TIbExParser(TCustomObjs* schema = nullptr);
    ~TIbExParser() override;
    const char* ClassName() const override { return "TIbExParser"; }

    bool ReportProgress = true;
    TDbObj* CurrentObject = nullptr;

    void ParseObjectBody(TDbObj* object);
    void LinkObjects() override;
    void ParseError(const std::string& text) override;
    void NotifyProgress() override;

protected:
    void ReadSource(TDbObj& object) override;
    std::string ReadDefault(TFldData& field) override;

private:
    friend class TBodyNesting;
    void parseBodyRule(TDbObj& object);
    void parseDeclarations();
    void parseSubroutine();
    void parseBlock();
    void parseStatementList();
    void parseStatement();
    void endStatement();
    void closeWith(std::uint8_t code);
    static bool isStructural(std::uint8_t code);
    void skipToSemicolon();
    void skipNested();
    void parseAssignment();
    void parseInsert();
    void parseUpdate();
    void parseUpdateOrInsert();
    void parseDelete();
    void parseMerge();
    void parseReturning();
    void parseIntoList();
    void parseExecute();
    void parseFor();
    void parseWhen();
    // INTO/FROM, the table or view, its alias: the target of a DML
    // statement, linked and pushed as a resolving context.
    TDbObj* parseDmlTarget();
    void parseSetList(TDbObj* target);
    void parseSetStatement();
    void parseDmlTail();

    void parseSelect();
    void parseWith();
    void parseQuery();
    void parseSelectList();
    void parseFromList();
    void parseFromItem();
    void parseFromPrimary();
    void parseQueryTail();
    void parseOrderBy();
    void parsePlan();

    void parseExpression();
    void parseAnd();
    void parseNot();
    void parsePredicate();
    void parseAdditive();
    void parseTerm();
    void parseFactor();
    void parseFactorBody();
    void parseLooseArgs();
    void parseExpressionList();
    void parseExpressionListInParens();
    void parseInList();
    void parseCase();
    void parseCast();
    void parseAggregate();
    void parseAfterName(const std::string& name);
    void parseQualified(const std::string& qualifier);
    void parseWindow();
    bool canStartExpression() const;
    bool peekIs(std::uint8_t code);
    // An identifier after a table name that is its alias.
    bool isAlias() const;
    std::string tokenSource() const;

    TDbObj* lookupRelation(const std::string& name) const;
    TDbObj* tableOrView(const std::string& name) const;
    TDbObj* resolveQualifier(const std::string& qualifier);
    void columnReference(const std::string& qualifier, const std::string& column);
    void contextVariable(const std::string& column);
    void linkDepend(const std::string& name, std::initializer_list<int> kinds);
    TSelectContext& pushContext(bool resolving);
    void popContext();
    bool anyFirstPass() const;
    void resolveObjects(TSelectContext& context);
    void linkStep();

    std::unique_ptr<TFldData> scratch_;
    std::unordered_set<std::string> declaredNames_;
    std::unordered_set<std::string> cteNames_;
    std::vector<std::unique_ptr<TSelectContext>> contexts_;
    bool inDeclaration_ = false;
};

// The extraction's last step over one schema: every body is parsed, then the
// structure is linked. Messages go to the extractor's list.
class TBodyStep {
public:
    TBodyStep(TObjs& objs, TCustomExtract* extractor);
    void ParseBodies();
    void LinkObjects();

private:
    TObjs& objs_;
    TCustomExtract* extractor_;
    TIbExParser parser_;
};

// Wires the body step into the extractor's hooks.
void UseBodyParser(TIBDBExtract& extractor);

} // namespace velk::kit
