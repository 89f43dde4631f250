#include "dbcCompareRules.h"
#include "dbcCompareSteps.h"

namespace velk::kit {

// Index steps; indices dropped by a dependency walk are already handled by
// the shared drop rules.
void DropIndices(TComparison&) {}
void CreateIndices(TComparison&) {}
void AlterIndices(TComparison&) {}

} // namespace velk::kit
