#include "FbDatabase.h"

#include "FbError.h"

#include <vector>

namespace velk::fb {

namespace {

void addString(std::vector<char>& dpb, char item, const std::string& value) {
    if (value.empty())
        return;
    if (value.size() > 255)
        fail("Connection parameter too long");
    dpb.push_back(item);
    dpb.push_back(static_cast<char>(value.size()));
    dpb.insert(dpb.end(), value.begin(), value.end());
}

// The file name (and every text of the block) is UTF-8, whatever the connection's character
// set: without it the client reads a path such as /srv/Бази/Склад.fdb in that character set
// and refuses it ("Cannot transliterate character between character sets").
void addUtf8Names(std::vector<char>& dpb) {
    dpb.push_back(isc_dpb_utf8_filename);
    dpb.push_back(0);
}

void addInt(std::vector<char>& dpb, char item, std::uint32_t value) {
    dpb.push_back(item);
    dpb.push_back(4);
    for (int i = 0; i < 4; ++i)
        dpb.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

} // namespace

Database::~Database() {
    if (handle_) {
        ISC_STATUS_ARRAY status;
        isc_detach_database(status, &handle_);
    }
}

isc_db_handle Database::attach(const ConnectParams& with) const {
    std::vector<char> dpb{isc_dpb_version1};
    addUtf8Names(dpb);
    addString(dpb, isc_dpb_user_name, with.userName);
    addString(dpb, isc_dpb_password, with.password);
    addString(dpb, isc_dpb_sql_role_name, with.roleName);
    addString(dpb, isc_dpb_lc_ctype, with.lcCtype);
    addInt(dpb, isc_dpb_sql_dialect, static_cast<std::uint32_t>(sqlDialect));
    if (with.noDbTriggers)
        addInt(dpb, isc_dpb_no_db_triggers, 1);
    ISC_STATUS_ARRAY status;
    isc_db_handle handle = 0;
    isc_attach_database(status, 0, databaseName.c_str(), &handle, static_cast<short>(dpb.size()),
                        dpb.data());
    if (status[0] == isc_arg_gds && status[1] != 0)
        check(status);
    return handle;
}

void Database::connect() {
    if (handle_)
        return;
    handle_ = attach(params);
    ++serial_;
}

void Database::reattach(const ConnectParams& with) {
    if (!handle_) {
        params = with;
        connect();
        return;
    }
    isc_db_handle fresh = attach(with);
    // The old attachment goes only now: an embedded database closes its file
    // with its last attachment and would have to open it again.
    ISC_STATUS_ARRAY status;
    isc_detach_database(status, &handle_);
    if (status[0] == isc_arg_gds && status[1] != 0) {
        ISC_STATUS_ARRAY ignored;
        isc_detach_database(ignored, &fresh);
        check(status);
    }
    handle_ = fresh;
    params = with;
    ++serial_;
}

void Database::disconnect() {
    if (!handle_)
        return;
    ISC_STATUS_ARRAY status;
    isc_detach_database(status, &handle_);
    // A broken attachment cannot be detached cleanly; the handle is gone either way.
    handle_ = 0;
    check(status);
}

void Database::create(const CreateParams& create) {
    if (handle_)
        disconnect();
    // The parameter block carries every value, so no SQL text is built from them.
    std::vector<char> dpb{isc_dpb_version1};
    addUtf8Names(dpb);
    addString(dpb, isc_dpb_user_name, create.userName);
    addString(dpb, isc_dpb_password, create.password);
    if (create.pageSize > 0)
        addInt(dpb, isc_dpb_page_size, static_cast<std::uint32_t>(create.pageSize));
    addString(dpb, isc_dpb_set_db_charset, create.charSet);
    addInt(dpb, isc_dpb_sql_dialect, static_cast<std::uint32_t>(sqlDialect));
    addInt(dpb, isc_dpb_set_db_sql_dialect, static_cast<std::uint32_t>(sqlDialect));
    addString(dpb, isc_dpb_lc_ctype, params.lcCtype);
    ISC_STATUS_ARRAY status;
    isc_create_database(status, 0, databaseName.c_str(), &handle_, static_cast<short>(dpb.size()),
                        dpb.data(), 0);
    if (status[0] == isc_arg_gds && status[1] != 0) {
        handle_ = 0;
        check(status);
    }
    ++serial_;
}

std::optional<std::string> Database::infoBytes(char item) const {
    if (!handle_)
        fail("Database not connected");
    char items[] = {item, isc_info_end};
    std::vector<char> buffer(1024);
    ISC_STATUS_ARRAY status;
    isc_database_info(status, const_cast<isc_db_handle*>(&handle_), sizeof items, items,
                      static_cast<short>(buffer.size()), buffer.data());
    check(status);
    const char* p = buffer.data();
    const char* end = p + buffer.size();
    while (p < end && *p != isc_info_end) {
        const char code = *p++;
        if (p + 2 > end)
            break;
        const auto length = static_cast<short>(isc_vax_integer(p, 2));
        p += 2;
        if (code == isc_info_error || code == isc_info_truncated || length < 0 || p + length > end)
            return std::nullopt;
        if (code == item)
            return std::string(p, static_cast<size_t>(length));
        p += length;
    }
    return std::nullopt;
}

std::optional<std::int64_t> Database::infoInteger(char item) const {
    const auto data = infoBytes(item);
    if (!data || data->empty() || data->size() > 8)
        return std::nullopt;
    return isc_portable_integer(reinterpret_cast<const ISC_UCHAR*>(data->data()),
                                static_cast<short>(data->size()));
}

std::string Database::infoVersion() const {
    // Answer: count of texts, then each text as length byte + bytes.
    const auto data = infoBytes(isc_info_version);
    if (!data || data->size() < 2)
        return {};
    const auto length = static_cast<unsigned char>((*data)[1]);
    return data->substr(2, length);
}

} // namespace velk::fb
