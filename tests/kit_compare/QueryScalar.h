#pragma once

#include "FbDatabase.h"
#include "FbStatement.h"
#include "FbTransaction.h"

#include <cstdint>
#include <string>
#include <vector>

// Every row of a query on an embedded database, each column as text (empty
// for null); at most maxRows rows.
inline std::vector<std::vector<std::string>>
QueryRows(const std::string& path, const std::string& sql, std::size_t maxRows = SIZE_MAX) {
    velk::fb::Database db;
    db.databaseName = path;
    db.params.userName = "SYSDBA";
    db.connect();
    velk::fb::Transaction tr(&db);
    velk::fb::Statement st(db, tr);
    st.prepare(sql);
    st.execute();
    std::vector<std::vector<std::string>> rows;
    while (rows.size() < maxRows && st.fetch()) {
        std::vector<std::string> row;
        for (std::size_t i = 0; i < st.columnCount(); ++i)
            row.push_back(st.isNull(i) ? std::string() : st.asText(i));
        rows.push_back(row);
    }
    st.closeCursor();
    tr.commit();
    db.disconnect();
    return rows;
}

// The first column of the first row of a query on an embedded database, as
// text; "<none>" when there is no row.
inline std::string QueryScalar(const std::string& path, const std::string& sql) {
    const auto rows = QueryRows(path, sql, 1);
    return rows.empty() ? std::string("<none>") : rows[0][0];
}
