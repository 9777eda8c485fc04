#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/dos/interrupts.h"
#include "platform/platform.h"
#include "platform/dos/screen.h"
#include "serial/screen/video.h"

namespace {

class VideoTest : public ::testing::Test {
protected:
    void SetUp() override { platform_reset(); }
};

// A video BIOS of a chosen adapter that records what it is asked.
struct Adapter {
    bool ega = false;            // answers AH=12h BL=10h
    std::uint8_t ega_display = 0; // BH it answers: 0 colour, 1 monochrome
    std::uint16_t font_height = 0;
    std::uint16_t equipment = 0;
};

std::vector<Registers> calls;

void install(const Adapter& a)
{
    calls.clear();
    set_vector(0x10, [a](Registers& r) {
        calls.push_back(r);
        if (r.ah() == 0x12 && r.bl() == 0x10 && a.ega) {
            r.set_bh(a.ega_display);
            r.set_bl(3);
        } else if (r.ax == 0x1130) {
            r.cx = a.font_height;
        }
    });
    set_vector(0x11, [a](Registers& r) { r.ax = a.equipment; });
}

} // namespace

TEST_F(VideoTest, AdapterClassHeightAndCursorFollowTheBios)
{
    struct Case {
        const char* name;
        Adapter adapter;
        int adapter_class;
        int height;
        std::uint16_t cursor;
    } cases[] = {
        {"MDA", {false, 0, 0, 0x0030}, 0, 14, 0x0C0D},
        {"CGA", {false, 0, 0, 0x0020}, 1, 8, 0x0607},
        {"CGA 40 columns", {false, 0, 0, 0x0010}, 1, 8, 0x0607},
        {"EGA monochrome", {true, 1, 14, 0x0030}, 2, 14, 0x0C0D},
        {"VGA colour", {true, 0, 16, 0x0020}, 3, 16, 0x0E0F},
    };
    for (const auto& c : cases) {
        install(c.adapter);
        EXPECT_EQ(has_ega(), c.adapter.ega) << c.name;
        EXPECT_EQ(calls.at(0).ah(), 0x12) << c.name;
        EXPECT_EQ(calls.at(0).bx, 0x0010) << c.name;
        EXPECT_EQ(video_adapter_class(), c.adapter_class) << c.name;
        EXPECT_EQ(character_height(), c.height) << c.name;
        calls.clear();
        cursor_on();
        ASSERT_FALSE(calls.empty()) << c.name;
        EXPECT_EQ(calls.back().ah(), 0x01) << c.name;
        EXPECT_EQ(calls.back().cx, c.cursor) << c.name;
        cursor_off();
        EXPECT_EQ(calls.back().ax >> 8, 0x01) << c.name;
        EXPECT_EQ(calls.back().cx, 0x2000) << c.name;
    }
}

TEST_F(VideoTest, ThePlatformScreenIsAVgaColourAdapter)
{
    EXPECT_TRUE(has_ega());
    EXPECT_EQ(video_adapter_class(), 3);
    EXPECT_EQ(character_height(), 16);
    cursor_off();
    EXPECT_EQ(screen_cursor_shape(), 0x2000);
    cursor_on();
    EXPECT_EQ(screen_cursor_shape(), 0x0E0F);
}

TEST_F(VideoTest, TextHelpers)
{
    EXPECT_EQ(upper_case_text("abc xyz {}`\x82\xE1 AZ"), "ABC XYZ {}`\x82\xE1 AZ");
    EXPECT_EQ(number_text(0), "0");
    EXPECT_EQ(number_text(1234), "1234");
    EXPECT_EQ(number_text(-32768), "-32768");
    EXPECT_EQ(number_text(32767), "32767");
}

TEST_F(VideoTest, FileExistsTellsWhetherTheFileOpens)
{
    char dir[] = "/tmp/vistrel-video-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/here.txt";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(file_exists(path));
    EXPECT_FALSE(file_exists(std::string(dir) + "/missing.txt"));
    EXPECT_FALSE(file_exists(std::string(dir) + "/no/such/dir.txt"));
    std::remove(path.c_str());
    rmdir(dir);
}
