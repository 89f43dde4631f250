// libFuzzer target for the kit's SQL parsers: the tokenizer, the DDL script
// parser and the body parser. The first byte chooses what the rest of the
// input is read as. Any input must end with reported errors at most: no
// crash, no hang, no sanitizer report.

#include "dbcParser.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace velk::kit;

namespace {

// Objects the bodies can refer to.
const char* const kSchema = R"(
create domain d_qty as integer default 0 check (value >= 0);
create table orders (id integer not null primary key, cust integer, qty d_qty,
  price numeric(9,2), total computed by (price * qty));
create table customers (id integer not null primary key, name varchar(20));
alter table orders add constraint fk_cust foreign key (cust) references customers (id);
create index ix_name on customers (name);
create view v_big (id, qty) as select id, qty from orders where qty > 10;
create generator g_id;
create exception e_bad 'bad';
create role r;
grant select on orders to r;
declare external function f_abs double precision returns double precision by value
  entry_point 'IB_UDF_abs' module_name 'ib_udf';
set term ^;
create procedure p_sel (a integer) returns (r integer) as begin suspend; end^
set term ;^
)";

// Splits on '\n' only and always pushes the final piece, so "" gives one empty line and "a\n"
// gives "a" then "". A '\r' stays in its line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            out.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    out.push_back(line);
    return out;
}

// Replaces the error and log handlers with ones that do nothing. Random input reports errors all
// the time, and this drops them.
void quiet(TCustomParser& parser) {
    parser.OnError = [](TKitComponent*, const std::string&) {};
    parser.OnLog = [](TKitComponent*, const std::string&) {};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    // The mode byte has three fields. The low three bits choose the parser, bit 3 chooses dialect
    // 3 over dialect 1, and the high four bits choose the server version. The version is taken
    // modulo the number of versions up to st_FireBird_3x, so any nibble maps to a valid one.
    const std::uint8_t mode = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto version = static_cast<TIBSQLServerVersionType>(
        (mode >> 4) % (static_cast<int>(TIBSQLServerVersionType::st_FireBird_3x) + 1));
    const int dialect = (mode & 8) ? 3 : 1;

    switch (mode & 7) {
    case 0: { // the tokenizer alone
        TIbParser parser;
        quiet(parser);
        parser.ServerOptions.SQLServerVersion = version;
        parser.ServerOptions.SQLDialect = dialect;
        parser.LoadText(text);
        // The cap bounds the loop, so a tokenizer that never reaches Eof ends the run instead of
        // spinning until the fuzzer's timeout.
        for (int i = 0; i < 10000000; ++i) {
            parser.NextToken();
            if (parser.Token == tk::Eof)
                break;
        }
        break;
    }
    case 1:
    case 2: { // a DDL script, with or without a container
        TObjs objs;
        // Mode 1 parses with a container to collect objects into. Mode 2 passes nullptr, so the
        // same script is also parsed with no container.
        TIbExParser parser((mode & 7) == 1 ? &objs : nullptr);
        quiet(parser);
        parser.ServerOptions.SQLServerVersion = version;
        std::vector<std::unique_ptr<TStatement>> statements;
        // Each statement gets a fresh TStatement, owned by the vector. The pointer handed back
        // stays valid as the vector grows, because only the unique_ptrs move.
        parser.OnStatement = [&statements](TCustomParser&, const std::string&, const std::string&,
                                           std::uint8_t, std::uint8_t, const std::string&,
                                           TStatementType) {
            statements.push_back(std::make_unique<TStatement>());
            return statements.back().get();
        };
        parser.ParseScript(lines(text), parser.Schema);
        parser.LinkObjects();
        break;
    }
    default: { // a stored body of one kind over a known schema
        TObjs objs;
        TIbExParser parser(&objs);
        quiet(parser);
        parser.ServerOptions.SQLServerVersion = version;
        // The schema is parsed before the dialect is set, so it is read with the parser's starting
        // dialect. Only the fuzzed body uses the chosen one.
        parser.ParseScript(lines(kSchema), &objs);
        parser.ServerOptions.SQLDialect = dialect;
        std::unique_ptr<TDbObj> object;
        // Modes 3 to 6 each choose one kind of body. Mode 7 falls to the default, a check
        // constraint.
        switch (mode & 7) {
        case 3:
            object = std::make_unique<TPrcData>();
            break;
        case 4: {
            auto trigger = std::make_unique<TTrgData>();
            trigger->Objs = &objs;
            // The trigger is tied to ORDERS, which the schema created, so its body can resolve
            // that table's columns.
            trigger->SetRelationName("ORDERS");
            object = std::move(trigger);
            break;
        }
        case 5:
            object = std::make_unique<TViwData>();
            break;
        case 6: {
            auto field = std::make_unique<TFldData>();
            field->OwnerName = "ORDERS";
            object = std::move(field);
            break;
        }
        default: {
            auto check = std::make_unique<TCtrData>();
            check->SetConstraintType(3);
            check->RelationName = "ORDERS";
            object = std::move(check);
            break;
        }
        }
        object->Name = "FUZZ";
        object->Source = text;
        TDbObj* stored = object.get();
        // Fields are parsed through the local object. Every other kind goes through the pointer
        // that AddObject returns.
        if (object->ObjType != ot::Field)
            stored = objs.AddObject(object, true);
        parser.ParseObjectBody(stored);
        parser.LinkObjects();
        break;
    }
    }
    return 0;
}
