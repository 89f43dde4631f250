#pragma once

#include "dbcClasses.h"

#include <string>

namespace velk::kit {

class TComparison;

// Bodies that refer to nothing, used to break a dependency without dropping
// the procedure or trigger.
extern const char* const kProcedureEmptyBody;
extern const char* const kTriggerEmptyBody;

std::string ProcedureParameterList(const TRenderContext& rc, const TPrcData& procedure);
std::string ProcedureAlterSQL(const TRenderContext& rc, const TPrcData& procedure);
std::string TriggerAlterSQL(const TRenderContext& rc, const TTrgData& trigger);

// Gives the procedure the empty body; with emit its ALTER is written.
void AssignEmptyBody(TComparison& c, TPrcData& procedure, bool emit);

} // namespace velk::kit
