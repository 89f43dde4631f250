// Extraction speed against Firebird's own "isql -x" on generated schemas of
// about 50, 500 and 2000 tables. Prints the time of both and their ratio,
// and the time the body parser and the link step add to the extraction.
//
// usage: velk_kit_extract_bench [tables...]   (default: 50 500 2000)

#include "dbcConnection_IBX.h"
#include "dbcIBDatabaseExtract.h"
#include "dbcParser.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using namespace velk::kit;
using Clock = std::chrono::steady_clock;

namespace {

// Runs a command, discarding its output; returns false on a non-zero exit.
bool run(const std::string& command) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return false;
    char buffer[65536];
    while (fread(buffer, 1, sizeof buffer, pipe) > 0) {
    }
    return pclose(pipe) == 0;
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

} // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {50, 500, 2000};

    char pattern[] = "/tmp/velk-bench-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    std::printf("%8s %10s %10s %10s %8s %10s %12s\n", "tables", "objects", "ours [s]",
                "isql -x [s]", "ratio", "parse [s]", "parse/ours");
    for (int n : sizes) {
        const std::string db = dir + "/bench" + std::to_string(n) + ".fdb";
        const std::string sql = dir + "/bench" + std::to_string(n) + ".sql";
        const std::string header = dir + "/create.sql";
        std::FILE* f = std::fopen(header.c_str(), "w");
        std::fprintf(f, "create database '%s' user 'SYSDBA' default character set UTF8;\n",
                     db.c_str());
        std::fclose(f);
        if (!run("python3 " VELK_BENCH_DIR "/gen_schema.py " + std::to_string(n) + " > " + sql) ||
            !run("isql-fb -q -b -user SYSDBA -i " + header) ||
            !run("isql-fb -q -b -user SYSDBA -i " + sql + " " + db)) {
            std::fprintf(stderr, "could not build the schema of %d tables\n", n);
            return 1;
        }

        // Both tools run once untimed (the file in the page cache for both), then
        // the best of three runs of each counts.
        std::size_t objects = 0;
        double ours = 1e9, isql = 1e9, parse = 1e9;
        for (int round = 0; round < 4; ++round) {
            velk::fb::Database database;
            database.databaseName = db;
            database.params.userName = "SYSDBA";
            TDBCConnectionIBX connection;
            connection.SetDatabase(&database);
            TDBStructure structure;
            TIBDBExtract extract;
            extract.DBCConnection = &connection;
            extract.SetDBStructure(&structure);
            bool failed = false;
            extract.OnErrorMessage = [&](TKitComponent*, const std::string& text) {
                std::fprintf(stderr, "%s\n", text.c_str());
                failed = true;
            };
            // VELK_BENCH_STEPS=1 prints when each reader starts.
            const bool steps = round == 3 && std::getenv("VELK_BENCH_STEPS") != nullptr;
            const auto start = Clock::now();
            extract.OnLogNextLine = [&](TKitComponent*, const std::string& text) {
                if (steps && text.rfind("---", 0) != 0)
                    std::fprintf(stderr, "%8.3f %s\n", seconds(Clock::now() - start), text.c_str());
            };
            const bool ok = extract.ExtractDatabase();
            const double elapsed = seconds(Clock::now() - start);
            if (!ok || failed)
                return 1;
            const TObjs& o = *structure.Objs();
            objects = o.Domains.Count() + o.Tables.Count() + o.Views.Count() +
                      o.Procedures.Count() + o.Triggers.Count() + o.Indices.Count() +
                      o.Constraints.Count() + o.Generators.Count() + o.Exceptions.Count() +
                      o.Grants.Count() + o.Roles.Count();

            const auto isqlStart = Clock::now();
            if (!run("isql-fb -x -user SYSDBA " + db))
                return 1;
            const double isqlElapsed = seconds(Clock::now() - isqlStart);

            // The extraction's last step on what was read: every body
            // parsed, then the structure linked.
            const auto parseStart = Clock::now();
            TBodyStep bodies(*structure.Objs(), &extract);
            bodies.ParseBodies();
            bodies.LinkObjects();
            const double parseElapsed = seconds(Clock::now() - parseStart);
            if (round > 0) {
                ours = std::min(ours, elapsed);
                isql = std::min(isql, isqlElapsed);
                parse = std::min(parse, parseElapsed);
            }
        }
        std::printf("%8d %10zu %10.3f %10.3f %8.2f %10.3f %12.2f\n", n, objects, ours, isql,
                    ours / isql, parse, parse / ours);
        std::fflush(stdout);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
