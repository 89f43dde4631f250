// The body parser: reads the stored code of procedures, triggers, views,
// computed columns, expression indices and checks, and records which
// tables, columns, procedures, generators, exceptions and functions each
// uses. It understands what it can and skips what it cannot: a body it only
// partly knows still yields the references it recognised.

#include "dbcParser.h"

#include "dbcDBStructure.h"
#include "dbcIBDatabaseExtract.h"

#include <algorithm>

namespace velk::kit {

// Counts one level of nesting of the body grammar for as long as it lives.
// Past the limit the construct is skipped without going deeper.
class TBodyNesting {
public:
    // The guard raises the parser's depth when it is built and lowers it when it is destroyed, so
    // every early return from a guarded rule still restores the count.
    explicit TBodyNesting(TIbExParser& parser) : parser_(parser) { ++parser_.depth_; }
    ~TBodyNesting() { --parser_.depth_; }
    TBodyNesting(const TBodyNesting&) = delete;
    TBodyNesting& operator=(const TBodyNesting&) = delete;
    // True when the depth is past the parser's limit. By then skipNested has already stepped over
    // the rest of the construct, and the caller must return without parsing it.
    bool TooDeep() {
        if (!parser_.nestingTooDeep())
            return false;
        parser_.skipNested();
        return true;
    }

private:
    TIbExParser& parser_;
};

// ---------------------------------------------------------------------------
// TSelectContext

void TSelectContext::Append(const std::string& table, const std::string& alias) {
    // The index is the slot the pair gets in the parallel Tables and Aliases vectors, and both
    // lookup maps point into those vectors: the third entry appended gets index 2.
    const int index = static_cast<int>(Tables.size());
    Tables.push_back(table);
    Aliases.push_back(alias);
    // emplace keeps the first entry for a repeated name, so in a self-join the second, unaliased
    // occurrence of a table resolves to the first slot. Empty names are not indexed at all.
    if (!alias.empty())
        aliasIndex_.emplace(alias, index);
    if (!table.empty())
        tableIndex_.emplace(table, index);
}

// An alias wins over a table name when a word could be either. The result is -1 when neither an
// alias nor a table of this context carries the name.
int TSelectContext::FindQualifier(const std::string& name) const {
    if (auto it = aliasIndex_.find(name); it != aliasIndex_.end())
        return it->second;
    if (auto it = tableIndex_.find(name); it != tableIndex_.end())
        return it->second;
    return -1;
}

// ---------------------------------------------------------------------------
// TIbExParser

TIbExParser::TIbExParser(TCustomObjs* schema)
    : TIbParser(schema), scratch_(std::make_unique<TFldData>()) {}

TIbExParser::~TIbExParser() = default;

void TIbExParser::ParseError(const std::string& text) {
    // Inside a body nothing is shown or recorded: the server accepted the
    // code, and what the grammar does not know must not stop the rest.
    if (CurrentObject)
        return;
    TIbParser::ParseError(text);
}

// Progress is passed on only when ReportProgress is set, and TBodyStep clears it for its parser.
void TIbExParser::NotifyProgress() {
    if (ReportProgress)
        TIbParser::NotifyProgress();
}

// Parses the stored code of one object to record what it uses. A null object or an unsupported
// kind only reports an error, and an empty or blank body returns before any scanner state changes.
void TIbExParser::ParseObjectBody(TDbObj* object) {
    if (!object) {
        ParseError("Expression / body parsing not implemented.");
        return;
    }
    switch (object->ObjType) {
    case ot::Procedure:
    case ot::StoredFunction:
    case ot::Package:
    case ot::Trigger:
    case ot::View:
    case ot::Index:
    case ot::Field:
    case ot::Check:
        break;
    default:
        ParseError(std::string("Body parsing for DB-Obj: (") + object->ClassName() +
                   ") not implemented.");
        return;
    }
    // A package's code is its body; its header only declares.
    const std::string& source =
        object->ObjType == ot::Package ? static_cast<TPkgData*>(object)->Body : object->Source;
    if (TrimText(source).empty())
        return;
    // A stored body is one text: no terminator inside it ends it early (not
    // even the not-equal operator ^=).
    SetTerminator({});
    LoadText(source);
    // The object is CurrentObject only while it is parsed. That turns on linking in linkDepend and
    // silences ParseError. The per-body name sets and the context stack start empty and are
    // emptied again afterwards.
    CurrentObject = object;
    declaredNames_.clear();
    cteNames_.clear();
    contexts_.clear();
    // The depth starts at zero for each body, so the nesting limit counts from this object's
    // outermost rule.
    depth_ = 0;
    // The first token is read only after the text is loaded, because each rule expects the current
    // token to be its own first token.
    NextToken();
    parseBodyRule(*object);
    CurrentObject = nullptr;
    contexts_.clear();
    declaredNames_.clear();
    cteNames_.clear();
}

// Chooses the entry rule by kind. Triggers, procedures and stored functions share one path: an
// optional AS, local declarations, then the BEGIN block.
void TIbExParser::parseBodyRule(TDbObj& object) {
    switch (object.ObjType) {
    case ot::Trigger:
        if (IsToken(Kw("AS")))
            NextToken();
        parseDeclarations();
        parseBlock();
        break;
    case ot::Procedure:
    case ot::StoredFunction:
        if (IsToken(Kw("AS")))
            NextToken();
        parseDeclarations();
        parseBlock();
        break;
    case ot::Package:
        // BEGIN, then each routine with its body, END.
        if (Token == Kw("BEGIN"))
            NextToken();
        while (Token == Kw("FUNCTION") || Token == Kw("PROCEDURE"))
            parseSubroutine();
        closeWith(Kw("END"));
        break;
    case ot::View:
        parseSelect();
        break;
    // Computed columns, expression indices and checks are single expressions over one table. A
    // resolving context that holds only the owner's name lets their unqualified columns resolve to
    // that table. A leading parenthesis is consumed here, so both the stored form (expr) and a
    // bare expr work.
    default: {
        std::string owner;
        if (object.ObjType == ot::Field)
            owner = static_cast<TFldData&>(object).OwnerName;
        else if (object.ObjType == ot::Index)
            owner = static_cast<TIdxData&>(object).RelationName;
        else
            owner = static_cast<TCtrData&>(object).RelationName;
        TSelectContext& context = pushContext(true);
        context.Append(owner, {});
        if (Token == tk::LParen) {
            NextToken();
            parseExpression();
            closeWith(tk::RParen);
        } else {
            parseExpression();
        }
        // The context pushed above is popped on this case's only path out, which keeps contexts_
        // balanced for the next object.
        popContext();
        break;
    }
    }
}

// Reads a body or an expression at the current token, stores its trimmed text in Source, and
// records what it uses.
void TIbExParser::ReadSource(TDbObj& object) {
    const bool expression = object.ObjType == ot::Field || object.ObjType == ot::Check ||
                            object.ObjType == ot::ConstraintUnset;
    // Inside a body (a COMPUTED type of a variable) nothing is linked.
    if (CurrentObject) {
        // When already inside a body, only the text is captured. A parenthesized expression, or
        // everything up to the terminator, is skipped; nothing is linked and CurrentObject stays
        // as it is.
        const int start = TokenStart;
        if (expression)
            skipParenthesized();
        else
            skipToTerminator();
        object.Source = TrimText(SourceText(start, TokenStart - start));
        return;
    }
    // A trigger's source starts at its AS, as the server stores it.
    if (object.ObjType != ot::Field && !(object.ObjType == ot::Trigger && IsToken(Kw("AS"))))
        NextToken();
    const int start = TokenStart;
    // With ';' as the terminator, the statements inside the body would end it early. So the
    // terminator becomes '^' while the body is read, and the saved copy is put back exactly
    // afterwards.
    const std::string terminator = Terminator;
    const bool switched = Terminator == ";";
    if (switched)
        Terminator = "^";
    CurrentObject = &object;
    declaredNames_.clear();
    cteNames_.clear();
    contexts_.clear();
    parseBodyRule(object);
    CurrentObject = nullptr;
    contexts_.clear();
    Terminator = terminator;
    // Once the old terminator is back, a ';' that ended the body is turned into the terminator
    // token, so the caller sees the end of statement it expects.
    if (switched && Token == tk::Semicolon)
        Token = tk::Term;
    // TokenStart is now the first token after the body, so the text runs from the body's first
    // token up to, but not including, that token.
    object.Source = TrimText(SourceText(start, TokenStart - start));
}

// A parenthesized default is parsed here. A bare one inside a DECLARE is parsed as a full
// expression. Anything else goes to the base parser.
std::string TIbExParser::ReadDefault(TFldData& field) {
    if (Token == tk::LParen) {
        // The expression is parsed for what it uses; the text keeps its parentheses.
        const int start = TokenStart;
        NextToken();
        parseExpression();
        Expect(tk::RParen);
        // The length is taken while ')' is still the current token, before NextToken moves
        // Position on to whatever follows it.
        const int end = Position - 1;
        const std::string text = SourceText(start, end - start);
        NextToken();
        return text;
    }
    // inDeclaration_ is set only around ParseType in parseDeclarations. So a DEFAULT of a local
    // variable is read as an expression without parentheses, and its text runs up to the next
    // token.
    if (inDeclaration_) {
        const int start = TokenStart;
        parseExpression();
        return TrimText(SourceText(start, TokenStart - start));
    }
    return TIbParser::ReadDefault(field);
}

// ---------------------------------------------------------------------------
// Procedural code

void TIbExParser::skipNested() {
    // Past the nesting limit: the rest of the construct is skipped without
    // recursion, up to what closes it.
    int level = 0;
    // level counts only the openings seen during this skip. A ')' or END at level 0 belongs to the
    // enclosing construct and stays current, and a ';' at level 0 is left for endStatement; in "a
    // + (b; c)" the ';' at level 1 is passed over.
    while (Token != tk::Eof && Token != tk::Term) {
        if (Token == tk::LParen || Token == Kw("BEGIN") || Token == Kw("CASE")) {
            ++level;
        } else if (Token == tk::RParen || Token == Kw("END")) {
            if (level == 0)
                return;
            --level;
        } else if (Token == tk::Semicolon && level == 0) {
            return;
        }
        NextToken();
    }
}

// Stops just after the next ';'. END, the terminator or the end of text stop it without being
// consumed, so a broken statement never swallows its block's END.
void TIbExParser::skipToSemicolon() {
    while (Token != tk::Eof && Token != tk::Term && Token != Kw("END")) {
        if (Token == tk::Semicolon) {
            NextToken();
            return;
        }
        NextToken();
    }
}

void TIbExParser::closeWith(std::uint8_t code) {
    // A missing closing token is not made up by eating the next one: that
    // may start the statement that follows.
    if (Token == code)
        NextToken();
    else
        Expect(code);
}

// A statement normally ends at ';'. Without one, the error is reported and the text up to the next
// ';' is skipped, so parsing picks up again at a statement boundary.
void TIbExParser::endStatement() {
    if (Token == tk::Semicolon) {
        NextToken();
        return;
    }
    Expect(tk::Semicolon);
    skipToSemicolon();
}

// Reads any number of DECLARE items, bounded by the guard. Each variable or cursor name goes into
// declaredNames_, which columnReference checks so that a bare local variable is not linked as a
// generator.
void TIbExParser::parseDeclarations() {
    for (int guard = 0; guard < 1000000 && Token == Kw("DECLARE"); ++guard) {
        NextToken();
        if (IsToken(Kw("VARIABLE")))
            NextToken();
        if (Token == Kw("PROCEDURE") || Token == Kw("FUNCTION")) {
            parseSubroutine();
            continue;
        }
        // A DECLARE without a name is reported and skipped as a whole item.
        if (!IsName()) {
            Expect(tk::Ident);
            skipToSemicolon();
            continue;
        }
        declaredNames_.insert(NameText());
        NextToken();
        // SCROLL / NO SCROLL cursors of later servers.
        while (IsWord("SCROLL") || Token == Kw("NO"))
            NextToken();
        // A cursor's query is parsed for what it uses, with or without parentheses around it.
        if (Token == Kw("CURSOR")) {
            NextToken();
            if (Token == Kw("FOR"))
                NextToken();
            if (Token == tk::LParen) {
                NextToken();
                parseSelect();
                closeWith(tk::RParen);
            } else {
                parseSelect();
            }
        } else {
            // Each variable's type is read into a fresh throwaway field, so nothing from an
            // earlier declaration carries over. inDeclaration_ lets ReadDefault accept a bare
            // default expression.
            scratch_ = std::make_unique<TFldData>();
            inDeclaration_ = true;
            ParseType(*scratch_, nullptr);
            inDeclaration_ = false;
        }
        endStatement();
    }
}

void TIbExParser::parseSubroutine() {
    // DECLARE PROCEDURE / FUNCTION of Firebird 3: a header, then a body or ";".
    TBodyNesting nesting(*this);
    if (nesting.TooDeep())
        return;
    // The first NextToken steps over PROCEDURE or FUNCTION. The header is then passed token by
    // token, with each parenthesized list skipped whole, until AS or ';'.
    NextToken();
    while (!IsToken(Kw("AS")) && Token != tk::Semicolon && Token != tk::Term && Token != tk::Eof) {
        if (Token == tk::LParen)
            skipParenthesized();
        else
            NextToken();
    }
    // A header ended by ';' has no body, so the routine is complete here.
    if (Token == tk::Semicolon) {
        NextToken();
        return;
    }
    // Neither AS nor ';' means the text ran out or reached the terminator, so nothing more is
    // read.
    if (!IsToken(Kw("AS")))
        return;
    // The body follows the outer routine rule, local declarations then a block, and may itself
    // declare further subroutines.
    NextToken();
    parseDeclarations();
    parseBlock();
}

void TIbExParser::parseBlock() {
    if (Token != Kw("BEGIN")) {
        Expect(Kw("BEGIN"));
        // What follows is still read, statement by statement.
        parseStatementList();
        return;
    }
    NextToken();
    parseStatementList();
    closeWith(Kw("END"));
}

// Reads statements until END, the terminator or the end of text. If a statement rule consumed
// nothing, the token is stepped over so that a token no rule accepts cannot cause an endless loop.
void TIbExParser::parseStatementList() {
    while (Token != Kw("END") && Token != tk::Eof && Token != tk::Term) {
        const int before = TokenStart;
        parseStatement();
        if (TokenStart == before && Token != tk::Eof && Token != tk::Term)
            NextToken();
    }
}

// Dispatches on the statement's first token, and each branch consumes its statement including any
// closing ';'. Every statement counts one level of nesting, so a deep chain of IF and WHILE
// reaches the limit and is skipped.
void TIbExParser::parseStatement() {
    TBodyNesting nesting(*this);
    if (nesting.TooDeep())
        return;
    switch (Token) {
    case tk::Semicolon:
        NextToken();
        return;
    case Kw("BEGIN"):
        parseBlock();
        return;
    case Kw("DELETE"):
        parseDelete();
        return;
    case Kw("EXCEPTION"):
        NextToken();
        // Only an identifier after EXCEPTION is taken as the exception's name and linked. A bare
        // EXCEPTION, with nothing after it, goes straight to endStatement.
        if (Token == tk::Ident) {
            linkDepend(TokenText, {7});
            NextToken();
            if (IsToken(Kw("USING"))) {
                // EXCEPTION name USING (values) of Firebird 3
                NextToken();
                if (Token == tk::LParen)
                    parseLooseArgs();
            } else if (Token != tk::Semicolon && canStartExpression()) {
                parseExpression();
            }
        }
        endStatement();
        return;
    case Kw("EXECUTE"):
        parseExecute();
        return;
    case Kw("EXIT"):
    case Kw("SUSPEND"):
        NextToken();
        endStatement();
        return;
    case Kw("FOR"):
        parseFor();
        return;
    case Kw("IF"):
        NextToken();
        parseExpression();
        if (Token == Kw("THEN"))
            NextToken();
        else
            Expect(Kw("THEN"));
        // The THEN branch is a single statement, often a BEGIN block. ELSE is checked only after
        // it, so an ELSE binds to the nearest IF.
        parseStatement();
        if (Token == Kw("ELSE")) {
            NextToken();
            parseStatement();
        }
        return;
    case Kw("INSERT"):
        parseInsert();
        return;
    case Kw("MERGE"):
        parseMerge();
        return;
    case Kw("POST_EVENT"):
        // The event's name expression is not read for references; the whole statement is stepped
        // over.
        skipToSemicolon();
        return;
    case Kw("SELECT"):
    case Kw("WITH"):
        parseSelect();
        // This reads the INTO of a singleton SELECT that comes after the query tail. An INTO
        // inside the select list is read by parseSelectList.
        if (Token == Kw("INTO"))
            parseIntoList();
        endStatement();
        return;
    case Kw("SET"):
        parseSetStatement();
        return;
    case Kw("ALTER"):
        NextToken();
        // ALTER SEQUENCE or ALTER GENERATOR links the named generator, and the rest of any ALTER
        // statement is skipped.
        if (IsWord("SEQUENCE") || Token == Kw("GENERATOR")) {
            NextToken();
            if (IsName()) {
                linkDepend(NameText(), {ot::Generator});
                NextToken();
            }
        }
        skipToSemicolon();
        return;
    case Kw("UPDATE"):
        // A one-token peek that consumes nothing tells UPDATE OR INSERT from a plain UPDATE. For
        // "UPDATE OR INSERT INTO T", NextToken lands on OR, parseUpdateOrInsert steps to INSERT,
        // and parseInsert reads INTO T as for a plain insert.
        if (peekIs(Kw("OR"))) {
            NextToken();
            parseUpdateOrInsert();
        } else {
            parseUpdate();
        }
        return;
    case Kw("WHEN"):
        parseWhen();
        return;
    case Kw("WHILE"):
        NextToken();
        parseExpression();
        if (Token == Kw("DO"))
            NextToken();
        else
            Expect(Kw("DO"));
        parseStatement();
        return;
    case Kw("FETCH"):
        // FETCH does not step over its own keyword here: the loop passes FETCH, the cursor name
        // and any direction words until INTO or the end of the statement.
        while (Token != Kw("INTO") && Token != tk::Semicolon && Token != tk::Term &&
               Token != tk::Eof && Token != Kw("END"))
            NextToken();
        if (Token == Kw("INTO"))
            parseIntoList();
        endStatement();
        return;
    case Kw("OPEN"):
    case Kw("CLOSE"):
        NextToken();
        if (IsName())
            NextToken();
        endStatement();
        return;
    case Kw("IN"):
        // IN AUTONOMOUS TRANSACTION DO statement
        while (Token != Kw("DO") && Token != tk::Semicolon && Token != tk::Term && Token != tk::Eof)
            NextToken();
        if (Token == Kw("DO")) {
            NextToken();
            parseStatement();
        }
        return;
    default:
        break;
    }
    // BREAK, LEAVE, CONTINUE and RETURN are recognised by their text as unquoted identifiers. The
    // first three may take a label; RETURN takes an expression unless ';' follows at once.
    if (Token == tk::Ident && !TokenQuoted) {
        if (TokenText == "BREAK" || TokenText == "LEAVE" || TokenText == "CONTINUE") {
            NextToken();
            if (Token == tk::Ident)
                NextToken();
            endStatement();
            return;
        }
        if (TokenText == "RETURN") {
            NextToken();
            if (Token != tk::Semicolon)
                parseExpression();
            endStatement();
            return;
        }
    }
    // Anything else that starts with a name or ':' is taken as an assignment or a label.
    if (Token == tk::Ident || Token == tk::Colon || IsName()) {
        parseAssignment();
        return;
    }
    // Inside a body ParseError is silent, so an unknown statement there is simply skipped to its
    // ';'.
    ParseError("Unknown statement: " + CurrentTokenName());
    skipToSemicolon();
}

void TIbExParser::parseAssignment() {
    if (Token == tk::Colon)
        NextToken();
    // contextName is true only for an unquoted identifier, so a quoted "NEW" is an ordinary
    // variable name, not a trigger context.
    const bool contextName = Token == tk::Ident && !TokenQuoted;
    const std::string name = NameText();
    NextToken();
    if (Token == tk::Colon) {
        NextToken(); // a label
        return;
    }
    std::string column;
    if (Token == tk::Dot) {
        NextToken();
        column = NameText();
        NextToken();
    }
    if (Token == tk::Equal) {
        NextToken();
        parseExpression();
    } else {
        Expect(tk::Equal);
    }
    // A qualified target links its column, either through the trigger's own table for NEW or OLD
    // or through the qualifier's relation. A bare target is resolved as a column only while a
    // query context is open, so a plain variable assignment links nothing.
    if (!column.empty()) {
        if (contextName && (name == "NEW" || name == "OLD"))
            contextVariable(column);
        else
            columnReference(name, column);
    } else if (!contexts_.empty()) {
        columnReference({}, name);
    }
    endStatement();
}

void TIbExParser::linkDepend(const std::string& name, std::initializer_list<int> kinds) {
    // Outside a body (a default in a script) nothing is linked.
    if (CurrentObject)
        LinkDepend(CurrentObject, name, kinds);
}

// NEW.col and OLD.col link the trigger to that column of its own table; inside a check they link
// to the check's table found by name. Anywhere else they are an error, which is silent inside a
// body.
void TIbExParser::contextVariable(const std::string& column) {
    TDbObj* object = CurrentObject;
    if (object && object->ObjType == ot::Trigger) {
        LinkObject(object, static_cast<TTrgData*>(object)->Relation, column);
    } else if (object && object->ObjType == ot::Check && Schema) {
        LinkObject(object, Schema->FindTable(static_cast<TCtrData*>(object)->RelationName), column);
    } else {
        ParseError("NEW./OLD. context variable is not into trigger body.");
    }
}

void TIbExParser::parseIntoList() {
    // INTO [:]variable, ...
    NextToken();
    // Each target may be written with ':'. A qualified NEW.x or OLD.x target links the context
    // column; other qualified targets are stepped over. The list ends at a token that is not a
    // name, or after an item with no comma after it.
    for (int guard = 0; guard < 1000000; ++guard) {
        if (Token == tk::Colon)
            NextToken();
        if (!IsName())
            break;
        const bool contextName = Token == tk::Ident && !TokenQuoted;
        const std::string name = NameText();
        NextToken();
        if (Token == tk::Dot) {
            NextToken();
            if (contextName && (name == "NEW" || name == "OLD") && IsName())
                contextVariable(NameText());
            NextToken();
        }
        if (Token != tk::Comma)
            break;
        NextToken();
    }
}

void TIbExParser::parseExecute() {
    // Reads EXECUTE PROCEDURE and EXECUTE STATEMENT. Anything else after EXECUTE is reported and
    // skipped to ';'.
    NextToken();
    if (Token == Kw("PROCEDURE")) {
        NextToken();
        if (IsName()) {
            const std::string name = NameText();
            NextToken();
            if (Token == tk::Dot) {
                // A procedure of a package.
                linkDepend(name, {18});
                NextToken();
                if (IsName())
                    NextToken();
            } else {
                linkDepend(name, {5});
            }
        }
        // Arguments come either in parentheses or as a bare comma list, which ends at the first
        // token that cannot start an expression.
        if (Token == tk::LParen) {
            parseExpressionListInParens();
        } else {
            while (canStartExpression()) {
                parseExpression();
                if (Token != tk::Comma)
                    break;
                NextToken();
            }
        }
        if (Token == Kw("RETURNING_VALUES")) {
            // RETURNING_VALUES targets are read like an INTO list; parseIntoList steps over the
            // keyword itself.
            parseIntoList();
        }
        endStatement();
        return;
    }
    if (IsWord("STATEMENT")) {
        NextToken();
        if (Token == tk::LParen) {
            // EXECUTE STATEMENT (sql) (parameters)
            parseExpressionListInParens();
            if (Token == tk::LParen)
                parseLooseArgs();
        } else {
            // Without parentheses, the SQL text is a single expression.
            parseExpression();
        }
        // ON EXTERNAL, WITH ... TRANSACTION, AS USER and the like.
        while (Token != Kw("INTO") && Token != tk::Semicolon && Token != Kw("DO") &&
               Token != tk::Term && Token != tk::Eof && Token != Kw("END")) {
            if (Token == tk::LParen)
                skipParenthesized();
            else
                NextToken();
        }
        if (Token == Kw("INTO"))
            parseIntoList();
        // When DO follows, as in FOR EXECUTE STATEMENT ... DO, the statement is left open so that
        // parseFor can read its body.
        if (Token != Kw("DO"))
            endStatement();
        return;
    }
    ParseError("Must be: PROCEDURE / STATEMENT");
    skipToSemicolon();
}

// Reads FOR SELECT ... [INTO ...] [AS CURSOR name] DO statement, or FOR EXECUTE STATEMENT ... DO
// statement. The query's INTO is handled here when the select list did not already take it.
void TIbExParser::parseFor() {
    NextToken();
    if (Token == Kw("SELECT") || Token == Kw("WITH")) {
        parseSelect();
        if (Token == Kw("INTO"))
            parseIntoList();
        if (IsToken(Kw("AS"))) {
            NextToken();
            if (Token == Kw("CURSOR"))
                NextToken();
            // The cursor name is stepped over; it is not added to declaredNames_.
            if (IsName())
                NextToken();
        }
    } else if (Token == Kw("EXECUTE")) {
        parseExecute();
    } else {
        ParseError("Must be: SELECT / EXECUTE STATEMENT");
    }
    if (Token == Kw("DO")) {
        NextToken();
        parseStatement();
    } else {
        Expect(Kw("DO"));
    }
}

void TIbExParser::parseWhen() {
    // Reads WHEN ANY, or a comma list of EXCEPTION name, GDSCODE, SQLCODE and SQLSTATE items,
    // linking each exception named. An item that fits none of these ends the list, after which DO
    // is required.
    NextToken();
    if (Token == Kw("ANY")) {
        NextToken();
    } else {
        for (int guard = 0; guard < 100000; ++guard) {
            if (Token == Kw("EXCEPTION")) {
                NextToken();
                if (IsName()) {
                    linkDepend(NameText(), {7});
                    NextToken();
                }
            } else if (Token == Kw("GDSCODE") || Token == Kw("SQLCODE") || IsWord("SQLSTATE")) {
                NextToken();
                if (Token == tk::Minus)
                    NextToken();
                // One token is taken as the code, after an optional minus: SQLCODE -803 steps over
                // '-' and then 803.
                NextToken();
            } else {
                break;
            }
            if (Token != tk::Comma)
                break;
            NextToken();
        }
    }
    if (Token == Kw("DO")) {
        NextToken();
        parseStatement();
    } else {
        Expect(Kw("DO"));
        skipToSemicolon();
    }
}

void TIbExParser::parseSetStatement() {
    // SET GENERATOR name TO value and SET STATISTICS INDEX name link their object. Any other SET
    // goes straight to endStatement, which skips to ';'.
    NextToken();
    if (Token == Kw("GENERATOR")) {
        NextToken();
        if (IsName()) {
            linkDepend(NameText(), {ot::Generator});
            NextToken();
        }
        if (Token == Kw("TO")) {
            NextToken();
            parseExpression();
        }
    } else if (Token == Kw("STATISTICS")) {
        NextToken();
        if (Token == Kw("INDEX"))
            NextToken();
        if (IsName()) {
            linkDepend(NameText(), {ot::Index});
            NextToken();
        }
    }
    endStatement();
}

// The common start of INSERT, UPDATE, DELETE and MERGE. It steps over the verb and INTO or FROM,
// links the target table or view, and pushes a resolving context holding it so that later column
// names resolve to it. Every caller must pop that context.
TDbObj* TIbExParser::parseDmlTarget() {
    NextToken();
    if (Token == Kw("INTO") || Token == Kw("FROM"))
        NextToken();
    const std::string table = IsName() ? NameText() : std::string();
    if (!table.empty())
        NextToken();
    TDbObj* target = tableOrView(table);
    LinkObject(CurrentObject, target);
    if (IsToken(Kw("AS")))
        NextToken();
    std::string alias;
    // An alias is taken only when isAlias accepts the token, so a following keyword such as SET,
    // WHERE or VALUES is never read as one.
    if (isAlias()) {
        alias = TokenText;
        NextToken();
    }
    pushContext(true).Append(table, alias);
    return target;
}

void TIbExParser::parseSetList(TDbObj* target) {
    // column = expression, ... of UPDATE and MERGE
    for (int guard = 0; guard < 1000000 && IsName(); ++guard) {
        std::string column = NameText();
        NextToken();
        // For alias.column only the part after the dot is kept, and it is linked as a column of
        // the statement's target whatever the qualifier says.
        if (Token == tk::Dot) {
            NextToken();
            column = NameText();
            NextToken();
        }
        LinkObject(CurrentObject, target, column);
        if (Token == tk::Equal) {
            NextToken();
            parseExpression();
        } else {
            Expect(tk::Equal);
        }
        if (Token != tk::Comma)
            break;
        NextToken();
    }
}

void TIbExParser::parseInsert() {
    TDbObj* target = parseDmlTarget();
    // Each name in the optional column list is linked as a column of the target. VALUES, a query
    // or DEFAULT VALUES follow, then MATCHING and RETURNING, all before the pop so that RETURNING
    // names still resolve to the target.
    if (Token == tk::LParen) {
        NextToken();
        while (IsName()) {
            std::string column = NameText();
            NextToken();
            if (Token == tk::Dot) {
                NextToken();
                column = NameText();
                NextToken();
            }
            LinkObject(CurrentObject, target, column);
            if (Token != tk::Comma)
                break;
            NextToken();
        }
        closeWith(tk::RParen);
    }
    if (Token == Kw("VALUES")) {
        NextToken();
        if (Token == tk::LParen)
            parseExpressionListInParens();
    } else if (Token == Kw("SELECT") || Token == Kw("WITH")) {
        parseSelect();
    } else if (IsToken(Kw("DEFAULT"))) {
        NextToken();
        if (Token == Kw("VALUES"))
            NextToken();
    }
    if (IsWord("MATCHING")) {
        NextToken();
        // The MATCHING column list is skipped without any links.
        if (Token == tk::LParen)
            skipParenthesized();
    }
    parseReturning();
    popContext();
    endStatement();
}

void TIbExParser::parseUpdateOrInsert() {
    // UPDATE OR INSERT INTO t (columns) VALUES (...) [MATCHING (...)]
    NextToken();
    // Anything after UPDATE OR other than INSERT is stepped over to its ';'.
    if (Token == Kw("INSERT"))
        parseInsert();
    else
        skipToSemicolon();
}

void TIbExParser::parseReturning() {
    if (!IsWord("RETURNING"))
        return;
    NextToken();
    // Each returned expression may carry an alias, with or without AS; an identifier right after
    // the expression is taken as its alias. A trailing INTO list is then read as targets.
    for (int guard = 0; guard < 1000000 && canStartExpression(); ++guard) {
        parseExpression();
        if (IsToken(Kw("AS")))
            NextToken();
        if (Token == tk::Ident && !IsWord("INTO"))
            NextToken();
        if (Token != tk::Comma)
            break;
        NextToken();
    }
    if (Token == Kw("INTO"))
        parseIntoList();
}

void TIbExParser::parseDmlTail() {
    // WHERE, PLAN, ORDER BY, ROWS and RETURNING of UPDATE and DELETE.
    if (Token == Kw("WHERE")) {
        NextToken();
        // WHERE CURRENT OF cursor names no column; the cursor's name is just stepped over.
        if (Token == Kw("CURRENT")) {
            NextToken();
            if (Token == Kw("OF"))
                NextToken();
            if (IsName())
                NextToken();
        } else {
            parseExpression();
        }
    }
    if (Token == Kw("PLAN"))
        parsePlan();
    if (Token == Kw("ORDER"))
        parseOrderBy();
    if (Token == Kw("ROWS")) {
        NextToken();
        parseExpression();
        if (Token == Kw("TO")) {
            NextToken();
            parseExpression();
        }
    }
    parseReturning();
}

void TIbExParser::parseUpdate() {
    TDbObj* target = parseDmlTarget();
    if (Token == Kw("SET")) {
        NextToken();
        parseSetList(target);
    } else {
        // A missing SET is reported, but the tail is still read so that its WHERE links columns.
        Expect(Kw("SET"));
    }
    parseDmlTail();
    popContext();
    endStatement();
}

void TIbExParser::parseDelete() {
    // DELETE has no SET list; parseDmlTarget steps over both DELETE and FROM.
    parseDmlTarget();
    parseDmlTail();
    popContext();
    endStatement();
}

void TIbExParser::parseMerge() {
    // MERGE INTO target USING source ON condition WHEN [NOT] MATCHED ...
    TDbObj* target = parseDmlTarget();
    if (IsToken(Kw("USING"))) {
        // Two passes as in a query: the source's names join the target's,
        // then a source query is read again with them known.
        NextToken();
        // This is the context parseDmlTarget pushed for the target. With Resolving off, the source
        // item only adds its tables and alias to it. The saved position lets the item be read a
        // second time with Resolving on, once the names of both sides are known.
        TSelectContext& context = *contexts_.back();
        context.Resolving = false;
        context.Saved = SavePosition();
        parseFromItem();
        // The second read is left out when an enclosing query is in its first pass, since that
        // query reads this whole statement again later.
        context.Resolving = !anyFirstPass();
        if (context.Resolving) {
            RestorePosition(context.Saved);
            parseFromItem();
        }
    }
    if (Token == Kw("ON")) {
        NextToken();
        parseExpression();
    }
    // Each WHEN [NOT] MATCHED [AND condition] THEN action is read in turn. UPDATE SET links
    // through parseSetList, INSERT links each listed column to the target, and DELETE takes
    // nothing more.
    for (int guard = 0; guard < 100000 && Token == Kw("WHEN"); ++guard) {
        NextToken();
        if (Token == Kw("NOT"))
            NextToken();
        if (IsWord("MATCHED"))
            NextToken();
        if (Token == Kw("AND")) {
            NextToken();
            parseExpression();
        }
        if (Token == Kw("THEN"))
            NextToken();
        if (Token == Kw("UPDATE")) {
            NextToken();
            if (Token == Kw("SET")) {
                NextToken();
                parseSetList(target);
            }
        } else if (Token == Kw("DELETE")) {
            NextToken();
        } else if (Token == Kw("INSERT")) {
            NextToken();
            if (Token == tk::LParen) {
                NextToken();
                while (IsName()) {
                    LinkObject(CurrentObject, target, NameText());
                    NextToken();
                    if (Token != tk::Comma)
                        break;
                    NextToken();
                }
                closeWith(tk::RParen);
            }
            if (Token == Kw("VALUES")) {
                NextToken();
                if (Token == tk::LParen)
                    parseExpressionListInParens();
            }
        }
    }
    parseReturning();
    popContext();
    endStatement();
}

// ---------------------------------------------------------------------------
// Queries

TSelectContext& TIbExParser::pushContext(bool resolving) {
    // Contexts are held by unique_ptr, so a reference to an earlier entry stays valid while more
    // contexts are pushed during nested parsing.
    contexts_.push_back(std::make_unique<TSelectContext>());
    contexts_.back()->Resolving = resolving;
    return *contexts_.back();
}

void TIbExParser::popContext() {
    // Popping an empty stack does nothing.
    if (!contexts_.empty())
        contexts_.pop_back();
}

bool TIbExParser::anyFirstPass() const {
    // A query inside the first pass of an enclosing one is read once: the
    // enclosing query reads it again in its second pass. So nested queries
    // cost the square of their depth, not two to its power.
    for (std::size_t i = 0; i + 1 < contexts_.size(); ++i)
        if (!contexts_[i]->Resolving)
            return true;
    return false;
}

void TIbExParser::parseSelect() {
    TBodyNesting nesting(*this);
    if (nesting.TooDeep())
        return;
    // An optional WITH, then SELECT. The SELECT keyword is consumed here, so parseQuery starts at
    // the select list's modifiers.
    if (Token == Kw("WITH"))
        parseWith();
    if (Token == Kw("SELECT")) {
        NextToken();
        parseQuery();
    } else {
        Expect(Kw("SELECT"));
    }
}

void TIbExParser::parseWith() {
    // Common table expressions: WITH [RECURSIVE] name [(columns)] AS (query), ...
    NextToken();
    if (IsWord("RECURSIVE"))
        NextToken();
    for (int guard = 0; guard < 100000 && IsName(); ++guard) {
        // The name is recorded before its query is read and stays recorded for the rest of the
        // body. A recursive reference inside it, or a later use in FROM, is then not linked as a
        // schema object.
        cteNames_.insert(NameText());
        NextToken();
        // A column list after the name is skipped.
        if (Token == tk::LParen)
            skipParenthesized();
        if (IsToken(Kw("AS")))
            NextToken();
        if (Token == tk::LParen) {
            NextToken();
            parseSelect();
            closeWith(tk::RParen);
        }
        if (Token != tk::Comma)
            break;
        NextToken();
    }
}

// Reads the select list and FROM in two passes. The first, with Resolving off, only collects
// FROM's tables and aliases; the scanner then returns to the saved position and the second pass
// resolves each column against them. The tail is read once, so it links only if the second pass
// ran.
void TIbExParser::parseQuery() {
    TBodyNesting nesting(*this);
    if (nesting.TooDeep())
        return;
    if (Token == Kw("DISTINCT") || Token == Kw("ALL"))
        NextToken();
    // FIRST and SKIP are read only for servers later than InterBase 6, and each takes one factor,
    // as in FIRST 10 or FIRST (:n).
    if (ServerOptions.SQLServerVersion > TIBSQLServerVersionType::st_InterBase_6x) {
        if (IsWord("FIRST")) {
            NextToken();
            parseFactor();
        }
        if (IsWord("SKIP")) {
            NextToken();
            parseFactor();
        }
        if (Token == Kw("DISTINCT") || Token == Kw("ALL"))
            NextToken();
    }
    TSelectContext& context = pushContext(false);
    context.Saved = SavePosition();
    parseSelectList();
    // The second pass is skipped when an enclosing query is itself in its first pass, or when
    // errors are already recorded.
    if (!anyFirstPass() && !Messages.HasErrors()) {
        // contexts_.back() is this query's own context again, because any nested query popped its
        // context before returning.
        contexts_.back()->Resolving = true;
        RestorePosition(contexts_.back()->Saved);
        parseSelectList();
    }
    parseQueryTail();
    popContext();
}

void TIbExParser::parseSelectList() {
    // An item is '*' or an expression with an optional alias, and the list ends at the first item
    // with no comma after it. In the first pass columnReference returns at once, because the
    // context is not yet resolving.
    for (int guard = 0; guard < 1000000; ++guard) {
        if (Token == tk::Star) {
            NextToken();
            columnReference({}, "*");
        } else if (canStartExpression()) {
            parseExpression();
        } else {
            break;
        }
        // An AS alias may be a name or a string. A bare alias is taken only when isAlias accepts
        // it, so a following FROM or INTO is never swallowed.
        if (IsToken(Kw("AS"))) {
            NextToken();
            if (IsName() || Token == tk::String)
                NextToken();
        } else if (isAlias()) {
            NextToken(); // an alias
        }
        if (Token != tk::Comma)
            break;
        NextToken();
    }
    // An INTO that stands before FROM is read here, as part of each pass.
    if (Token == Kw("INTO"))
        parseIntoList();
    if (Token == Kw("FROM")) {
        NextToken();
        parseFromList();
    }
}

void TIbExParser::parseFromList() {
    for (int guard = 0; guard < 1000000; ++guard) {
        parseFromItem();
        if (Token != tk::Comma)
            break;
        NextToken();
    }
}

void TIbExParser::parseFromItem() {
    TBodyNesting nesting(*this);
    if (nesting.TooDeep())
        return;
    // A FROM item is a primary followed by any number of joins. The inner loop consumes join words
    // such as LEFT OUTER JOIN and stops right after JOIN, so that the next primary can be read.
    parseFromPrimary();
    for (int guard = 0; guard < 1000000; ++guard) {
        bool join = false;
        while (Token == Kw("LEFT") || Token == Kw("RIGHT") || Token == Kw("FULL") ||
               Token == Kw("CROSS") || Token == Kw("INNER") || Token == Kw("OUTER") ||
               Token == Kw("NATURAL") || Token == Kw("JOIN")) {
            join = join || Token == Kw("JOIN");
            NextToken();
            if (join)
                break;
        }
        if (!join)
            return;
        parseFromPrimary();
        // ON's condition is parsed like any other expression; USING's column list is skipped
        // without links.
        if (Token == Kw("ON")) {
            NextToken();
            parseExpression();
        } else if (IsToken(Kw("USING"))) {
            NextToken();
            if (Token == tk::LParen)
                skipParenthesized();
        }
    }
}

void TIbExParser::parseFromPrimary() {
    // Appends to the innermost context only in its first pass, so the second read of the same text
    // adds nothing twice. The later checks that the context is still on top of the stack keep a
    // nested query's work from landing in the wrong context.
    TSelectContext* context = contexts_.empty() ? nullptr : contexts_.back().get();
    const bool firstPass = context && !context->Resolving;
    // readAlias takes "AS name" or a bare word that isAlias accepts. An AS with no name after it
    // still consumes AS and gives an empty alias.
    auto readAlias = [this]() -> std::string {
        if (IsToken(Kw("AS"))) {
            NextToken();
            std::string alias = IsName() ? NameText() : std::string();
            if (!alias.empty())
                NextToken();
            return alias;
        }
        if (!isAlias())
            return {};
        std::string alias = TokenText;
        NextToken();
        return alias;
    };
    if (Token == tk::LParen) {
        NextToken();
        if (Token == Kw("SELECT") || Token == Kw("WITH")) {
            parseSelect();
            closeWith(tk::RParen);
            // A derived table: its columns are not the schema's.
            const std::string alias = readAlias();
            // A column list after the derived table's alias is skipped.
            if (Token == tk::LParen)
                skipParenthesized();
            // The derived table is appended without a table name, so only its alias indexes it and
            // lookupRelation gives it no object. A column that only it has stays unlinked.
            if (firstPass && context == contexts_.back().get())
                context->Append({}, alias);
        } else {
            // A parenthesized join group is read as one item with joins of its own.
            parseFromItem();
            closeWith(tk::RParen);
        }
        return;
    }
    if (!IsName()) {
        Expect(tk::Ident);
        return;
    }
    const std::string name = NameText();
    NextToken();
    if (Token == tk::Dot) {
        // A selectable procedure of a package: its columns are not resolved.
        NextToken();
        if (IsName())
            NextToken();
        linkDepend(name, {18});
        if (Token == tk::LParen)
            parseExpressionListInParens();
        const std::string alias = readAlias();
        if (firstPass && !contexts_.empty() && context == contexts_.back().get())
            context->Append({}, alias);
        return;
    }
    // A CTE name is not a schema object and is not linked. Other names are linked as a dependency
    // and kept in the context, so that lookupRelation can later find them as a table, a view or a
    // procedure.
    if (!cteNames_.count(name))
        linkDepend(name, {0, 1, 5});
    if (Token == tk::LParen)
        parseExpressionListInParens(); // a selectable procedure's arguments
    const std::string alias = readAlias();
    if (firstPass && !contexts_.empty() && context == contexts_.back().get())
        context->Append(cteNames_.count(name) ? std::string() : name, alias);
}

void TIbExParser::parsePlan() {
    // PLAN's words and its parenthesized body are stepped over, and no index named in it is
    // linked.
    NextToken();
    while (Token == tk::Ident || Token == Kw("JOIN") || Token == Kw("SORT") || Token == Kw("MERGE"))
        NextToken();
    if (Token == tk::LParen)
        skipParenthesized();
}

void TIbExParser::parseOrderBy() {
    NextToken();
    if (Token == Kw("BY"))
        NextToken();
    // Each ORDER BY item is an expression with an optional COLLATE and any of the ASC, DESC,
    // NULLS, FIRST and LAST words.
    for (int guard = 0; guard < 1000000 && canStartExpression(); ++guard) {
        parseExpression();
        if (IsToken(Kw("COLLATE"))) {
            NextToken();
            if (IsName())
                NextToken();
        }
        while (Token == Kw("ASC") || Token == Kw("DESC") || IsWord("NULLS") || IsWord("FIRST") ||
               IsWord("LAST"))
            NextToken();
        if (Token != tk::Comma)
            break;
        NextToken();
    }
}

void TIbExParser::parseQueryTail() {
    if (Token == Kw("WHERE")) {
        NextToken();
        parseExpression();
    }
    if (Token == Kw("GROUP")) {
        NextToken();
        if (Token == Kw("BY"))
            NextToken();
        for (int guard = 0; guard < 1000000 && canStartExpression(); ++guard) {
            parseExpression();
            if (Token != tk::Comma)
                break;
            NextToken();
        }
    }
    if (Token == Kw("HAVING")) {
        NextToken();
        parseExpression();
    }
    if (Token == Kw("PLAN"))
        parsePlan();
    // UNION members are read by recursion: in A UNION B UNION C, B is read by its own query, whose
    // tail then reads UNION C.
    if (Token == Kw("UNION")) {
        NextToken();
        if (Token == Kw("ALL") || Token == Kw("DISTINCT"))
            NextToken();
        // The next member is a query of its own, beside this one.
        if (Token == tk::LParen) {
            NextToken();
            parseSelect();
            closeWith(tk::RParen);
        } else {
            parseSelect();
        }
        return; // ORDER BY and the rest belong to the last member
    }
    if (Token == Kw("ORDER"))
        parseOrderBy();
    // ROWS m [TO n], and the BY, PERCENT and WITH TIES words that may follow; each bound is a full
    // expression.
    if (Token == Kw("ROWS")) {
        NextToken();
        parseExpression();
        if (Token == Kw("TO")) {
            NextToken();
            parseExpression();
        }
        if (Token == Kw("BY")) {
            NextToken();
            parseExpression();
        }
        if (Token == Kw("PERCENT"))
            NextToken();
        // WITH is taken as part of ROWS only when TIES follows. Otherwise it stays current for the
        // WITH LOCK or CHECK OPTION check below.
        if (Token == Kw("WITH") && peekIs(Kw("TIES"))) {
            NextToken();
            NextToken();
        }
    }
    if (IsWord("OFFSET")) {
        NextToken();
        parseExpression();
        while (Token == Kw("ROWS") || IsWord("ROW"))
            NextToken();
    }
    if (Token == Kw("FETCH")) {
        // FETCH FIRST n ROWS ONLY
        while (Token != tk::Semicolon && Token != tk::Term && Token != tk::Eof &&
               Token != tk::RParen && !IsWord("ONLY") && Token != Kw("INTO"))
            NextToken();
        if (IsWord("ONLY"))
            NextToken();
    }
    if (Token == Kw("FOR")) {
        // FOR UPDATE [OF columns]; a FOR of a loop ends the query otherwise.
        if (peekIs(Kw("UPDATE"))) {
            NextToken();
            NextToken();
            if (Token == Kw("OF")) {
                NextToken();
                while (IsName()) {
                    NextToken();
                    if (Token != tk::Comma)
                        break;
                    NextToken();
                }
            }
        }
    }
    // After a query, WITH may only be LOCK or CHECK OPTION. Anything else is reported, with WITH
    // already consumed.
    if (Token == Kw("WITH")) {
        NextToken();
        if (IsWord("LOCK")) {
            NextToken();
        } else if (Token == Kw("CHECK")) {
            NextToken();
            if (Token == Kw("OPTION"))
                NextToken();
        } else {
            ParseError("Must be: WITH LOCK / WITH CHECK OPTION");
        }
    }
}

bool TIbExParser::isAlias() const {
    if (Token != tk::Ident)
        return false;
    // A quoted identifier can always be an alias.
    if (TokenQuoted)
        return true;
    // ROWS names an alias where the server knows no ROWS clause.
    if (TokenText == "ROWS")
        return ServerOptions.SQLServerVersion != TIBSQLServerVersionType::st_InterBase_7x &&
               ServerOptions.SQLServerVersion != TIBSQLServerVersionType::st_FireBird_2x &&
               ServerOptions.SQLServerVersion != TIBSQLServerVersionType::st_FireBird_3x;
    // Any other keyword that this server version reads as an identifier
    // (USING, OPEN ...) keeps its meaning after a table name.
    if (ReservedWords.Code(TokenText) >= kFirstKeywordCode)
        return false;
    // These words are not reserved but start clauses that may follow a table or an expression, so
    // they are never taken as an alias. In FROM T OFFSET 5, OFFSET stays for the query tail.
    static const char* const notAlias[] = {"OFFSET", "RETURNING", "MATCHING",
                                           "WINDOW", "LATERAL",   "INTO"};
    for (const char* word : notAlias)
        if (TokenText == word)
            return false;
    return true;
}

// Looks one token ahead and then restores the scanner, so the current token and position are as
// they were before the call.
bool TIbExParser::peekIs(std::uint8_t code) {
    const TScanPosition saved = SavePosition();
    NextToken();
    const bool is = IsToken(code);
    RestorePosition(saved);
    return is;
}

// ---------------------------------------------------------------------------
// Expressions

bool TIbExParser::canStartExpression() const {
    // List rules such as arguments, GROUP BY and RETURNING use this as their stop condition: a
    // list ends at the first token that cannot open an expression.
    switch (Token) {
    case tk::Ident:
    case tk::Integer:
    case tk::Float:
    case tk::String:
    case tk::LParen:
    case tk::Minus:
    case tk::Plus:
    case tk::Colon:
    case tk::Introducer:
    case Kw("NOT"):
    case Kw("NULL"):
    case Kw("SELECT"):
    case Kw("CAST"):
    case Kw("GEN_ID"):
    case Kw("UPPER"):
    case Kw("CASE"):
    case Kw("AVG"):
    case Kw("COUNT"):
    case Kw("MAX"):
    case Kw("MIN"):
    case Kw("SUM"):
    case Kw("EXTRACT"):
    case Kw("CURRENT_DATE"):
    case Kw("CURRENT_TIME"):
    case Kw("CURRENT_TIMESTAMP"):
    case Kw("USER"):
    case Kw("VALUE"):
    case Kw("EXISTS"):
    case Kw("SINGULAR"):
    case Kw("DATE"):
    case Kw("TIME"):
    case Kw("TIMESTAMP"):
    case Kw("RDB$DB_KEY"):
    case Kw("CURRENT"):
        return true;
    default:
        // A column named by a keyword of the table (later servers allow many).
        return Token >= kFirstKeywordCode && !isStructural(Token);
    }
}

// The same list keeps parseFactorBody from reading these words as keyword-named columns.
bool TIbExParser::isStructural(std::uint8_t code) {
    // Words that end or join expressions: never the name of a column here.
    switch (code) {
    case Kw("FROM"):
    case Kw("WHERE"):
    case Kw("INTO"):
    case Kw("AS"):
    case Kw("ON"):
    case Kw("AND"):
    case Kw("OR"):
    case Kw("THEN"):
    case Kw("ELSE"):
    case Kw("END"):
    case Kw("DO"):
    case Kw("WHEN"):
    case Kw("GROUP"):
    case Kw("ORDER"):
    case Kw("HAVING"):
    case Kw("UNION"):
    case Kw("PLAN"):
    case Kw("ROWS"):
    case Kw("JOIN"):
    case Kw("LEFT"):
    case Kw("RIGHT"):
    case Kw("FULL"):
    case Kw("INNER"):
    case Kw("CROSS"):
    case Kw("OUTER"):
    case Kw("NATURAL"):
    case Kw("FOR"):
    case Kw("BY"):
    case Kw("TO"):
    case Kw("SET"):
    case Kw("VALUES"):
    case Kw("RETURNING_VALUES"):
    case Kw("ASC"):
    case Kw("DESC"):
    case Kw("IS"):
    case Kw("IN"):
    case Kw("LIKE"):
    case Kw("BETWEEN"):
    case Kw("CONTAINING"):
    case Kw("STARTING"):
    case Kw("ESCAPE"):
    case Kw("COLLATE"):
    case Kw("WITH"):
    case Kw("BEGIN"):
    case Kw("DECLARE"):
    case Kw("DISTINCT"):
    case Kw("ALL"):
    case Kw("ANY"):
    case Kw("SOME"):
    case Kw("SELECT"):
    case Kw("INSERT"):
    case Kw("UPDATE"):
    case Kw("DELETE"):
    case Kw("EXECUTE"):
    case Kw("EXCEPTION"):
    case Kw("IF"):
    case Kw("WHILE"):
    case Kw("SUSPEND"):
    case Kw("EXIT"):
    case Kw("FETCH"):
    case Kw("OPEN"):
    case Kw("CLOSE"):
    case Kw("POST_EVENT"):
        return true;
    default:
        return false;
    }
}

// The current token's source text, used in error messages.
std::string TIbExParser::tokenSource() const {
    return SourceText(TokenStart, Position - 1 - TokenStart);
}

// Precedence runs from OR through AND, NOT, predicate, additive and term down to factor. Of these,
// only parseExpression and parseFactor count nesting, and every recursive return into an
// expression passes through one of them.
void TIbExParser::parseExpression() {
    TBodyNesting nesting(*this);
    if (nesting.TooDeep())
        return;
    parseAnd();
    while (Token == Kw("OR")) {
        NextToken();
        parseAnd();
    }
}

void TIbExParser::parseAnd() {
    parseNot();
    while (Token == Kw("AND")) {
        NextToken();
        parseNot();
    }
}

void TIbExParser::parseNot() {
    // Any number of NOTs are stepped over, since NOT carries no reference.
    while (Token == Kw("NOT"))
        NextToken();
    parsePredicate();
}

void TIbExParser::parsePredicate() {
    // EXISTS and SINGULAR take their parenthesized query as a factor. INSERTING, UPDATING and
    // DELETING are trigger conditions with nothing to resolve.
    if (Token == Kw("EXISTS") || Token == Kw("SINGULAR")) {
        NextToken();
        parseFactor();
        return;
    }
    if (Token == tk::Ident && !TokenQuoted &&
        (TokenText == "INSERTING" || TokenText == "UPDATING" || TokenText == "DELETING")) {
        NextToken();
        return;
    }
    // A left operand followed by any chain of comparisons and predicates, each of which reads its
    // right side before the loop goes round again.
    parseAdditive();
    for (int guard = 0; guard < 1000000; ++guard) {
        switch (Token) {
        case tk::Equal:
        case tk::Less:
        case tk::Greater:
        case tk::LessEqual:
        case tk::GreaterEqual:
        case tk::NotEqual:
        case tk::DoubleEqual:
            NextToken();
            // A quantified comparison such as = ANY (SELECT ...) reads its list or subquery
            // through parseInList.
            if (Token == Kw("ANY") || Token == Kw("SOME") || Token == Kw("ALL")) {
                NextToken();
                parseInList();
            } else {
                parseAdditive();
            }
            continue;
        case Kw("IS"):
            NextToken();
            if (Token == Kw("NOT"))
                NextToken();
            // IS [NOT] DISTINCT FROM takes an operand; any other IS form consumes exactly one
            // word.
            if (Token == Kw("DISTINCT")) {
                NextToken();
                if (Token == Kw("FROM"))
                    NextToken();
                parseAdditive();
            } else {
                NextToken(); // NULL, TRUE, FALSE, UNKNOWN
            }
            continue;
        case Kw("NOT"): {
            // NOT IN, NOT LIKE ...; a NOT of anything else belongs to the caller.
            const TScanPosition saved = SavePosition();
            NextToken();
            // On a predicate word the loop continues with NOT consumed, so the next round reads
            // that word as usual: "a NOT LIKE b" is read like "a LIKE b".
            if (Token == Kw("IN") || Token == Kw("LIKE") || Token == Kw("BETWEEN") ||
                Token == Kw("CONTAINING") || Token == Kw("STARTING") || IsWord("SIMILAR"))
                continue;
            RestorePosition(saved);
            return;
        }
        case Kw("IN"):
            NextToken();
            parseInList();
            continue;
        case Kw("LIKE"):
        case Kw("CONTAINING"):
            NextToken();
            parseAdditive();
            if (Token == Kw("ESCAPE")) {
                NextToken();
                parseAdditive();
            }
            continue;
        case Kw("STARTING"):
            NextToken();
            if (Token == Kw("WITH"))
                NextToken();
            parseAdditive();
            continue;
        case Kw("BETWEEN"):
            NextToken();
            parseAdditive();
            // BETWEEN's AND is consumed here, before the second operand, so it is not read as a
            // logical AND.
            if (Token == Kw("AND"))
                NextToken();
            parseAdditive();
            continue;
        default:
            if (IsWord("SIMILAR")) {
                NextToken();
                if (Token == Kw("TO"))
                    NextToken();
                parseAdditive();
                if (Token == Kw("ESCAPE")) {
                    NextToken();
                    parseAdditive();
                }
                continue;
            }
            return;
        }
    }
}

void TIbExParser::parseInList() {
    if (Token != tk::LParen) {
        parseAdditive(); // POSITION(a IN b)
        return;
    }
    // A parenthesized list is either a subquery or expressions: x IN (1, 2, 3) reads three
    // expressions.
    NextToken();
    if (Token == Kw("SELECT") || Token == Kw("WITH"))
        parseSelect();
    else
        parseExpressionList();
    closeWith(tk::RParen);
}

void TIbExParser::parseAdditive() {
    parseTerm();
    // Concatenation has the same level as + and -.
    while (Token == tk::Plus || Token == tk::Minus || Token == tk::Concat) {
        NextToken();
        parseTerm();
    }
}

void TIbExParser::parseTerm() {
    parseFactor();
    while (Token == tk::Star || Token == tk::Slash) {
        NextToken();
        parseFactor();
    }
}

void TIbExParser::parseExpressionList() {
    for (int guard = 0; guard < 1000000 && canStartExpression(); ++guard) {
        parseExpression();
        if (Token != tk::Comma)
            break;
        NextToken();
    }
}

void TIbExParser::parseExpressionListInParens() {
    // "(" expressions ")", the "(" current.
    NextToken();
    parseExpressionList();
    closeWith(tk::RParen);
}

void TIbExParser::parseLooseArgs() {
    // Function arguments with words of their own (SUBSTRING(a FROM 1 FOR 2),
    // TRIM(BOTH FROM a), DATEADD(DAY, 1, a) ...): every expression in them is
    // read for what it uses, the other words are stepped over.
    NextToken();
    // The loop ends at ')', the terminator or the end of text. The TokenStart check steps over any
    // token that no branch consumed, so an unknown word never stalls progress.
    for (int guard = 0; guard < 10000000; ++guard) {
        if (Token == tk::RParen || Token == tk::Eof || Token == tk::Term)
            break;
        const int before = TokenStart;
        if (Token == Kw("CAST")) {
            parseCast();
        } else if (canStartExpression()) {
            parseExpression();
        } else if (Token == Kw("AS")) {
            NextToken();
            scratch_ = std::make_unique<TFldData>();
            ParseType(*scratch_, nullptr);
        } else {
            NextToken();
        }
        if (TokenStart == before)
            NextToken();
    }
    closeWith(tk::RParen);
}

void TIbExParser::parseWindow() {
    // OVER (PARTITION BY ... ORDER BY ...) or OVER window-name
    NextToken();
    if (Token == tk::LParen)
        parseLooseArgs();
    else if (IsName())
        NextToken();
}

void TIbExParser::parseFactor() {
    TBodyNesting nesting(*this);
    if (nesting.TooDeep())
        return;
    // Leading signs are stepped over, then the operand itself is read, then an optional array
    // subscript and an optional COLLATE.
    while (Token == tk::Minus || Token == tk::Plus)
        NextToken();
    parseFactorBody();
    if (Token == tk::LBracket) {
        // An array element: a[1, 2]
        NextToken();
        for (int guard = 0; guard < 1000000 && canStartExpression(); ++guard) {
            parseExpression();
            // A ':' after a subscript expression adds a second bound to it.
            if (Token == tk::Colon) {
                NextToken();
                parseExpression();
            }
            if (Token != tk::Comma)
                break;
            NextToken();
        }
        closeWith(tk::RBracket);
    }
    if (IsToken(Kw("COLLATE"))) {
        NextToken();
        if (IsName())
            NextToken();
    }
}

// Reads CAST(expr AS type). The type goes into the throwaway field and stays there only until the
// next type replaces it.
void TIbExParser::parseCast() {
    NextToken();
    if (Token != tk::LParen) {
        Expect(tk::LParen);
        return;
    }
    NextToken();
    parseExpression();
    if (IsToken(Kw("AS"))) {
        NextToken();
        scratch_ = std::make_unique<TFldData>();
        ParseType(*scratch_, nullptr);
    } else {
        Expect(Kw("AS"));
    }
    // Anything the type rule left behind up to the ")".
    while (Token != tk::RParen && Token != tk::Eof && Token != tk::Term && Token != tk::Semicolon)
        NextToken();
    closeWith(tk::RParen);
}

void TIbExParser::parseCase() {
    NextToken();
    // Both simple CASE x WHEN ... and searched CASE WHEN ... are read; the leading expression is
    // parsed only when WHEN does not follow CASE directly.
    if (Token != Kw("WHEN"))
        parseExpression();
    for (int guard = 0; guard < 1000000 && Token == Kw("WHEN"); ++guard) {
        NextToken();
        parseExpression();
        if (Token == Kw("THEN"))
            NextToken();
        else
            Expect(Kw("THEN"));
        parseExpression();
    }
    if (Token == Kw("ELSE")) {
        NextToken();
        parseExpression();
    }
    closeWith(Kw("END"));
}

void TIbExParser::parseAggregate() {
    NextToken();
    // An aggregate without parentheses consumes only its own word.
    if (Token != tk::LParen)
        return;
    NextToken();
    if (Token == Kw("DISTINCT") || Token == Kw("ALL"))
        NextToken();
    if (Token == tk::Star)
        NextToken();
    else
        parseExpression();
    // A second argument of later servers, and what else stands there.
    while (Token != tk::RParen && Token != tk::Eof && Token != tk::Term && Token != tk::Semicolon) {
        const int before = TokenStart;
        if (Token == tk::Comma)
            NextToken();
        if (canStartExpression())
            parseExpression();
        // Steps over a token no branch consumed, so the loop always makes progress.
        if (TokenStart == before)
            NextToken();
    }
    closeWith(tk::RParen);
    if (IsWord("OVER"))
        parseWindow();
}

void TIbExParser::parseFactorBody() {
    // Reads one operand by its first token: literals, parameters, parenthesized expressions or
    // subqueries, built-in forms, and, last of all, names.
    switch (Token) {
    case tk::Integer:
    case tk::Float:
    case tk::String:
        NextToken();
        return;
    case tk::Introducer:
        NextToken();
        if (Token == tk::String)
            NextToken();
        return;
    case tk::Colon:
        // :name is a variable or parameter reference and links nothing.
        NextToken();
        if (IsName())
            NextToken();
        return;
    case tk::LParen:
        NextToken();
        if (Token == Kw("SELECT") || Token == Kw("WITH")) {
            parseSelect();
        } else {
            parseExpression();
            // A row value: (a, b)
            while (Token == tk::Comma) {
                NextToken();
                parseExpression();
            }
        }
        closeWith(tk::RParen);
        return;
    case Kw("SELECT"):
    case Kw("WITH"):
        parseSelect();
        return;
    case Kw("CAST"):
        parseCast();
        return;
    case Kw("GEN_ID"):
        NextToken();
        if (Token == tk::LParen) {
            NextToken();
            if (IsName()) {
                // GEN_ID's first argument is the generator's name, linked as a dependency; the
                // increment is an ordinary expression.
                linkDepend(NameText(), {14});
                NextToken();
            }
            if (Token == tk::Comma) {
                NextToken();
                parseExpression();
            }
            closeWith(tk::RParen);
        }
        return;
    case Kw("CASE"):
        parseCase();
        return;
    case Kw("AVG"):
    case Kw("COUNT"):
    case Kw("MAX"):
    case Kw("MIN"):
    case Kw("SUM"):
        parseAggregate();
        return;
    case Kw("UPPER"):
    case Kw("EXTRACT"):
        NextToken();
        if (Token == tk::LParen)
            parseLooseArgs();
        return;
    case Kw("CURRENT_TIME"):
    case Kw("CURRENT_TIMESTAMP"):
        NextToken();
        // An optional precision in parentheses is skipped.
        if (Token == tk::LParen)
            skipParenthesized();
        return;
    case Kw("CURRENT_DATE"):
    case Kw("USER"):
    case Kw("VALUE"):
    case Kw("NULL"):
    case Kw("RDB$DB_KEY"):
        NextToken();
        return;
    case Kw("DATE"):
    case Kw("TIME"):
    case Kw("TIMESTAMP"):
        // A typed literal: DATE '2020-01-01'
        NextToken();
        if (Token == tk::String)
            NextToken();
        return;
    case Kw("EXISTS"):
    case Kw("SINGULAR"):
        NextToken();
        parseFactor();
        return;
    case Kw("NOT"):
        parseNot();
        return;
    case Kw("CURRENT"):
        // CURRENT OF cursor in a search condition
        NextToken();
        if (Token == Kw("OF")) {
            NextToken();
            if (IsName())
                NextToken();
        }
        return;
    default:
        break;
    }
    if (Token == tk::Ident) {
        // A name may begin NEXT VALUE FOR generator. Otherwise parseAfterName handles it, getting
        // a leading double quote when the name was quoted.
        const bool quoted = TokenQuoted;
        const std::string name = TokenText;
        NextToken();
        if (!quoted && name == "NEXT" && Token == Kw("VALUE")) {
            // NEXT VALUE FOR generator
            NextToken();
            if (Token == Kw("FOR"))
                NextToken();
            if (IsName()) {
                const std::string generator = NameText();
                NextToken();
                // The generator's name goes through columnReference without a qualifier. Outside a
                // query it is linked as a generator; inside one it is first matched against the
                // context's columns.
                columnReference({}, generator);
            }
            return;
        }
        parseAfterName(quoted ? std::string("\"") + name : name);
        return;
    }
    if (Token >= kFirstKeywordCode && Token != tk::Introducer && !isStructural(Token)) {
        // A column whose name is a keyword of the table, as later servers allow.
        const std::string name = UpperText(TokenText);
        NextToken();
        parseAfterName(name);
        return;
    }
    // Inside a body the error is silent. One token is stepped over unless it closes something, so
    // the enclosing rule can still find its ')', ';' or END.
    ParseError("Invalid factor in expression (" + tokenSource() + ")");
    if (Token != tk::Eof && Token != tk::Term && Token != tk::RParen && Token != tk::Semicolon &&
        Token != Kw("END"))
        NextToken();
}

void TIbExParser::parseAfterName(const std::string& written) {
    // written carries a leading double quote for a quoted identifier, which
    // is never NEW or OLD.
    const bool quoted = !written.empty() && written[0] == '"';
    const std::string name = quoted ? written.substr(1) : written;
    if (Token == tk::Dot) {
        NextToken();
        if (!quoted && (name == "NEW" || name == "OLD")) {
            if (IsName()) {
                const std::string column = NameText();
                NextToken();
                contextVariable(column);
            }
            return;
        }
        parseQualified(name);
        return;
    }
    // Schema functions are looked up first as external, then as stored. A name that is neither,
    // such as a built-in function, links nothing, and the arguments are read loosely either way.
    if (Token == tk::LParen) {
        // A function call: an external or stored function of the schema is used.
        if (Schema) {
            if (TUdfData* function = Schema->FindFunction(name))
                LinkObject(CurrentObject, function);
            else if (TFncData* stored = Schema->FindStoredFunction(name))
                LinkObject(CurrentObject, stored);
        }
        parseLooseArgs();
        if (IsWord("OVER"))
            parseWindow();
        return;
    }
    if (Token == tk::String && (name == "X" || name == "N" || name == "Q")) {
        NextToken(); // X'hex', N'national' literals
        return;
    }
    // Any other bare name is a column, a variable or a generator, which columnReference sorts out.
    columnReference({}, name);
}

// After "q.": q.* links the whole relation q stands for, q.RDB$DB_KEY links nothing, q.name(...)
// is a package function that links q, and q.name links that column of q's relation.
void TIbExParser::parseQualified(const std::string& qualifier) {
    if (Token == tk::Star) {
        NextToken();
        columnReference(qualifier, "*");
        return;
    }
    if (Token == Kw("RDB$DB_KEY")) {
        NextToken();
        return;
    }
    if (!IsName()) {
        Expect(tk::Ident);
        return;
    }
    const std::string column = NameText();
    NextToken();
    if (Token == tk::LParen) {
        // A function of a package.
        linkDepend(qualifier, {18});
        parseLooseArgs();
        return;
    }
    columnReference(qualifier, column);
}

// ---------------------------------------------------------------------------
// Name resolution

TDbObj* TIbExParser::lookupRelation(const std::string& name) const {
    // Tables first, then views, then selectable procedures, so a name found as a table never
    // resolves to a procedure.
    if (!Schema || name.empty())
        return nullptr;
    if (TDbObj* t = Schema->FindTable(name))
        return t;
    if (TDbObj* v = Schema->FindView(name))
        return v;
    return Schema->FindProcedure(name);
}

TDbObj* TIbExParser::tableOrView(const std::string& name) const {
    // DML targets can only be tables or views, so a procedure's name gives null here.
    if (!Schema || name.empty())
        return nullptr;
    if (TDbObj* t = Schema->FindTable(name))
        return t;
    return Schema->FindView(name);
}

void TIbExParser::resolveObjects(TSelectContext& context) {
    // Objects is filled once per context, on first need, in the same order as Tables, so
    // FindQualifier's indexes apply to it. A name that is not found leaves a null slot.
    if (context.ObjectsResolved)
        return;
    context.ObjectsResolved = true;
    context.Objects.clear();
    for (const auto& table : context.Tables)
        context.Objects.push_back(lookupRelation(table));
}

TDbObj* TIbExParser::resolveQualifier(const std::string& qualifier) {
    // The innermost context that names the qualifier wins, so a subquery's alias hides the same
    // alias of its outer query. An unknown qualifier gives null.
    for (auto it = contexts_.rbegin(); it != contexts_.rend(); ++it) {
        TSelectContext& context = **it;
        const int index = context.FindQualifier(qualifier);
        if (index < 0)
            continue;
        resolveObjects(context);
        return context.Objects[static_cast<std::size_t>(index)];
    }
    return nullptr;
}

namespace {
// Checks a column by the object's kind; for a procedure, both output and input parameters count.
// Every other kind reports no column.
bool hasColumn(TDbObj* object, const std::string& column) {
    switch (object->ObjType) {
    case ot::Table:
        return static_cast<TTblData*>(object)->Fields.Find(column) != nullptr;
    case ot::View:
        return static_cast<TViwData*>(object)->Fields.Find(column) != nullptr;
    case ot::Procedure: {
        // A selectable procedure's columns are its output parameters.
        auto* p = static_cast<TPrcData*>(object);
        return p->OutParams.Find(column) || p->InParams.Find(column);
    }
    default:
        return false;
    }
}
} // namespace

void TIbExParser::columnReference(const std::string& qualifier, const std::string& column) {
    TSelectContext* context = contexts_.empty() ? nullptr : contexts_.back().get();
    // With no query context, or with a resolving one that has no tables as in a SELECT without
    // FROM, a bare name that is not a declared variable is tried as a generator. Qualified names
    // link nothing there.
    if (!context || (context->Resolving && context->Tables.empty())) {
        if (qualifier.empty() && !declaredNames_.count(column))
            linkDepend(column, {ot::Generator});
        return;
    }
    // Nothing is linked during a first pass; the second pass sees the full FROM list.
    if (!context->Resolving)
        return;
    // '*' links whole relations and no column: q.* links q's relation, a bare * links every
    // relation of the innermost context.
    if (column == "*") {
        if (!qualifier.empty()) {
            LinkObject(CurrentObject, resolveQualifier(qualifier));
            return;
        }
        resolveObjects(*context);
        for (TDbObj* object : context->Objects)
            LinkObject(CurrentObject, object);
        return;
    }
    if (!qualifier.empty()) {
        if (TDbObj* object = resolveQualifier(qualifier))
            LinkObject(CurrentObject, object, column);
        return;
    }
    // An unqualified name searches each resolving context from inner to outer and takes the first
    // relation, in FROM order, that has the column. The owner, or its absence, is cached per
    // context: in SELECT X FROM A, B where both have X, A owns it.
    for (auto it = contexts_.rbegin(); it != contexts_.rend(); ++it) {
        TSelectContext& c = **it;
        if (!c.Resolving)
            continue;
        resolveObjects(c);
        TDbObj* owner = nullptr;
        if (auto cached = c.ColumnOwners.find(column); cached != c.ColumnOwners.end()) {
            owner = cached->second;
        } else {
            for (TDbObj* object : c.Objects)
                if (object && hasColumn(object, column)) {
                    owner = object;
                    break;
                }
            c.ColumnOwners.emplace(column, owner);
        }
        if (owner) {
            LinkObject(CurrentObject, owner, column);
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// The link step

void TIbExParser::LinkObjects() {
    // Runs once, after the bodies are parsed, over the whole schema. It sorts grants by grantee,
    // drops indices that duplicate keys, and links indices, constraints, grants and domain-typed
    // columns to what they rely on.
    if (!Schema)
        return;
    TCustomObjs& o = *Schema;

    // 1. Grant kinds by their grantee.
    for (const auto& e : o.Grants) {
        TGntData& g = *e.Obj;
        if (g.GrantKind != TCmpObjType::coGrant)
            continue;
        // A role is checked before objects, so a grantee that is both counts as a role grant. A
        // name found as neither a role nor an object is taken as a user. Only entries still marked
        // coGrant are sorted again.
        if (o.FindRole(g.Grantee))
            g.GrantKind = TCmpObjType::coRoleGrant;
        else if (o.FindTable(g.Grantee) || o.FindView(g.Grantee) || o.FindProcedure(g.Grantee) ||
                 o.FindTrigger(g.Grantee) || o.FindStoredFunction(g.Grantee) ||
                 o.FindPackage(g.Grantee))
            g.GrantKind = TCmpObjType::coObjGrant;
        else
            g.GrantKind = TCmpObjType::coUserGrant;
    }

    // The keys of each table, for steps 2 and 5: a schema has thousands.
    std::unordered_map<std::string, std::vector<TCtrData*>> keysOf;
    // The map is built once, before step 2. That step deletes indices only, so the constraint
    // pointers in the map stay valid for step 5.
    for (const auto& e : o.Constraints)
        if (e.Obj->ConstraintType() <= 2)
            keysOf[e.Obj->RelationName].push_back(e.Obj.get());

    // 2. Indices that only back a key of the same name go.
    for (std::size_t i = o.Indices.Count(); i-- > 0;) {
        TIdxData& index = *o.Indices.Object(i);
        const auto keys = keysOf.find(index.RelationName);
        if (keys == keysOf.end())
            continue;
        for (const TCtrData* k : keys->second) {
            // An index matches a key only by equal name and the same columns in the same order.
            // The first match logs, forgets and removes the index, and stops the search.
            if (k->Name != index.Name || k->Columns.size() != index.Segments.Count())
                continue;
            bool same = true;
            for (std::size_t s = 0; s < k->Columns.size() && same; ++s)
                same = k->Columns[s] == index.Segments[s]->Name;
            if (!same)
                continue;
            NotifyLog("Remove index: " + index.GetCreateSQL() +
                      "\r\nfor constraint: " + k->GetCreateSQL());
            forgetObject(index);
            o.Indices.Delete(i);
            break;
        }
    }

    // 3. Indices on their table and columns.
    for (const auto& e : o.Indices) {
        TIdxData& index = *e.Obj;
        TTblData* table = o.FindTable(index.RelationName);
        LinkObject(&index, table);
        // Column links are made only when the table is found.
        if (table)
            for (const auto& segment : index.Segments)
                LinkObject(&index, table, segment->Name);
    }

    // 4. Constraints on their table and columns, foreign keys also on the
    // referenced ones.
    for (const auto& e : o.Constraints) {
        TCtrData& k = *e.Obj;
        if (TTblData* table = o.FindTable(k.RelationName)) {
            LinkObject(&k, table);
            for (const auto& column : k.Columns)
                LinkObject(&k, table, column);
        }
        if (k.ConstraintType() == 2)
            if (TTblData* referenced = o.FindTable(k.RefRelationName)) {
                LinkObject(&k, referenced);
                for (const auto& column : k.RefColumns)
                    LinkObject(&k, referenced, column);
            }
    }

    // 5. Foreign keys on the key they reference.
    for (const auto& e : o.Constraints) {
        TCtrData& fk = *e.Obj;
        if (fk.ConstraintType() != 2)
            continue;
        const auto keys = keysOf.find(fk.RefRelationName);
        if (keys == keysOf.end())
            continue;
        // A foreign key is tied to every key of the referenced table whose type is at most 1 and
        // whose column list equals its own referenced columns, in the same order.
        for (TCtrData* key : keys->second)
            if (key->ConstraintType() <= 1 && key->Columns == fk.RefColumns)
                LinkObject(&fk, key);
    }

    // 6. Grants on their object and on a grantee that is an object.
    auto byType = [&o](int type, const std::string& name) -> TDbObj* {
        // Maps a stored type code to the schema lookup shown for it; codes not listed give null.
        switch (type) {
        case 0:
            return o.FindTable(name);
        case 1:
            return o.FindView(name);
        case 2:
            return o.FindTrigger(name);
        case 5:
            return o.FindProcedure(name);
        case 13:
            return o.FindRole(name);
        case 15:
            return o.FindStoredFunction(name);
        case 18:
            return o.FindPackage(name);
        default:
            return nullptr;
        }
    };
    for (const auto& e : o.Grants) {
        TGntData& g = *e.Obj;
        LinkObject(&g, byType(g.ObjectType, g.ObjectName));
        // Only grantees with one of the listed type codes are looked up and linked as objects.
        if (g.GranteeType == 1 || g.GranteeType == 2 || g.GranteeType == 5 || g.GranteeType == 13 ||
            g.GranteeType == 15 || g.GranteeType == 18)
            LinkObject(&g, byType(g.GranteeType, g.Grantee));
    }

    // 7. Columns on their domain, domain by domain.
    std::unordered_map<std::string, std::vector<TFldData*>> typed;
    // Table columns are grouped by domain name first, so each domain links its columns with one
    // lookup. Columns of a domain that is not in the schema stay unlinked.
    for (const auto& t : o.Tables)
        for (const auto& f : t.Obj->Fields)
            if (f->DataType == dt::UserDomain)
                typed[f->DomainName].push_back(f.get());
    for (const auto& d : o.Domains)
        if (auto it = typed.find(d.Obj->Name); it != typed.end())
            for (TFldData* column : it->second)
                LinkObject(column, d.Obj.get());
}

// ---------------------------------------------------------------------------
// The extraction's step

TBodyStep::TBodyStep(TObjs& objs, TCustomExtract* extractor)
    : objs_(objs), extractor_(extractor), parser_(&objs) {
    // The parser takes the schema's server version, dialect and character set, so that its
    // keywords and rules fit the extracted database.
    parser_.ServerOptions.SQLServerVersion = objs.ServerOptions.SQLServerVersion;
    parser_.ServerOptions.SQLDialect = objs.ServerOptions.SQLDialect;
    parser_.ServerOptions.SetDBCharSet(objs.ServerOptions.DBCharSet());
    parser_.ReportProgress = false;
    // Errors go to the extractor's handler when it has one, and to ShowKitError otherwise.
    parser_.OnError = [extractor](TKitComponent*, const std::string& text) {
        if (extractor && extractor->OnErrorMessage)
            extractor->OnErrorMessage(extractor, text);
        else
            ShowKitError(text);
    };
}

void TBodyStep::ParseBodies() {
    // Parses each body kind in turn. Stored functions with an engine name, indices without source,
    // fields without source, and constraints other than type 3 or without source are passed over.
    for (const auto& e : objs_.Procedures)
        parser_.ParseObjectBody(e.Obj.get());
    for (const auto& e : objs_.StoredFunctions)
        if (e.Obj->EngineName.empty())
            parser_.ParseObjectBody(e.Obj.get());
    for (const auto& e : objs_.Packages)
        parser_.ParseObjectBody(e.Obj.get());
    for (const auto& e : objs_.Triggers)
        parser_.ParseObjectBody(e.Obj.get());
    for (const auto& e : objs_.Views)
        parser_.ParseObjectBody(e.Obj.get());
    for (const auto& e : objs_.Indices)
        if (!e.Obj->Source.empty())
            parser_.ParseObjectBody(e.Obj.get());
    for (const auto& t : objs_.Tables)
        for (const auto& f : t.Obj->Fields)
            if (!f->Source.empty())
                parser_.ParseObjectBody(f.get());
    for (const auto& e : objs_.Constraints)
        if (e.Obj->ConstraintType() == 3 && !e.Obj->Source.empty())
            parser_.ParseObjectBody(e.Obj.get());
}

void TBodyStep::LinkObjects() {
    // Links only after every body has been parsed, then hands the parser's messages to the
    // extractor.
    parser_.LinkObjects();
    if (extractor_)
        extractor_->GetMessages()->Append(&parser_.Messages);
}

void UseBodyParser(TIBDBExtract& extractor) {
    // One parser lives from the bodies to the links of one extraction.
    auto step = std::make_shared<std::unique_ptr<TBodyStep>>();
    extractor.ParseBodies = [step](TIBDBExtract& e, TObjs& objs) {
        *step = std::make_unique<TBodyStep>(objs, &e);
        (*step)->ParseBodies();
    };
    extractor.LinkObjects = [step](TIBDBExtract& e, TObjs& objs) {
        if (!*step)
            *step = std::make_unique<TBodyStep>(objs, &e);
        (*step)->LinkObjects();
        step->reset();
    };
}

} // namespace velk::kit
