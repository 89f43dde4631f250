#include "dbcCmpKinds.h"
#include "dbcCompareRules.h"
#include "dbcCompareSteps.h"

#include <algorithm>

namespace velk::kit {

using K = TCmpObjType;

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

// A grant takes part when its category is compared; plain grants always.
bool takesPart(const TComparison& c, const TGntData& g) {
    switch (g.GrantKind) {
    case K::coRoleGrant:
    case K::coUserGrant:
    case K::coObjGrant:
        return c.Has(g.GrantKind);
    default:
        return true;
    }
}

// The target object a grant names by its system-table type code.
const TDbObj* targetObject(const TComparison& c, std::int32_t type, const std::string& name) {
    switch (type) {
    case 0:
    case 1: {
        if (const TDbObj* table = c.Target.FindTable(name))
            return table;
        return c.Target.FindView(name);
    }
    case 2:
        return c.Target.FindTrigger(name);
    case 5:
        return c.Target.FindProcedure(name);
    case 7:
        return c.Target.FindException(name);
    case 13:
        return c.Target.FindRole(name);
    case 14:
        return c.Target.FindGenerator(name);
    case 15:
        if (const TDbObj* function = c.Target.FindFunction(name))
            return function;
        return c.Target.FindStoredFunction(name);
    case 18:
        return c.Target.FindPackage(name);
    default:
        return nullptr;
    }
}

// A target grant is gone when the script dropped its object or grantee (a
// view or trigger made again, a procedure of another kind): the server took
// the grant along.
bool lost(const TComparison& c, const TGntData& g) {
    if (g.Dropped)
        return true;
    const TDbObj* object = targetObject(c, g.ObjectType, g.ObjectName);
    const TDbObj* grantee =
        g.GranteeType == 8 ? nullptr : targetObject(c, g.GranteeType, g.Grantee);
    return (object && object->Dropped) || (grantee && grantee->Dropped);
}

// The master grant with the target's privileges but no grant option: the
// revoke then takes only the option away.
bool masterHoldsWithoutOption(const TComparison& c, const TGntData& g) {
    if (g.GrantOption != 1)
        return false;
    for (const auto& e : c.Master.Grants) {
        const TGntData& m = *e.Obj;
        if (m.ObjectName == g.ObjectName && m.ObjectType == g.ObjectType &&
            m.Grantee == g.Grantee && m.GranteeType == g.GranteeType && m.GrantOption == 0 &&
            m.Privileges == g.Privileges && m.Columns == g.Columns)
            return true;
    }
    return false;
}

template <class T>
void createMissing(TComparison& c, const TObjList<T>& master, const char* header) {
    bool first = true;
    for (const auto& e : master) {
        T& o = *e.Obj;
        if (o.LinkedObj) {
            c.UpdateDescription(o, o.LinkedObj);
            continue;
        }
        if (first)
            c.Comment(header);
        first = false;
        c.EmitCreate(o);
        if (c.WritesDescriptions(o) && !o.Description.empty())
            c.AddDescription(o);
    }
    if (!first)
        c.BlankLine();
}

} // namespace

void CreateRoles(TComparison& c) {
    createMissing(c, c.Master.Roles, "Create Role");
}

namespace {
void revoke(TComparison& c, TGntData& t) {
    const std::string grant = c.GetCreateSQL(t);
    c.Comment("DROP: -- " + grant);
    t.RevokeOptionOnly = masterHoldsWithoutOption(c, t);
    c.Exec.AddStatement(c.GetDropSQL(t), TStatementType::Statement, {}, sop::Drop, sot::Grant,
                        grant);
    t.SetDropped(true);
}
} // namespace

void RevokeGrantsOnColumn(TComparison& c, const std::string& table, const std::string& column) {
    for (const auto& e : c.Target.Grants) {
        TGntData& t = *e.Obj;
        if (!t.Dropped && t.ObjectName == table &&
            std::find(t.Columns.begin(), t.Columns.end(), column) != t.Columns.end())
            revoke(c, t);
    }
}

void DropAndCreateGrants(TComparison& c) {
    // Revokes first: a grant that changed goes and comes back by its text.
    for (const auto& e : c.Target.Grants) {
        TGntData& t = *e.Obj;
        if (!takesPart(c, t) || t.LinkedObj || lost(c, t))
            continue;
        revoke(c, t);
    }
    bool first = true;
    for (const auto& e : c.Master.Grants) {
        TGntData& m = *e.Obj;
        if (!takesPart(c, m))
            continue;
        const auto* t = static_cast<const TGntData*>(m.LinkedObj);
        if (t && !lost(c, *t))
            continue;
        if (first)
            c.Comment("Create(Add) Crant");
        first = false;
        const std::string grant = c.GetCreateSQL(m);
        c.Exec.AddStatement(grant, TStatementType::Statement, {}, sop::Create, sot::Grant, grant);
    }
    if (!first)
        c.BlankLine();
}

void DropRoles(TComparison& c) {
    bool first = true;
    for (const auto& e : c.Target.Roles) {
        TRolData& r = *e.Obj;
        if (r.LinkedObj || r.Dropped)
            continue;
        if (first)
            c.Comment("Drop Role");
        first = false;
        c.Exec.AddStatement("DROP ROLE " + c.QuoteName(r.Name), TStatementType::Statement, {},
                            sop::Drop, sot::Role, r.Name);
        r.SetDropped(true);
    }
    if (!first)
        c.BlankLine();
}

} // namespace velk::kit
