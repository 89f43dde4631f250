/*
 * Wraps one fbclient DSQL statement tied to a Database and a Transaction. prepare allocates the
 * server handle, describes the output columns into buffers owned by Buffers, and records the input
 * parameter types. The caller then sets parameters as text or NULL, calls execute, and for a
 * select calls fetch until it returns false, reading each row with asText or asInt64. Each execute
 * rebuilds every input descriptor as CHAR text or as a blob id, so the server does the type
 * conversion.
 */
#include "FbStatement.h"

#include "FbDatabase.h"
#include "FbError.h"
#include "FbTransaction.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace velk::fb {

namespace {

struct SqldaDeleter {
    void operator()(XSQLDA* p) const { std::free(p); }
};
using SqldaPtr = std::unique_ptr<XSQLDA, SqldaDeleter>;

// Returns a zeroed XSQLDA with at least one slot, so a count of 0 still gives an area that
// describe calls can fill with the real count in sqld.
SqldaPtr allocSqlda(short count) {
    const short n = count < 1 ? 1 : count;
    auto* p = static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(n)));
    if (!p)
        throw std::bad_alloc();
    p->version = SQLDA_VERSION1;
    p->sqln = n;
    return SqldaPtr(p);
}

// Puts a decimal point -scale places from the right of the magnitude's digits and pads with zeros
// so that a digit comes before it: value -5 at scale -2 gives "5", then "005", "0.05", and finally
// "-0.05". The -(value + 1) + 1ULL form takes the magnitude of INT64_MIN without overflow.
std::string scaledText(std::int64_t value, int scale) {
    std::string digits = std::to_string(value < 0 ? -(value + 1) + 1ULL : std::uint64_t(value));
    if (scale < 0) {
        const auto places = static_cast<std::size_t>(-scale);
        if (digits.size() <= places)
            digits.insert(0, places - digits.size() + 1, '0');
        digits.insert(digits.size() - places, ".");
    }
    return value < 0 ? "-" + digits : digits;
}

// Division truncates toward zero, so 12345 at scale -2 gives 123 and -199 gives -1.
std::int64_t scaledInt(std::int64_t value, int scale) {
    for (int i = 0; i < -scale; ++i)
        value /= 10;
    return value;
}

// fraction is ten-thousandths of a second, printed as four digits after the seconds.
std::string formatTm(const std::tm& t, bool date, bool time, unsigned fraction) {
    char out[64];
    int n = 0;
    if (date)
        n += std::snprintf(out + n, sizeof out - n, "%04d-%02d-%02d", t.tm_year + 1900,
                           t.tm_mon + 1, t.tm_mday);
    if (date && time)
        out[n++] = ' ';
    if (time)
        n += std::snprintf(out + n, sizeof out - n, "%02d:%02d:%02d.%04u", t.tm_hour, t.tm_min,
                           t.tm_sec, fraction);
    return std::string(out, static_cast<std::size_t>(n));
}

// CHAR(n) in UTF8 or UNICODE_FSS arrives as n * bytes-per-character bytes,
// padded with blanks; keep exactly its n characters.
std::string charText(const char* data, const XSQLVAR& var) {
    std::string text(data, static_cast<std::size_t>(var.sqllen));
    const int charSetId = var.sqlsubtype & 0xFF;
    // Only ids 3 and 4 are trimmed; any other character set comes back with its padding as
    // received.
    const int bytesPerChar = charSetId == 4 ? 4 : charSetId == 3 ? 3 : 1;
    if (bytesPerChar == 1)
        return text;
    std::size_t chars = text.size() / static_cast<std::size_t>(bytesPerChar);
    std::size_t i = 0;
    // Steps over UTF-8 lead bytes until n characters are passed: a CHAR(2) value holding é and
    // blanks arrives as 8 bytes, chars is 2, the walk steps 2 and then 1, and 3 bytes are kept.
    while (i < text.size() && chars > 0) {
        const auto lead = static_cast<unsigned char>(text[i]);
        i += lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        --chars;
    }
    text.resize(std::min(i, text.size()));
    return text;
}

} // namespace

// Descriptors point into outData, outNull and the parameter vectors, which prepare sizes once and
// nothing resizes afterwards, so those pointers stay valid.
struct Statement::Buffers {
    SqldaPtr in;
    SqldaPtr out;
    std::vector<std::unique_ptr<char[]>> outData;
    std::vector<short> outNull;
    std::vector<std::string> inText;
    std::vector<short> inNull;
    // Parameter types as the server described them; execute() rewrites the
    // descriptors, so each run starts again from these.
    std::vector<short> inType;
    std::vector<short> inSubType;
    std::vector<ISC_QUAD> inBlob;
};

Statement::Statement(Database& database, Transaction& transaction)
    : database_(database), transaction_(transaction) {}

Statement::~Statement() {
    if (handle_) {
        ISC_STATUS_ARRAY status;
        isc_dsql_free_statement(status, &handle_, DSQL_drop);
    }
}

// DSQL_drop releases the cursor along with the statement, so the flag is simply cleared.
void Statement::unprepare() {
    cursorOpen_ = false;
    buffers_.reset();
    isSelect_ = false;
    if (handle_) {
        ISC_STATUS_ARRAY status;
        isc_dsql_free_statement(status, &handle_, DSQL_drop);
        handle_ = 0;
    }
}

// A transaction is started if needed because prepare runs inside one; buffers_ is set only after
// every describe call has succeeded.
void Statement::prepare(const std::string& sql) {
    unprepare();
    if (!database_.connected())
        fail("Database not connected");
    if (!transaction_.active())
        transaction_.start();
    ISC_STATUS_ARRAY status;
    isc_dsql_allocate_statement(status, database_.handle(), &handle_);
    check(status);

    auto buffers = std::make_unique<Buffers>();
    // Twenty column slots are tried first; when sqld reports more, the columns are described again
    // into an area of that size.
    buffers->out = allocSqlda(20);
    isc_dsql_prepare(status, transaction_.handle(), &handle_, 0, sql.c_str(),
                     static_cast<unsigned short>(database_.sqlDialect), buffers->out.get());
    // Dropping the handle here keeps prepared() false after a failed prepare.
    if (status[0] == isc_arg_gds && status[1] != 0) {
        ISC_STATUS_ARRAY ignored;
        isc_dsql_free_statement(ignored, &handle_, DSQL_drop);
        handle_ = 0;
        check(status);
    }
    if (buffers->out->sqld > buffers->out->sqln) {
        buffers->out = allocSqlda(buffers->out->sqld);
        isc_dsql_describe(status, &handle_, 1, buffers->out.get());
        check(status);
    }

    // Statement type: only a select has a cursor to open.
    char typeItem[] = {isc_info_sql_stmt_type};
    char typeBuffer[16] = {};
    isc_dsql_sql_info(status, &handle_, sizeof typeItem, typeItem, sizeof typeBuffer, typeBuffer);
    check(status);
    // The answer is the item byte, a two-byte length and the value; without it isSelect_ stays
    // false and execute opens no cursor.
    if (typeBuffer[0] == isc_info_sql_stmt_type) {
        const auto length = static_cast<short>(isc_vax_integer(typeBuffer + 1, 2));
        const auto type = isc_vax_integer(typeBuffer + 3, length);
        isSelect_ = type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd;
    }

    XSQLDA* out = buffers->out.get();
    out->sqln = out->sqld;
    buffers->outData.resize(static_cast<std::size_t>(out->sqld));
    buffers->outNull.assign(static_cast<std::size_t>(out->sqld), 0);
    // Each column gets sqllen bytes, plus a length prefix for VARCHAR and one spare byte; the
    // forced nullable bit makes every fetch write outNull.
    for (short i = 0; i < out->sqld; ++i) {
        XSQLVAR& var = out->sqlvar[i];
        std::size_t size = static_cast<std::size_t>(var.sqllen);
        if ((var.sqltype & ~1) == SQL_VARYING)
            size += sizeof(short);
        buffers->outData[i] = std::make_unique<char[]>(size + 1);
        var.sqldata = buffers->outData[i].get();
        var.sqltype |= 1; // always receive the null indicator
        var.sqlind = &buffers->outNull[i];
    }

    buffers->in = allocSqlda(1);
    isc_dsql_describe_bind(status, &handle_, 1, buffers->in.get());
    check(status);
    if (buffers->in->sqld > buffers->in->sqln) {
        buffers->in = allocSqlda(buffers->in->sqld);
        isc_dsql_describe_bind(status, &handle_, 1, buffers->in.get());
        check(status);
    }
    XSQLDA* in = buffers->in.get();
    in->sqln = in->sqld;
    buffers->inText.assign(static_cast<std::size_t>(in->sqld), std::string());
    // Parameters start as NULL until setParamText gives them a value.
    buffers->inNull.assign(static_cast<std::size_t>(in->sqld), -1);
    buffers->inBlob.assign(static_cast<std::size_t>(in->sqld), ISC_QUAD{});
    for (short i = 0; i < in->sqld; ++i) {
        buffers->inType.push_back(static_cast<short>(in->sqlvar[i].sqltype & ~1));
        buffers->inSubType.push_back(in->sqlvar[i].sqlsubtype);
    }
    buffers_ = std::move(buffers);
}

std::size_t Statement::paramCount() const {
    return buffers_ ? static_cast<std::size_t>(buffers_->in->sqld) : 0;
}

void Statement::setParamText(std::size_t index, std::string_view text) {
    if (index >= paramCount())
        fail("Parameter index out of range");
    buffers_->inText[index].assign(text);
    buffers_->inNull[index] = 0;
}

// The stored text stays, but execute sends NULL while the flag is -1.
void Statement::setParamNull(std::size_t index) {
    if (index >= paramCount())
        fail("Parameter index out of range");
    buffers_->inNull[index] = -1;
}

// Before any parameter is bound, an open cursor is closed so that the statement can run again.
void Statement::execute() {
    if (!handle_)
        fail("Statement not prepared");
    if (cursorOpen_)
        closeCursor();
    if (!transaction_.active())
        transaction_.start();
    XSQLDA* in = buffers_->in.get();
    for (short i = 0; i < in->sqld; ++i) {
        XSQLVAR& var = in->sqlvar[i];
        const auto n = static_cast<std::size_t>(i);
        const int base = buffers_->inType[n];
        std::string& text = buffers_->inText[n];
        var.sqlind = &buffers_->inNull[n];
        var.sqlscale = 0;
        if (base == SQL_BLOB) {
            // A blob takes any length; a CHAR descriptor carries 32767 bytes at most.
            var.sqltype = SQL_BLOB + 1;
            var.sqlsubtype = buffers_->inSubType[n];
            var.sqllen = sizeof(ISC_QUAD);
            // Only a non-null value is uploaded; a NULL blob keeps its old id, and the -1
            // indicator marks it absent.
            if (buffers_->inNull[n] == 0)
                buffers_->inBlob[n] = writeBlob(text);
            var.sqldata = reinterpret_cast<char*>(&buffers_->inBlob[n]);
            continue;
        }
        // sqllen is a signed 16-bit field, so non-null text longer than 32767 bytes is refused
        // before the cast: 40000 bytes fails here.
        if (text.size() > 32767 && buffers_->inNull[n] == 0)
            fail("Parameter value too long: " + std::to_string(text.size()) + " bytes");
        // Text goes in as CHAR; the server converts it to the parameter's type.
        var.sqlsubtype =
            base == SQL_TEXT || base == SQL_VARYING ? buffers_->inSubType[n] : short(0);
        // The nullable type makes the server read sqlind; only string parameters kept their own
        // character set above.
        var.sqltype = SQL_TEXT + 1;
        var.sqllen = static_cast<ISC_SHORT>(text.size());
        var.sqldata = text.data();
    }
    ISC_STATUS_ARRAY status;
    // No output area is given; the rows of a select are read one at a time through fetch.
    isc_dsql_execute2(status, transaction_.handle(), &handle_, 1, in->sqld > 0 ? in : nullptr,
                      nullptr);
    check(status);
    cursorOpen_ = isSelect_;
}

// A return code of 100 means no row is left; closing the cursor here means a later execute or
// closeCursor makes no extra server call.
bool Statement::fetch() {
    if (!cursorOpen_)
        return false;
    ISC_STATUS_ARRAY status;
    const ISC_STATUS rc = isc_dsql_fetch(status, &handle_, 1, buffers_->out.get());
    if (rc == 100) {
        closeCursor();
        return false;
    }
    check(status);
    return true;
}

// The flag is cleared before the server call, so a repeated call does nothing.
void Statement::closeCursor() {
    if (!cursorOpen_)
        return;
    cursorOpen_ = false;
    ISC_STATUS_ARRAY status;
    isc_dsql_free_statement(status, &handle_, DSQL_close);
}

std::size_t Statement::columnCount() const {
    return buffers_ ? static_cast<std::size_t>(buffers_->out->sqld) : 0;
}

void Statement::ensureColumn(std::size_t index) const {
    if (index >= columnCount())
        fail("Column index out of range");
}

std::string Statement::columnName(std::size_t index) const {
    ensureColumn(index);
    const XSQLVAR& var = buffers_->out->sqlvar[index];
    return std::string(var.aliasname, static_cast<std::size_t>(var.aliasname_length));
}

bool Statement::isNull(std::size_t index) const {
    ensureColumn(index);
    return buffers_->outNull[index] < 0;
}

bool Statement::isOctets(std::size_t index) const {
    ensureColumn(index);
    const XSQLVAR& var = buffers_->out->sqlvar[index];
    const int type = var.sqltype & ~1;
    // A string's sub type holds its character set in the low byte.
    constexpr int kOctets = 1;
    return (type == SQL_TEXT || type == SQL_VARYING) && (var.sqlsubtype & 0xFF) == kOctets;
}

// isc_segment marks a partial segment whose rest comes with the next call, so its bytes are
// appended like those of a complete segment.
std::string Statement::readBlob(const ISC_QUAD& id) {
    ISC_STATUS_ARRAY status;
    isc_blob_handle blob = 0;
    ISC_QUAD blobId = id;
    isc_open_blob2(status, database_.handle(), transaction_.handle(), &blob, &blobId, 0, nullptr);
    check(status);
    std::string result;
    char segment[32768];
    for (;;) {
        unsigned short length = 0;
        const ISC_STATUS rc = isc_get_segment(status, &blob, &length, sizeof segment, segment);
        if (rc != 0 && rc != isc_segment)
            break;
        result.append(segment, length);
    }
    // Reaching isc_segstr_eof is the normal end; the blob is closed before any throw, so its
    // handle is released either way.
    const bool failed = status[1] != 0 && status[1] != isc_segstr_eof && status[1] != isc_segment;
    ISC_STATUS_ARRAY closeStatus;
    isc_close_blob(closeStatus, &blob);
    if (failed)
        check(status);
    return result;
}

// Writes in chunks of at most 32768 bytes, so 70000 bytes go as 32768, 32768 and 4464, and empty
// input gives an empty blob; a failed write cancels the blob before the throw.
ISC_QUAD Statement::writeBlob(const std::string& bytes) {
    ISC_STATUS_ARRAY status;
    isc_blob_handle blob = 0;
    ISC_QUAD id{};
    isc_create_blob2(status, database_.handle(), transaction_.handle(), &blob, &id, 0, nullptr);
    check(status);
    for (std::size_t at = 0; at < bytes.size(); at += 32768) {
        const auto length =
            static_cast<unsigned short>(std::min<std::size_t>(32768, bytes.size() - at));
        isc_put_segment(status, &blob, length, bytes.data() + at);
        if (status[0] == isc_arg_gds && status[1] != 0) {
            ISC_STATUS_ARRAY ignored;
            isc_cancel_blob(ignored, &blob);
            check(status);
        }
    }
    isc_close_blob(status, &blob);
    check(status);
    return id;
}

// NULL and unhandled types both give an empty string, so only isNull can tell NULL from empty
// text.
std::string Statement::asText(std::size_t index) {
    if (isNull(index))
        return {};
    const XSQLVAR& var = buffers_->out->sqlvar[index];
    const char* data = var.sqldata;
    switch (var.sqltype & ~1) {
    case SQL_TEXT:
        return charText(data, var);
    case SQL_VARYING: {
        short length;
        std::memcpy(&length, data, sizeof length);
        return std::string(data + sizeof(short), static_cast<std::size_t>(length));
    }
    case SQL_SHORT: {
        short v;
        std::memcpy(&v, data, sizeof v);
        return scaledText(v, var.sqlscale);
    }
    case SQL_LONG: {
        ISC_LONG v;
        std::memcpy(&v, data, sizeof v);
        return scaledText(v, var.sqlscale);
    }
    case SQL_INT64: {
        ISC_INT64 v;
        std::memcpy(&v, data, sizeof v);
        return scaledText(v, var.sqlscale);
    }
    case SQL_FLOAT: {
        float v;
        std::memcpy(&v, data, sizeof v);
        char out[64];
        return std::string(out,
                           static_cast<std::size_t>(std::snprintf(out, sizeof out, "%.7g", v)));
    }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
        double v;
        std::memcpy(&v, data, sizeof v);
        char out[64];
        return std::string(out,
                           static_cast<std::size_t>(std::snprintf(out, sizeof out, "%.15g", v)));
    }
    // The ten-thousandths are the remainder of the time part: a time value of 123456789 gives
    // fraction 6789.
    case SQL_TIMESTAMP: {
        ISC_TIMESTAMP v;
        std::memcpy(&v, data, sizeof v);
        std::tm t{};
        isc_decode_timestamp(&v, &t);
        return formatTm(t, true, true, static_cast<unsigned>(v.timestamp_time % 10000));
    }
    case SQL_TYPE_DATE: {
        ISC_DATE v;
        std::memcpy(&v, data, sizeof v);
        std::tm t{};
        isc_decode_sql_date(&v, &t);
        return formatTm(t, true, false, 0);
    }
    case SQL_TYPE_TIME: {
        ISC_TIME v;
        std::memcpy(&v, data, sizeof v);
        std::tm t{};
        isc_decode_sql_time(&v, &t);
        return formatTm(t, false, true, static_cast<unsigned>(v % 10000));
    }
    case SQL_BOOLEAN:
        return *reinterpret_cast<const unsigned char*>(data) ? "TRUE" : "FALSE";
    // The column holds only an id, and the content is read now, within the statement's
    // transaction.
    case SQL_BLOB: {
        ISC_QUAD id;
        std::memcpy(&id, data, sizeof id);
        return readBlob(id);
    }
    default:
        return {};
    }
}

// Scaled numbers are truncated toward zero, floats are cast, booleans give 0 or 1 and NULL gives
// 0; every other type must read as plain integer text.
std::int64_t Statement::asInt64(std::size_t index) {
    if (isNull(index))
        return 0;
    const XSQLVAR& var = buffers_->out->sqlvar[index];
    const char* data = var.sqldata;
    switch (var.sqltype & ~1) {
    case SQL_SHORT: {
        short v;
        std::memcpy(&v, data, sizeof v);
        return scaledInt(v, var.sqlscale);
    }
    case SQL_LONG: {
        ISC_LONG v;
        std::memcpy(&v, data, sizeof v);
        return scaledInt(v, var.sqlscale);
    }
    case SQL_INT64: {
        ISC_INT64 v;
        std::memcpy(&v, data, sizeof v);
        return scaledInt(v, var.sqlscale);
    }
    case SQL_FLOAT: {
        float v;
        std::memcpy(&v, data, sizeof v);
        return static_cast<std::int64_t>(v);
    }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
        double v;
        std::memcpy(&v, data, sizeof v);
        return static_cast<std::int64_t>(v);
    }
    case SQL_BOOLEAN:
        return *reinterpret_cast<const unsigned char*>(data) ? 1 : 0;
    // Blanks, such as CHAR padding, are trimmed from both ends and blank text gives 0; the rest
    // must parse completely, so "12 " gives 12 but "12a" and "1.5" throw.
    default: {
        const std::string text = asText(index);
        const auto first = text.find_first_not_of(' ');
        if (first == std::string::npos)
            return 0;
        std::int64_t value = 0;
        const auto last = text.find_last_not_of(' ');
        const auto [ptr, ec] = std::from_chars(text.data() + first, text.data() + last + 1, value);
        if (ec != std::errc() || ptr != text.data() + last + 1)
            fail("'" + text + "' is not a valid integer value");
        return value;
    }
    }
}

} // namespace velk::fb
