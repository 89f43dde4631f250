#pragma once

#include "dbcClasses.h"

#include <cstdint>
#include <string>

namespace velk::kit {

class TComparison;

// Texts of columns (also domain bodies, parameters and function arguments)
// and tables in a comparison's context; the forms without one render with
// the options of the schema the object belongs to.
std::string FieldTypeText(const TRenderContext& rc, const TFldData& field);
std::string FieldDefinitionText(const TRenderContext& rc, const TFldData& field);
std::string FieldCreateSQL(const TRenderContext& rc, const TFldData& field);
std::string FieldAddSQL(const TRenderContext& rc, const TFldData& field);
std::string TableCreateSQL(const TRenderContext& rc, const TTblData& table);
std::string FieldTypeText(const TFldData& field);
std::string FieldCreateSQL(const TFldData& field);
std::string TableCreateSQL(const TTblData& table);
// The domain's body for a domain-based column, else the column itself; null
// when the domain cannot be found.
const TFldData* EffectiveField(const TFldData& field);

// Emit hooks of tables and columns.
void FieldCreatePrerequisites(TComparison& c, TFldData& field);
void FieldDropDependents(TComparison& c, TFldData& field);
void FieldAfterDrop(TComparison& c, TFldData& field);
void TableEmitCreate(TComparison& c, TTblData& table);
void TableCreatePrerequisites(TComparison& c, TTblData& table);
void TableDropDependents(TComparison& c, TTblData& table);

// Sets NeedsRecreate on the views that use the table (both sides).
void MarkViewsForRecreate(TComparison& c, const std::string& tableName);

// Rows of the target table that hold no value for the column (a null), or
// every row when column is null (a column still to be added); -1 when the
// target cannot be asked. One query on the target per call.
std::int64_t RowsWithoutValue(TComparison& c, const std::string& table, const std::string* column);
// Rows of the target table (column null), or the values the column holds; -1 when the target
// cannot be asked, kCountFailed when the count failed.
constexpr std::int64_t kCountFailed = -2;
std::int64_t StoredValues(TComparison& c, const std::string& table, const std::string* column);
// Values of the target column that a column of newType cannot hold unchanged (too long, out of
// range, rounded, outside its character set), tried one by one on the target; -1 or
// kCountFailed as StoredValues.
std::int64_t ValuesNotCarried(TComparison& c, const std::string& table, const std::string& column,
                              const std::string& newType);
// The comment written instead of a NOT NULL that rows without a value would break.
std::string NotNullRefusal(const std::string& table, const std::string& column, std::int64_t rows);
// The comment written instead of an identity column that Firebird 3 cannot
// add to a table with rows.
std::string IdentityRefusal(const std::string& table, const std::string& column, std::int64_t rows);

// Drops the target's indices and keys over the column (and the foreign keys
// to it), found by their column lists, as a column drop needs; the create
// steps build them again from the master.
void DropKeysAndIndicesOver(TComparison& c, const std::string& table, const std::string& column);

// Moves a column into a new one written as newColumn (named IBCTEMP): add,
// copy and drop the old one in one statement (a failed copy keeps the old
// column and its data), rename, NOT NULL again; positions are rewritten.
void CopyColumnThroughNew(TComparison& c, const std::string& table, const std::string& column,
                          const std::string& newColumn, bool notNull);

// The column's character set, the database default when it has none.
std::string EffectiveCharSet(const TFldData& field);

// Column changes of one paired column (master m, target t).
// Whether turning t's type into m's loses data: 1 widening, 0 same, -1 narrowing.
int WideningTest(const TFldData& m, const TFldData& t);
void CompareColumnPair(TComparison& c, const std::string& table, TFldData& m, TFldData& t);

} // namespace velk::kit
