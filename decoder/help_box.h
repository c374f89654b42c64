#pragma once

namespace unvlz {

// The decoder's 17-line framed help box.
void ShowHelpBox();

}  // namespace unvlz
