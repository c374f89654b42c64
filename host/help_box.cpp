#include "host/help_box.h"

#include "host/command_tail.h"
#include "host/console.h"

namespace host {

bool ShowsHelpBox(std::string_view tail) {
    return tail.empty() || tail.size() > kCommandTailLimit || tail.find('?') != std::string_view::npos;
}

int ShowHelpBox(const HelpBoxLines& inner) {
    PrintFramedBox(inner);
    return 0;
}

}  // namespace host
