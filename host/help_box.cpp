#include "host/help_box.h"

#include <string>

#include "host/command_tail.h"
#include "host/console.h"

namespace host {

int ShowHelpBox(const HelpBoxLines& inner) {
    PrintFramedBox(inner);
    return 0;
}

}  // namespace host
