#include <gtest/gtest.h>

#include "platform/text.h"

TEST(ParseNumber, ReadsDecimalHexAndRejectsTheRest)
{
    struct Case {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"42", 42}, {" 42", 42}, {"-5", -5}, {"+7", 7}, {"$FF", 255}, {"$ff", 255},
        {"-$10", -16}, {"70000", 70000}, {"12x", 0}, {"", 0}, {"42 ", 0}, {"-", 0},
        {"$", 0}, {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
        {"2147483648", 0}, {"$FFFFFFFF", -1}, {"99999999999", 0}, {"1.5", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_number(c.text), c.value) << "text \"" << c.text << "\"";
}

TEST(BoundedText, CutsEveryAssignmentToItsMaximum)
{
    BoundedText<5> t = "abcdefgh";
    EXPECT_EQ(t.str(), "abcde");
    t = "xy";
    t += "12345";
    EXPECT_EQ(t.str(), "xy123");
    t += 'z';
    EXPECT_EQ(t.str(), "xy123");
    BoundedText<3> u = t;
    EXPECT_EQ(u.str(), "xy1");
}

TEST(AsciiUpper, FoldsOnlyAToZ)
{
    EXPECT_EQ(ascii_upper("abz\xE1\x81{"), "ABZ\xE1\x81{");
    EXPECT_TRUE(ascii_iequal("Pages", "PAGES"));
    EXPECT_FALSE(ascii_iequal("Page", "Pages"));
}
