#pragma once

namespace vlz {

// The encoder's 17-line framed help box.
void ShowHelpBox();

}  // namespace vlz
