#pragma once
// unvlumo -l (and vlumo -l): what each container holds, a line each, as
// gzip -l shows its files: the container's size, the restored size, how much
// smaller the container is, whether it carries a checksum, the 12
// characters stored and the name the file comes back under.

#include <cstdint>
#include <string>

#include "host/file_program.h"
#include "host/file_runs.h"

namespace unvlz {

// The listing's columns, and a line of them.
std::string ListingHeading();
struct ListedContainer {
    std::uint64_t containerBytes = 0;
    std::uint64_t restoredBytes = 0;
    bool checksum = false;
    std::string stored;    // the 12 characters of the field, as stored (CP437)
    std::string restored;  // the name the file comes back under, as the file system gets it; empty for none
};
std::string ListingLine(const ListedContainer& listed);
// The line under several containers: their sums.
std::string ListingTotals(std::uint64_t containerBytes, std::uint64_t restoredBytes);

// One container's line; what it adds to the totals is added in `sums` once
// it is printed. `storedNameOnly` (-n) names the file as a restore with -n
// would.
struct ListingSums {
    std::uint64_t containerBytes = 0;
    std::uint64_t restoredBytes = 0;
    std::size_t containers = 0;
};
host::FileFinish ListContainer(const host::FileArgument& file, bool storedNameOnly, host::RunLines& lines,
                               ListingSums& sums, host::RunOutcome& outcome);

}  // namespace unvlz
