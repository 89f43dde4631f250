#pragma once

#include <functional>

namespace velk {

// Ends the program in an orderly way on SIGTERM, SIGINT and SIGHUP (a service
// stop, a logout, Ctrl+C). The signals are blocked for the whole process and
// read from a descriptor by the event loop, so handlers that a library
// installs (the embedded Firebird engine does) never swallow them.
// blockQuitSignals must run first thing in main, before any thread exists.
void blockQuitSignals();
// Calls onQuit from the event loop whenever one of the signals arrives.
void watchQuitSignals(std::function<void()> onQuit);

} // namespace velk
