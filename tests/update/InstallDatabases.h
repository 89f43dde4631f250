#pragma once

#include "FbDatabase.h"
#include "FbStatement.h"
#include "FbTransaction.h"
#include "TempDir.h"
#include "TestServers.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>

// The databases of the installation tests: made with isql-fb in this process's engine, read
// through the private Firebird server of the test run.
namespace installtest {

// The first version of the vendor's schema, with rows; the master of the update adds a
// column with a default (the keyword in capitals, as the synchronisation writes it: isql -x
// shows a default's text as typed), a table with a foreign key, an index and a generator.
inline const char* kOldSchema =
    "create table CUSTOMERS (ID integer not null primary key, NAME "
    "varchar(40));\n"
    "create table T (ID integer);\n"
    "set term ^;\n"
    "execute block as declare i integer = 1; begin\n"
    "  while (i <= 50) do begin\n"
    "    insert into CUSTOMERS values(:i, 'Клиент ' || :i); i = i + 1;\n"
    "  end end^\n"
    "set term ;^\n";
inline const char* kNewSchema =
    "create table CUSTOMERS (ID integer not null primary key, NAME varchar(40),\n"
    "  CITY varchar(30) DEFAULT 'София');\n"
    "create table T (ID integer);\n"
    "create table ORDERS (ID integer not null primary key,\n"
    "  CUSTOMER integer references CUSTOMERS (ID), TOTAL numeric(15, 2));\n"
    "create index ORDERS_TOTAL on ORDERS (TOTAL);\n"
    "create generator ORDER_NUMBERS;\n";

inline bool haveIsql() {
    return std::system("command -v isql-fb >/dev/null 2>&1") == 0;
}

// Runs a script with isql-fb on a database it opens in this process (or creates); the output.
inline std::string isql(const std::string& script, const std::string& database = {},
                        const std::string& login = "-user SYSDBA") {
    TempDir dir;
    std::ofstream(dir.file("s.sql")) << script;
    std::string command = "isql-fb -q " + login + " -i '" + dir.file("s.sql") + "'";
    if (!database.empty())
        command += " '" + database + "'";
    std::string output;
    if (FILE* p = popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
            output.append(buffer, n);
        pclose(p);
    }
    return output;
}

// A database file the private server can open and change (it runs as its own user).
inline void makeDatabase(const std::string& path, const std::string& ddl) {
    isql("create database '" + path + "' user 'SYSDBA' default character set UTF8;\n" + ddl +
         "commit;\n");
    chmod(path.c_str(), 0666);
}

// The first column of the first row of a query through the server.
inline std::string scalar(const velk::test::FirebirdServer& fb, const std::string& path,
                          const std::string& sql) {
    velk::fb::Database db;
    db.databaseName = fb.at(path);
    db.params.userName = fb.user;
    db.params.password = fb.password;
    db.connect();
    velk::fb::Transaction tr(&db);
    velk::fb::Statement st(db, tr);
    st.prepare(sql);
    st.execute();
    std::string value = st.fetch() && !st.isNull(0) ? st.asText(0) : "<none>";
    st.closeCursor();
    tr.commit();
    return value;
}

// The database's own description of its schema (isql -x through the server).
inline std::string schema(const velk::test::FirebirdServer& fb, const std::string& path) {
    return isql("", fb.at(path), "-x -user " + fb.user + " -password " + fb.password);
}

} // namespace installtest
