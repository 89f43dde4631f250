// The tokenizer of the kit's SQL parsers: reading characters and tokens,
// reserved words, errors with their position, events and the statement
// callback.

#include "dbcParser.h"

#include "dbcDBStructure.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace velk::kit {

namespace {

char upperChar(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isIdentChar(char c) {
    return isLetter(c) || isDigit(c) || c == '_' || c == '$';
}

// The display names of the fixed tokens, also entered as reserved words.
constexpr const char* kFixedNames[30] = {"<EOF>",
                                         "<Ident>",
                                         "<Float value>",
                                         "<String value>",
                                         "<Integer value>",
                                         "<(>",
                                         "<)>",
                                         "<,>",
                                         "<->",
                                         "<+>",
                                         "<*>",
                                         "</>",
                                         "<Terminator>",
                                         "<;>",
                                         "<=>",
                                         "<.>",
                                         "<:>",
                                         "<||>",
                                         "\"<\"",
                                         "\">\"",
                                         "\"<=\"",
                                         "\">=\"",
                                         "[<>]",
                                         "<==>",
                                         "<[>",
                                         "<]>",
                                         "<@>",
                                         "\\",
                                         "%",
                                         "<&>"};

} // namespace

// ---------------------------------------------------------------------------
// Reserved words

void TResWordList::Add(std::string_view word, std::uint8_t code) {
    // Keys are stored upper-cased in a vector kept sorted by key, so Code can binary-search it; a
    // word that is already present keeps the code it was first given.
    std::string key = UpperText(std::string(word));
    auto it = std::lower_bound(words_.begin(), words_.end(), key,
                               [](const auto& e, const std::string& k) { return e.first < k; });
    // A duplicate word is ignored entirely, so it neither changes the code nor touches the reverse
    // name table.
    if (it != words_.end() && it->first == key)
        return;
    words_.insert(it, {key, code});
    // The reverse lookup keeps the alphabetically last word of a code.
    std::string& name = names_[code];
    // The comparison upper-cases the stored name, so a mixed-case name and an upper-case key are
    // ordered alike.
    if (name.empty() || UpperText(name) < key)
        name = std::string(word);
}

std::uint8_t TResWordList::Code(std::string_view word) const {
    // Words of the table are short: longer text is never one of them.
    char buffer[40];
    // The key is built in a fixed stack buffer, so a word of 40 or more characters is treated as a
    // plain identifier without any lookup.
    if (word.size() >= sizeof buffer)
        return tk::Ident;
    // Upper-casing here matches the upper-cased keys written by Add, which makes the lookup
    // case-insensitive.
    for (std::size_t i = 0; i < word.size(); ++i)
        buffer[i] = upperChar(word[i]);
    const std::string_view key(buffer, word.size());
    auto it =
        std::lower_bound(words_.begin(), words_.end(), key, [](const auto& e, std::string_view k) {
            return std::string_view(e.first) < k;
        });
    if (it != words_.end() && it->first == key)
        return it->second;
    // tk::Ident doubles as the "not reserved" answer for both unknown and over-long words.
    return tk::Ident;
}

std::string TResWordList::Name(std::uint8_t code) const {
    return names_[code].empty() ? std::string("<?\?\?>") : names_[code];
}

// ---------------------------------------------------------------------------
// TCustomParser

TCustomParser::TCustomParser(TCustomObjs* schema) : Schema(schema) {
    // Codes 0 to 29 get their display names here, so TokenName works for every fixed token. Keys
    // such as "<EOF>" contain characters ReadIdent never accepts, so an identifier it reads can
    // never match them.
    for (std::uint8_t code = 0; code < 30; ++code)
        ReservedWords.Add(kFixedNames[code], code);
}

TCustomParser::~TCustomParser() = default;

void TCustomParser::LoadText(std::string text) {
    // Positions are 1-based. Once NextChar has run, Ch is the character at 1-based position
    // Position - 1, which is why TokenStart is taken as Position - 1 throughout.
    text_ = std::move(text);
    Position = 1;
    Line = 1;
    Column = 1;
    Ch = 0;
    Token = tk::Eof;
    TokenStart = 1;
    StatementStart = 1;
    errorCount_ = 0;
    // Loads the first character into Ch. On an empty text this sets Token to Eof and moves
    // Position past the end at once.
    NextChar();
}

std::string TCustomParser::SourceText(int start, int length) const {
    // Takes a 1-based start and returns empty for a start outside the text or a non-positive
    // length; substr clips a length that runs past the end.
    if (start < 1 || length <= 0 || static_cast<std::size_t>(start - 1) >= text_.size())
        return {};
    return text_.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(length));
}

void TCustomParser::NextChar() {
    if (Position > static_cast<int>(text_.size())) {
        // Ch is still 0 only when the end was already reached, so the second read past the end, or
        // the first read of an empty text, marks Eof.
        if (Ch == 0)
            Token = tk::Eof;
        Ch = 0;
        // Past the end once, so that a token ending the text is cut whole.
        Position = static_cast<int>(text_.size()) + 2;
        return;
    }
    const char c = text_[static_cast<std::size_t>(Position - 1)];
    if (c == '\n') {
        ++Line;
        // Column becomes 1 after the increment below, so the newline itself counts as column 1 of
        // the new line; progress is reported once per line break.
        Column = 0;
        NotifyProgress();
    }
    // Ctrl-Z and stray NUL bytes read as blanks; 0 means the end of the text.
    Ch = (c == 26 || c == 0) ? ' ' : c;
    ++Position;
    ++Column;
}

char TCustomParser::PeekChar() const {
    const auto i = static_cast<std::size_t>(Position - 1);
    // Returns the character after Ch, unmapped, and 0 past the end; a real NUL byte therefore also
    // peeks as 0.
    return i < text_.size() ? text_[i] : 0;
}

char TCustomParser::PeekChar2() const {
    const auto i = static_cast<std::size_t>(Position);
    // Looks two characters past Ch, for tokens that need a second character of lookahead.
    return i < text_.size() ? text_[i] : 0;
}

void TCustomParser::SkipBlanks() {
    while (!AtEnd() && isBlank(Ch))
        NextChar();
}

bool TCustomParser::SkipSpace() {
    // Reports whether anything was consumed, so NextToken can repeat the overridable SkipSpace
    // until it stops moving.
    const int before = Position;
    SkipBlanks();
    return Position != before;
}

void TCustomParser::NextToken() {
    // ReadToken sets Token only when it recognises something, so Eof left here after ReadToken
    // means an invalid character was skipped.
    Token = tk::Eof;
    // TokenStart first marks where the call began; both end cases move it to one past the text.
    TokenStart = Position - 1;
    if (AtEnd()) {
        TokenStart = static_cast<int>(text_.size()) + 1;
        return;
    }
    while (SkipSpace()) {
    }
    if (AtEnd()) {
        TokenStart = static_cast<int>(text_.size()) + 1;
        return;
    }
    for (;;) {
        const int before = Position;
        SkipBlanks();
        ReadToken();
        AfterToken();
        // If a ReadToken/AfterToken pair consumed nothing, one character is forced forward so the
        // loop cannot spin forever on the same spot.
        if (Position == before && !AtEnd()) {
            NotifyError(std::string("Parser ") + ClassName() + " deadlock.");
            NextChar();
        }
        // A skipped invalid character is no token: the next one is read.
        if (Token != tk::Eof || AtEnd())
            break;
        while (SkipSpace()) {
        }
        if (AtEnd()) {
            TokenStart = static_cast<int>(text_.size()) + 1;
            return;
        }
    }
}

std::uint8_t TCustomParser::KeywordCode() {
    return ReservedWords.Code(TokenText);
}

void TCustomParser::ReadIdent() {
    const int start = Position - 1;
    while (!AtEnd() && isIdentChar(Ch))
        NextChar();
    // The length runs up to the first non-identifier character, which is left in Ch for the next
    // token.
    TokenText = SourceText(start, Position - 1 - start);
    // At the end the length is measured to the text end itself, text size + 1 - start.
    if (AtEnd())
        TokenText = SourceText(start, static_cast<int>(text_.size()) + 1 - start);
}

void TCustomParser::ReadToken() {
    TokenStart = Position - 1;
    const char c = Ch;
    if (isLetter(c)) {
        ReadIdent();
        Token = KeywordCode();
        // Reserved words keep their source spelling in TokenText, while ordinary identifiers are
        // stored upper-cased.
        if (Token == tk::Ident)
            TokenText = UpperText(TokenText);
        return;
    }
    // A dot followed by a digit, as in ".5", starts a number; a lone dot becomes tk::Dot below.
    if (isDigit(c) || (c == '.' && isDigit(PeekChar()))) {
        ReadNumber();
        return;
    }
    if (c == '"' || c == '\'' || c == '`') {
        // All three quote styles produce tk::String; QuoteChar records which one was used, and the
        // unquoted content goes to StringValue.
        Token = tk::String;
        QuoteChar = c;
        StringValue = ReadString();
        return;
    }
    const char next = PeekChar();
    // Both helpers consume their characters, so Position always moves past an accepted operator.
    auto two = [this](std::uint8_t code) {
        Token = code;
        NextChar();
        NextChar();
    };
    auto one = [this](std::uint8_t code) {
        Token = code;
        NextChar();
    };
    switch (c) {
    case '!':
        // A '!' not followed by '=' is not a token and ends in the invalid-character error; "<>"
        // and "!=" give the same code.
        if (next == '=')
            return two(tk::NotEqual);
        break;
    case '<':
        if (next == '>')
            return two(tk::NotEqual);
        if (next == '=')
            return two(tk::LessEqual);
        return one(tk::Less);
    case '>':
        if (next == '=')
            return two(tk::GreaterEqual);
        return one(tk::Greater);
    case '=':
        if (next == '=')
            return two(tk::DoubleEqual);
        return one(tk::Equal);
    case '(':
        return one(tk::LParen);
    case ')':
        return one(tk::RParen);
    case ',':
        return one(tk::Comma);
    case '-':
        return one(tk::Minus);
    case '+':
        return one(tk::Plus);
    case '*':
        return one(tk::Star);
    case '/':
        return one(tk::Slash);
    case ';':
        return one(tk::Semicolon);
    case '.':
        return one(tk::Dot);
    case ':':
        return one(tk::Colon);
    case '[':
        return one(tk::LBracket);
    case ']':
        return one(tk::RBracket);
    case '@':
        return one(tk::At);
    case '\\':
        return one(tk::Backslash);
    case '%':
        return one(tk::Percent);
    case '&':
        return one(tk::Ampersand);
    default:
        break;
    }
    // Token stays Eof and the bad character is consumed, so NextToken goes on to read the next
    // token.
    ParseError(std::string("Invalid char in source text: \"") + c + "\".");
    NextChar();
}

void TCustomParser::ReadNumber() {
    const int start = Position - 1;
    // Example "1.5E-3": the dot clears dotAllowed, and 'E' clears both dotAllowed and expAllowed
    // and allows one sign. The '-' then clears signAllowed again, so the whole text is read as one
    // number.
    bool dotAllowed = true, expAllowed = true, signAllowed = false, sawDot = false;
    for (;;) {
        const char c = upperChar(Ch);
        if (c == '.') {
            dotAllowed = false;
            sawDot = true;
        } else if (c == 'E') {
            expAllowed = false;
            dotAllowed = false;
            signAllowed = true;
        } else if (c == '+' || c == '-') {
            signAllowed = false;
        }
        const char next = upperChar(PeekChar());
        // Each step decides from the next character whether the number continues, so the character
        // that ends it is left in Ch.
        const bool allowed = isDigit(next) || (next == '.' && dotAllowed) ||
                             (next == 'E' && expAllowed) ||
                             ((next == '+' || next == '-') && signAllowed);
        NextChar();
        // Outside the exponent marker and the sign themselves, this clears the permission for a
        // sign.
        if (c != 'E' && c != '+' && c != '-')
            signAllowed = signAllowed && c == 'E';
        if (!allowed || AtEnd())
            break;
    }
    const int end = AtEnd() ? static_cast<int>(text_.size()) + 1 : Position - 1;
    const std::string number = SourceText(start, end - start);
    if (number.empty()) {
        ParseError("Missing: Integer(Float) value...");
        return;
    }
    // Only a number containing a dot becomes Float; on a parse failure from_chars leaves value at
    // 0.
    if (sawDot) {
        Token = tk::Float;
        double value = 0;
        std::from_chars(number.data(), number.data() + number.size(), value);
        FloatValue = value;
    } else {
        Token = tk::Integer;
        long long value = 0;
        const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
        // Example "3000000000" fits in long long, so IntValue is clamped to 2147483647 while
        // FloatValue keeps 3e9. A value beyond the long long range sets both to INT32_MAX.
        if (result.ec == std::errc::result_out_of_range)
            value = INT32_MAX;
        IntValue = static_cast<std::int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
        FloatValue = static_cast<long double>(value);
    }
}

std::string TCustomParser::ReadString() {
    const char quote = Ch;
    std::string value;
    NextChar();
    for (;;) {
        if (AtEnd())
            return value; // not closed: runs to the end of the text
        if (Ch == quote) {
            // A doubled quote inside the string stands for one quote character, as in 'it''s',
            // which gives it's.
            if (PeekChar() == quote) {
                value += quote;
                NextChar();
                NextChar();
                continue;
            }
            NextChar();
            return value;
        }
        // Backslash escapes apply to any quote style, but only for MySQL. An unknown escape keeps
        // its character, so \' yields a quote that does not end the string.
        if (DatabaseType == TDatabaseType::dbMySQL && Ch == '\\') {
            NextChar();
            if (AtEnd())
                return value;
            switch (Ch) {
            case 'r':
                value += '\r';
                break;
            case 'n':
                value += '\n';
                break;
            case 't':
                value += '\t';
                break;
            case 'b':
                value += '\b';
                break;
            case 'z':
                value += static_cast<char>(26);
                break;
            case '0':
                value += '\0';
                break;
            default:
                value += Ch;
                break;
            }
            NextChar();
            continue;
        }
        value += Ch;
        NextChar();
    }
}

std::string TCustomParser::ReadParenthesized() {
    SkipBlanks();
    if (AtEnd())
        return {};
    // Expects Ch to be '('. The result runs from it through the matching ')' inclusive, e.g.
    // "(a(b))x" yields "(a(b))" and leaves Ch on 'x'. If Ch is not '(', only that one character is
    // returned.
    const int start = Position - 1;
    int level = 0;
    while (!AtEnd()) {
        if (Ch == '(') {
            ++level;
        } else if (Ch == ')') {
            --level;
        } else if (Ch == '\'' || Ch == '"') {
            // A parenthesis inside a quoted text does not count.
            const char quote = Ch;
            NextChar();
            // Skips to the closing quote, which the NextChar below then consumes.
            while (!AtEnd() && Ch != quote)
                NextChar();
        }
        NextChar();
        if (level <= 0)
            break;
    }
    const int end = AtEnd() ? static_cast<int>(text_.size()) + 1 : Position - 1;
    return SourceText(start, end - start);
}

void TCustomParser::ReadPrecision(TFldData& field) {
    NextToken();
    // Without a parenthesised part the defaults 9 and 0 stay, and the token just read remains
    // current for the caller.
    field.Precision = 9;
    field.Scale = 0;
    if (Token == tk::LParen)
        readIntegerPair(field.Precision, field.Scale);
}

void TCustomParser::readIntegerPair(std::int32_t& first, std::int32_t& second) {
    // Called with the current token on '(' and reads "(p)" or "(p,s)"; second is left unchanged
    // when there is no comma. Mismatches are reported through Expect while reading goes on, and
    // the token after ')' is current on return.
    NextAndExpect(tk::Integer);
    first = IntValue;
    NextToken();
    if (Token == tk::Comma) {
        NextAndExpect(tk::Integer);
        second = IntValue;
        NextToken();
    }
    ExpectAndNext(tk::RParen);
}

bool TCustomParser::CheckTerminator() {
    if (Terminator.empty() || AtEnd())
        return false;
    // Position - 2 is the 0-based index of Ch. The AtEnd guard keeps the index within the text for
    // compare, and the match is case-sensitive.
    const auto at = static_cast<std::size_t>(Position - 2);
    if (text_.compare(at, Terminator.size(), Terminator) != 0)
        return false;
    Token = tk::Term;
    // Consumes the whole terminator, so a multi-character terminator becomes one tk::Term token.
    for (std::size_t i = 0; i < Terminator.size(); ++i)
        NextChar();
    return true;
}

std::string TCustomParser::TokenName(std::uint8_t code) const {
    return ReservedWords.Name(code);
}

std::string TCustomParser::CurrentTokenName() const {
    return TokenName(Token);
}

void TCustomParser::Expect(std::uint8_t code) {
    if (Token == code)
        return;
    // The terminator is named "<TERM>" in messages rather than by its table name.
    const std::string expected = code == tk::Term ? std::string("<TERM>") : TokenName(code);
    // Only reports: the current token is not consumed and parsing continues.
    ParseError("Missing: " + expected + " (" + CurrentTokenName() + ")");
}

void TCustomParser::ExpectAndNext(std::uint8_t code) {
    Expect(code);
    NextToken();
}

void TCustomParser::NextAndExpect(std::uint8_t code) {
    NextToken();
    Expect(code);
}

bool TCustomParser::IsWord(std::string_view word) const {
    // Only ordinary identifiers can match, never a reserved word, since a reserved word's Token is
    // its own code; the comparison ignores ASCII case.
    if (Token != tk::Ident || TokenText.size() != word.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (upperChar(TokenText[i]) != upperChar(word[i]))
            return false;
    return true;
}

void TCustomParser::MustBeWord(std::string_view word) {
    if (!IsWord(word))
        ParseError("Must be: " + UpperText(std::string(word)));
}

std::string TCustomParser::ErrorPosition() const {
    return "\r\nScript: " + ScriptName + " Line:" + std::to_string(Line) +
           " Pos:" + std::to_string(Column) + "\r\n";
}

void TCustomParser::ParseError(const std::string& text) {
    // A broken text can hold an error at every token: past the limit the
    // parser goes on without recording them, so memory stays bounded.
    ++errorCount_;
    // Errors past the limit are counted but neither shown nor stored.
    if (errorCount_ > kMaxErrors)
        return;
    // At exactly the limit, the message recorded is the notice about too many errors instead of
    // the error's own text.
    if (errorCount_ == kMaxErrors) {
        const std::string last = "Too many errors; the rest of the text is not reported.";
        NotifyError(last + ErrorPosition());
        Messages.AddAt(last, ScriptName, mkError, Line, Column - 1);
        return;
    }
    NotifyError(text + ErrorPosition());
    Messages.AddAt(text, ScriptName, mkError, Line, Column - 1);
}

void TCustomParser::ParseWarning(const std::string& text) {
    // Warnings are not counted against the error limit and are not passed to NotifyError.
    Messages.AddAt(text, ScriptName, mkWarning, Line, Column - 1);
}

namespace {
TCustomExtract* extractorOf(TCustomObjs* schema) {
    // Reaches the extractor through the schema's structure; null when either link is missing.
    return schema && schema->Structure ? schema->Structure->Extractor : nullptr;
}
} // namespace

void TCustomParser::NotifyProgress() {
    // The parser's own callback takes precedence, and the extractor's callback is used only when
    // no parser callback is set; NotifyLog follows the same rule.
    if (OnProgress) {
        OnProgress(this, Line, ProgressMax);
        return;
    }
    if (TCustomExtract* e = extractorOf(Schema); e && e->OnProgressUpdate)
        e->OnProgressUpdate(e, Line, ProgressMax);
}

void TCustomParser::NotifyLog(const std::string& text) {
    if (OnLog) {
        OnLog(this, text);
        return;
    }
    if (TCustomExtract* e = extractorOf(Schema); e && e->OnLogNextLine)
        e->OnLogNextLine(e, text);
}

void TCustomParser::NotifyError(const std::string& text) {
    if (OnError)
        OnError(this, text);
    else
        ShowKitError("Error: " + text);
}

TScanPosition TCustomParser::SavePosition() const {
    // Snapshot for lookahead and backtracking. FloatValue, StatementStart, LastComment and the
    // error count are not part of it, so they keep their current values after RestorePosition.
    TScanPosition p;
    p.Position = Position;
    p.Line = Line;
    p.Column = Column;
    p.TokenStart = TokenStart;
    p.Ch = Ch;
    p.Token = Token;
    p.TokenText = TokenText;
    p.StringValue = StringValue;
    p.QuoteChar = QuoteChar;
    p.Quoted = TokenQuoted;
    p.IntValue = IntValue;
    return p;
}

void TCustomParser::RestorePosition(const TScanPosition& p) {
    Position = p.Position;
    Line = p.Line;
    Column = p.Column;
    TokenStart = p.TokenStart;
    Ch = p.Ch;
    Token = p.Token;
    TokenText = p.TokenText;
    StringValue = p.StringValue;
    QuoteChar = p.QuoteChar;
    TokenQuoted = p.Quoted;
    IntValue = p.IntValue;
}

void TCustomParser::ReportStatementText(TStatementType kind, const std::string& text,
                                        const std::string& owner, std::uint8_t operation,
                                        std::uint8_t objectType, const std::string& objectName) {
    // Cleared first, so LastStatement is null whenever no callback is set.
    LastStatement = nullptr;
    if (OnStatement)
        LastStatement = OnStatement(*this, text, owner, operation, objectType, objectName, kind);
}

void TCustomParser::ReportStatement(TStatementType kind, const std::string& objectName,
                                    const std::string& owner, std::uint8_t operation,
                                    std::uint8_t objectType) {
    if (!OnStatement)
        return;
    // The statement text runs from StatementStart up to, but not including, the current token,
    // trimmed.
    ReportStatementText(kind, TrimText(SourceText(StatementStart, TokenStart - StatementStart)),
                        owner, operation, objectType, objectName);
}

TDbObj* TCustomParser::AddParsedObject(std::unique_ptr<TDbObj> object) {
    // Without a schema the object is not added and is destroyed when this returns.
    if (!Schema)
        return nullptr;
    return Schema->AddObject(object, true);
}

void TCustomParser::ParseStatements() {
    // The base version only tokenizes the whole text, without interpreting it.
    NextToken();
    while (Token != tk::Eof)
        NextToken();
}

void TCustomParser::ParseScript(const std::vector<std::string>& lines, TCustomObjs* container) {
    Schema = container;
    std::string text;
    std::size_t size = 0;
    // Two extra bytes per line reserve room for the CR LF joins.
    for (const auto& line : lines)
        size += line.size() + 2;
    text.reserve(size);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i)
            text += "\r\n";
        text += lines[i];
    }
    LoadText(std::move(text));
    // Progress is measured in lines: it starts here and is reported again at each line break
    // NextChar reads.
    ProgressMax = static_cast<int>(lines.size());
    NotifyProgress();
    NotifyLog("Parse Script: " + ScriptName);
    ParseStatements();
    // The text is released after parsing, so SourceText returns empty until the next LoadText.
    text_.clear();
    text_.shrink_to_fit();
    Ch = 0;
    Position = 1;
}

// ---------------------------------------------------------------------------
// TCustomSQLParser

void TCustomSQLParser::ReadToken() {
    TokenStart = Position - 1;
    // The terminator check comes first, so a terminator such as ";" is read as tk::Term rather
    // than tk::Semicolon.
    if (CheckTerminator())
        return;
    // "||" is concatenation only in SQL parsers; in the base parser a '|' is an invalid character.
    if (Ch == '|' && PeekChar() == '|') {
        Token = tk::Concat;
        NextChar();
        NextChar();
        return;
    }
    TCustomParser::ReadToken();
}

bool TCustomSQLParser::SkipComment() {
    if (Ch == '/' && PeekChar() == '*') {
        const int start = Position + 1;
        NextChar();
        NextChar();
        while (!AtEnd() && !(Ch == '*' && PeekChar() == '/'))
            NextChar();
        LastComment = SourceText(start, Position - 1 - start);
        // An unclosed block comment runs to the end of the text.
        if (!AtEnd()) {
            NextChar();
            NextChar();
        }
        return true;
    }
    if (Ch == '-' && PeekChar() == '-') {
        // Example "--x\n": start is 3, and the loop stops on '\n' with Position 5, giving "x". The
        // line break is left for SkipBlanks.
        const int start = Position + 1;
        // Up to the end of the line, whether it ends in CR LF or a lone LF.
        while (!AtEnd() && Ch != '\n' && !(Ch == '\r' && PeekChar() == '\n'))
            NextChar();
        // Only the most recent comment is kept in LastComment.
        LastComment = SourceText(start, Position - 1 - start);
        return true;
    }
    return false;
}

bool TCustomSQLParser::SkipSpace() {
    bool skipped = false;
    // Blanks and comments are skipped in turn until a pass moves nothing, so comments separated
    // only by blanks are all consumed.
    for (;;) {
        const int before = Position;
        SkipBlanks();
        if (!AtEnd())
            SkipComment();
        if (Position == before)
            return skipped;
        skipped = true;
    }
}

void TCustomSQLParser::SkipStatement() {
    // Stops on the terminator without consuming it, so the caller sees tk::Term as the current
    // token.
    while (Token != tk::Term && Token != tk::Eof)
        NextToken();
}

void TCustomSQLParser::ParseScript(const std::vector<std::string>& lines, TCustomObjs* container) {
    TCustomParser::ParseScript(lines, container);
    // The options collected during parsing are copied to the container once the whole script has
    // been read.
    if (container)
        container->ConnectionOptions = ConnectionOptions;
}

} // namespace velk::kit
