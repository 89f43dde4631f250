#include "dbcCompareRules.h"
#include "dbcCompareSteps.h"

namespace velk::kit {

// View steps; views dropped by a dependency walk are already handled by the
// shared drop rules.
void PrepareViews(TComparison&) {}
void DropViews(TComparison&) {}
void CreateViews(TComparison&) {}
void AlterViews(TComparison&) {}

} // namespace velk::kit
