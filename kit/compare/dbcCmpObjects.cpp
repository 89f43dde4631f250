#include "dbcCmpKinds.h"
#include "dbcCmpTables.h"
#include "dbcCompareRules.h"
#include "dbcCompareSteps.h"
#include "dbcText.h"

#include "TextCodec.h"

namespace velk::kit {

using K = TCmpObjType;

// Generators and exceptions: created when missing, changed in place, dropped
// when extra. A generator's current value is data: no step sets it.

namespace {

bool hasSequenceOptions(const TGnrData& g) {
    return g.InitialValue != 0 || g.Increment != 1;
}

// START WITH and INCREMENT BY exist from Firebird 3 on.
std::string generatorCreateSQL(const TRenderContext& rc, const TGnrData& g) {
    std::string text = "CREATE GENERATOR " + rc.QuoteName(g.Name);
    if (rc.DdlOnly && hasSequenceOptions(g))
        text += " START WITH " + std::to_string(g.InitialValue) + " INCREMENT BY " +
                std::to_string(g.Increment);
    return text;
}

// Servers before Firebird 1 have no DROP GENERATOR.
std::string generatorDropSQL(const TRenderContext& rc, const TGnrData& g) {
    if (rc.Version <= TIBSQLServerVersionType::st_InterBase_6x)
        return "/* Drop generator: " + rc.QuoteName(g.Name) + " */\r\n" +
               "DELETE FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = " + QuoteLiteral(g.Name);
    return "DROP GENERATOR " + rc.QuoteName(g.Name);
}

// A generator the master still has keeps its value: it is never dropped.
void generatorEmitDrop(TComparison& c, TGnrData& g) {
    if (!g.Dropped && c.Master.FindGenerator(g.Name))
        return;
    c.BaseEmitDrop(g);
}

const TKindRegistration kGeneratorKind{{ot::Generator}, [] {
                                           TKindHooks h;
                                           h.CreateSQL = TextHook<TGnrData, generatorCreateSQL>;
                                           h.DropSQL = TextHook<TGnrData, generatorDropSQL>;
                                           h.EmitDrop = Hook<TGnrData, generatorEmitDrop>;
                                           return h;
                                       }()};

// A message is kept in character set NONE, as the bytes its author sent. In
// a Unicode script bytes that are no UTF-8 would be refused as a malformed
// string: they go as a binary literal, which stores them unchanged.
std::string messageLiteral(const TRenderContext& rc, const std::string& message) {
    const std::string set = UpperText(rc.CharSet);
    if ((set == "UTF8" || set == "UNICODE_FSS") && !isValidUtf8(message)) {
        static const char digits[] = "0123456789ABCDEF";
        std::string hex = "x'";
        for (const unsigned char b : message) {
            hex += digits[b >> 4];
            hex += digits[b & 15];
        }
        return hex + "'";
    }
    return QuoteLiteral(message);
}

std::string exceptionCreateSQL(const TRenderContext& rc, const TExcData& e) {
    return "CREATE EXCEPTION " + rc.QuoteName(e.Name) + " " + messageLiteral(rc, e.Message);
}

// Firebird 3 writes the statement that also works when the exception is gone.
std::string exceptionAlterSQL(const TRenderContext& rc, const TExcData& e) {
    return (rc.DdlOnly ? "CREATE OR ALTER EXCEPTION " : "ALTER EXCEPTION ") + rc.QuoteName(e.Name) +
           " " + messageLiteral(rc, e.Message);
}

const TKindRegistration kExceptionKind{{ot::Exception}, [] {
                                           TKindHooks h;
                                           h.CreateSQL = TextHook<TExcData, exceptionCreateSQL>;
                                           return h;
                                       }()};

// DECLARE EXTERNAL FUNCTION: arguments and result with how they are passed.
std::string functionCreateSQL(const TRenderContext& rc, const TUdfData& f) {
    std::string text = "DECLARE EXTERNAL FUNCTION " + rc.QuoteName(f.Name) + "\r\n";
    if (f.Arguments.Count() > 0) {
        for (std::size_t i = 0; i < f.Arguments.Count(); ++i)
            text += (i ? ", " : "") + FieldDefinitionText(rc, *f.Arguments[i]);
        text += "\r\n";
    }
    text += "RETURNS " + FieldDefinitionText(rc, *f.ReturnField);
    if (f.FreeIt)
        text += " FREE_IT";
    return text + "\r\nENTRY_POINT " + QuoteLiteral(f.EntryPoint) + " MODULE_NAME " +
           QuoteLiteral(f.ModuleName);
}

std::string functionDropSQL(const TRenderContext& rc, const TUdfData& f) {
    return "DROP EXTERNAL FUNCTION " + rc.QuoteName(f.Name);
}

const TKindRegistration kFunctionKind{{ot::Function}, [] {
                                          TKindHooks h;
                                          h.CreateSQL = TextHook<TUdfData, functionCreateSQL>;
                                          h.DropSQL = TextHook<TUdfData, functionDropSQL>;
                                          return h;
                                      }()};

// Creates the master objects of a list that the target lacks, under one
// header; objects created earlier as prerequisites are skipped.
template <class T>
void createMissing(TComparison& c, const TObjList<T>& master, const char* header) {
    bool first = true;
    for (const auto& e : master) {
        T& o = *e.Obj;
        if (o.LinkedObj || o.GetEqual())
            continue;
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

// External functions: declared when missing, dropped and declared again
// when changed (they cannot be altered), dropped when extra. What uses a
// changed one lets go first (bodies emptied, views and computed columns
// dropped); their own steps bring them back.

void PrepareFunctions(TComparison& c) {
    for (const auto& e : c.Master.Functions)
        e.Obj->CreatePending = !e.Obj->LinkedObj;
    for (const auto& e : c.Target.Functions)
        e.Obj->DropPending = !e.Obj->LinkedObj;
}

void DeclareNewFunctions(TComparison& c) {
    createMissing(c, c.Master.Functions, "Declare UDF");
}

void AlterFunctions(TComparison& c) {
    bool first = true;
    for (const auto& e : c.Master.Functions) {
        TUdfData& m = *e.Obj;
        auto* t = static_cast<TUdfData*>(m.LinkedObj);
        if (!t)
            continue;
        if (!t->Dropped && c.GetCreateSQL(m) != c.GetCreateSQL(*t)) {
            if (first)
                c.Comment("Alter UDF(Drop/Declare)");
            first = false;
            c.EmitDrop(*t);
            m.SetEqual(false);
            c.EmitCreate(m);
        }
        c.UpdateDescription(m, t);
    }
    if (!first)
        c.BlankLine();
}

void DropFunctions(TComparison& c) {
    DropExtra(c, c.Target.Functions, "Drop UDF");
}

void CreateGenerators(TComparison& c) {
    createMissing(c, c.Master.Generators, "Create generator...");
}

void DropGenerators(TComparison& c) {
    for (const auto& e : c.Master.Generators) {
        TGnrData& m = *e.Obj;
        auto* t = static_cast<TGnrData*>(m.LinkedObj);
        if (!t)
            continue;
        c.UpdateDescription(m, t);
        if (!c.DdlOnly())
            continue;
        if (m.Increment != t->Increment)
            c.Exec.AddStatement("ALTER SEQUENCE " + c.QuoteName(m.Name) + " INCREMENT BY " +
                                    std::to_string(m.Increment),
                                TStatementType::Statement, {}, sop::Alter, sot::Generator, m.Name);
        // Firebird 3 can set the start value only by restarting the sequence,
        // which would lose its current value.
        if (m.InitialValue != t->InitialValue)
            c.Comment("START WITH not changed: ALTER SEQUENCE " + c.QuoteName(m.Name) +
                      " RESTART WITH " + std::to_string(m.InitialValue) +
                      " would reset the current value");
    }
    DropExtra(c, c.Target.Generators, "Drop generator...");
}

void CreateExceptions(TComparison& c) {
    createMissing(c, c.Master.Exceptions, "Create Exception...");
}

void AlterExceptions(TComparison& c) {
    bool first = true;
    for (const auto& e : c.Master.Exceptions) {
        TExcData& m = *e.Obj;
        auto* t = static_cast<TExcData*>(m.LinkedObj);
        if (!t)
            continue;
        if (m.Message != t->Message) {
            if (first)
                c.Comment("Alter Exception...");
            first = false;
            c.Exec.AddStatement(exceptionAlterSQL(c.Render, m), TStatementType::Statement, {},
                                sop::Alter, sot::Exception, m.Name);
            t->Message = m.Message;
        }
        c.UpdateDescription(m, t);
    }
    if (!first)
        c.BlankLine();
}

void DropExceptions(TComparison& c) {
    DropExtra(c, c.Target.Exceptions, "Drop Exception...");
}

} // namespace velk::kit
