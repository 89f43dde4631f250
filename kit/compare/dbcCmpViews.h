#pragma once

#include "dbcClasses.h"

#include <string>

namespace velk::kit {

class TComparison;

// A view that a view, procedure or trigger about to be written reads and
// that changed: altered in place where the server keeps it, else dropped and
// created again; the target copy takes the master's text.
void RecreateChangedView(TComparison& c, TViwData& master, const std::string& userKind,
                         const std::string& userName);

} // namespace velk::kit
