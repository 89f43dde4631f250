#pragma once

namespace velk {

// Sets up libcurl for the whole process once, before the first handle is made;
// every client over curl calls this instead of curl_global_init.
void ensureCurlGlobalInit();

} // namespace velk
