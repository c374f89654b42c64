/*
 * Builds a whole container as one string: header, the 256 weights, packed payload and, on request,
 * a trailer. The input is gone over twice, first to count its bytes and then to pack them, because
 * the codes depend on the counts.
 */
#include "tests/support/in_memory.h"

#include <span>
#include <vector>

#include "encoder/codes.h"
#include "encoder/coding_tree.h"
#include "encoder/container.h"
#include "encoder/name_trailer.h"
#include "encoder/packer.h"
#include "encoder/survey.h"
#include "host/checksum.h"

namespace reference {

std::string EncodeInMemory(std::string_view input, std::string_view storedName, std::optional<double> storedSize,
                           std::optional<std::string> exactName) {
    const auto bytes = std::as_bytes(std::span(input.data(), input.size()));
    vlz::SymbolCounts counts{};
    vlz::CountSymbols(bytes, counts);
    const vlz::FrequencyTable weights = vlz::ScaleWeights(counts, input.size());
    vlz::EncoderTree tree;
    // The tree comes from the scaled weights and not the raw counts, since the weights are what
    // the container carries and a reader must get the same tree from them.
    vlz::BuildCodingTree(std::span<const std::uint8_t, 256>(weights), tree);
    const vlz::CodeBook book = vlz::MakeCodeBook(vlz::DeriveCodeTable(tree), weights);
    vlz::BitPacker packer(book);
    std::vector<std::byte> payload;
    packer.Pack(bytes, payload);
    packer.Finish(payload);

    vlz::ContainerHeader header;
    header.name = vlz::StoredNameField(storedName);
    // A given size changes this field alone; weights and payload still follow the real input.
    header.uncompressedSize = storedSize.value_or(static_cast<double>(input.size()));
    const vlz::HeaderBytes head = vlz::SerializeHeader(header);
    std::string out(reinterpret_cast<const char*>(head.data()), head.size());
    out.append(reinterpret_cast<const char*>(weights.data()), weights.size());
    out.append(reinterpret_cast<const char*>(payload.data()), payload.size());
    if (exactName) {
        const std::vector<std::byte> trailer = vlz::SerializeTrailer({*exactName, host::ChecksumOf(bytes)});
        out.append(reinterpret_cast<const char*>(trailer.data()), trailer.size());
    }
    return out;
}

}  // namespace reference
