// The name trailer's layout: what it holds comes back, and no bytes but a
// whole, sound trailer are ever taken for one.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "encoder/container.h"
#include "encoder/name_trailer.h"
#include "tests/support/in_memory.h"

namespace {

std::vector<std::byte> Bytes(std::string_view text) {
    const auto* p = reinterpret_cast<const std::byte*>(text.data());
    return {p, p + text.size()};
}

}  // namespace

// The common CRC-32, as zlib's crc32 computes it: its check value, and a
// check continued piece by piece equals the whole.
TEST(NameTrailer, TheCheckIsTheCommonCrc32) {
    const auto digits = Bytes("123456789");
    EXPECT_EQ(vlz::Crc32(digits), 0xCBF43926u);
    EXPECT_EQ(vlz::Crc32(std::span(digits).subspan(4), vlz::Crc32(std::span(digits).first(4))), 0xCBF43926u);
    EXPECT_EQ(vlz::Crc32({}), 0u);
}

// The layout byte for byte, for one name: another implementation can be
// held to this.
TEST(NameTrailer, ItsBytesAreTheDocumentedLayout) {
    const vlz::NameTrailer trailer{"Makefile", 0x0123456789ABCDEFull};
    const std::vector<std::byte> bytes = vlz::SerializeTrailer(trailer);
    ASSERT_EQ(bytes.size(), vlz::kTrailerFixedBytes + 8);
    const std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    EXPECT_EQ(text.substr(0, 4), "VLZn");
    EXPECT_EQ(text.substr(4, 2), std::string("\x08\x00", 2));
    EXPECT_EQ(text.substr(6, 8), "Makefile");
    EXPECT_EQ(text.substr(14, 8), std::string("\xEF\xCD\xAB\x89\x67\x45\x23\x01", 8));
    EXPECT_EQ(text.substr(22, 4), std::string("\x1E\x00\x00\x00", 4));  // 30 bytes in all
    std::uint32_t crc = 0;
    std::memcpy(&crc, text.data() + 26, 4);
    EXPECT_EQ(crc, vlz::Crc32(std::span(bytes).first(26)));
}

TEST(NameTrailer, WhatItHoldsComesBackFromEitherEnd) {
    for (const std::string& name : {std::string(), std::string("a"), std::string("naïve résumé.md"),
                                    std::string("two\nlines"), std::string(vlz::kMostTrailerNameBytes, 'x')}) {
        SCOPED_TRACE(name.size());
        const vlz::NameTrailer trailer{name, 42};
        const std::vector<std::byte> bytes = vlz::SerializeTrailer(trailer);
        EXPECT_EQ(vlz::ParseTrailer(bytes), trailer);
        EXPECT_EQ(vlz::TrailerLengthFromStart(std::span(bytes).first<vlz::kTrailerHeadBytes>()), bytes.size());
        EXPECT_EQ(vlz::TrailerLengthFromEnd(std::span(bytes).last<8>()), bytes.size());

        // Behind a container, found from the end of the file.
        std::string file = reference::EncodeInMemory("some content", "A.TXT");
        file.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        const auto found = vlz::TrailerAtEnd(file.size(), [&](std::uint64_t at, std::span<std::byte> out) {
            const std::size_t n = std::min<std::size_t>(out.size(), file.size() - at);
            std::memcpy(out.data(), file.data() + at, n);
            return n;
        });
        ASSERT_TRUE(found);
        EXPECT_EQ(found->trailer, trailer);
        EXPECT_EQ(found->length, bytes.size());
    }
}

// Damaged, cut, foreign or hand-made with a wrong check: no trailer. Every
// single byte changed, and every cut, is caught.
TEST(NameTrailer, NoDamagedOrForeignBytesAreTakenForOne) {
    const std::vector<std::byte> good = vlz::SerializeTrailer({"report-2026-12-24.final.csv", 7});
    ASSERT_TRUE(vlz::ParseTrailer(good));
    for (std::size_t i = 0; i < good.size(); ++i) {
        for (const unsigned flip : {0x01u, 0x80u, 0xFFu}) {
            std::vector<std::byte> bad = good;
            bad[i] ^= static_cast<std::byte>(flip);
            EXPECT_FALSE(vlz::ParseTrailer(bad)) << "byte " << i << " ^ " << flip;
        }
    }
    for (std::size_t n = 0; n < good.size(); ++n) EXPECT_FALSE(vlz::ParseTrailer(std::span(good).first(n))) << n;
    std::vector<std::byte> longer = good;
    longer.push_back(std::byte{0});
    EXPECT_FALSE(vlz::ParseTrailer(longer));

    // A check made right over a length that lies is still no trailer.
    std::vector<std::byte> lying = good;
    lying[vlz::kTrailerHeadBytes + 27 + 8] = std::byte{0x7F};
    const std::uint32_t crc = vlz::Crc32(std::span(lying).first(lying.size() - 4));
    std::memcpy(lying.data() + lying.size() - 4, &crc, 4);
    EXPECT_FALSE(vlz::ParseTrailer(lying));

    // A name length beyond the bound is refused before anything is read.
    std::array<std::byte, vlz::kTrailerHeadBytes> head{std::byte{'V'}, std::byte{'L'},  std::byte{'Z'},
                                                       std::byte{'n'}, std::byte{0xFF}, std::byte{0xFF}};
    EXPECT_FALSE(vlz::TrailerLengthFromStart(head));

    // The end of an old container, or text, is no trailer.
    const std::string old = reference::EncodeInMemory(std::string(5000, 'z') + "and more text at the end", "OLD.TXT");
    const auto readOld = [&](std::uint64_t at, std::span<std::byte> out) {
        const std::size_t n = std::min<std::size_t>(out.size(), old.size() - at);
        std::memcpy(out.data(), old.data() + at, n);
        return n;
    };
    EXPECT_FALSE(vlz::TrailerAtEnd(old.size(), readOld));
}

// Among the bytes after codes that ended early, the first whole trailer is
// found wherever it starts, with where it ends; a magic without a sound
// trailer or header behind it is passed over; a sound container's header
// before any trailer means the trailer is that container's.
TEST(NameTrailer, TheFirstWholeTrailerOrContainerAmongBytesIsFound) {
    const std::vector<std::byte> first = vlz::SerializeTrailer({"First.txt", 11});
    const std::vector<std::byte> second = vlz::SerializeTrailer({"Second.txt", 22});
    std::vector<std::byte> bytes = Bytes("codes that ended early VLZn, vlz and magics that start nothing");
    std::vector<std::byte> broken = first;
    broken.back() ^= std::byte{1};
    bytes.insert(bytes.end(), broken.begin(), broken.end());
    bytes.insert(bytes.end(), first.begin(), first.end());
    const std::size_t firstEnd = bytes.size();
    bytes.insert(bytes.end(), second.begin(), second.end());
    vlz::TrailerSearch found = vlz::FirstTrailerOrContainerIn(bytes);
    EXPECT_EQ(found.trailer, (vlz::NameTrailer{"First.txt", 11}));
    EXPECT_EQ(found.end, firstEnd);
    EXPECT_FALSE(found.container);
    // Cut inside it, nothing whole is there.
    found = vlz::FirstTrailerOrContainerIn(std::span(bytes).first(firstEnd - 1));
    EXPECT_FALSE(found.trailer.has_value() || found.container);
    EXPECT_FALSE(vlz::FirstTrailerOrContainerIn({}).trailer.has_value());

    // Padding, then the next container and its trailer: the trailer is not
    // the padded container's.
    const std::string padded =
        std::string(100, '\x1A') + reference::EncodeInMemory("the next file\n", "NEXT.TXT", {}, "Next.txt");
    found = vlz::FirstTrailerOrContainerIn(Bytes(padded));
    EXPECT_TRUE(found.container);
    EXPECT_FALSE(found.trailer.has_value());
}

// A trailer's name is one name part: a hostile path gives its last part,
// and what can name no file gives none. A backslash or a colon is a letter.
TEST(NameTrailer, TheNameRestoredIsItsLastPartOnly) {
    const struct {
        std::string name;
        std::optional<std::string> final;
    } cases[] = {
        {"notes.txt", "notes.txt"},
        {"../../etc/passwd", "passwd"},
        {"/abs/x", "x"},
        {"x\\y.txt", "x\\y.txt"},
        {"a:b.txt", "a:b.txt"},
        {"dir/", std::nullopt},
        {"..", std::nullopt},
        {".", std::nullopt},
        {"", std::nullopt},
        {std::string("a\0b", 3), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(vlz::TrailerFinalPart(c.name), c.final) << c.name;
}
