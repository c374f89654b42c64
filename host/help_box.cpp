/*
 * Prints the help box in either case, then lets the command tail's length alone decide the exit
 * status.
 */
#include "host/help_box.h"

#include <string>

#include "host/command_tail.h"
#include "host/console.h"

namespace host {

int ShowHelpBox(const HelpBoxLines& inner, std::size_t tailLength) {
    PrintFramedBox(inner);
    // A tail of exactly kCommandTailLimit characters still ends with 0.
    if (tailLength <= kCommandTailLimit) return 0;
    PrintErrorLine("Error: the argument has " + std::to_string(tailLength) + " characters, more than the " +
                   std::to_string(kCommandTailLimit) + " a name may have here; nothing done.");
    return 1;
}

}  // namespace host
