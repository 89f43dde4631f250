#include "CurlGlobal.h"

#include <curl/curl.h>

namespace velk {

namespace {

// Each reply of the server replaces the one before: a refusal that curl got past (an EPSV
// answered by falling back to PASV) is forgotten at the next good reply.
int keepRefusal(CURL*, curl_infotype type, char* data, size_t size, void* target) {
    if (type != CURLINFO_HEADER_IN || size < 4 || data[0] < '1' || data[0] > '5')
        return 0;
    auto* refusal = static_cast<std::string*>(target);
    if (data[0] != '4' && data[0] != '5') {
        refusal->clear();
        return 0;
    }
    std::string line(data, size);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    *refusal = line;
    return 0;
}

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~CurlGlobal() { curl_global_cleanup(); }
};

} // namespace

void ensureCurlGlobalInit() {
    static CurlGlobal global;
}

void keepServerRefusal(void* curlHandle, std::string* refusal) {
    CURL* h = static_cast<CURL*>(curlHandle);
    refusal->clear();
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, keepRefusal);
    curl_easy_setopt(h, CURLOPT_DEBUGDATA, refusal);
    // The debug function is only called in verbose mode; it takes the place of curl's printing.
    curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
}

} // namespace velk
