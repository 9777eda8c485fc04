#include <gtest/gtest.h>

#include "platform/host/text.h"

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
        {"-2147483649", 0}, {"$80000000", -2147483647 - 1}, {"-$FFFFFFFF", 1}, {"$100000000", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_number(c.text), c.value) << "text \"" << c.text << "\"";
}

TEST(SaturatedNumber, BeyondItsFieldIsTheFieldsLargestOrSmallestValue)
{
    EXPECT_EQ(saturated_number<std::int16_t>("40000"), 32767);
    EXPECT_EQ(saturated_number<std::int16_t>("99999999999"), 32767);
    EXPECT_EQ(saturated_number<std::int16_t>("-40000"), -32768);
    EXPECT_EQ(saturated_number<std::int16_t>("32767"), 32767);
    EXPECT_EQ(saturated_number<std::int16_t>("-$10"), -16);
    EXPECT_EQ(saturated_number<std::uint8_t>("256"), 255);
    EXPECT_EQ(saturated_number<std::uint8_t>("-1"), 0);
    EXPECT_EQ(saturated_number<std::uint16_t>("65536"), 65535);
    EXPECT_EQ(saturated_number<std::int32_t>("99999999999999999999999999"), 2147483647);
    EXPECT_EQ(saturated_number<std::int32_t>("-99999999999999999999999999"), -2147483647 - 1);
    EXPECT_EQ(saturated_number<std::int32_t>("$FFFFFFFF"), 2147483647);
    for (const char* not_a_number : {"", "12x", "-", "$", "1.5", "42 "})
        EXPECT_EQ(saturated_number<std::int16_t>(not_a_number), 0) << not_a_number;
    EXPECT_EQ(saturate<std::uint8_t>(256 + 1), 255);
    EXPECT_EQ(saturate<std::int16_t>(-32769), -32768);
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
