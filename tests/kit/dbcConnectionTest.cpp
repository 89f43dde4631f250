/*
 * Drives TDBCConnectionIBX against real Firebird databases that each test creates with isql. It
 * checks how connecting settles the character set, which database properties are read, how queries
 * bind named parameters and return nulls, and how failures are reported. The fixture binds the
 * connection to a velk::fb::Database and records OnErrorMessage texts and OnAfterConnect calls.
 * createDatabase must run before connecting, because it fills in the path and user on that
 * database. Differences in attachmentSerial count how many attachments a step made.
 */
#include "dbcConnection_IBX.h"

#include "KitTestSupport.h"
#include "TestServers.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace velk::kit;

namespace {

// CHAR values come back padded with spaces; this removes trailing spaces only, and turns an
// all-space value into an empty string.
std::string trimmed(const std::string& s) {
    const auto last = s.find_last_not_of(' ');
    return last == std::string::npos ? std::string() : s.substr(0, last + 1);
}

class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        connection.SetDatabase(&database);
        connection.OnErrorMessage = [this](TKitComponent*, const std::string& t) {
            errors += t + "\n";
        };
        connection.OnAfterConnect = [this](TKitComponent*) { ++afterConnect; };
    }

    // Always writes test.fdb in the temp folder, so a loop must remove the file before calling
    // again. Optional DDL runs through isql before database is pointed at the file as SYSDBA.
    std::string createDatabase(const std::string& charSet, int dialect = 3,
                               const std::string& ddl = {}) {
        const std::string path = dir.file("test.fdb");
        CreateDatabaseFile(path, charSet, dir, dialect);
        if (!ddl.empty())
            RunIsql(path, ddl, dir.path());
        database.databaseName = path;
        database.params.userName = "SYSDBA";
        return path;
    }

    // Returns the first field of the first row as text; an empty result fails the test, but the
    // field is still read.
    std::string queryText(const std::string& sql) {
        auto q = connection.CreateQuery();
        q->SetSQL({sql});
        q->Open();
        EXPECT_FALSE(q->GetEof());
        return q->Fields(0).AsString();
    }

    TempDir dir;
    velk::fb::Database database;
    TDBCConnectionIBX connection;
    std::string errors;
    int afterConnect = 0;
};

} // namespace

// Connecting to a WIN1251 database takes two attachments and leaves lcCtype and DBCharSet at the
// database's set. OnAfterConnect fires once, and a transaction is left open.
TEST_F(ConnectionTest, ConnectsAgainWithTheDatabaseCharacterSet) {
    createDatabase("WIN1251");
    const auto serialBefore = database.attachmentSerial();
    connection.SetConnected(true);
    ASSERT_TRUE(connection.GetConnected()) << errors;
    EXPECT_EQ(database.attachmentSerial() - serialBefore, 2u); // two attachments
    EXPECT_EQ(database.params.lcCtype, "WIN1251");
    EXPECT_EQ(connection.EngineOptions.DBCharSet(), "WIN1251");
    EXPECT_EQ(afterConnect, 1);
    EXPECT_TRUE(connection.InTransaction());

    // Connecting a connected connection changes nothing.
    connection.SetConnected(true);
    // The serial and the callback count are unchanged, so no new attachment was made.
    EXPECT_EQ(database.attachmentSerial() - serialBefore, 2u);
    EXPECT_EQ(afterConnect, 1);
    connection.SetConnected(false);
    EXPECT_FALSE(connection.GetConnected());
    EXPECT_EQ(errors, "");
}

// ReadUnicodeUnchanged decides whether a UTF8 database needs the second attachment: with it set
// one is enough, without it UTF8 reattaches like WIN1251. NONE stays at one attachment.
TEST_F(ConnectionTest, AttachesAgainOnlyWhenTheCharacterSetMatters) {
    // NONE and no character set at all read the same; a reader of the system
    // tables takes a Unicode database's metadata as it is stored.
    struct Case {
        const char* charSet;
        bool readsMetadata;
        unsigned attachments;
    };
    for (const Case& c : {Case{"NONE", false, 1}, Case{"UTF8", true, 1}, Case{"UTF8", false, 2},
                          Case{"WIN1251", true, 2}}) {
        SCOPED_TRACE(std::string(c.charSet) + (c.readsMetadata ? " metadata" : ""));
        // Cleared so that each case starts without the character set the previous case left
        // behind.
        database.params.lcCtype.clear();
        createDatabase(c.charSet, 3, "create table \"ТАБЛИЦА\" (ID integer);\n");
        connection.ReadUnicodeUnchanged = c.readsMetadata;
        const auto serialBefore = database.attachmentSerial();
        connection.SetConnected(true);
        ASSERT_TRUE(connection.GetConnected()) << errors;
        EXPECT_EQ(database.attachmentSerial() - serialBefore, c.attachments);
        EXPECT_EQ(connection.EngineOptions.DBCharSet(), c.charSet);
        // For UTF8, in both modes, the non-ASCII relation name reads back intact.
        if (std::string(c.charSet) == "UTF8") {
            EXPECT_EQ(trimmed(queryText("select rdb$relation_name from rdb$relations "
                                        "where rdb$relation_name starting with 'Т'")),
                      "ТАБЛИЦА");
        }
        // Disconnect before removing the file, because the next case creates test.fdb again.
        connection.SetConnected(false);
        std::remove(database.databaseName.c_str());
    }
    EXPECT_EQ(errors, "");
}

// Reconnect yields a new CURRENT_CONNECTION and closes the old attachment. It keeps the character
// set, opens a transaction and fires OnAfterConnect a second time.
TEST_F(ConnectionTest, ReconnectReplacesTheAttachment) {
    const std::string path = createDatabase("WIN1251");
    connection.SetConnected(true);
    ASSERT_TRUE(connection.GetConnected()) << errors;
    const std::string before = queryText("select current_connection from rdb$database");
    // Counts local user attachments only, leaving out system attachments and remote ones.
    const std::string users = "select count(*) from mon$attachments "
                              "where mon$system_flag = 0 and mon$remote_protocol is null";

    connection.Reconnect();
    ASSERT_TRUE(connection.GetConnected()) << errors;
    EXPECT_NE(queryText("select current_connection from rdb$database"), before);
    EXPECT_EQ(queryText(users), "1"); // the old attachment is gone
    EXPECT_EQ(database.params.lcCtype, "WIN1251");
    EXPECT_TRUE(connection.InTransaction());
    EXPECT_EQ(afterConnect, 2);

    // A failed attachment leaves the present one as it was.
    database.databaseName = dir.file("missing.fdb");
    const auto serial = database.attachmentSerial();
    // reattach to a missing file throws and leaves the serial, and so the current attachment, as
    // it was.
    EXPECT_THROW(database.reattach(database.params), std::exception);
    database.databaseName = path;
    EXPECT_EQ(database.attachmentSerial(), serial);
    connection.Commit(); // a fresh look at the monitoring tables
    connection.StartTransaction();
    EXPECT_EQ(queryText(users), "1");
    connection.SetConnected(false);
    EXPECT_EQ(errors, "");
}

TEST_F(ConnectionTest, ReportsTheRealDialect) {
    createDatabase("", 3);
    // The requested dialect 1 is ignored for reporting: both values come from the database,
    // created with dialect 3.
    database.sqlDialect = 1;
    connection.SetConnected(true);
    ASSERT_TRUE(connection.GetConnected()) << errors;
    EXPECT_EQ(connection.EngineOptions.SQLDialect, 3);
    EXPECT_EQ(connection.EngineOptions.DatabaseOptions.DBSQLDialect, 3);
    // A database with character set NONE needs exactly one reconnect.
    EXPECT_EQ(connection.EngineOptions.DBCharSet(), "NONE");
    EXPECT_EQ(database.params.lcCtype, "NONE");
}

// Each DatabaseOptions value is compared with the matching MON$DATABASE column. The lower-case
// mon$ods_major also resolves, and the engine must be a Firebird 3 with ODS 12.
TEST_F(ConnectionTest, PropertiesMatchTheMonitoringTables) {
    createDatabase("UTF8");
    connection.SetConnected(true);
    ASSERT_TRUE(connection.GetConnected()) << errors;
    auto q = connection.CreateQuery();
    q->SetSQL({"select MON$PAGE_SIZE, MON$ODS_MAJOR, MON$ODS_MINOR, MON$SQL_DIALECT,",
               "MON$SWEEP_INTERVAL, MON$READ_ONLY, MON$FORCED_WRITES, MON$PAGE_BUFFERS",
               "from MON$DATABASE"});
    q->Open();
    ASSERT_FALSE(q->GetEof());
    const TIBDatabaseOptions& p = connection.EngineOptions.DatabaseOptions;
    EXPECT_EQ(p.PageSize, q->FieldByName("MON$PAGE_SIZE").AsInteger());
    EXPECT_EQ(p.ODSMajorVersion, q->FieldByName("mon$ods_major").AsInteger());
    EXPECT_EQ(p.ODSMinorVersion, q->FieldByName("MON$ODS_MINOR").AsInteger());
    EXPECT_EQ(p.DBSQLDialect, q->FieldByName("MON$SQL_DIALECT").AsInteger());
    EXPECT_EQ(p.SweepInterval, q->FieldByName("MON$SWEEP_INTERVAL").AsInteger());
    EXPECT_EQ(p.ReadOnly, q->FieldByName("MON$READ_ONLY").AsInteger() != 0);
    EXPECT_EQ(p.ForcedWrites, q->FieldByName("MON$FORCED_WRITES").AsInteger() != 0);
    EXPECT_EQ(p.NumBuffers, q->FieldByName("MON$PAGE_BUFFERS").AsInteger());
    EXPECT_EQ(p.ODSMajorVersion, 12);
    EXPECT_NE(p.Version.find("Firebird 3"), std::string::npos) << p.Version;
}

TEST_F(ConnectionTest, CharacterSetNoneReturnsStoredBytes) {
    // "При" stored in a WIN1251 column of a UTF8 database.
    createDatabase("UTF8", 3,
                   "create table T (S varchar(10) character set WIN1251);\n"
                   "insert into T values (_WIN1251 x'CFF0E8');\ncommit;\n");
    connection.SetConnected(true);
    ASSERT_TRUE(connection.GetConnected()) << errors;
    EXPECT_EQ(queryText("select S from T"), "\xD0\x9F\xD1\x80\xD0\xB8"); // UTF-8

    // NONE requests no conversion, so the column's stored WIN1251 bytes come back raw;
    // reconnecting with UTF8 restores the converted text.
    connection.ReconnectWithCharSet("NONE");
    EXPECT_EQ(queryText("select S from T"), "\xCF\xF0\xE8"); // as stored

    connection.ReconnectWithCharSet("UTF8");
    EXPECT_EQ(queryText("select S from T"), "\xD0\x9F\xD1\x80\xD0\xB8");
}

TEST_F(ConnectionTest, NamedParametersNullsAndReuse) {
    createDatabase("UTF8", 3,
                   "create table T (ID integer, NAME varchar(20), AMOUNT numeric(9,2), "
                   "NOTE blob sub_type text);\n"
                   "insert into T values (1, 'one', 12.5, 'first note');\n"
                   "insert into T values (2, null, null, null);\ncommit;\n");
    connection.SetConnected(true);
    ASSERT_TRUE(connection.GetConnected()) << errors;
    auto q = connection.CreateQuery();
    // A ":" inside a literal is no parameter.
    q->SetSQL({"select ID, NAME, AMOUNT, NOTE, ':X' LIT from T", "where ID = :ID or ID = :id"});
    // Prepared once, then opened twice, with ParamByName setting the value before each Open.
    q->Prepare();
    for (const char* id : {"1", "2"}) {
        q->ParamByName("ID").SetAsString(id);
        q->Open();
        ASSERT_FALSE(q->GetEof());
        EXPECT_EQ(q->FieldByName("ID").AsString(), id);
        EXPECT_EQ(q->FieldByName("LIT").AsString(), ":X");
        q->Next();
        EXPECT_TRUE(q->GetEof());
    }
    // The last row read is ID 2: every column null.
    EXPECT_TRUE(q->FieldByName("NAME").IsNull());
    // Null fields read as empty text, as zero, and as an empty optional from AsVariant.
    EXPECT_EQ(q->FieldByName("NAME").AsString(), "");
    EXPECT_EQ(q->FieldByName("AMOUNT").AsInteger(), 0);
    EXPECT_FALSE(q->FieldByName("NOTE").AsVariant().has_value());
    q->Close();

    q->ParamByName("ID").SetAsString("1");
    q->Open();
    // numeric(9,2) keeps its two decimals as text, and 12.5 reads as 12 through AsInteger.
    EXPECT_EQ(q->FieldByName("AMOUNT").AsString(), "12.50");
    EXPECT_EQ(q->FieldByName("AMOUNT").AsInteger(), 12);
    EXPECT_EQ(q->FieldByName("NOTE").AsString(), "first note");
    // An unknown field name throws instead of returning an empty field.
    EXPECT_THROW(q->FieldByName("MISSING"), std::exception);

    auto exec = connection.CreateQuery();
    exec->SetSQL({"update T set NAME = :N where ID = 2"});
    exec->ParamByName("N").SetAsString("two");
    // ExecSQL runs a statement that returns no rows, and Commit makes the update permanent before
    // it is read back.
    exec->ExecSQL();
    connection.Commit();
    EXPECT_EQ(queryText("select NAME from T where ID = 2"), "two");
}

TEST_F(ConnectionTest, FailedConnectGoesToTheErrorDisplayHook) {
    database.databaseName = dir.file("missing.fdb");
    // With no OnErrorMessage handler, a failed connect goes to the hook set by
    // SetErrorDisplayHook. The hook is cleared straight after so that it cannot reach later tests.
    connection.OnErrorMessage = nullptr;
    std::string shown;
    SetErrorDisplayHook([&](const std::string& text) { shown = text; });
    connection.SetConnected(true);
    SetErrorDisplayHook(nullptr);
    EXPECT_FALSE(connection.GetConnected());
    EXPECT_NE(shown.find("missing.fdb"), std::string::npos) << shown;
    EXPECT_EQ(afterConnect, 0);
}

TEST_F(ConnectionTest, CreateDatabaseUsesTheOptions) {
    connection.ConnectionOptions.DatabaseName = dir.file("new.fdb");
    connection.ConnectionOptions.UserName = "SYSDBA";
    connection.EngineOptions.SetDBCharSet("win1251");
    connection.EngineOptions.DatabaseOptions.PageSize = 16384;
    ASSERT_TRUE(connection.CreateDatabase()) << errors;
    // The lower-case win1251 is stored in upper case and padded to 31 characters, 7 letters plus
    // 24 spaces. The query works because CreateDatabase leaves the connection attached.
    EXPECT_EQ(queryText("select RDB$CHARACTER_SET_NAME from RDB$DATABASE"),
              std::string("WIN1251").append(24, ' '));
    EXPECT_EQ(database.infoInteger(isc_info_page_size).value_or(0), 16384);

    // With no database bound, CreateDatabase fails and reports through the connection's own
    // handler, giving its class and Name.
    TDBCConnectionIBX unbound;
    unbound.Name = "Conn";
    unbound.OnErrorMessage = [this](TKitComponent*, const std::string& t) { errors = t; };
    EXPECT_FALSE(unbound.CreateDatabase());
    EXPECT_EQ(errors, "TDBCConnectionIBX(Conn): Database not assigned.");
}

TEST_F(ConnectionTest, ThroughTheServerOnLocalhost) {
    const velk::test::FirebirdServer server = velk::test::firebirdServer();
    // Skips unless a server is configured. Otherwise it creates the database through the server,
    // closes the attachment CreateDatabase left, connects anew, and expects a TCP remote protocol.
    if (!server.available())
        GTEST_SKIP() << velk::test::kNoTestServers;
    // The server runs as its own user: the folder must be open to it.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    database.databaseName = server.at(dir.file("server.fdb"));
    database.params.userName = server.user;
    database.params.password = server.password;
    connection.ConnectionOptions.DatabaseName = database.databaseName;
    connection.ConnectionOptions.UserName = server.user;
    connection.ConnectionOptions.Password = server.password;
    connection.EngineOptions.SetDBCharSet("UTF8");
    ASSERT_TRUE(connection.CreateDatabase()) << errors;
    database.disconnect();
    connection.SetConnected(true);
    ASSERT_TRUE(connection.GetConnected()) << errors;
    EXPECT_EQ(connection.EngineOptions.DBCharSet(), "UTF8");
    EXPECT_EQ(trimmed(queryText("select MON$REMOTE_PROTOCOL from MON$ATTACHMENTS "
                                "where MON$ATTACHMENT_ID = CURRENT_CONNECTION"))
                  .substr(0, 3),
              "TCP");
    connection.SetConnected(false);
}

// Parameter values go in whole, whatever their length: a blob parameter takes
// texts longer than a string parameter can carry, and a string parameter
// refuses them instead of cutting them short.
TEST_F(ConnectionTest, LongParameterValuesAreNeverCut) {
    createDatabase("NONE", 3,
                   "create table T (ID integer, B blob sub_type 1, V varchar(32000));\n");
    connection.SetConnected(true);
    ASSERT_TRUE(connection.GetConnected()) << errors;
    // 10, 40000 and 70000 characters all go into the blob whole; the trailing z shows that the end
    // of the text arrived.
    for (const std::size_t size : {std::size_t(10), std::size_t(40000), std::size_t(70000)}) {
        SCOPED_TRACE(size);
        std::string text(size, 'x');
        text.back() = 'z';
        auto insert = connection.CreateQuery();
        insert->SetSQL({"insert into T (ID, B) values (:ID, :B)"});
        insert->ParamByName("ID").SetAsString(std::to_string(size));
        insert->ParamByName("B").SetAsString(text);
        insert->ExecSQL();
        EXPECT_EQ(queryText("select B from T where ID = " + std::to_string(size)), text);
    }
    auto tooLong = connection.CreateQuery();
    tooLong->SetSQL({"insert into T (ID, V) values (1, :V)"});
    tooLong->ParamByName("V").SetAsString(std::string(70000, 'y'));
    // 70000 characters do not fit varchar(32000), so ExecSQL throws instead of storing a shortened
    // value, and no row with V set is left.
    EXPECT_THROW(tooLong->ExecSQL(), std::exception);
    EXPECT_EQ(queryText("select count(*) from T where V is not null"), "0");
    connection.SetConnected(false);
}

// The database's own triggers do not fire for the kit's attachments; a login
// that may not keep them quiet (neither SYSDBA nor the owner) still attaches,
// with the triggers running, and says so.
TEST_F(ConnectionTest, DatabaseTriggersDoNotFireWhereTheLoginMayPreventThem) {
    // The connect and transaction-start triggers each insert into LOG_T, and the grant to public
    // lets the second login write there too.
    createDatabase("UTF8", 3,
                   "create table LOG_T (N integer);\ngrant all on LOG_T to public;\n"
                   "set term ^;\n"
                   "create trigger TR_CONN on connect as begin insert into LOG_T values (1); end^\n"
                   "create trigger TR_START on transaction start as begin insert into LOG_T "
                   "values (2); end^\n"
                   "set term ;^\n");
    for (const char* user : {"SYSDBA", "ANNA"}) {
        SCOPED_TRACE(user);
        database.params.userName = user;
        connection.SetConnected(true);
        ASSERT_TRUE(connection.GetConnected()) << errors;
        // SYSDBA may keep the triggers quiet, so LOG_T stays empty and DatabaseTriggersRun is
        // false. The other login attaches with the triggers firing and the flag set, and this
        // still holds after Reconnect.
        const bool quiet = std::string(user) == "SYSDBA";
        EXPECT_EQ(connection.DatabaseTriggersRun(), !quiet);
        EXPECT_EQ(queryText("select count(*) from LOG_T") == "0", quiet);
        connection.Reconnect();
        EXPECT_EQ(connection.DatabaseTriggersRun(), !quiet);
        connection.SetConnected(false);
    }
    EXPECT_EQ(errors, "");
}
