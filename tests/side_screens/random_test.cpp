// The random numbers, the favourites drawn from them, the names themselves,
// and the PC colours as terminal colours.

#include <gtest/gtest.h>

#include <set>

#include "decoder/favourites.h"
#include "host/screen/console_colour.h"
#include "host/screen/random.h"

using host::screen::RandomGenerator;

// A new generator takes no seed and starts from a fixed state, so the draws below can be compared
// with literal numbers.
TEST(Random, FirstValuesAreExactAndRepeatInEveryRun) {
    RandomGenerator generator;
    const float expected[] = {0.7055475f, 0.5334240f, 0.5795186f};
    for (const float value : expected) {
        const float got = generator.Next();
        // All three values lie above 0.5, where neighbouring floats are 2^-24 (about 5.96e-8)
        // apart, so this tolerance accepts only the very same float.
        EXPECT_NEAR(got, value, 5e-8);
        EXPECT_EQ(got, static_cast<float>(generator.State()) / 16777216.0f);  // x / 2^24, exact
    }
    RandomGenerator again;
    RandomGenerator other;
    // The calls alternate, so two generators sharing one state would get successive numbers and
    // differ.
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(again.Next(), other.Next());
}

TEST(Favourites, FirstFiveDrawsFromTheStartState) {
    RandomGenerator generator;
    const int names[] = {14, 8, 21, 21, 19};
    const int colours[] = {11, 9, 5, 1, 13};
    for (int i = 0; i < 5; ++i) {
        const float r = generator.Next();  // the colour's number comes first
        // Two statements, because C++ leaves the evaluation order of a call's arguments open: with
        // both Next() calls inside DrawFavourite(...), the numbers could swap.
        const float r2 = generator.Next();
        const unvlz::FavouriteDraw draw = unvlz::DrawFavourite(r, r2);
        EXPECT_EQ(draw.name, names[i]) << "draw " << i;
        EXPECT_EQ(draw.colour, colours[i]) << "draw " << i;
    }
}

TEST(Favourites, ALongRunShowsEveryColourButBlackAndEveryName) {
    RandomGenerator generator;
    std::set<int> colours, names;
    // The start state is fixed, so the run is the same each time and cannot fail by chance.
    for (int i = 0; i < 5000; ++i) {
        const float r = generator.Next();
        const float r2 = generator.Next();
        const unvlz::FavouriteDraw draw = unvlz::DrawFavourite(r, r2);
        colours.insert(draw.colour);
        names.insert(draw.name);
    }
    // Comparing whole sets catches a colour out of range, such as 0 or 16, as well as a missing
    // one.
    EXPECT_EQ(colours, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(names.size(), 28u);
    EXPECT_EQ(*names.begin(), 0);
    // 28 distinct whole numbers from 0 to 27 leave no gap, so each index was drawn.
    EXPECT_EQ(*names.rbegin(), 27);
    // The largest numbers the generator can give still land inside.
    EXPECT_EQ(unvlz::DrawFavourite(16777215.0f / 16777216.0f, 16777215.0f / 16777216.0f).colour, 15);
    EXPECT_EQ(unvlz::DrawFavourite(16777215.0f / 16777216.0f, 16777215.0f / 16777216.0f).name, 27);
}

TEST(Favourites, NamesAreShortLowerCaseWords) {
    int withBackquote = 0, withParentheses = 0;
    std::set<std::string_view> distinct;
    for (const std::string_view name : unvlz::kFavouriteNames) {
        EXPECT_GE(name.size(), 4u) << name;
        EXPECT_LE(name.size(), 18u) << name;
        EXPECT_NE(name.back(), ' ') << name;
        for (const char c : name)
            EXPECT_TRUE((c >= 'a' && c <= 'z') || c == ' ' || c == '`' || c == '(' || c == ')') << name;
        // The comparison adds 0 or 1, so this counts names holding the character, not its
        // occurrences.
        withBackquote += name.find('`') != std::string_view::npos;
        withParentheses += name.find('(') != std::string_view::npos && name.find(')') != std::string_view::npos;
        // string_view orders by characters, not by address, so equal names collapse into one
        // entry.
        distinct.insert(name);
    }
    EXPECT_EQ(withBackquote, 1);
    EXPECT_EQ(withParentheses, 1);
    EXPECT_EQ(distinct.size(), 28u);
}

TEST(ConsoleColour, PcColoursBecomeAnsiColours) {
    // The PC orders blue-green-red, ANSI red-green-blue; 8..15 are bright.
    struct Case {
        int pc, foreground, background;
    };
    // Blue and red swap bits: 1 becomes 4 (34), 3 becomes 6 (36), while 2 and 5 stay. Bright adds
    // 60 and background 10, so 11 = 8 + 3 gives 96 and 106.
    const Case cases[] = {
        {0, 30, 40},   {1, 34, 44},   {2, 32, 42},   {3, 36, 46},   {4, 31, 41},   {5, 35, 45},
        {6, 33, 43},   {7, 37, 47},   {8, 90, 100},  {9, 94, 104},  {10, 92, 102}, {11, 96, 106},
        {12, 91, 101}, {13, 95, 105}, {14, 93, 103}, {15, 97, 107},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host::screen::AnsiForeground(c.pc), c.foreground) << c.pc;
        EXPECT_EQ(host::screen::AnsiBackground(c.pc), c.background) << c.pc;
    }
}
