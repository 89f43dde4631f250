/*
 * Compares the user-defined domains of a master and a target model and writes the script steps
 * that create, alter and drop them. The registered hooks tell the shared comparison how a domain
 * is created, including the other domains and routines it needs first. They also say what must go
 * before a domain is dropped and what releases it just before the drop statement. PrepareDomains
 * flags unpaired master domains for creation and unpaired target domains for dropping, and
 * CreateDomains and DropDomains act on those flags. AlterDomains hands each domain pair to
 * DomainRules, which compares the two field bodies part by part. It writes ALTER DOMAIN
 * statements, direct system-table updates or refusals, depending on server version and DDL-only
 * mode.
 */
#include "dbcCmpKinds.h"
#include "dbcCmpProcedures.h"
#include "dbcCmpTables.h"
#include "dbcCompareRules.h"
#include "dbcCompareSteps.h"
#include "dbcIBDatabaseExtract.h"
#include "dbcText.h"

namespace velk::kit {

using K = TCmpObjType;

// ---------------------------------------------------------------------------
// Texts and emit hooks

namespace {

// The name is quoted for the render context and followed by the domain's field body rendered as a
// definition, so a domain and a column of the same type share one definition text.
std::string domainCreateSQL(const TRenderContext& rc, const TDmnData& domain) {
    return "CREATE DOMAIN " + rc.QuoteName(domain.Name) + " AS " +
           FieldDefinitionText(rc, *domain.DomainField);
}

// The stored functions and packages a check names, as written in it: a
// check is compiled when its domain is made, and domains come before
// routines, so what it calls exists first (a function as its shell, a
// package as its header; their bodies come with the routine steps).
void createRoutinesOfCheck(TComparison& c, const std::string& check) {
    // Only ASCII letters, digits, underscore and dollar form a word; every other character
    // separates words.
    auto identifierChar = [](char ch) {
        return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
               ch == '_' || ch == '$';
    };
    for (std::size_t i = 0; i < check.size();) {
        // A single-quoted literal is skipped whole, so a word inside a string never counts as a
        // routine name; an unclosed quote ends the scan.
        if (check[i] == '\'') {
            const std::size_t end = check.find('\'', i + 1);
            i = end == std::string::npos ? check.size() : end + 1;
            continue;
        }
        if (!identifierChar(check[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < check.size() && identifierChar(check[end]))
            ++end;
        // Words are upper-cased before lookup; for example, "my_fn(value)" yields MY_FN and VALUE,
        // and each is looked up. Keywords are looked up too, but only names of master routines not
        // yet equal lead to a create, and a stored function wins over a package of the same name.
        const std::string word = UpperText(check.substr(i, end - i));
        i = end;
        if (TFncData* f = c.Master.FindStoredFunction(word); f && !f->GetEqual())
            c.EmitCreate(*f);
        else if (TPkgData* p = c.Master.FindPackage(word); p && !p->GetEqual())
            c.EmitCreate(*p);
    }
}

void domainCreatePrerequisites(TComparison& c, TDmnData& domain) {
    c.BaseCreatePrerequisites(domain);
    // Routines called by the check are created here only in DDL-only mode.
    if (c.DdlOnly() && !domain.DomainField->CheckSource.empty())
        createRoutinesOfCheck(c, domain.DomainField->CheckSource);
    // Each other domain this one depends on is created first and its dependency entry deactivated,
    // so it is not created twice; a self-reference is skipped.
    for (auto& d : domain.DependsOn)
        if (d->Active && d->Obj && d->Obj != &domain && d->Obj->ObjType == ot::Domain) {
            c.EmitCreate(*d->Obj);
            d->Active = false;
        }
}

// Domains and views that use this domain are dropped. A table entry with a field name drops only
// what depends on that target column, and a field entry drops its own dependents. Every handled
// entry is deactivated; entries of other kinds stay active.
void domainDropDependents(TComparison& c, TDmnData& domain) {
    c.BaseDropDependents(domain);
    for (std::size_t i = 0; i < domain.UsedBy.size(); ++i) {
        TDependObj& d = *domain.UsedBy[i];
        if (!d.Active || !d.Obj)
            continue;
        TDbObj& user = *d.Obj;
        if (user.ObjType == ot::Domain || user.ObjType == ot::View) {
            c.EmitDrop(user);
            d.Active = false;
        } else if (user.ObjType == ot::Table && !d.FieldName.empty()) {
            // The entry is deactivated even when the target has no such column.
            if (TFldData* column = c.Target.FindTableField(user.Name, d.FieldName))
                c.DropDependents(*column);
            d.Active = false;
        } else if (user.ObjType == ot::Field) {
            c.DropDependents(user);
            d.Active = false;
        }
    }
}

// Routine headers typed by the domain let go of it first.
void domainBeforeDrop(TComparison& c, TDmnData& domain) {
    ReleaseTypedRoutines(c, {domain.Name, {}, {}});
}

// Only these four hooks are set; every other hook stays empty, so domains use the shared behaviour
// for them.
const TKindRegistration kDomainKind{{ot::Domain}, [] {
                                        TKindHooks h;
                                        h.CreateSQL = TextHook<TDmnData, domainCreateSQL>;
                                        h.CreatePrerequisites =
                                            Hook<TDmnData, domainCreatePrerequisites>;
                                        h.DropDependents = Hook<TDmnData, domainDropDependents>;
                                        h.BeforeDropStatement = Hook<TDmnData, domainBeforeDrop>;
                                        return h;
                                    }()};

} // namespace

// ---------------------------------------------------------------------------
// Steps

void PrepareDomains(TComparison& c) {
    // A master domain with no target counterpart must be created and cannot be equal; a target
    // domain with no master counterpart must be dropped and is not yet dropped.
    for (const auto& e : c.Master.Domains)
        if (!e.Obj->LinkedObj) {
            e.Obj->CreatePending = true;
            e.Obj->Equal = false;
        }
    for (const auto& e : c.Target.Domains)
        if (!e.Obj->LinkedObj) {
            e.Obj->DropPending = true;
            e.Obj->Dropped = false;
        }
}

void CreateDomains(TComparison& c) {
    // The flags are reset just before the loop. Within the loop, a skipped equal domain is one
    // created as another domain's prerequisite.
    for (const auto& e : c.Master.Domains)
        if (!e.Obj->LinkedObj) {
            e.Obj->Equal = false;
            e.Obj->CreatePending = true;
        }
    bool first = true;
    for (const auto& e : c.Master.Domains) {
        TDmnData& domain = *e.Obj;
        // A domain created already as another one's prerequisite is equal.
        if (domain.LinkedObj || domain.GetEqual())
            continue;
        // The header is written once, before the first domain created, and not at all when nothing
        // is created.
        if (first)
            c.Comment("Create Domains...");
        first = false;
        c.EmitCreate(domain);
        // A description is added only when descriptions are compared and the domain has one.
        if (c.Has(K::coDescription) && !domain.Description.empty())
            c.AddDescription(domain);
    }
}

namespace {

bool isDateTime(std::uint8_t t) {
    return t == dt::Date || t == dt::Time || t == dt::TimeStamp;
}
bool isScaled(std::uint8_t t) {
    return t == dt::Numeric || t == dt::Decimal;
}

// The comparison of one paired domain: master body m, target body t.
class DomainRules {
public:
    // Both domains must have a DomainField, since m_ and t_ bind to it at once. name_ stays
    // unquoted for literals and for the statement record, and quoted_ goes into statement text.
    DomainRules(TComparison& c, TDmnData& master, TDmnData& target)
        : c_(c), master_(master), target_(target), m_(*master.DomainField), t_(*target.DomainField),
          name_(master.Name), quoted_(c.QuoteName(master.Name)) {}

    void Run();

private:
    void add(const std::string& text) {
        // Every statement is recorded as an alter of a domain under the domain's unquoted name.
        c_.Exec.AddStatement(text, TStatementType::Statement, {}, sop::Alter, sot::Domain, name_);
    }
    void comment(const std::string& text) { c_.Comment(text); }
    void refuse(const std::string& text) { c_.Refuse(text); }
    // For a domain PHONE this gives "where Rdb$Field_Name=" followed by PHONE as a quoted literal.
    std::string whereName() const { return "where Rdb$Field_Name=" + QuoteLiteral(name_); }
    std::string typeText(const TFldData& f) const { return FieldTypeText(c_.Render, f); }
    // The type as ALTER DOMAIN ... TYPE writes it: a character type keeps
    // its own character set, else the server would take the database's.
    std::string alterTypeText() const {
        // For example, a master VARCHAR(20) with character set UTF8 becomes the type text plus "
        // CHARACTER SET UTF8", and blobs get the same suffix. An empty character set adds nothing.
        std::string text = typeText(m_);
        if ((IsCharType(m_.DataType) || m_.DataType == dt::Blob) && !m_.CharSet.empty())
            text += " CHARACTER SET " + m_.CharSet;
        return text;
    }
    std::string alterType() const { return "ALTER DOMAIN " + quoted_ + " TYPE " + alterTypeText(); }

    void lengthOrType();
    bool refuseNotNull();
    void alterTypeStatement();
    void systemTableConversions();
    void lengthUpdate();
    void charSetAndCollation();
    void blobAttributes();
    void check();
    void defaultValue();
    void nullability();
    void temporaryDomainCopy(const char* sourceColumn, const char* valueColumn);
    // Firebird 3 and later: a new domain with the master's definition takes
    // over the target's columns, then the old domain goes and the new one
    // takes its name.
    void rebuildThroughNewDomain(bool moveData);

    TComparison& c_;
    TDmnData& master_;
    TDmnData& target_;
    TFldData& m_;
    TFldData& t_;
    std::string name_;
    std::string quoted_;
};

void DomainRules::Run() {
    if (c_.DdlOnly()) {
        // Firebird 3 changes none of these with ALTER DOMAIN.
        const bool charSets = c_.CompareOptions().FldCharsetCompare;
        // Character set and collation count as different only when the comparison option enables
        // them.
        const bool charSet = charSets && m_.CharSet != t_.CharSet;
        const bool collation = charSets && m_.Collation != t_.Collation;
        const bool subType =
            m_.DataType == dt::Blob && t_.DataType == dt::Blob && m_.SubType != t_.SubType;
        if (charSet || collation || subType) {
            // Data moves only for a new character set or blob subtype; a collation alone retypes
            // the columns in place. Because of this early return, in DDL-only mode the later part
            // methods never see a character-set, collation or subtype difference.
            rebuildThroughNewDomain(charSet || subType);
            c_.UpdateDescription(master_, &target_);
            return;
        }
    }
    // Type or length comes first, then character set and collation, blob attributes, check,
    // default and nullability; the description is updated on either path.
    lengthOrType();
    charSetAndCollation();
    blobAttributes();
    check();
    defaultValue();
    nullability();
    c_.UpdateDescription(master_, &target_);
}

void DomainRules::lengthOrType() {
    const bool sameCharType = IsCharType(m_.DataType) && m_.DataType == t_.DataType;
    // Take a target VARCHAR(40) and a master VARCHAR(20): 20 < 40 means shortening. The length is
    // written directly only with conversions allowed outside DDL-only mode; otherwise the change
    // is refused. A master of 60 goes through ALTER DOMAIN ... TYPE. On old InterBase the length
    // is always written to the system table. In every case the target's dependents are dropped
    // first.
    if (sameCharType && m_.CharLength != t_.CharLength) {
        c_.DropDependents(target_);
        if (c_.OldInterBase()) {
            lengthUpdate();
        } else if (m_.CharLength < t_.CharLength) {
            // The server refuses to shorten a string type; with conversions
            // on and system tables open the length is written directly.
            if (c_.CompareOptions().AllowDataTypeConversion && !c_.DdlOnly())
                lengthUpdate();
            else
                refuse("String-length truncation not supported:\r\n" + alterType());
        } else {
            alterTypeStatement();
        }
        return;
    }
    // Equal definition texts end the type step. Otherwise dependents are dropped even if
    // alterTypeStatement then finds the type text equal and writes nothing.
    if (FieldDefinitionText(c_.Render, m_) == FieldDefinitionText(c_.Render, t_))
        return;
    c_.DropDependents(target_);
    if (c_.OldInterBase())
        systemTableConversions();
    else
        alterTypeStatement();
}

void DomainRules::alterTypeStatement() {
    // Two blobs are left to blobAttributes, and an unchanged type text writes nothing.
    if (m_.DataType == dt::Blob && t_.DataType == dt::Blob)
        return;
    if (typeText(m_) == typeText(t_))
        return;
    if (m_.DataType == dt::Blob || t_.DataType == dt::Blob) {
        refuse("BLOB-datatype conversion not supported:\r\n" + alterType());
        return;
    }
    // Narrowing loses data or fails on it: a refusal the next comparison repeats.
    if (WideningTest(m_, t_) < 0 && !c_.CompareOptions().AllowDataTypeConversion) {
        refuse("Data type conversion not supported:\r\n" + alterType());
        return;
    }
    add(alterType());
}

void DomainRules::lengthUpdate() {
    // For example, 20 characters stored in 80 bytes set RDB$FIELD_LENGTH=80 and
    // RDB$CHARACTER_LENGTH=20 for this domain's row.
    add("UPDATE RDB$FIELDS SET RDB$FIELD_LENGTH=" + std::to_string(m_.FieldLength) + ", " +
        "RDB$CHARACTER_LENGTH=" + std::to_string(m_.CharLength) + "\r\n" +
        "  WHERE RDB$FIELD_NAME=" + QuoteLiteral(name_));
}

void DomainRules::systemTableConversions() {
    const std::string where = "\r\n  WHERE RDB$FIELD_NAME = " + QuoteLiteral(name_);
    // Date and time types are converted among themselves only in dialect 3, and equal types write
    // nothing. The master's type picks the code, with anything other than Date or Time taking the
    // last one.
    if (isDateTime(m_.DataType) && isDateTime(t_.DataType) && c_.Render.Dialect == 3) {
        if (m_.DataType != t_.DataType) {
            const char* code = m_.DataType == dt::Date   ? "12"
                               : m_.DataType == dt::Time ? "13"
                                                         : "35";
            add(std::string("UPDATE RDB$FIELDS SET RDB$FIELD_TYPE=") + code + where);
        }
    } else if (isScaled(m_.DataType) && isScaled(t_.DataType)) {
        if (m_.Scale != t_.Scale) {
            comment("Alter Domain: " + quoted_ + " - scale conversion");
            // The scale is written negated: a master Scale of 2 writes -2. Pairs that are neither
            // both date/time nor both scaled get no statement here.
            add("UPDATE RDB$FIELDS SET RDB$FIELD_SCALE = " + std::to_string(-m_.Scale) + where);
        }
        if (m_.Precision != t_.Precision) {
            comment("Alter Domain: " + quoted_ + " - precision conversion");
            add("UPDATE RDB$FIELDS SET RDB$FIELD_PRECISION = " + std::to_string(m_.Precision) +
                where);
        }
    }
}

// Because Run diverts these differences in DDL-only mode, these system-table updates are written
// only outside it.
void DomainRules::charSetAndCollation() {
    if (!c_.CompareOptions().FldCharsetCompare)
        return;
    const bool charSetDiffers = m_.CharSet != t_.CharSet;
    const bool collationDiffers = m_.Collation != t_.Collation;
    if (!charSetDiffers && !collationDiffers)
        return;
    if (charSetDiffers) {
        // An empty master character set clears the ID unless the target's is NONE. A named master
        // set other than NONE is looked up by name. A master set of NONE writes nothing.
        if (m_.CharSet.empty() && t_.CharSet != "NONE")
            add("Update Rdb$Fields set Rdb$Character_Set_ID = NULL\r\n" + whereName());
        else if (!m_.CharSet.empty() && m_.CharSet != "NONE")
            add("Update Rdb$Fields set Rdb$Character_Set_ID =\r\n"
                "(Select C.Rdb$Character_Set_ID from Rdb$Character_Sets C\r\n"
                "where C.Rdb$Character_Set_Name=" +
                QuoteLiteral(m_.CharSet) + ")\r\n" + whereName());
    }
    if (collationDiffers) {
        // A named master collation is looked up by name; an empty one clears the collation ID.
        if (!m_.Collation.empty())
            add("Update Rdb$Fields set Rdb$Collation_ID =\r\n"
                "(Select C.Rdb$Collation_ID from Rdb$Collations C\r\n"
                "where C.Rdb$Collation_Name=" +
                QuoteLiteral(m_.Collation) + ")\r\n" + whereName());
        else
            add("Update Rdb$Fields set Rdb$Collation_ID = NULL\r\nwhere Rdb$Field_Name = " +
                QuoteLiteral(name_));
    }
}

void DomainRules::rebuildThroughNewDomain(bool moveData) {
    comment("Alter Domain: " + quoted_ + " - character set / collation, through a new domain");
    // Dependents go first, then a temporary domain with the master's definition is made so that
    // each target column on this domain can move to it.
    c_.DropDependents(target_);
    const std::string temp = "IBCTEMPD";
    add("CREATE DOMAIN " + temp + " AS " + FieldDefinitionText(c_.Render, m_));
    for (const auto& e : c_.Target.Tables) {
        for (const auto& f : e.Obj->Fields) {
            if (f->DataType != dt::UserDomain || f->DomainName != name_)
                continue;
            const std::string& table = e.Obj->Name;
            if (!moveData) {
                // A collation changes no stored byte: the type changes in place.
                c_.AddColumnStatement("ALTER TABLE " + c_.QuoteName(table) + " ALTER COLUMN " +
                                          c_.QuoteName(f->Name) + " TYPE " + temp,
                                      table, f->Name);
                continue;
            }
            // Another character set converts every value, which may fail: the
            // data is copied into a new column and the old one kept until then.
            c_.DropDependents(*f);
            // The replacement column is named IBCTEMP and typed by the temporary domain. It keeps
            // the old column's own normalized default and is passed the old column's NOT NULL
            // state.
            std::string column = "IBCTEMP " + temp;
            const std::string own = NormalizedDefault(f->DefaultSource);
            if (!own.empty())
                column += " DEFAULT " + CloseLineComment(own);
            CopyColumnThroughNew(c_, table, f->Name, column, !f->Nullable);
        }
    }
    // The old domain goes only when no column or routine header is left on it.
    ReleaseTypedRoutines(c_, {name_, {}, {}});
    add("DROP DOMAIN " + quoted_);
    add("ALTER DOMAIN " + temp + " TO " + quoted_);
}

void DomainRules::blobAttributes() {
    if (m_.DataType != dt::Blob || t_.DataType != dt::Blob)
        return;
    const std::string subType =
        "Update Rdb$Fields set RDB$FIELD_SUB_TYPE = " + std::to_string(m_.SubType) + "\r\n" +
        whereName();
    const std::string segment =
        "Update Rdb$Fields set RDB$SEGMENT_LENGTH = " + std::to_string(m_.SegmentLength) + "\r\n" +
        whereName();
    // Firebird 3 has no statement for the segment size (a sub-type change
    // went through a new domain).
    if (m_.SubType != t_.SubType)
        add(subType);
    if (m_.SegmentLength != t_.SegmentLength) {
        // In DDL-only mode the segment statement only appears inside the refusal text.
        if (c_.DdlOnly())
            refuse("BLOB segment size change not supported:\r\n" + segment);
        else
            add(segment);
    }
}

void DomainRules::temporaryDomainCopy(const char* sourceColumn, const char* valueColumn) {
    // The server compiles the master's definition into a temporary domain. Its source and compiled
    // columns are then copied into this domain's row, and the temporary domain is dropped, in that
    // order.
    add("CREATE DOMAIN IBC$TEMP AS " + FieldDefinitionText(c_.Render, m_));
    add(std::string("Update RDB$Fields set ") + sourceColumn + " =\r\n(Select " + sourceColumn +
        " from Rdb$Fields where Rdb$Field_Name='IBC$TEMP'),\r\n" + valueColumn + " =\r\n(Select " +
        valueColumn + " from Rdb$Fields where Rdb$Field_Name='IBC$TEMP')\r\nwhere RDB$FIELD_NAME=" +
        QuoteLiteral(name_));
    add("DROP DOMAIN IBC$TEMP");
}

void DomainRules::check() {
    // Check sources are compared as exact text.
    if (m_.CheckSource == t_.CheckSource)
        return;
    comment("Alter Domain: " + name_ + " - Check(...)");
    // Servers before Firebird 1.x copy the check through a temporary domain; later ones drop the
    // old constraint, if any, and add the new one.
    if (c_.Render.Version < TIBSQLServerVersionType::st_FireBird_1x) {
        temporaryDomainCopy("Rdb$Validation_Source", "Rdb$Validation_BLR");
        return;
    }
    if (!t_.CheckSource.empty())
        add("ALTER DOMAIN " + quoted_ + " DROP CONSTRAINT");
    if (!m_.CheckSource.empty()) {
        // In DDL-only mode the routines the check calls are created before the check that needs
        // them.
        if (c_.DdlOnly())
            createRoutinesOfCheck(c_, m_.CheckSource);
        add("ALTER DOMAIN " + quoted_ + " ADD CHECK" + CloseLineComment(m_.CheckSource));
    }
}

void DomainRules::defaultValue() {
    // Defaults are compared after normalization, so differences that NormalizedDefault removes do
    // not count.
    const std::string defaultM = NormalizedDefault(m_.DefaultSource);
    if (defaultM == NormalizedDefault(t_.DefaultSource))
        return;
    if (c_.OldInterBase()) {
        temporaryDomainCopy("Rdb$Default_Source", "Rdb$Default_Value");
        return;
    }
    // An empty master default drops the target's; otherwise the normalized master default is set.
    add("ALTER DOMAIN " + quoted_ +
        (defaultM.empty() ? std::string(" DROP DEFAULT")
                          : " SET DEFAULT " + CloseLineComment(defaultM)));
}

void DomainRules::nullability() {
    // Equal flags, or a NOT NULL master that refuseNotNull refused, end the step.
    if (m_.Nullable == t_.Nullable || (!m_.Nullable && refuseNotNull()))
        return;
    // DDL-only mode alters the domain; otherwise the null flag in the system table is set to 1 or
    // cleared to NULL.
    if (c_.DdlOnly())
        add("ALTER DOMAIN " + quoted_ + (m_.Nullable ? " DROP NOT NULL" : " SET NOT NULL"));
    else
        add(std::string("Update Rdb$Fields set Rdb$Null_Flag = ") + (m_.Nullable ? "NULL" : "1") +
            "\r\n" + whereName());
}

// NOT NULL on a domain whose columns hold nulls would fail on Firebird 3 and,
// written into the system table, leave rows that break it: a refusal comment
// per column without a value instead (true when there was one).
bool DomainRules::refuseNotNull() {
    bool refused = false;
    // Columns that are NOT NULL themselves or computed are skipped. The loop visits every column
    // without stopping at the first refusal.
    for (const auto& e : c_.Target.Tables)
        for (const auto& f : e.Obj->Fields) {
            if (f->DataType != dt::UserDomain || f->DomainName != name_ || !f->Nullable ||
                IsComputed(*f))
                continue;
            const std::int64_t rows = RowsWithoutValue(c_, e.Obj->Name, &f->Name);
            if (rows > 0) {
                refuse(NotNullRefusal(e.Obj->Name, f->Name, rows));
                refused = true;
            }
        }
    return refused;
}

} // namespace

// Pairs are found by looking up the master name in the target, not through LinkedObj; a master
// domain without a same-named target is skipped.
void AlterDomains(TComparison& c) {
    for (const auto& e : c.Master.Domains) {
        TDmnData& master = *e.Obj;
        TDmnData* target = c.Target.FindDomain(master.Name);
        if (target)
            DomainRules(c, master, *target).Run();
    }
}

void DropDomains(TComparison& c) {
    // Views that used a dropped domain are marked; the views step re-creates them.
    for (const auto& e : c.Target.Domains) {
        TDmnData& domain = *e.Obj;
        if (!domain.DropPending || domain.Dropped)
            continue;
        // Only views the master also has are marked, together with their linked counterpart when
        // there is one.
        for (const auto& d : domain.UsedBy)
            if (d->Obj && d->Obj->ObjType == ot::View && c.Master.FindView(d->Obj->Name)) {
                auto* view = static_cast<TViwData*>(d->Obj);
                view->NeedsRecreate = true;
                if (view->LinkedObj)
                    static_cast<TViwData*>(view->LinkedObj)->NeedsRecreate = true;
            }
    }
    bool first = true;
    for (const auto& e : c.Target.Domains) {
        TDmnData& domain = *e.Obj;
        // Both passes use the same filter, so a domain already dropped as another object's
        // dependent gets neither a mark nor a second drop.
        if (!domain.DropPending || domain.Dropped)
            continue;
        if (first)
            c.Comment("Drop domains...");
        first = false;
        c.EmitDrop(domain);
    }
}

} // namespace velk::kit
