#pragma once

#include "dbcClasses.h"

#include <string>

namespace velk::kit {

class TComparison;

// Texts and emit hooks of domains, constraints and indices; TComparison
// dispatches to them by object kind.

std::string DomainCreateSQL(const TRenderContext& rc, const TDmnData& domain);
void DomainCreatePrerequisites(TComparison& c, TDmnData& domain);
void DomainDropDependents(TComparison& c, TDmnData& domain);

// Primary and unique keys take the foreign keys that reference them along.
void ConstraintDropDependents(TComparison& c, TCtrData& constraint);
// A dropped foreign key is created again from the master's copy.
void ConstraintAfterDrop(TComparison& c, TCtrData& constraint);

void IndexDropDependents(TComparison& c, TIdxData& index);

} // namespace velk::kit
