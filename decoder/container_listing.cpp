/*
 * Lists containers without decoding them: one container becomes a line of sizes, ratio, trailer
 * presence and names, and sums passed in become a totals line. The work has two stages.
 * ListContainer reads and checks the file, then returns a callback that prints the line and adds
 * to the sums. Totals are therefore complete only after every returned callback has run.
 */
#include "decoder/container_listing.h"

#include <cinttypes>
#include <cstdio>
#include <memory>

#include "decoder/restored_names.h"
#include "encoder/container.h"
#include "encoder/name_trailer.h"
#include "host/host.h"
#include "host/shown_name.h"

namespace unvlz {
namespace {

// How much smaller the container is than the file, in per cent with one
// decimal, as gzip -l says it; negative where it is larger.
std::string Ratio(std::uint64_t containerBytes, std::uint64_t restoredBytes) {
    // Guards the division below; an empty restored file has no ratio.
    if (restoredBytes == 0) return "-";
    // 250 container bytes for 1000 restored give 75.0%; 1100 for 1000 give -10.0%.
    const double ratio = (1.0 - static_cast<double>(containerBytes) / static_cast<double>(restoredBytes)) * 100.0;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", ratio);
    return text;
}

// Shared by file lines and totals, so both keep the same 34 leading columns: 12 + 1 + 12 + 1 + 8.
std::string Columns(std::uint64_t containerBytes, std::uint64_t restoredBytes, const std::string& ratio,
                    const std::string& rest) {
    // Two 20-digit sizes, two spaces and a ratio of at most 31 characters come to 73, so nothing
    // is cut.
    char text[96];
    std::snprintf(text, sizeof text, "%12" PRIu64 " %12" PRIu64 " %8s", containerBytes, restoredBytes, ratio.c_str());
    return text + rest;
}

}  // namespace

// Spaced by hand to match the widths in Columns and the seven-character check field; a change to
// either must be repeated here.
std::string ListingHeading() { return "   container     restored    ratio check stored       name"; }

std::string ListingLine(const ListedContainer& listed) {
    std::string stored = host::Cp437ToUtf8(listed.stored);
    return Columns(listed.containerBytes, listed.restoredBytes, Ratio(listed.containerBytes, listed.restoredBytes),
                   std::string(listed.checksum ? " yes   " : " no    ") + stored + " " +
                       (listed.restored.empty() ? std::string("(none)") : host::ShownName(listed.restored)));
}

// The ratio is taken from the sums, so large files weigh more than in an average of per-file
// ratios.
std::string ListingTotals(std::uint64_t containerBytes, std::uint64_t restoredBytes) {
    return Columns(containerBytes, restoredBytes, Ratio(containerBytes, restoredBytes), " (totals)");
}

host::FileFinish ListContainer(const host::FileArgument& file, bool storedNameOnly, host::RunLines& lines,
                               ListingSums& sums, host::RunOutcome& outcome) {
    // Declared outside the caught block because the returned callback copies it.
    ListedContainer listed;
    // Named as the file looked for, as a restore names it: foo is foo.vlz.
    const std::string named = host::ShownName(file.LookedFor());
    const int status = host::RunCaught(lines, [&] {
        host::Step step("ListContainer");
        if (file.IsStandardInput())
            throw host::RunRefused("unvlumo: standard input: -l lists container files; name them");
        if (!file.file) throw host::RunRefused("unvlumo: " + named + ": no such file");
        const host::InputFile container(*file.file, named);
        const host::FileState state = container.State();
        vlz::HeaderBytes bytes{};  // missing bytes read as zero
        container.ReadAt(0, bytes);
        const vlz::ContainerHeader header = vlz::ParseHeader(bytes);
        const vlz::ContainerCheck check = vlz::CheckContainer(header, state.size);
        if (check.verdict == vlz::ContainerVerdict::Invalid)
            throw host::RunRefused("unvlumo: " + named + ": This is an invalid VLZ file!");
        if (check.verdict == vlz::ContainerVerdict::Damaged)
            throw host::RunRefused("unvlumo: " + named + ": a damaged VLZ file");
        listed.containerBytes = state.size;
        listed.restoredBytes = check.size;
        listed.stored.assign(header.name.begin(), header.name.end());
        // A container without a trailer is still listed, with "no" under check.
        const auto found = vlz::TrailerAtEnd(
            state.size, [&](std::uint64_t at, std::span<std::byte> b) { return container.ReadAt(at, b); });
        listed.checksum = found.has_value();
        // The name a restore gives it; none where a restore would refuse.
        const RestoredName restored = RestoredNameFor(std::string_view(header.name.data(), header.name.size()),
                                                      found ? &found->trailer.name : nullptr, storedNameOnly);
        // An empty name is shown as "(none)"; the listing itself still succeeds.
        listed.restored = restored.problem == RestoredNameProblem::None ? restored.name : "";
        return 0;
    });
    if (status != 0) return host::Finished(status);
    // The sums and outcome are captured by reference and must outlive the callback. Refused files
    // never reach this point, so they add nothing to the totals.
    return [listed, &sums, &outcome](host::RunLines& finishLines) {
        finishLines.PrintLine(ListingLine(listed));
        sums.containerBytes += listed.containerBytes;
        sums.restoredBytes += listed.restoredBytes;
        ++sums.containers;
        outcome.done = true;
        return 0;
    };
}

}  // namespace unvlz
