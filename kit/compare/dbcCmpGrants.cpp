#include "dbcCompareRules.h"
#include "dbcCompareSteps.h"

namespace velk::kit {

// Roles and grants.
void CreateRoles(TComparison&) {}
void DropAndCreateGrants(TComparison&) {}
void DropRoles(TComparison&) {}

} // namespace velk::kit
