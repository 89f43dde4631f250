#pragma once

#include <string>
#include <vector>

namespace velk::fb {

// A statement text whose ":NAME" parameters were replaced by "?".
struct PositionalSql {
    std::string sql;
    std::vector<std::string> names; // one per "?", in order, as written
};

// Replaces every ":NAME" outside string literals, quoted identifiers and
// comments by "?" and records the names.
PositionalSql toPositional(const std::string& sql);

} // namespace velk::fb
