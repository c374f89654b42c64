// MeltScreen against a model of what each pass does, stated per pass rather
// than as the loop: for s > 1 every sampled row is copied into the row below
// it (no target is itself sampled, so order does not matter); for s = 1 the
// column's rows 0..460 move down one and row 0 keeps its colour.

#include <gtest/gtest.h>

#include <vector>

#include "encoder/about_screen.h"
#include "host/screen/frame.h"

using host::screen::Frame;

namespace {

// Rows of one column a pass with step s reads: 460, 460 - s, ... >= 0.
std::vector<int> SampledRows(int s) {
    std::vector<int> rows;
    for (int k = 0; 460 - k * s >= 0; ++k) rows.push_back(460 - k * s);
    return rows;
}

Frame ModelPass(const Frame& before, int s) {
    Frame after = before;
    for (int x = 0; x <= 360; ++x) {
        if (s == 1) {
            for (int y = 1; y <= 461; ++y) after.SetPixel(x, y, before.ReadPixel(x, y - 1));
        } else {
            for (const int y : SampledRows(s)) after.SetPixel(x, y + 1, before.ReadPixel(x, y));
        }
    }
    return after;
}

// Neighbouring rows and columns differ, so every copy shows.
Frame PatternFrame() {
    Frame frame;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) frame.SetPixel(x, y, (x * 3 + y) % 16);
    return frame;
}

bool SamePixels(const Frame& a, const Frame& b) {
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            if (a.ReadPixel(x, y) != b.ReadPixel(x, y)) return false;
    return true;
}

}  // namespace

TEST(Melt, RowsSampledPerPass) {
    EXPECT_EQ(SampledRows(10).size(), 47u);
    EXPECT_EQ(SampledRows(10).back(), 0);
    EXPECT_EQ(SampledRows(9).size(), 52u);
    EXPECT_EQ(SampledRows(9).back(), 1);
    EXPECT_EQ(SampledRows(1).size(), 461u);
}

TEST(Melt, EachOfTheTenPassesMatchesTheModel) {
    const Frame start = PatternFrame();
    Frame frame = start;
    std::vector<Frame> afterPass;
    vlz::MeltScreen(frame, [&] { afterPass.push_back(frame); });
    ASSERT_EQ(afterPass.size(), 10u);

    Frame model = start;
    for (int pass = 0; pass < 10; ++pass) {
        const int s = 10 - pass;
        model = ModelPass(model, s);
        ASSERT_TRUE(SamePixels(afterPass[pass], model)) << "pass with s = " << s;
    }

    // The first pass on the pattern changes exactly the 47 rows below the
    // sampled ones in every column.
    for (int x = 0; x <= 360; x += 60) {
        int changed = 0;
        for (int y = 0; y < 480; ++y) changed += afterPass[0].ReadPixel(x, y) != start.ReadPixel(x, y);
        EXPECT_EQ(changed, 47) << "column " << x;
    }
}

TEST(Melt, NeverWritesRightOfColumn360OrBelowRow461) {
    const Frame start = PatternFrame();
    Frame frame = start;
    vlz::MeltScreen(frame, [] {});
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            if (x > 360 || y > 461) {
                ASSERT_EQ(frame.ReadPixel(x, y), start.ReadPixel(x, y)) << x << "," << y;
            }
    // Row 0 of the melted part is never written either.
    for (int x = 0; x <= 360; ++x) ASSERT_EQ(frame.ReadPixel(x, 0), start.ReadPixel(x, 0));
}

TEST(Melt, TheAboutTextDripsDown) {
    Frame frame;
    vlz::WriteAboutText(frame);
    const Frame before = frame;
    vlz::MeltScreen(frame, [] {});
    EXPECT_FALSE(SamePixels(frame, before));
    // Red only moves; nothing new is coloured, and it ends lower down.
    // Sums of row numbers over at most 640 x 480 pixels: exact in a double.
    double sumBefore = 0, sumAfter = 0, redBefore = 0, redAfter = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            EXPECT_TRUE(frame.ReadPixel(x, y) == 0 || frame.ReadPixel(x, y) == 4);
            if (before.ReadPixel(x, y) == 4) sumBefore += y, ++redBefore;
            if (frame.ReadPixel(x, y) == 4) sumAfter += y, ++redAfter;
        }
    }
    EXPECT_GT(sumAfter / redAfter, sumBefore / redBefore);
}
