#include "encoder/about_screen.h"

namespace vlz {

int ShowAboutScreen() { return 0; }

}  // namespace vlz
