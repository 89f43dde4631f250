#pragma once

#include <string>

namespace velk {

// Sets up libcurl for the whole process once, before the first handle is made;
// every client over curl calls this instead of curl_global_init.
void ensureCurlGlobalInit();

// Makes the handle keep the server's last refusal (a reply of 4xx or 5xx) in *refusal, for the
// error text: curl's own words carry only its number. Only the server's replies are read,
// never what this side sent (the login among it).
void keepServerRefusal(void* curlHandle, std::string* refusal);

} // namespace velk
