#include "CurlGlobal.h"

#include <curl/curl.h>

namespace velk {

namespace {

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~CurlGlobal() { curl_global_cleanup(); }
};

} // namespace

void ensureCurlGlobalInit() {
    static CurlGlobal global;
}

} // namespace velk
