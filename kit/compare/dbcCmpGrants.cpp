#include "dbcCmpKinds.h"
#include "dbcCompareRules.h"
#include "dbcCompareSteps.h"

namespace velk::kit {

namespace {

// The server removes a grant with its object: it is marked, not revoked.
bool grantReleaseUse(TComparison&, TDbObj& grant, TDbObj&) {
    grant.SetDropped(true);
    return true;
}

const TKindRegistration kGrantKind{{ot::Grant}, [] {
                                       TKindHooks h;
                                       h.ReleaseUse = grantReleaseUse;
                                       return h;
                                   }()};

} // namespace

// Roles and grants.
void CreateRoles(TComparison&) {}
void DropAndCreateGrants(TComparison&) {}
void DropRoles(TComparison&) {}

} // namespace velk::kit
