#pragma once

#include "dbcDBOptions.h"
#include "dbcKit.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velk::kit {

// Object kinds; the ordinal is the bit number in a TCmpObjTypes set.
enum class TCmpObjType {
    coDomain,
    coFunction,
    coGenerator,
    coException,
    coTable,
    coView,
    coProcedure,
    coTrigger,
    coIndex,
    coRole,
    coGrant,
    coRoleGrant,
    coUserGrant,
    coObjGrant,
    coPrimaryKey,
    coForeignKey,
    coUnique,
    coCheck,
    coRule,
    coDefault,
    coCtrDefault,
    coPackage,
    coDescription,
    coCollation
};
constexpr int kCmpObjTypeCount = 24;

class TCmpObjTypes {
public:
    constexpr TCmpObjTypes() = default;
    constexpr TCmpObjTypes(std::initializer_list<TCmpObjType> kinds) {
        for (auto k : kinds)
            bits_ |= bit(k);
    }
    static constexpr TCmpObjTypes All() {
        TCmpObjTypes s;
        s.bits_ = (std::uint32_t(1) << kCmpObjTypeCount) - 1;
        return s;
    }
    constexpr bool Has(TCmpObjType k) const { return (bits_ & bit(k)) != 0; }
    constexpr void Include(TCmpObjType k) { bits_ |= bit(k); }
    constexpr void Exclude(TCmpObjType k) { bits_ &= ~bit(k); }
    constexpr std::uint32_t Bits() const { return bits_; }
    constexpr bool operator==(const TCmpObjTypes&) const = default;

private:
    static constexpr std::uint32_t bit(TCmpObjType k) {
        return std::uint32_t(1) << static_cast<int>(k);
    }
    std::uint32_t bits_ = 0;
};

enum class TDatabaseType {
    dbAbstract,
    dbInterBase,
    dbSybase,
    dbMySQL,
    dbOracle,
    dbMSSQL,
    dbParadox,
    dbDBASE
};

class TCustomObjs;

// How one comparison writes SQL. The comparer builds it once when the
// comparison starts and hands the same value to every text it renders, so
// no copy of the options can drift and nothing is changed to render a text.
struct TRenderContext {
    TDatabaseType DatabaseType = TDatabaseType::dbInterBase;
    TIBSQLServerVersionType Version = TIBSQLServerVersionType::st_FireBird_15;
    int Dialect = 3;
    TUpdateDescriptionType DescriptionMode = TUpdateDescriptionType::udSysTables;
    // Character sets and collations take part (FldCharsetCompare).
    bool CharSets = false;
    // The target refuses system-table updates (Firebird 3 and later): DDL only.
    bool DdlOnly = false;
    // The target's on-disk structure, 0 when unknown.
    int TargetOds = 0;
    // The character set the script is written in (the target database's).
    std::string CharSet;

    // The identifier as this server version and dialect need it written.
    std::string QuoteName(const std::string& name) const;
    // The same context with no identifier quoted: the form of match keys.
    TRenderContext Unquoted() const {
        TRenderContext c = *this;
        c.Dialect = 1;
        return c;
    }
};

// The context of one server's options.
TRenderContext MakeRenderContext(TDatabaseType type, const TIBServerOptions& options,
                                 int targetOds = 0);
// A schema's own context, for texts rendered outside a comparison (keys,
// extraction logs); a comparison renders with its own.
TRenderContext RenderContextOf(const TCustomObjs* objs);

// ObjType codes of the schema classes.
namespace ot {
constexpr std::uint8_t Domain = 100, Table = 101, Field = 102, View = 103, Index = 104,
                       Procedure = 105, Trigger = 106, Generator = 107, Exception = 108,
                       Function = 109, Role = 110, Grant = 111, Depend = 112, PrimaryKey = 113,
                       ForeignKey = 114, Unique = 115, Check = 116, Rule = 117, Default = 118,
                       Constraint5 = 119, Package = 120, ConstraintUnset = 121, Constraint7 = 122,
                       StoredFunction = 123, Collation = 124, Plain = 150;
}

// Data type codes (DataType of TFldData).
namespace dt {
constexpr std::uint8_t Unknown = 0, Integer = 1, BigInt = 2, Float = 3, DoublePrecision = 4,
                       VarChar = 11, Char = 12, Date = 15, Time = 16, TimeStamp = 17, Blob = 19,
                       Numeric = 23, Decimal = 24, NChar = 26, SmallInt = 31, Quad = 32,
                       CString = 33, Boolean = 59, UserDomain = 60;
}
constexpr int kDataTypeCount = 61;
// Character types whose length counts characters.
inline bool IsCharType(std::uint8_t type) {
    return type == dt::VarChar || type == dt::Char || type == dt::CString;
}

// Constraint kinds (TCtrData::ConstraintType); 5 and 7 are kinds of other servers.
namespace ct {
constexpr std::uint8_t PrimaryKey = 0, Unique = 1, ForeignKey = 2, Check = 3, OtherServer5 = 5,
                       OtherServer7 = 7;
}

// Referential actions of a foreign key (TCtrData::UpdateRule / DeleteRule).
namespace fkr {
constexpr std::uint8_t None = 0, Restrict = 1, Cascade = 2, SetDefault = 3, SetNull = 4;
}

// Kinds of a global temporary table (TTblData::TempKind).
namespace tmp {
constexpr std::uint8_t Plain = 0, DeleteRows = 1, PreserveRows = 2;
}
// Name of a data type code; also the SQL keyword written for it.
std::string TypeName(int code);

class TObjs;
class TDependObj;
class TFldData;

using TDependList = std::vector<std::unique_ptr<TDependObj>>;

class TDbObj {
public:
    TDbObj();
    virtual ~TDbObj();
    TDbObj(const TDbObj&) = delete;
    TDbObj& operator=(const TDbObj&) = delete;

    TDbObj* LinkedObj = nullptr;
    TCustomObjs* Objs = nullptr;
    std::string Description;
    bool Equal = true;
    bool Dropped = false;
    TDependList UsedBy;    // objects that depend on this one
    TDependList DependsOn; // objects this one depends on
    std::string CreateText;
    std::string CompareText;
    std::string Source;
    std::string Name;
    bool CreatePending = false;
    bool DropPending = false;
    std::string SystemName;
    std::uint8_t ObjType = ot::Plain;
    std::string OwnerPrefix; // other servers

    virtual const char* ClassName() const { return "TDbObj"; }

    virtual bool GetEqual() const { return Equal; }
    virtual void SetEqual(bool value);
    virtual void SetDropped(bool value);
    virtual std::string GetDisplayName() const;

    // Texts in a comparison's context. The forms without a context render
    // with the schema's own options (keys, logs, objects outside a comparison).
    virtual std::string GetCreateSQL(const TRenderContext& rc) const {
        (void)rc;
        return {};
    }
    virtual std::string GetDropSQL(const TRenderContext& rc) const;
    virtual std::string GetDescriptionSQL(const TRenderContext& rc) const;
    std::string GetCreateSQL() const { return GetCreateSQL(OwnContext()); }
    std::string GetDropSQL() const { return GetDropSQL(OwnContext()); }
    std::string GetDescriptionSQL() const { return GetDescriptionSQL(OwnContext()); }
    std::string GetCachedCreateSQL() const;
    std::string MakeComment(const std::string& text) const;
    std::string QuoteName(const std::string& name) const { return OwnContext().QuoteName(name); }
    TRenderContext OwnContext() const { return RenderContextOf(Objs); }

    void SetName(const std::string& text);
    bool HasPendingDependency() const;
    TDatabaseType DatabaseType() const;

protected:
    // Description statement parts for the kinds that have one.
    struct DescriptionTarget {
        const char* sysTable = nullptr; // RDB$ table for udSysTables
        const char* nameColumn = nullptr;
        const char* keyword = nullptr;        // DOMAIN, TABLE ... for DESCRIBE / COMMENT ON
        const char* commentKeyword = nullptr; // when COMMENT ON differs from DESCRIBE
    };
    virtual DescriptionTarget GetDescriptionTarget() const { return {}; }
};

// One edge of the dependency graph, seen from one of its ends.
class TDependObj : public TDbObj {
public:
    TDependObj() { ObjType = ot::Depend; }
    const char* ClassName() const override { return "TDependObj"; }
    std::string FieldName;
    TDbObj* Obj = nullptr;
    bool Active = true;
    bool Changed = false;
    TDbObj* ParamObj = nullptr;
    std::int32_t Column = -1;
    std::int32_t Line = -1;
    std::string GetDisplayName() const override;
};

// Columns, parameters and segments: unsorted, exact-case lookup by name.
class TFieldList {
public:
    TFldData* Add(std::unique_ptr<TFldData> field);
    TFldData* Find(const std::string& name) const;
    std::size_t Count() const { return items_.size(); }
    TFldData* operator[](std::size_t i) const { return items_[i].get(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
    void Clear() { items_.clear(); }

private:
    std::vector<std::unique_ptr<TFldData>> items_;
};

class TFldData : public TDbObj {
public:
    TFldData() { ObjType = ot::Field; }
    const char* ClassName() const override { return "TFldData"; }
    std::string DefaultSource;
    std::uint8_t DataType = dt::Unknown;
    std::int32_t FieldLength = 0;
    std::int32_t CharLength = 0;
    std::int32_t FieldType = 0;
    std::int32_t Precision = 0;
    std::int32_t Scale = 0;
    bool Nullable = true;
    std::int32_t Order = 0;
    std::int32_t LinkedOrder = -1;
    // A comparison run copied the column through a new one: it is the
    // table's last column now.
    bool MovedToEnd = false;
    // A comparison run could not add the column (a refusal names it): no
    // statement may refer to it.
    bool AddRefused = false;
    // A stated rename gave the target's column its master name: the name it has in the
    // database until the script renames it.
    std::string RenamedFrom;
    std::int32_t Position = 0;
    bool Matched = false;
    bool Unchanged = false;
    std::string DomainName;
    std::string OwnerName;
    TDbObj* Owner = nullptr;
    std::string CharSet;
    std::int32_t CharSetId = 0;
    std::string CheckSource;
    std::string Collation;
    std::int32_t CollationId = 0;
    std::int32_t SubType = 0;
    std::string SubTypeName;
    std::int32_t SegmentLength = 0;
    std::vector<std::pair<std::int32_t, std::int32_t>> Dimensions;
    bool ByValue = false;
    bool ByDescriptor = false;
    // Procedure parameters: "TYPE OF domain" (TypeOf with DomainName) or
    // "TYPE OF COLUMN table.column" (TypeOfRelation and TypeOfColumn).
    bool TypeOf = false;
    std::string TypeOfRelation;
    std::string TypeOfColumn;
    std::int32_t ReturnArgPosition = 0;
    // GENERATED BY DEFAULT AS IDENTITY (Firebird 3) and its START WITH; the
    // generator the server made for it is part of the column, and its
    // current value is data.
    bool Identity = false;
    std::int64_t IdentityStart = 0;

    using TDbObj::GetDescriptionSQL;
    std::string GetDescriptionSQL(const TRenderContext& rc) const override;
};

class TDmnData : public TDbObj {
public:
    TDmnData();
    const char* ClassName() const override { return "TDmnData"; }
    std::unique_ptr<TFldData> DomainField;

protected:
    DescriptionTarget GetDescriptionTarget() const override {
        return {"RDB$FIELDS", "RDB$FIELD_NAME", "DOMAIN"};
    }
};

class TTblData : public TDbObj {
public:
    TTblData() { ObjType = ot::Table; }
    const char* ClassName() const override { return "TTblData"; }
    bool SkipComputed = false;
    bool PositionsChanged = false;
    // The columns of this run's CREATE TABLE, in its order; what the run
    // adds later (computed columns) sits after them.
    std::vector<std::string> CreatedColumns;
    TFieldList Fields;
    bool Matched = false;
    bool Unchanged = false;
    std::string ExternalFile;
    bool Temporary = false;
    std::uint8_t TempKind = tmp::Plain;

protected:
    DescriptionTarget GetDescriptionTarget() const override {
        return {"RDB$RELATIONS", "RDB$RELATION_NAME", "TABLE"};
    }
};

class TViwData : public TDbObj {
public:
    TViwData() { ObjType = ot::View; }
    const char* ClassName() const override { return "TViwData"; }
    bool NeedsRecreate = false;
    TFieldList Fields;

protected:
    DescriptionTarget GetDescriptionTarget() const override {
        return {"RDB$RELATIONS", "RDB$RELATION_NAME", "VIEW"};
    }
};

class TPrcData : public TDbObj {
public:
    TPrcData() { ObjType = ot::Procedure; }
    const char* ClassName() const override { return "TPrcData"; }
    bool BodyPending = false;
    std::string ExtractedSource;
    TFieldList InParams;
    TFieldList OutParams;
    bool IsFunction = false;

protected:
    DescriptionTarget GetDescriptionTarget() const override {
        return {"RDB$PROCEDURES", "RDB$PROCEDURE_NAME", "PROCEDURE"};
    }
};

class TTrgData : public TDbObj {
public:
    TTrgData() { ObjType = ot::Trigger; }
    const char* ClassName() const override { return "TTrgData"; }
    const std::string& RelationName() const { return relationName_; }
    // Also looks the relation up: tables first, then views.
    void SetRelationName(const std::string& value);
    TDbObj* Relation = nullptr;
    bool BodyPending = false;
    std::string ExtractedSource;
    std::string CreatedSource;
    bool Active = true;
    std::uint8_t When = 0;   // 1 before, 2 after
    std::uint8_t Events = 0; // 2 insert, 4 update, 8 delete
    std::int32_t Sequence = 0;
    // RDB$TRIGGER_TYPE: table triggers (one to three events), database
    // triggers (8192 + event) and DDL triggers (16384 + a bit per event).
    std::int64_t TriggerType = 0;

protected:
    DescriptionTarget GetDescriptionTarget() const override {
        return {"RDB$TRIGGERS", "RDB$TRIGGER_NAME", "TRIGGER"};
    }

private:
    std::string relationName_;
};

class TIdxData : public TDbObj {
public:
    TIdxData() { ObjType = ot::Index; }
    const char* ClassName() const override { return "TIdxData"; }
    bool Unique = false;
    bool Descending = false;
    std::string RelationName;
    TFieldList Segments;
    bool Active = true;
    std::int32_t SegmentCount = 0;
    using TDbObj::GetCreateSQL;
    std::string GetCreateSQL(const TRenderContext& rc) const override;

protected:
    DescriptionTarget GetDescriptionTarget() const override {
        return {"RDB$INDICES", "RDB$INDEX_NAME", "INDEX"};
    }
};

class TCtrData : public TDbObj {
public:
    TCtrData() { ObjType = ot::ConstraintUnset; }
    const char* ClassName() const override { return "TCtrData"; }
    std::uint8_t ConstraintType() const { return constraintType_; }
    void SetConstraintType(std::uint8_t value); // also sets ObjType
    std::string RelationName;
    std::vector<std::string> Columns;
    std::string RefRelationName;
    std::vector<std::string> RefColumns;
    std::uint8_t UpdateRule = fkr::None;
    std::uint8_t DeleteRule = fkr::None;
    bool DescIndex = false;
    std::string IndexName;

    using TDbObj::GetCreateSQL;
    using TDbObj::GetDropSQL;
    std::string GetCreateSQL(const TRenderContext& rc) const override;
    std::string GetDropSQL(const TRenderContext& rc) const override;
    std::string GetDisplayName() const override;
    std::string ConstraintText(const TRenderContext& rc) const;

private:
    std::uint8_t constraintType_ = ct::ForeignKey;
};

class TGnrData : public TDbObj {
public:
    TGnrData() { ObjType = ot::Generator; }
    const char* ClassName() const override { return "TGnrData"; }
    // START WITH and INCREMENT BY (Firebird 3); the current value is data
    // and not part of the schema.
    std::int64_t InitialValue = 0;
    std::int32_t Increment = 1;

protected:
    DescriptionTarget GetDescriptionTarget() const override {
        return {"RDB$GENERATORS", "RDB$GENERATOR_NAME", "GENERATOR"};
    }
};

class TExcData : public TDbObj {
public:
    TExcData() { ObjType = ot::Exception; }
    const char* ClassName() const override { return "TExcData"; }
    std::string Message;

protected:
    DescriptionTarget GetDescriptionTarget() const override {
        return {"RDB$EXCEPTIONS", "RDB$EXCEPTION_NAME", "EXCEPTION"};
    }
};

class TUdfData : public TDbObj {
public:
    TUdfData();
    const char* ClassName() const override { return "TUdfData"; }
    TFieldList Arguments; // argument order
    std::unique_ptr<TFldData> ReturnField;
    std::string EntryPoint;
    std::string ModuleName;
    bool FreeIt = false;

protected:
    DescriptionTarget GetDescriptionTarget() const override {
        return {"RDB$FUNCTIONS", "RDB$FUNCTION_NAME", "FUNCTION", "EXTERNAL FUNCTION"};
    }
};

// A stored function of Firebird 3 (PSQL, or an external engine's routine);
// the functions of packages belong to their package.
class TFncData : public TDbObj {
public:
    TFncData();
    const char* ClassName() const override { return "TFncData"; }
    TFieldList Arguments;
    std::unique_ptr<TFldData> ReturnField; // its Name is empty
    bool Deterministic = false;
    // A routine of an external engine: EXTERNAL NAME and ENGINE instead of a body.
    std::string EntryPoint;
    std::string EngineName;
    bool BodyPending = false;
    std::string ExtractedSource;

protected:
    DescriptionTarget GetDescriptionTarget() const override {
        return {"RDB$FUNCTIONS", "RDB$FUNCTION_NAME", "FUNCTION"};
    }
};

class TRolData : public TDbObj {
public:
    TRolData() { ObjType = ot::Role; }
    const char* ClassName() const override { return "TRolData"; }
    std::string OwnerName;
    using TDbObj::GetCreateSQL;
    using TDbObj::GetDropSQL;
    std::string GetCreateSQL(const TRenderContext& rc) const override;
    std::string GetDropSQL(const TRenderContext& rc) const override;

protected:
    DescriptionTarget GetDescriptionTarget() const override {
        return {"RDB$ROLES", "RDB$ROLE_NAME", "ROLE"};
    }
};

// Privilege bits of TGntData::Privileges.
namespace priv {
constexpr std::uint64_t Insert = 1 << 0, Update = 1 << 1, Delete = 1 << 2, Select = 1 << 3,
                        Execute = 1 << 4, References = 1 << 5, Usage = 1 << 6;
}

class TGntData : public TDbObj {
public:
    TGntData() { ObjType = ot::Grant; }
    const char* ClassName() const override { return "TGntData"; }
    std::string GrantText;
    std::uint64_t Privileges = 0; // 40 bits used
    std::string Grantee;
    std::int32_t GranteeType = 0;
    std::string ObjectName;
    std::int32_t ObjectType = -1;
    std::int32_t GrantOption = 0;
    std::vector<std::string> Columns;
    // Who granted it, when not the login that read the schema: only a
    // revoke in that grantor's name takes it away.
    std::string Grantor;
    TCmpObjType GrantKind = TCmpObjType::coGrant;
    // The revoke takes only the grant option away (the master holds the
    // same privileges without it).
    bool RevokeOptionOnly = false;

    using TDbObj::GetCreateSQL;
    using TDbObj::GetDropSQL;
    std::string GetCreateSQL(const TRenderContext& rc) const override;
    std::string GetDropSQL(const TRenderContext& rc) const override;

private:
    std::string privilegeList() const;
    std::string fullPrivilegeList() const;
    std::string objectText(const TRenderContext& rc) const;
    std::string granteeText(const TRenderContext& rc) const;
    std::string grantedBy(const TRenderContext& rc) const;
};

// Kinds of other servers; never filled from InterBase/Firebird.
class TRulData : public TDbObj {
public:
    TRulData() { ObjType = ot::Rule; }
    const char* ClassName() const override { return "TRulData"; }
};
class TDefData : public TDbObj {
public:
    TDefData() { ObjType = ot::Default; }
    const char* ClassName() const override { return "TDefData"; }
};
// Bits of TColData::Attributes (RDB$COLLATION_ATTRIBUTES).
namespace collattr {
constexpr std::int32_t PadSpace = 1, CaseInsensitive = 2, AccentInsensitive = 4;
}

// A collation made by the user (CREATE COLLATION, Firebird 2.1 and later).
class TColData : public TDbObj {
public:
    TColData() { ObjType = ot::Collation; }
    const char* ClassName() const override { return "TColData"; }
    std::string CharSet;
    // The collation of the character set's library it is built on.
    std::string BaseCollation;
    std::int32_t Attributes = 0;
    // The library's own attributes ('NUMERIC-SORT=1'), without the
    // COLL-VERSION entry the server adds for the ICU version it runs on.
    std::string SpecificAttributes;

protected:
    DescriptionTarget GetDescriptionTarget() const override {
        return {"RDB$COLLATIONS", "RDB$COLLATION_NAME", "COLLATION"};
    }
};

// A routine of a package or one of its parameters, with its description.
struct TPkgMember {
    std::string Kind; // FUNCTION, FUNCTION PARAMETER, PROCEDURE, PROCEDURE PARAMETER
    std::string Routine;
    std::string Parameter; // empty for the routine itself
    std::string Description;
    bool SameMember(const TPkgMember& other) const {
        return Kind == other.Kind && Routine == other.Routine && Parameter == other.Parameter;
    }
};

// A PSQL package (Firebird 3): its header and body as the server keeps them
// (the text after AS); an empty body is a package with a header only.
class TPkgData : public TDbObj {
public:
    TPkgData() { ObjType = ot::Package; }
    const char* ClassName() const override { return "TPkgData"; }
    std::string Header;
    std::string Body;
    // Every routine and parameter of the package: descriptions live there.
    std::vector<TPkgMember> Members;
    // The descriptions of the members were written in this comparison run.
    bool MemberDescriptionsDone = false;
    // The body waits to be written (after the header changed, or after it was
    // dropped while something it reads changed).
    bool BodyPending = false;
    std::string ExtractedBody;

protected:
    DescriptionTarget GetDescriptionTarget() const override {
        return {"RDB$PACKAGES", "RDB$PACKAGE_NAME", "PACKAGE"};
    }
};

// A sorted (or unsorted) list of (key, owned object). A sorted list never
// holds a key twice. Keys compare byte-wise, or ignoring ASCII case.
template <class T> class TObjList {
public:
    struct Entry {
        std::string Key;
        std::unique_ptr<T> Obj;
    };

    bool CaseSensitive = true;

    std::size_t Count() const { return items_.size(); }
    // Grows with every change of the entries or their order; an index kept
    // beside the list knows from it when to build itself again.
    std::uint64_t Changes() const { return changes_; }
    const std::string& Key(std::size_t i) const { return items_[i].Key; }
    T* Object(std::size_t i) const { return items_[i].Obj.get(); }
    bool Sorted() const { return sorted_; }

    // Index of the key, or -1.
    std::ptrdiff_t IndexOf(const std::string& key) const {
        if (sorted_) {
            auto it = lowerBound(key);
            if (it != items_.end() && compare(it->Key, key) == 0)
                return it - items_.begin();
            return -1;
        }
        for (std::size_t i = 0; i < items_.size(); ++i)
            if (compare(items_[i].Key, key) == 0)
                return static_cast<std::ptrdiff_t>(i);
        return -1;
    }
    T* Find(const std::string& key) const {
        const auto i = IndexOf(key);
        return i < 0 ? nullptr : items_[static_cast<std::size_t>(i)].Obj.get();
    }
    // Stores the object under the key. On a key already present (sorted list)
    // nothing is stored, obj stays with the caller and the result is nullptr.
    T* Add(const std::string& key, std::unique_ptr<T>& obj) {
        if (sorted_) {
            auto it = lowerBound(key);
            if (it != items_.end() && compare(it->Key, key) == 0)
                return nullptr;
            it = items_.insert(it, Entry{key, std::move(obj)});
            ++changes_;
            return it->Obj.get();
        }
        items_.push_back(Entry{key, std::move(obj)});
        ++changes_;
        return items_.back().Obj.get();
    }
    void Clear() {
        items_.clear();
        ++changes_;
    }
    // Removes and frees the entry at the index.
    void Delete(std::size_t i) {
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
        ++changes_;
    }
    void SetSorted(bool sorted) {
        ++changes_;
        sorted_ = sorted;
        if (sorted_)
            sort();
    }
    // Recomputes every key from its object, keeping equal keys in order.
    template <class F> void ReKey(F keyOf) {
        ++changes_;
        for (auto& e : items_)
            if (e.Obj)
                e.Key = keyOf(*e.Obj);
        if (sorted_)
            sort();
    }
    void SetCaseSensitive(bool value) {
        ++changes_;
        CaseSensitive = value;
        if (sorted_)
            sort();
    }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    int compare(const std::string& a, const std::string& b) const {
        if (CaseSensitive)
            return a.compare(b);
        const std::size_t n = std::min(a.size(), b.size());
        for (std::size_t i = 0; i < n; ++i) {
            const int x = lower(a[i]), y = lower(b[i]);
            if (x != y)
                return x < y ? -1 : 1;
        }
        return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
    }
    static int lower(char c) {
        return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : static_cast<unsigned char>(c);
    }
    typename std::vector<Entry>::iterator lowerBound(const std::string& key) {
        return std::lower_bound(
            items_.begin(), items_.end(), key,
            [this](const Entry& e, const std::string& k) { return compare(e.Key, k) < 0; });
    }
    typename std::vector<Entry>::const_iterator lowerBound(const std::string& key) const {
        return std::lower_bound(
            items_.begin(), items_.end(), key,
            [this](const Entry& e, const std::string& k) { return compare(e.Key, k) < 0; });
    }
    void sort() {
        std::stable_sort(items_.begin(), items_.end(), [this](const Entry& a, const Entry& b) {
            return compare(a.Key, b.Key) < 0;
        });
    }

    std::vector<Entry> items_;
    bool sorted_ = true;
    std::uint64_t changes_ = 0;
};

class TCustomDBStructure;
class TCustomExtract;

class TCustomObjs {
public:
    TCustomObjs();
    virtual ~TCustomObjs();
    TCustomObjs(const TCustomObjs&) = delete;
    TCustomObjs& operator=(const TCustomObjs&) = delete;

    TCustomDBStructure* Structure = nullptr;
    TCustomObjs* Counterpart = nullptr;
    std::string Terminator = ";";
    TCmpObjTypes ObjectSet = TCmpObjTypes::All();
    TConnectionOptions ConnectionOptions;
    TIBServerOptions ServerOptions;
    int Side = 0;                      // 1 master, 2 target
    TKitComponent* Executor = nullptr; // receives log lines when nobody else does
    TLogNextLineEvent OnLogNextLine;
    bool Extracted = false;

    TObjList<TDmnData> Domains;
    TObjList<TUdfData> Functions;
    TObjList<TTrgData> Triggers;
    TObjList<TPrcData> Procedures;
    TObjList<TTblData> Tables;
    TObjList<TExcData> Exceptions;
    TObjList<TGnrData> Generators;
    TObjList<TIdxData> Indices;
    TObjList<TViwData> Views;
    TObjList<TRolData> Roles;
    TObjList<TGntData> Grants;
    TObjList<TCtrData> Constraints;
    TObjList<TDbObj> Reserved[6];
    TObjList<TRulData> Rules;
    TObjList<TDefData> Defaults;
    TObjList<TPkgData> Packages;
    TObjList<TFncData> StoredFunctions;
    TObjList<TColData> Collations;
    std::vector<std::string> ScriptLines;

    TDatabaseType DatabaseType() const { return databaseType_; }
    void SetDatabaseType(TDatabaseType type);

    virtual void Clear();

    TDmnData* FindDomain(const std::string& name) const { return Domains.Find(name); }
    TTblData* FindTable(const std::string& name) const { return Tables.Find(name); }
    TViwData* FindView(const std::string& name) const { return Views.Find(name); }
    TPrcData* FindProcedure(const std::string& name) const { return Procedures.Find(name); }
    TTrgData* FindTrigger(const std::string& name) const { return Triggers.Find(name); }
    TGnrData* FindGenerator(const std::string& name) const { return Generators.Find(name); }
    TExcData* FindException(const std::string& name) const { return Exceptions.Find(name); }
    TIdxData* FindIndex(const std::string& name) const { return Indices.Find(name); }
    TUdfData* FindFunction(const std::string& name) const { return Functions.Find(name); }
    TFncData* FindStoredFunction(const std::string& name) const {
        return StoredFunctions.Find(name);
    }
    TPkgData* FindPackage(const std::string& name) const { return Packages.Find(name); }
    TColData* FindCollation(const std::string& name) const { return Collations.Find(name); }
    TRolData* FindRole(const std::string& name) const { return Roles.Find(name); }
    TFldData* FindTableField(const std::string& table, const std::string& column) const;
    TFldData* FindViewField(const std::string& view, const std::string& column) const;
    TFldData* FindProcedureParam(const std::string& procedure, const std::string& param) const;

    // Stores the object in the list of its class and returns it. When it is
    // not stored (unknown class, key already present) the result is nullptr;
    // the object is then freed when freeOnFailure, else left in obj.
    TDbObj* AddObject(std::unique_ptr<TDbObj>& obj, bool freeOnFailure = true);
    template <class T> T* Add(std::unique_ptr<T> obj) {
        std::unique_ptr<TDbObj> base(std::move(obj));
        return static_cast<T*>(AddObject(base, true));
    }

    void LogLine(const std::string& text);

    // Merges the grant into an equal stored one (result nullptr, grant freed)
    // or stores it.
    TGntData* AddGrant(std::unique_ptr<TGntData> grant);
    void ReKeyGrants();

    TCustomObjs* MasterObjs();
    TCustomObjs* TargetObjs();
    int TargetODSMajorVersion() const;

    // The key of a constraint or grant: its text rendered with no quoting.
    std::string DefinitionKey(const TDbObj& obj) const;

private:
    TDatabaseType databaseType_ = TDatabaseType::dbInterBase;
    // The stored grant each new one would merge into, by what the merge compares, so that
    // reading thousands of grants is not quadratic. Valid while Grants shows no change
    // that AddGrant did not make itself.
    std::unordered_map<std::string, TGntData*> grantIndex_;
    std::uint64_t grantIndexChanges_ = ~std::uint64_t{0};
};

class TObjs : public TCustomObjs {
public:
    TScriptOptions ScriptOptions;
};

// Records that dependent uses used (see the model notes in the .cpp).
void AddDependency(TCustomObjs* container, TDbObj* dependent, TDbObj* used, int line = -1,
                   int column = -1, std::string fieldName = {});

std::string StatementTerminator(TDatabaseType type);
std::string StringLiteral(const std::string& text, TDatabaseType type);

// Keys and checks of every kind, also those whose kind is not known yet.
bool IsConstraint(const TDbObj& object);

} // namespace velk::kit
