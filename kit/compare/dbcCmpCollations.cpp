#include "dbcCmpKinds.h"
#include "dbcCompareRules.h"
#include "dbcCompareSteps.h"

namespace velk::kit {

// Collations of the user's own: created before the domains, columns and
// parameters that name them, dropped after the steps that let go of them.
// A collation cannot be altered; one that differs is made again only where
// nothing in the target uses it.

namespace {

std::string collationCreateSQL(const TRenderContext& rc, const TColData& c) {
    // FROM EXTERNAL names the library's collation and takes no attribute
    // from it, so the statement gives exactly the attributes written.
    std::string text = "CREATE COLLATION " + rc.QuoteName(c.Name) + " FOR " + c.CharSet;
    if (!c.BaseCollation.empty())
        text += " FROM EXTERNAL (" + QuoteLiteral(c.BaseCollation) + ")";
    if (c.Attributes & collattr::PadSpace)
        text += " PAD SPACE";
    if (c.Attributes & collattr::CaseInsensitive)
        text += " CASE INSENSITIVE";
    if (c.Attributes & collattr::AccentInsensitive)
        text += " ACCENT INSENSITIVE";
    if (!c.SpecificAttributes.empty())
        text += " " + QuoteLiteral(c.SpecificAttributes);
    return text;
}

const TKindRegistration kCollationKind{{ot::Collation}, [] {
                                           TKindHooks h;
                                           h.CreateSQL = TextHook<TColData, collationCreateSQL>;
                                           return h;
                                       }()};

bool usesCollation(const TFldData& f, const std::string& name) {
    return f.Collation == name;
}

// Whether a domain, column or routine parameter of the schema names the
// collation.
bool collationInUse(const TCustomObjs& objs, const std::string& name) {
    for (const auto& e : objs.Domains)
        if (usesCollation(*e.Obj->DomainField, name))
            return true;
    for (const auto& e : objs.Tables)
        for (const auto& f : e.Obj->Fields)
            if (usesCollation(*f, name))
                return true;
    for (const auto& e : objs.Procedures)
        for (const TFieldList* list : {&e.Obj->InParams, &e.Obj->OutParams})
            for (const auto& f : *list)
                if (usesCollation(*f, name))
                    return true;
    for (const auto& e : objs.StoredFunctions) {
        if (usesCollation(*e.Obj->ReturnField, name))
            return true;
        for (const auto& f : e.Obj->Arguments)
            if (usesCollation(*f, name))
                return true;
    }
    return false;
}

// A column the master lacks whose drop was refused (it holds values) stays,
// and with it the collation it names, itself or through its domain.
bool namedByKeptColumn(const TComparison& c, const std::string& name) {
    for (const auto& e : c.Target.Tables) {
        const TTblData& t = *e.Obj;
        if (t.Dropped)
            continue;
        const auto* m = static_cast<const TTblData*>(t.LinkedObj);
        for (const auto& f : t.Fields) {
            if (f->Dropped || (m && m->Fields.Find(f->Name)))
                continue;
            const TDmnData* domain = c.Target.FindDomain(f->DomainName);
            if (usesCollation(*f, name) || (domain && usesCollation(*domain->DomainField, name)))
                return true;
        }
    }
    return false;
}

} // namespace

void CreateCollations(TComparison& c) {
    bool first = true;
    auto header = [&] {
        if (first)
            c.Comment("Create Collations...");
        first = false;
    };
    for (const auto& e : c.Master.Collations) {
        TColData& m = *e.Obj;
        auto* t = static_cast<TColData*>(m.LinkedObj);
        if (t && c.GetCreateSQL(m) != c.GetCreateSQL(*t)) {
            header();
            if (collationInUse(c.Target, t->Name)) {
                c.Refuse("Collation " + c.QuoteName(m.Name) +
                         " differs and is in use, not changed:\r\n" + c.GetCreateSQL(m));
                c.UpdateDescription(m, t);
                continue;
            }
            c.EmitDrop(*t);
            m.SetEqual(false);
            t = nullptr;
        }
        if (t) {
            c.UpdateDescription(m, t);
            continue;
        }
        header();
        c.EmitCreate(m);
        if (c.WritesDescriptions(m) && !m.Description.empty())
            c.AddDescription(m);
    }
    if (!first)
        c.BlankLine();
}

void DropCollations(TComparison& c) {
    DropExtra(c, c.Target.Collations, "Drop Collations...",
              [&c](const TColData& o) { return namedByKeptColumn(c, o.Name); });
}

} // namespace velk::kit
