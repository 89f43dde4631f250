#include "CommandLine.h"

#include <cstdio>
#include <getopt.h>
#include <sys/prctl.h>

namespace velk::cli {

std::optional<Arguments> parse(int argc, char** argv, std::span<const Option> options,
                               std::string& error) {
    // ':' first: a missing value is told apart from an unknown option, and getopt prints nothing.
    std::string shortOptions = ":";
    std::vector<option> longOptions;
    for (const Option& o : options) {
        if (o.key > 0 && o.key < 256) {
            shortOptions += static_cast<char>(o.key);
            if (o.takesValue)
                shortOptions += ':';
        }
        longOptions.push_back(
            {o.name, o.takesValue ? required_argument : no_argument, nullptr, o.key});
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});

    Arguments result;
    // 0 starts getopt afresh, also when a previous caller left it in the middle of a line.
    optind = 0;
    opterr = 0;
    for (;;) {
        int index = -1;
        int key = getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), &index);
        if (key == -1)
            break;
        // The argument getopt looked at last: the option itself, or its value after it.
        const std::string last = optind > 0 && optind <= argc ? argv[optind - 1] : "";
        if (key == '?') {
            const bool longForm = last.rfind("--", 0) == 0;
            const std::string name = longForm ? last.substr(0, last.find('='))
                                              : std::string("-") + static_cast<char>(optopt);
            // getopt names the option it knows when "--name=value" gave it a value it takes not.
            error = longForm && optopt != 0 ? "option " + name + " takes no value"
                                            : "unknown option " + name;
            return std::nullopt;
        }
        if (key == ':') {
            std::string name =
                last.rfind("--", 0) == 0 ? last : std::string("-") + static_cast<char>(optopt);
            error = "option " + name.substr(0, name.find('=')) + " needs a value";
            return std::nullopt;
        }
        result.options.emplace_back(key, optarg ? optarg : "");
    }
    for (int i = optind; i < argc; ++i)
        result.operands.emplace_back(argv[i]);
    return result;
}

int usageError(const char* program, const std::string& message) {
    std::fprintf(stderr, "%s: %s (see %s --help)\n", program, message.c_str(), program);
    return kUsageStatus;
}

std::string versionLine(const char* program) {
    return std::string(program) + " (Velkora) " + VELK_VERSION;
}

void keepOutOfCoreFiles() {
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

} // namespace velk::cli
