#pragma once
// A whole container for a byte string held in memory, made by the same steps
// the program takes on a file (survey, tree, codes, packing, header). For the
// tools and tests that need real containers without files and processes.
// (It belongs with the tests: the programs always encode from a file.)

#include <optional>
#include <string>
#include <string_view>

namespace reference {

// The container's bytes. `storedSize`, when given, goes into the header in
// place of the input's length (to make containers that claim another size).
// `exactName`, when given, goes into a name trailer after the payload, with
// the input's checksum.
std::string EncodeInMemory(std::string_view input, std::string_view storedName,
                           std::optional<double> storedSize = std::nullopt,
                           std::optional<std::string> exactName = std::nullopt);

}  // namespace reference
