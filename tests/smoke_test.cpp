/*
 * Packs an eleven-byte text with one built program, deletes the original, restores it with the
 * other and compares, so the two programs must agree on the container.
 */
#include <gtest/gtest.h>

#include "tests/support/run_program.h"

using namespace testing_support;

TEST(Smoke, EncodesAndRestoresAFile) {
    ScratchDir dir;
    WriteFile(dir / "abra.txt", "abracadabra");
    const auto enc = RunProgram(VlumoPath(), {"abra.txt"}, dir.path());
    EXPECT_EQ(enc.exitStatus, 0);
    EXPECT_EQ(ReadFile(dir / "abra.vlz").size(), 287u);
    std::filesystem::remove(dir / "abra.txt");
    const auto dec = RunProgram(UnvlumoPath(), {"abra"}, dir.path());
    EXPECT_EQ(dec.exitStatus, 0);
    EXPECT_EQ(ReadFile(dir / "abra.txt"), "abracadabra");
}
