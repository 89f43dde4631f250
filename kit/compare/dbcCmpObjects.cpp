#include "dbcCompareRules.h"
#include "dbcCompareSteps.h"

namespace velk::kit {

// External functions, generators and exceptions.
void PrepareFunctions(TComparison&) {}
void DeclareNewFunctions(TComparison&) {}
void AlterFunctions(TComparison&) {}
void DropFunctions(TComparison&) {}
void CreateGenerators(TComparison&) {}
void DropGenerators(TComparison&) {}
void CreateExceptions(TComparison&) {}
void AlterExceptions(TComparison&) {}
void DropExceptions(TComparison&) {}

} // namespace velk::kit
