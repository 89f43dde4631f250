#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <ibase.h>

namespace velk::fb {

class Database;
class Transaction;

// One DSQL statement with "?" placeholders. Parameters are passed as text and
// converted by the server; columns are read as text or integers. Blob columns
// read as their whole content.
class Statement {
public:
    Statement(Database& database, Transaction& transaction);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void prepare(const std::string& sql);
    bool prepared() const { return handle_ != 0; }
    bool isSelect() const { return isSelect_; }
    void unprepare();

    std::size_t paramCount() const;
    void setParamText(std::size_t index, std::string_view text);
    void setParamNull(std::size_t index);

    // Runs the statement; a select opens its cursor.
    void execute();
    // Next row of an open cursor; false at the end (the cursor is then closed).
    bool fetch();
    void closeCursor();
    bool cursorOpen() const { return cursorOpen_; }

    std::size_t columnCount() const;
    std::string columnName(std::size_t index) const; // alias, as the server reports it
    bool isNull(std::size_t index) const;
    // A string column of character set OCTETS: bytes, not text.
    bool isOctets(std::size_t index) const;
    std::string asText(std::size_t index);
    std::int64_t asInt64(std::size_t index);

private:
    struct Buffers;
    void ensureColumn(std::size_t index) const;
    std::string readBlob(const ISC_QUAD& id);
    ISC_QUAD writeBlob(const std::string& bytes);

    Database& database_;
    Transaction& transaction_;
    isc_stmt_handle handle_ = 0;
    bool isSelect_ = false;
    bool cursorOpen_ = false;
    std::unique_ptr<Buffers> buffers_;
};

} // namespace velk::fb
