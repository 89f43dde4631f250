#include "dbcCmpTables.h"

#include "dbcCmpProcedures.h"
#include "dbcCompareRules.h"
#include "dbcIBDatabaseExtract.h"
#include "dbcText.h"

#include <algorithm>

namespace velk::kit {

namespace {

constexpr std::uint8_t kDouble = 7; // DOUBLE of other servers

bool isVarOrChar(std::uint8_t t) {
    return t == dt::VarChar || t == dt::Char;
}
bool isFloating(std::uint8_t t) {
    return t == dt::Float || t == dt::DoublePrecision || t == kDouble;
}
bool isDateTime(std::uint8_t t) {
    return t == dt::Date || t == dt::Time || t == dt::TimeStamp;
}
bool isScaled(std::uint8_t t) {
    return t == dt::Numeric || t == dt::Decimal;
}
bool isDomainBased(const TFldData& f) {
    return f.DataType == dt::UserDomain && !f.DomainName.empty();
}
// A character column, also through its domain.
bool isCharacterColumn(const TFldData& f) {
    const TFldData* e = EffectiveField(f);
    return IsCharType(e ? e->DataType : f.DataType);
}

// The WHERE clauses of the system-table statements, one builder per shape.
// RDB$FIELDS rows are found through the column's field source,
// RDB$RELATION_FIELDS rows by table and column. The shapes differ in spacing
// only because every text is pinned byte for byte by the text tests and by
// scripts users keep; a new rule uses fieldSourceWhere or relationFieldWhere.

// RDB$FIELDS row of the column: compact ("=" without blanks), indented, no
// line break at the end. Type, length and BLOB updates.
std::string fieldSourceWhere(const std::string& table, const std::string& column) {
    return "  WHERE RDB$FIELD_NAME=(SELECT RDB$FIELD_SOURCE FROM RDB$RELATION_FIELDS\r\n"
           "  WHERE RDB$FIELD_NAME=" +
           QuoteLiteral(column) + " AND RDB$RELATION_NAME=" + QuoteLiteral(table) + ")";
}

// The same spaced (" = ") between line breaks, for the scale, precision and
// date/time updates that append it directly to their SET.
std::string spacedFieldSourceWhere(const std::string& table, const std::string& column) {
    return "\r\n  WHERE RDB$FIELD_NAME = (SELECT RDB$FIELD_SOURCE FROM RDB$RELATION_FIELDS\r\n"
           "  WHERE RDB$FIELD_NAME = " +
           QuoteLiteral(column) + " AND RDB$RELATION_NAME = " + QuoteLiteral(table) + ")\r\n";
}

// The same naming the table first, ending in a line break: the character
// set reset to the database default.
std::string tableFirstFieldSourceWhere(const std::string& table, const std::string& column) {
    return "  WHERE RDB$FIELD_NAME=(SELECT RDB$FIELD_SOURCE FROM RDB$RELATION_FIELDS\r\n"
           "  WHERE RDB$RELATION_NAME=" +
           QuoteLiteral(table) + " and RDB$FIELD_NAME=" + QuoteLiteral(column) + ")\r\n";
}

// RDB$RELATION_FIELDS row of the column, on the statement's last line:
// nullability, field source and default updates.
std::string relationFieldWhere(const std::string& table, const std::string& column) {
    return "WHERE RDB$FIELD_NAME=" + QuoteLiteral(column) +
           " AND RDB$RELATION_NAME=" + QuoteLiteral(table);
}

// The same indented on a line of its own: the collation updates.
std::string indentedRelationFieldWhere(const std::string& table, const std::string& column) {
    return "  " + relationFieldWhere(table, column) + "\r\n";
}

// One dimension of an array column, in lower case as the array updates are.
std::string arrayDimensionWhere(const std::string& table, const std::string& column,
                                std::size_t dimension) {
    return "where rdb$field_name = (select rdb$field_source from rdb$relation_fields\r\n"
           "where rdb$relation_name = " +
           QuoteLiteral(table) + " and rdb$field_name = " + QuoteLiteral(column) + ")\r\n" +
           "and rdb$dimension = " + std::to_string(dimension);
}

// Character length used by the refusal test: the column's, or its domain's.
int charLength(const TFldData& f) {
    if (isDomainBased(f)) {
        const TFldData* d = EffectiveField(f);
        return d && IsCharType(d->DataType) ? d->CharLength : 0;
    }
    return IsCharType(f.DataType) && !IsComputed(f) ? f.CharLength : 0;
}

bool involvesBlob(const TFldData& f) {
    if (f.DataType == dt::Blob)
        return true;
    const TFldData* d = EffectiveField(f);
    return d && d->DataType == dt::Blob;
}

// A stand-in column with the definition of another one.
void copyDefinition(const TFldData& from, TFldData& to) {
    to.Objs = from.Objs;
    to.DataType = from.DataType;
    to.DomainName = from.DomainName;
    to.FieldLength = from.FieldLength;
    to.CharLength = from.CharLength;
    to.Precision = from.Precision;
    to.Scale = from.Scale;
    to.SubType = from.SubType;
    to.SegmentLength = from.SegmentLength;
    to.CharSet = from.CharSet;
    to.Collation = from.Collation;
    to.Dimensions = from.Dimensions;
    to.Identity = from.Identity;
    to.IdentityStart = from.IdentityStart;
}

class ColumnRules {
public:
    ColumnRules(TComparison& c, const std::string& table, TFldData& m, TFldData& t)
        : c_(c), table_(table), column_(m.Name), m_(m), t_(t) {}

    void Run();

private:
    void add(const std::string& text) { c_.AddColumnStatement(text, table_, column_); }
    void comment(const std::string& text) { c_.Comment(text); }
    void refuse(const std::string& text) { c_.Refuse(text); }
    void markViews() { MarkViewsForRecreate(c_, table_); }
    std::string alterType() const {
        return "ALTER TABLE " + c_.QuoteName(table_) + " ALTER COLUMN " + c_.QuoteName(column_) +
               " TYPE " + FieldTypeText(c_.Render, m_);
    }
    bool allowConversion() const { return c_.CompareOptions().AllowDataTypeConversion; }

    // Same type, a BLOB or a shorter string: nothing to convert, or a refusal comment.
    bool convertibleInPlace();
    // A narrowing change that is not made: its refusal comment, so that the
    // difference stays visible in every comparison.
    void refuseNarrowing() {
        if (refuseLoss(TDataLoss::TKind::CutValues))
            return;
        if (convertibleInPlace())
            refuse("Data type conversion not supported:\r\n" + alterType());
    }
    // The master's type as a variable declares it: the type and its character set.
    std::string carrierType() const;
    // A change that values of the target would not survive (a cut, a copy into a new
    // column): counted on the target and refused with its count (true); false when nothing
    // goes or nothing can be counted.
    bool refuseLoss(TDataLoss::TKind kind);
    // NOT NULL on a column with nulls would fail on the data: a refusal
    // comment instead (true), naming the rows without a value.
    bool refuseNotNull() {
        if (m_.Nullable)
            return false;
        const std::int64_t rows = RowsWithoutValue(c_, table_, &column_);
        if (rows <= 0)
            return false;
        refuse(NotNullRefusal(table_, column_, rows));
        return true;
    }
    void alterConversion();
    void systemTableConversion();
    void recreateComputed();
    // Servers that refuse system-table updates get DDL or a refusal comment.
    void runWithoutSystemTables();
    void ddlConversion();
    void recreateColumn(const char* header = "Alter Field (Character Set / Collation)...");
    // An identity added or taken away; false when the column has none on
    // either side and its START WITH is the same.
    bool identityChange();
    void simpleTypeUpdates();
    void arrayUpdates();

    TComparison& c_;
    std::string table_;
    std::string column_;
    TFldData& m_;
    TFldData& t_;
};

// What each difference of a paired column becomes. With system-table
// updates (Firebird 2.x and older targets):
//   type, widening            ALTER COLUMN ... TYPE (InterBase 4/5: RDB$FIELDS updates)
//   type, narrowing           nothing, or RDB$FIELDS updates with AllowDataTypeConversion
//   float <-> timestamp       RDB$FIELDS updates
//   other domain              RDB$RELATION_FIELDS field source, or ALTER COLUMN ... TYPE
//   computed source           drop and add the column
//   character set, collation  RDB$FIELDS / RDB$RELATION_FIELDS updates
//   BLOB sub-type, segment    RDB$FIELDS updates
//   nullability               RDB$RELATION_FIELDS null flag
//   default                   ALTER COLUMN SET/DROP DEFAULT (older: a temporary domain)
// Without them (Firebird 3 and later), runWithoutSystemTables:
//   type                      ALTER COLUMN ... TYPE, or a refusal comment
//   character set, collation  a copy through a new column (recreateColumn)
//   BLOB sub-type, segment    a refusal comment
//   nullability, default      ALTER COLUMN SET/DROP NOT NULL, SET/DROP DEFAULT
void ColumnRules::Run() {
    if (c_.DdlOnly()) {
        runWithoutSystemTables();
        return;
    }
    const std::string typeM = FieldTypeText(c_.Render, m_);
    const std::string typeT = FieldTypeText(c_.Render, t_);
    const bool old = c_.OldInterBase();

    // Type, replaced domain, computed source and character set: the first that applies.
    if (typeM != typeT && !IsComputed(m_) && m_.DataType != dt::UserDomain) {
        const int widening = WideningTest(m_, t_);
        if (old) {
            if (allowConversion() || widening >= 0)
                systemTableConversion();
            else
                refuseNarrowing();
        } else if ((isFloating(m_.DataType) && t_.DataType == dt::TimeStamp) ||
                   (isFloating(t_.DataType) && m_.DataType == dt::TimeStamp)) {
            systemTableConversion();
        } else if (allowConversion()) {
            if (widening < 0)
                systemTableConversion();
            else
                alterConversion();
        } else if (widening >= 0) {
            alterConversion();
        } else {
            refuseNarrowing();
        }
    } else if (m_.DataType == dt::UserDomain && t_.DataType == dt::UserDomain &&
               m_.DomainName != t_.DomainName) {
        if (old || allowConversion())
            add("UPDATE RDB$RELATION_FIELDS SET RDB$FIELD_SOURCE=" + QuoteLiteral(m_.DomainName) +
                " " + relationFieldWhere(table_, column_) + "\r\n");
        else
            alterConversion();
        markViews();
    } else if (m_.Source != t_.Source) {
        recreateComputed();
    } else if (c_.CompareOptions().FldCharsetCompare && m_.CharSet != t_.CharSet &&
               (IsCharType(m_.DataType) || m_.DataType == dt::Blob)) {
        if (m_.CharSet.empty() || m_.CharSet == "NONE") {
            if (t_.CharSet != "NONE")
                add("UPDATE RDB$FIELDS SET RDB$Character_Set_ID = NULL\r\n" +
                    tableFirstFieldSourceWhere(table_, column_));
        } else {
            add("UPDATE RDB$FIELDS SET RDB$Character_Set_ID =\r\n"
                "(Select C.Rdb$Character_Set_ID from Rdb$Character_Sets C\r\n"
                "where C.Rdb$Character_Set_Name=" +
                QuoteLiteral(m_.CharSet) + ")\r\n" + fieldSourceWhere(table_, column_) + "\r\n");
        }
        markViews();
    }

    if (c_.CompareOptions().FldCharsetCompare && m_.Collation != t_.Collation &&
        isCharacterColumn(m_) && !IsComputed(m_)) {
        const std::string where = indentedRelationFieldWhere(table_, column_);
        if (!m_.Collation.empty())
            add("UPDATE RDB$RELATION_FIELDS SET RDB$Collation_ID =\r\n"
                "(Select C.Rdb$Collation_ID from Rdb$Collations C\r\n"
                "where C.Rdb$Collation_Name=" +
                QuoteLiteral(m_.Collation) + ")\r\n" + where);
        else
            add("UPDATE RDB$RELATION_FIELDS SET RDB$Collation_ID = Null\r\n" + where);
        markViews();
    }

    if (m_.DataType == dt::Blob && t_.DataType == dt::Blob) {
        if (m_.SubType != t_.SubType)
            add("UPDATE RDB$FIELDS SET RDB$FIELD_SUB_TYPE = " + std::to_string(m_.SubType) +
                "\r\n" + fieldSourceWhere(table_, column_) + "\r\n");
        if (m_.SegmentLength != t_.SegmentLength)
            add("UPDATE RDB$FIELDS SET RDB$SEGMENT_LENGTH = " + std::to_string(m_.SegmentLength) +
                "\r\n" + fieldSourceWhere(table_, column_) + "\r\n");
    }

    if (m_.Nullable != t_.Nullable && !IsComputed(m_) && !refuseNotNull()) {
        comment("Alter Field (Null / Not Null)...");
        c_.BlankLineRequested = true;
        add(std::string("UPDATE RDB$RELATION_FIELDS SET RDB$NULL_FLAG = ") +
            (m_.Nullable ? "NULL" : "1") + " " + relationFieldWhere(table_, column_) + "\r\n");
    }

    const std::string defaultM = NormalizedDefault(m_.DefaultSource);
    if (defaultM != NormalizedDefault(t_.DefaultSource) && !IsComputed(m_)) {
        if (c_.FireBird2x()) {
            c_.DropDependents(t_);
            add("ALTER TABLE " + c_.QuoteName(table_) + " ALTER COLUMN " + c_.QuoteName(column_) +
                " " +
                (defaultM.empty() ? std::string("DROP DEFAULT")
                                  : "SET DEFAULT " + CloseLineComment(defaultM)));
        } else {
            // A temporary domain carries the new default into the column.
            const TFldData* base = isDomainBased(m_) ? EffectiveField(m_) : &m_;
            if (!base)
                base = &m_;
            TFldData copy;
            copyDefinition(*base, copy);
            copy.Objs = m_.Objs;
            copy.Name = "IBCXXX";
            copy.Nullable = true;
            copy.DefaultSource = m_.DefaultSource;
            add("CREATE DOMAIN " + FieldCreateSQL(c_.Render, copy));
            add("UPDATE RDB$RELATION_FIELDS SET RDB$DEFAULT_SOURCE=\r\n"
                "(SELECT RDB$DEFAULT_SOURCE FROM RDB$FIELDS where RDB$FIELD_NAME='IBCXXX'),\r\n"
                "RDB$DEFAULT_VALUE=\r\n"
                "(SELECT RDB$DEFAULT_VALUE FROM RDB$FIELDS where RDB$FIELD_NAME='IBCXXX')\r\n" +
                relationFieldWhere(table_, column_));
            add("DROP DOMAIN IBCXXX");
            if (!isDomainBased(m_))
                add("UPDATE RDB$FIELDS SET RDB$DEFAULT_VALUE = NULL,\r\n"
                    "RDB$DEFAULT_SOURCE = '' WHERE RDB$FIELD_NAME =\r\n"
                    "(SELECT RDB$FIELD_SOURCE FROM RDB$RELATION_FIELDS\r\n"
                    "WHERE RDB$FIELD_NAME = " +
                    QuoteLiteral(column_) + " AND RDB$RELATION_NAME = " + QuoteLiteral(table_) +
                    ")");
        }
    }

    if (isDomainBased(m_) && !isDomainBased(t_) && c_.Master.FindDomain(m_.DomainName)) {
        const int widening = WideningTest(m_, t_);
        if (allowConversion()) {
            if (widening < 0 || old)
                systemTableConversion();
            else
                alterConversion();
        } else if (widening >= 0) {
            if (old)
                systemTableConversion();
            else
                alterConversion();
        } else {
            refuseNarrowing();
        }
    }
}

std::string ColumnRules::carrierType() const {
    const TFldData* e = EffectiveField(m_);
    if (!e)
        return {};
    std::string text = FieldTypeText(c_.Render, *e);
    if (IsCharType(e->DataType) && !EffectiveCharSet(*e).empty())
        text += " CHARACTER SET " + EffectiveCharSet(*e);
    return text;
}

bool ColumnRules::refuseLoss(TDataLoss::TKind kind) {
    const std::string carrier = carrierType();
    if (carrier.empty() || IsComputed(t_) || involvesBlob(m_) || involvesBlob(t_))
        return false;
    TDataLoss loss;
    loss.Kind = kind;
    loss.Table = table_;
    loss.Column = column_;
    loss.Change = kind == TDataLoss::TKind::CutValues
                      ? alterType()
                      : "a copy of " + table_ + "." + column_ + " into " + carrier;
    loss.Count = ValuesNotCarried(c_, table_, column_, carrier);
    if (loss.Count == 0 || loss.Count == -1)
        return false;
    c_.MayLose(loss);
    return true;
}

bool ColumnRules::convertibleInPlace() {
    if (FieldTypeText(c_.Render, m_) == FieldTypeText(c_.Render, t_))
        return false;
    if (involvesBlob(m_) || involvesBlob(t_)) {
        refuse("BLOB-datatype conversion not supported:\r\n" + alterType());
        return false;
    }
    const int lengthM = charLength(m_), lengthT = charLength(t_);
    if (lengthM > 0 && lengthT > 0 && lengthM < lengthT) {
        refuse("String-length truncation not supported:\r\n" + alterType());
        return false;
    }
    return true;
}

void ColumnRules::alterConversion() {
    if (!convertibleInPlace())
        return;
    c_.DropDependents(t_);
    if (allowConversion() && m_.DataType == dt::SmallInt && t_.DataType == dt::Integer) {
        systemTableConversion();
        return;
    }
    if (m_.Dimensions != t_.Dimensions)
        refuse("Array conversion not supported:\r\n" + alterType());
    else
        add(alterType());
}

void ColumnRules::systemTableConversion() {
    if (!isDomainBased(m_) && isDomainBased(t_)) {
        TFldData temp;
        copyDefinition(m_, temp);
        temp.Name = "IBCTEMP";
        temp.OwnerName = table_;
        temp.Nullable = m_.Nullable;
        temp.DefaultSource = m_.DefaultSource;
        temp.Source = m_.Source;
        add("Alter Table " + c_.QuoteName(table_) + " ADD " + FieldCreateSQL(c_.Render, temp));
        add("Update Rdb$Relation_Fields Set Rdb$Field_Source=\r\n"
            "(Select R.Rdb$Field_Source from Rdb$Relation_Fields R\r\n"
            "where R.Rdb$Relation_Name = " +
            QuoteLiteral(table_) + " and R.Rdb$Field_Name='IBCTEMP')\r\n" +
            relationFieldWhere(table_, column_));
        add("Alter Table " + c_.QuoteName(table_) + " DROP IBCTEMP");
        markViews();
        return;
    }
    if (isDomainBased(m_) && !isDomainBased(t_)) {
        add("Update rdb$Relation_Fields set Rdb$Field_Source = " + QuoteLiteral(m_.DomainName) +
            "\r\n" + relationFieldWhere(table_, column_));
        markViews();
        return;
    }
    if (!isDomainBased(m_) && !isDomainBased(t_) &&
        FieldTypeText(c_.Render, m_) != FieldTypeText(c_.Render, t_) && !IsComputed(m_))
        simpleTypeUpdates();
    if (m_.Dimensions != t_.Dimensions)
        arrayUpdates();
}

void ColumnRules::simpleTypeUpdates() {
    const std::uint8_t from = t_.DataType, to = m_.DataType;
    const std::string sub = fieldSourceWhere(table_, column_);
    const std::string toDouble = "UPDATE RDB$FIELDS SET RDB$FIELD_LENGTH=8, RDB$FIELD_TYPE=27\r\n";
    const std::string toFloat = "UPDATE RDB$FIELDS SET RDB$FIELD_LENGTH=4, RDB$FIELD_TYPE=10\r\n";
    if (from == dt::Float && to == dt::DoublePrecision) {
        comment("Alter Field (Float -> Double Precision)...");
        add(toDouble + sub);
    }
    if (from == dt::DoublePrecision && to == dt::Float) {
        comment("Alter Field (Double Precision -> Float)...");
        add(toFloat + sub + "\r\n");
    }
    if (from == dt::SmallInt && to == dt::Integer) {
        add("UPDATE RDB$FIELDS SET RDB$FIELD_LENGTH=4, RDB$FIELD_TYPE=8\r\n" + sub);
        markViews();
    }
    if (from == dt::Integer && to == dt::SmallInt) {
        add("UPDATE RDB$FIELDS SET RDB$FIELD_LENGTH=2, RDB$FIELD_TYPE=7\r\n" + sub);
        markViews();
    }
    auto toCharacter = [&](const char* type) {
        add("UPDATE RDB$FIELDS SET RDB$FIELD_LENGTH=" + std::to_string(m_.FieldLength) + "," +
            "RDB$CHARACTER_LENGTH=" + std::to_string(m_.CharLength) + "," + "\r\n" +
            " RDB$FIELD_TYPE=" + type + "\r\n" + sub);
        markViews();
    };
    if ((from == dt::Integer || from == dt::Char) && to == dt::VarChar)
        toCharacter("37");
    if ((from == dt::Integer || from == dt::VarChar) && to == dt::Char)
        toCharacter("14");
    if (isDateTime(from) && to == dt::Float) {
        comment("Alter Field (Date/Time/TimeStamp -> Float)...");
        add(toFloat + sub);
        markViews();
    }
    if (isDateTime(from) && to == dt::DoublePrecision) {
        comment("Alter Field (Date/Time/TimeStamp -> Double Precision)...");
        add(toDouble + sub);
        markViews();
    }
    if ((isFloating(from) || isDateTime(from)) && isDateTime(to) && c_.Render.Dialect == 3) {
        const char* code = to == dt::Date ? "12" : to == dt::Time ? "13" : "35";
        add(std::string("UPDATE RDB$FIELDS SET RDB$FIELD_TYPE = ") + code +
            spacedFieldSourceWhere(table_, column_));
        markViews();
    }
    if (isScaled(from) && isScaled(to)) {
        if (m_.Scale != t_.Scale) {
            add("UPDATE RDB$FIELDS SET RDB$FIELD_SCALE = " + std::to_string(-m_.Scale) +
                spacedFieldSourceWhere(table_, column_));
            markViews();
        }
        if (m_.Precision != t_.Precision) {
            add("UPDATE RDB$FIELDS SET RDB$FIELD_PRECISION = " + std::to_string(m_.Precision) +
                spacedFieldSourceWhere(table_, column_));
            markViews();
        }
    }
}

void ColumnRules::arrayUpdates() {
    if (m_.Dimensions.size() != t_.Dimensions.size()) {
        refuse("Array conversion - not supported: " + c_.QuoteName(table_) + "(" +
               c_.QuoteName(column_) + ")");
        return;
    }
    for (std::size_t i = 0; i < m_.Dimensions.size(); ++i) {
        if (m_.Dimensions[i] == t_.Dimensions[i])
            continue;
        add("update rdb$field_dimensions set rdb$lower_bound = " +
            std::to_string(m_.Dimensions[i].first) +
            ", rdb$upper_bound = " + std::to_string(m_.Dimensions[i].second) + "\r\n" +
            arrayDimensionWhere(table_, column_, i));
        markViews();
    }
}

void ColumnRules::recreateComputed() {
    comment("Alter Field (Computed)...");
    c_.BlankLineRequested = true;
    c_.EmitDrop(t_);
    m_.SetEqual(false);
    c_.EmitCreate(m_);
    markViews();
}

namespace {
bool isNumber(std::uint8_t t) {
    return t == dt::Integer || t == dt::BigInt || t == dt::SmallInt || isFloating(t) || isScaled(t);
}
// Firebird's ALTER COLUMN ... TYPE converts neither way between numbers and
// dates or times.
bool serverConverts(std::uint8_t from, std::uint8_t to) {
    return !((isNumber(from) && isDateTime(to)) || (isDateTime(from) && isNumber(to)));
}
} // namespace

void ColumnRules::runWithoutSystemTables() {
    const std::string typeM = FieldTypeText(c_.Render, m_);
    const std::string typeT = FieldTypeText(c_.Render, t_);
    const bool charsets = c_.CompareOptions().FldCharsetCompare;
    if (identityChange())
        return;

    if (typeM != typeT && !IsComputed(m_) && m_.DataType != dt::UserDomain) {
        if (allowConversion() || WideningTest(m_, t_) >= 0)
            ddlConversion();
        else
            refuseNarrowing();
    } else if (m_.DataType == dt::UserDomain && t_.DataType == dt::UserDomain &&
               m_.DomainName != t_.DomainName) {
        ddlConversion();
        markViews();
    } else if (m_.Source != t_.Source) {
        recreateComputed();
    } else if (charsets && EffectiveCharSet(m_) != EffectiveCharSet(t_) &&
               (IsCharType(m_.DataType) || m_.DataType == dt::Blob)) {
        // ALTER COLUMN ... TYPE keeps the old character set: copy the data
        // into a new column instead.
        recreateColumn();
        return;
    }
    if (charsets && m_.Collation != t_.Collation && isCharacterColumn(m_) && !IsComputed(m_)) {
        recreateColumn();
        return;
    }

    if (m_.DataType == dt::Blob && t_.DataType == dt::Blob) {
        if (m_.SubType != t_.SubType)
            refuse("BLOB sub-type change not supported:\r\nUPDATE RDB$FIELDS SET "
                   "RDB$FIELD_SUB_TYPE = " +
                   std::to_string(m_.SubType) + "\r\n" + fieldSourceWhere(table_, column_));
        if (m_.SegmentLength != t_.SegmentLength)
            refuse("BLOB segment size change not supported:\r\nUPDATE RDB$FIELDS SET "
                   "RDB$SEGMENT_LENGTH = " +
                   std::to_string(m_.SegmentLength) + "\r\n" + fieldSourceWhere(table_, column_));
    }

    const std::string alterColumn =
        "ALTER TABLE " + c_.QuoteName(table_) + " ALTER COLUMN " + c_.QuoteName(column_) + " ";
    if (m_.Nullable != t_.Nullable && !IsComputed(m_) && !refuseNotNull()) {
        comment("Alter Field (Null / Not Null)...");
        c_.BlankLineRequested = true;
        add(alterColumn + (m_.Nullable ? "DROP NOT NULL" : "SET NOT NULL"));
    }

    const std::string defaultM = NormalizedDefault(m_.DefaultSource);
    // SET DEFAULT leaves indices, keys and views alone: nothing is dropped.
    if (defaultM != NormalizedDefault(t_.DefaultSource) && !IsComputed(m_))
        add(alterColumn + (defaultM.empty() ? std::string("DROP DEFAULT")
                                            : "SET DEFAULT " + CloseLineComment(defaultM)));

    if (isDomainBased(m_) && !isDomainBased(t_) && c_.Master.FindDomain(m_.DomainName)) {
        if (allowConversion() || WideningTest(m_, t_) >= 0)
            ddlConversion();
        else
            refuseNarrowing();
    }
}

void ColumnRules::ddlConversion() {
    if (!convertibleInPlace())
        return;
    const TFldData* mm = EffectiveField(m_);
    const TFldData* tt = EffectiveField(t_);
    if (WideningTest(m_, t_) < 0 && refuseLoss(TDataLoss::TKind::CutValues))
        return;
    if ((mm && tt && !serverConverts(tt->DataType, mm->DataType)) || WideningTest(m_, t_) < 0) {
        refuse("Data type conversion not supported:\r\n" + alterType());
        return;
    }
    if (m_.Dimensions != t_.Dimensions) {
        refuse("Array conversion not supported:\r\n" + alterType());
        return;
    }
    // A number or date that becomes a string would get the character set
    // NONE from Firebird 3, whatever the statement names: a new column of the
    // right definition takes the values instead.
    if (mm && tt && !isDomainBased(m_) && IsCharType(mm->DataType) && !IsCharType(tt->DataType)) {
        recreateColumn("Alter Field (Type, through a new column)...");
        return;
    }
    c_.DropDependents(t_);
    add(alterType());
}

// Firebird 3 neither adds nor drops the identity of a column: the column is
// copied through a new one, which for an identity works on an empty table
// only (the new column is NOT NULL at once). A changed START WITH would need
// a RESTART, which loses the current value, so it is only named.
bool ColumnRules::identityChange() {
    if (m_.Identity == t_.Identity) {
        if (m_.Identity && m_.IdentityStart != t_.IdentityStart)
            comment("START WITH not changed: ALTER TABLE " + c_.QuoteName(table_) +
                    " ALTER COLUMN " + c_.QuoteName(column_) + " RESTART WITH " +
                    std::to_string(m_.IdentityStart) + " would reset the current value");
        return false;
    }
    if (m_.Identity) {
        const std::int64_t rows = RowsWithoutValue(c_, table_, nullptr);
        if (rows > 0) {
            refuse(IdentityRefusal(table_, column_, rows));
            return true;
        }
    }
    recreateColumn("Alter Field (Identity)...");
    return true;
}

void ColumnRules::recreateColumn(const char* header) {
    // The copy and the drop run as one statement, so values the new column cannot take
    // would make it fail: they are counted instead.
    if (refuseLoss(TDataLoss::TKind::CopyValues))
        return;
    comment(header);
    c_.BlankLineRequested = true;
    c_.DropDependents(t_);
    TFldData temp;
    copyDefinition(m_, temp);
    temp.Name = "IBCTEMP";
    temp.OwnerName = table_;
    temp.DefaultSource = m_.DefaultSource;
    // An identity column is NOT NULL by itself.
    CopyColumnThroughNew(c_, table_, column_, FieldCreateSQL(c_.Render, temp),
                         !m_.Nullable && !m_.Identity);
    // The new column has no description yet; a differing one follows anyway.
    if (!m_.Description.empty() && m_.Description == t_.Description && c_.WritesDescriptions(m_))
        c_.AddDescription(m_);
    markViews();
}
} // namespace

void CopyColumnThroughNew(TComparison& c, const std::string& tableName,
                          const std::string& columnName, const std::string& newColumn,
                          bool notNull) {
    DropKeysAndIndicesOver(c, tableName, columnName);
    ReleaseTypedRoutines(c, {{}, tableName, columnName});
    const std::string table = c.QuoteName(tableName);
    const std::string column = c.QuoteName(columnName);
    auto add = [&](const std::string& text) { c.AddColumnStatement(text, tableName, columnName); };
    add("ALTER TABLE " + table + " ADD " + newColumn);
    // Copy and drop in one statement: when the copy fails (a character that
    // the new character set cannot hold), the old column and its data stay.
    c.Exec.AddStatement("EXECUTE BLOCK AS\r\nBEGIN\r\n  UPDATE " + table +
                            " SET IBCTEMP = " + column + ";\r\n  EXECUTE STATEMENT " +
                            QuoteLiteral("ALTER TABLE " + table + " DROP " + column) + ";\r\nEND",
                        TStatementType::Procedure, tableName, sop::Alter, sot::Column, columnName);
    add("ALTER TABLE " + table + " ALTER COLUMN IBCTEMP TO " + column);
    if (notNull)
        add("ALTER TABLE " + table + " ALTER COLUMN " + column + " SET NOT NULL");
    if (TTblData* master = c.Master.FindTable(tableName))
        master->PositionsChanged = true;
    if (TFldData* moved = c.Target.FindTableField(tableName, columnName))
        moved->MovedToEnd = true;
    // The old column's own grants went with it: the grant step gives the
    // master's back.
    for (const auto& e : c.Target.Grants) {
        TGntData& g = *e.Obj;
        if (g.ObjectName == tableName &&
            std::find(g.Columns.begin(), g.Columns.end(), columnName) != g.Columns.end())
            g.Dropped = true;
    }
}

std::string EffectiveCharSet(const TFldData& field) {
    if (!field.CharSet.empty())
        return field.CharSet;
    return field.Objs ? field.Objs->ServerOptions.DBCharSet() : std::string();
}

namespace {
bool isExactNumber(std::uint8_t t) {
    return t == dt::SmallInt || t == dt::Integer || t == dt::BigInt || isScaled(t);
}
// Decimal digits the stored integer always holds: 4, 9 or 18.
int storedDigits(const TFldData& f) {
    int bytes = f.DataType == dt::SmallInt ? 2 : f.DataType == dt::Integer ? 4 : 8;
    if (isScaled(f.DataType))
        bytes = f.FieldLength > 0 ? f.FieldLength
                : f.Precision > 0 ? (f.Precision <= 4   ? 2
                                     : f.Precision <= 9 ? 4
                                                        : 8)
                                  : 8;
    return bytes <= 2 ? 4 : bytes <= 4 ? 9 : 18;
}
} // namespace

int WideningTest(const TFldData& m, const TFldData& t) {
    const TFldData* mm = EffectiveField(m);
    const TFldData* tt = EffectiveField(t);
    if (!mm || !tt)
        return 1;
    if (mm->Dimensions != tt->Dimensions)
        return -1;
    const std::uint8_t from = tt->DataType, to = mm->DataType;
    // The server converts exact numbers in place: fewer decimals round every
    // value, fewer integer digits make large values unreadable.
    if (isExactNumber(from) && isExactNumber(to) &&
        (mm->Scale < tt->Scale || storedDigits(*mm) - mm->Scale < storedDigits(*tt) - tt->Scale))
        return -1;
    // A TIMESTAMP cut to its date or its time loses the other half.
    if (from == dt::TimeStamp && (to == dt::Date || to == dt::Time))
        return -1;
    if (from == to) {
        if (isVarOrChar(from)) {
            if (tt->CharLength < mm->CharLength)
                return 1;
            if (tt->CharLength > mm->CharLength)
                return -1;
        }
        return 0;
    }
    if (from == dt::Integer && to == dt::SmallInt)
        return -1;
    if (from == dt::BigInt && (to == dt::Integer || to == dt::SmallInt))
        return -1;
    if (isVarOrChar(from) && !isVarOrChar(to))
        return -1;
    if (from == dt::Blob)
        return -1;
    return 1;
}

void CompareColumnPair(TComparison& c, const std::string& table, TFldData& m, TFldData& t) {
    ColumnRules(c, table, m, t).Run();
}

} // namespace velk::kit
