#pragma once

// Reads what Firebird's own "isql -x" writes for a database, as far as the
// extraction tests compare it: one record per object, texts as isql prints
// them with runs of blanks collapsed.

#include <map>
#include <string>
#include <vector>

struct IsqlColumn {
    std::string name;
    std::string type; // type text or domain name
    std::string defaultValue;
    bool notNull = false;
    std::string computed;
};

struct IsqlSchema {
    std::vector<std::string> generators;
    struct Domain {
        std::string type, defaultValue, check;
        bool notNull = false;
    };
    std::map<std::string, Domain> domains;
    std::map<std::string, std::vector<IsqlColumn>> tables;
    std::vector<std::string> constraints;       // "ALTER TABLE T ADD ..." normalised
    std::map<std::string, std::string> indices; // name -> "[UNIQUE ][DESCENDING ]T(A,B)"
    std::map<std::string, std::string> views;   // name -> select text
    std::map<std::string, std::string> exceptions;
    struct Procedure {
        std::vector<std::string> in, out; // "NAME TYPE"
        std::string body;
    };
    std::map<std::string, Procedure> procedures;
    struct Trigger {
        std::string relation, header, body;
    };
    std::map<std::string, Trigger> triggers;
    std::vector<std::string> grants;
    std::vector<std::string> roles;
};

// Collapses whitespace, drops blanks before "(" and after "(" / before ")".
std::string NormalizeSql(const std::string& text);

IsqlSchema ReadIsqlExtract(const std::string& script);
