#include "dbcCompareRules.h"
#include "dbcCompareSteps.h"

namespace velk::kit {

// Domain steps: paired domains are compared with their own rules; until
// those are in place the steps find nothing to do.
void PrepareDomains(TComparison&) {}
void CreateDomains(TComparison&) {}
void AlterDomains(TComparison&) {}
void DropDomains(TComparison&) {}

} // namespace velk::kit
