#include "dbcKit.h"

#include <cstdio>

namespace velk::kit {

namespace {
TErrorDisplayHook& displayHook() {
    // Set once at program start (or by a test); the kit reads it only to show errors.
    static TErrorDisplayHook hook;
    return hook;
}
} // namespace

void SetErrorDisplayHook(TErrorDisplayHook hook) {
    displayHook() = std::move(hook);
}

void ShowKitError(const std::string& text) {
    if (displayHook())
        displayHook()(text);
    else
        std::fprintf(stderr, "%s\n", text.c_str());
}

} // namespace velk::kit
