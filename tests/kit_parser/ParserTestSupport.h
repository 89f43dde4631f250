/*
 * Helpers shared by the parser tests. ScriptLines turns a text into the line vector that
 * ParseScript takes. ScriptRun wires a TIbExParser to its own TObjs container and captures each
 * error, log line and statement callback, turning each statement into a Reported record.
 * DependencyNames flattens an object's DependsOn edges into sorted names that tests compare with
 * plain string lists. The parser's callbacks capture this, so a ScriptRun must stay where it was
 * built for as long as its parser runs.
 */
#pragma once

#include "dbcParser.h"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace velk::kit::test {

// Splits a text into the lines a script file gives.
inline std::vector<std::string> ScriptLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        // getline splits only on LF, so dropping a trailing CR makes CRLF and LF texts give the
        // same lines.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// One statement as the callback received it.
struct Reported {
    // kind, operation and objectType hold the values the callback passed, widened to int so
    // expected values in tests can be written as plain numbers.
    TStatementType kind;
    int operation;
    int objectType;
    std::string name;
    std::string owner;
    std::string text;
    // The defaulted == compares every field, so a test fails on any difference, including in the
    // statement text.
    bool operator==(const Reported&) const = default;
};

// Prints a record in the same brace form tests use to write one, so gtest failure output can be
// compared by eye.
inline std::ostream& operator<<(std::ostream& out, const Reported& r) {
    return out << "{" << static_cast<int>(r.kind) << ", " << r.operation << ", " << r.objectType
               << ", \"" << r.name << "\", \"" << r.owner << "\", \"" << r.text << "\"}";
}

// A body parser over its own container that records what it reports.
struct ScriptRun {
    // Firebird 3 is the default server version; tokenizer tests show it changes which words are
    // keywords.
    explicit ScriptRun(TIBSQLServerVersionType version = TIBSQLServerVersionType::st_FireBird_3x)
        : parser(&objs) {
        parser.ServerOptions.SQLServerVersion = version;
        parser.ScriptName = "test.sql";
        // Errors and log lines are kept in arrival order, apart from the parser's own Messages
        // list.
        parser.OnError = [this](TKitComponent*, const std::string& text) {
            errors.push_back(text);
        };
        parser.OnLog = [this](TKitComponent*, const std::string& text) { log.push_back(text); };
        parser.OnStatement = [this](TCustomParser&, const std::string& text,
                                    const std::string& owner, std::uint8_t operation,
                                    std::uint8_t objectType, const std::string& name,
                                    TStatementType kind) {
            // Every statement the parser reports is recorded, whatever its kind.
            reported.push_back({kind, operation, objectType, name, owner, text});
            // Each statement gets a fresh TStatement owned by records, so the pointer handed back
            // to the parser lives as long as this run.
            records.push_back(std::make_unique<TStatement>());
            return records.back().get();
        };
    }
    ScriptRun& run(const std::string& script) {
        // The container passed here is the one the parser was built with, so the parsed objects
        // land in objs.
        parser.ParseScript(ScriptLines(script), &objs);
        return *this;
    }
    std::vector<std::string> messageTexts() const {
        std::vector<std::string> out;
        // Reads the parser's message list by index in recorded order; it holds warnings as well as
        // errors.
        for (std::size_t i = 0; i < parser.Messages.Count(); ++i)
            out.push_back(parser.Messages.Item(i).Text);
        return out;
    }

    TObjs objs;
    TIbExParser parser;
    std::vector<Reported> reported;
    std::vector<std::unique_ptr<TStatement>> records;
    std::vector<std::string> errors, log;
};

// The names of what the object depends on: "T" for an object, "T.C" for a
// column, sorted.
inline std::vector<std::string> DependencyNames(const TDbObj& object) {
    std::vector<std::string> out;
    for (const auto& d : object.DependsOn) {
        // Edges whose target is not set are left out.
        if (!d->Obj)
            continue;
        // A column is named through its owner, so two columns of the same name in different tables
        // stay distinct.
        if (d->Obj->ObjType == ot::Field)
            out.push_back(static_cast<const TFldData*>(d->Obj)->OwnerName + "." + d->Obj->Name);
        else
            out.push_back(d->Obj->Name);
    }
    // Sorting makes comparisons independent of the order in which edges were added; duplicate
    // names are kept.
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace velk::kit::test
