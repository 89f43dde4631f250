#pragma once

#include "dbcDBEngine.h"
#include "dbcDBStructure.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace velk::kit {

class TIBDBExtract;

// Body parsing and dependency linking (the extraction's last step) belong to
// the parser; it plugs in here. Empty hooks leave the step to its log lines.
using TExtractStepHook = std::function<void(TIBDBExtract& extractor, TObjs& objs)>;

// Reads the schema of an InterBase/Firebird database into a TDBStructure.
class TIBDBExtract : public TCustomExtract {
public:
    TIBDBExtract();
    ~TIBDBExtract() override;

    TDBCCustomConnection* DBCConnection = nullptr;
    bool ShowFullLog = true;

    TExtractStepHook ParseBodies;
    TExtractStepHook LinkObjects;

    // What the capability query found out about the server.
    bool HasFieldPrecision = false;
    bool HasRelationType = false;
    bool HasGeneratorDescription = false;
    bool HasRoleDescription = false;
    bool HasRoleSystemFlag = false;
    bool HasRoles = false;
    bool HasUpdateRule = false;
    bool HasDeleteRule = false;
    // Procedure parameters carry their own NOT NULL, default, collation and
    // TYPE OF (Firebird 2.1), TYPE OF COLUMN (2.5); packages (Firebird 3).
    bool HasParameterMechanism = false;
    bool HasParameterRelation = false;
    bool HasPackages = false;
    bool HasGeneratorIncrement = false;
    // Collations of the user's own (Firebird 2.1) and identity columns
    // (Firebird 3).
    bool HasUserCollations = false;
    bool HasIdentityColumns = false;

    bool ExtractDatabase() override;
    // The query shared by the readers; exists only during ExtractDatabase.
    TDBCQuery* Query() const { return query_.get(); }

private:
    // Set while reading: the events pumped between objects must not start a
    // second extraction that clears the structure and the query in use.
    bool extracting_ = false;
    bool runExtraction();
    TObjs& objs();
    void step(int& position);
    void logObject(const std::string& text);
    std::unique_ptr<TDBCQuery> newQuery();

    void ReadCapabilities();
    void ExtractFunctions();
    void ExtractDomains();
    void ExtractTables();
    void ExtractViews();
    void ExtractGenerators();
    void ExtractProcedures();
    void ExtractTriggers();
    void ExtractIndices();
    void ExtractExceptions();
    void ExtractUniques();
    void ExtractPrimaryKeys();
    void ExtractForeignKeys();
    void ExtractChecks();
    void ExtractRoles();
    void ExtractGrants();
    void ExtractStoredFunctions();
    void ExtractPackages();
    void ExtractCollations();
    void ParseAndLink();
    // The select-list lines of a routine parameter over its field F and its
    // own row (alias), and the reading of one such row into a parameter.
    std::vector<std::string> parameterColumns(const std::string& alias) const;
    void readParameter(TDBCQuery& row, TFldData& parameter);

    bool isSystemRelation(const std::string& name);
    // The columns of an index in their order.
    const std::vector<std::string>& indexColumns(const std::string& indexName);

    std::unique_ptr<TDBCQuery> query_;
    std::optional<std::vector<std::string>> systemRelations_; // sorted, read when first needed
    // Every index's columns, read in one query when first needed.
    std::optional<std::unordered_map<std::string, std::vector<std::string>>> indexColumns_;
};

// The type decoding shared by every reader that reads a field definition.
// Step 1: DataType from the server's raw type number.
void DecodeFieldType(TFldData& field, int rawType, int sqlDialect);
// Step 2: precision and scale; precision is absent on servers without it.
void DecodePrecisionScale(TFldData& field, int rawType, int scale, int subType,
                          std::optional<int> precision);
// Step 3: character set and collation, kept only where they differ from the
// defaults.
void DecodeCharSet(TFldData& field, int charSetId, const std::string& charSet,
                   const std::string& collation, int collationId,
                   const std::string& databaseCharSet);
// A collation's library attributes as compared and written: the server's
// COLL-VERSION entry left out.
std::string CollationSpecificAttributes(const std::string& stored);
// A default text without the leading "DEFAULT " and "= ".
std::string CleanDefault(const std::string& text);
// The condition of a stored check source: the keyword CHECK removed where
// it is, after leading blanks and comments, which stay with the condition.
std::string CheckCondition(const std::string& source);
// A default whose value is in double quotes, written in single quotes.
std::string NormalizedDefault(const std::string& text);

} // namespace velk::kit
