#pragma once

#include "dbcClasses.h"

#include <string>

namespace velk::kit {

class TComparison;

// Bodies that refer to nothing, used to break a dependency without dropping
// the procedure or trigger.
extern const char* const kProcedureEmptyBody;
extern const char* const kTriggerEmptyBody;
// The empty body of this procedure.
const char* ProcedureEmptyBody(const TPrcData& procedure);

// Procedure texts; stored functions share the parameter texts.
// A parameter's type with NOT NULL and COLLATE (no name, no default).
std::string ParameterTypeSQL(const TRenderContext& rc, const TFldData& parameter);
std::string ProcedureParameterSQL(const TRenderContext& rc, const TFldData& parameter);
// Parameters with their defaults, one a line.
std::string ParameterListSQL(const TRenderContext& rc, const TFieldList& list);
std::string ProcedureParameterList(const TRenderContext& rc, const TPrcData& procedure);
std::string ProcedureAlterSQL(const TRenderContext& rc, const TPrcData& procedure);

// The master's description when it differs from the target copy's (or, with
// no copy, when it is not empty); the copy takes it, so it is written once.
void UpdateDescription(TComparison& c, const TDbObj& master, TDbObj* target);

// Gives the procedure the empty body; with emit its ALTER is written.
void AssignEmptyBody(TComparison& c, TPrcData& procedure, bool emit);
// Creates a missing master procedure with an empty body, to be filled by the
// procedure steps once everything it uses exists.
void CreateEmptyProcedure(TComparison& c, TPrcData& procedure);

// Writes the real body of a procedure that waits for it (BodyPending), after
// what the body reads.
void RestoreProcedureBody(TComparison& c, TPrcData& procedure);
// Firebird 3 renews a procedure's output parameters on ALTER and refuses
// that while a view reads a view that reads the procedure: such views (of
// the procedure or its target copy) are dropped first; the view steps
// create them again.
void DropViewChainsOver(TComparison& c, TPrcData& procedure);

// What a drop takes from under the parameters of routines: a domain, or a
// column of a table (any of its columns when Column is empty). The server
// refuses the drop while a parameter's type names it.
struct TTypeSource {
    std::string Domain;
    std::string Table;
    std::string Column;
    // The parameter's type comes from it (a domain, TYPE OF or TYPE OF COLUMN).
    bool Names(const TFldData& parameter) const;
    // The words of a package header name it.
    bool NamedIn(const std::string& header) const;
    std::string Text() const;
};
// The text (code or a header) names the object: a word of it outside string
// literals and comments, in capitals unless quoted.
bool TextNames(const std::string& text, const std::string& name);
// The parameter's type as its domain or column has it now (NOT NULL kept):
// a header that no longer names the domain or column.
std::string PlainParameterTypeSQL(const TComparison& c, const TFldData& parameter);
std::string PlainParameterListSQL(const TComparison& c, const TFieldList& list);
// Routines of the target whose headers name what goes let go of it before
// the drop: procedures and functions keep their headers with plain types
// and an empty body; a package takes the master's header, or goes when that
// names it too. The routine steps write the master's text afterwards.
void ReleaseTypedRoutines(TComparison& c, const TTypeSource& source);
// The functions and packages of the above.
void ReleaseTypedFunctionsAndPackages(TComparison& c, const TTypeSource& source);

// Trigger texts.
std::string TriggerTypeText(std::int64_t triggerType);
std::string TriggerAlterSQL(const TRenderContext& rc, const TTrgData& trigger);

// Gives the trigger the empty body and writes its ALTER with the operation
// given (empty body, empty before drop); the master copy waits for its body.
void EmptyTriggerBody(TComparison& c, TTrgData& trigger, std::uint8_t operation);
// Creates the master trigger with an empty body (a view's trigger when the
// view is created again); the trigger step writes its body.
void CreateTriggerWithEmptyBody(TComparison& c, TTrgData& trigger);

} // namespace velk::kit
