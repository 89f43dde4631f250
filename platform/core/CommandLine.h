#pragma once

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

// The command lines of the tools without Qt (VelkGuardian, dbsync, vlusign), read the GNU way:
// "--name=value" or "--name value", "-xVALUE" or "-x VALUE", options between the operands, and
// "--" ending the options.
namespace velk::cli {

// Exit status of a command line that cannot be used.
inline constexpr int kUsageStatus = 2;

struct Option {
    const char* name; // the long name, without "--"
    int key;          // the short letter, or a number above 255 for a long option alone
    bool takesValue = false;
};

struct Arguments {
    std::vector<std::pair<int, std::string>> options; // key and value, in the given order
    std::vector<std::string> operands;
};

// Reads argv; nullopt with the reason in error ("unknown option --x", "option -p needs a value")
// when the command line cannot be used. A value read from argv is left in place there.
std::optional<Arguments> parse(int argc, char** argv, std::span<const Option> options,
                               std::string& error);

// "PROGRAM: message" and a pointer to --help on standard error; the usage status.
int usageError(const char* program, const std::string& message);

// "PROGRAM (Velkora) 7.0": the answer to --version.
std::string versionLine(const char* program);

// Marks the process as not dumpable: no core file, and no other process of the same user may
// trace it or read its memory, so the passwords it holds stay inside it.
void keepOutOfCoreFiles();

} // namespace velk::cli
