/*
 * Takes the options out of argv in place, gathering their flags and closing up the arguments that
 * remain.
 */
#include "host/options.h"

namespace host {

TakenOptions TakeOptions(int& argc, char** argv, std::span<const OptionSpelling> known) {
    TakenOptions taken;
    int kept = 1;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (optionsEnded || !arg.starts_with("--")) {
            // kept never passes i, so this overwrites only entries already read.
            argv[kept++] = argv[i];
            continue;
        }
        if (arg == "--") {
            // The "--" itself is dropped, and "-- --test" leaves --test as an ordinary argument.
            optionsEnded = true;
            continue;
        }
        bool found = false;
        for (const OptionSpelling& option : known) {
            if (arg == option.spelling) {
                taken.flags |= option.flag;
                found = true;
                break;
            }
        }
        if (!found && !taken.unknown) taken.unknown = argv[i];
    }
    argc = kept;
    argv[kept] = nullptr;
    return taken;
}

}  // namespace host
