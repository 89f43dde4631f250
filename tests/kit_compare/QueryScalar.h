#pragma once

#include "FbDatabase.h"
#include "FbStatement.h"
#include "FbTransaction.h"

#include <string>

// The first column of the first row of a query on an embedded database, as
// text; "<none>" when there is no row.
inline std::string QueryScalar(const std::string& path, const std::string& sql) {
    velk::fb::Database db;
    db.databaseName = path;
    db.params.userName = "SYSDBA";
    db.connect();
    velk::fb::Transaction tr(&db);
    velk::fb::Statement st(db, tr);
    st.prepare(sql);
    st.execute();
    std::string value = st.fetch() ? st.asText(0) : "<none>";
    st.closeCursor();
    tr.commit();
    db.disconnect();
    return value;
}
