#include "setup/setup_program.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dos/interrupts.h"
#include "platform/dos/keyboard.h"
#include "platform/platform.h"
#include "platform/dos/screen.h"

namespace fs = std::filesystem;

namespace {

const std::string defaults_file = "Unknown! Set Me\r\nUnknown! Set Me\r\n38400\r\n3\r\n";

} // namespace

class SetupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform_reset();
        old_dir_ = fs::current_path();
        char name[] = "/tmp/vistrel-setup-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
        fs::current_path(dir_);
    }

    void TearDown() override
    {
        platform_reset();
        fs::current_path(old_dir_);
        fs::remove_all(dir_);
    }

    static void put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

    static std::string get(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    // Runs the program on the keys; its exit code.  The screen is kept as it
    // was at every key read (screens[n] just before key n is read).
    int run(const std::string& keys)
    {
        screens.clear();
        InterruptVector bios = get_vector(0x16);
        set_vector(0x16, [this, bios](Registers& r) {
            if (r.ah() == 0x00)
                screens.push_back(screen_dump_text());
            bios(r);
        });
        keyboard_feed(keys);
        try {
            run_setup();
        } catch (const ProgramEnd& end) {
            EXPECT_FALSE(crt_key_pressed()) << "keys left over: " << keys;
            return end.exit_code;
        }
        return -1;
    }

    static std::string screen() { return screen_dump_text(); }

    std::vector<std::string> screens;

    static std::size_t count(const std::string& text, const std::string& what)
    {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

private:
    fs::path old_dir_;
    std::string dir_;
};

TEST_F(SetupTest, MissingFileIsCreatedWithTheDefaultsOnYes)
{
    EXPECT_EQ(run("yq"), 0);
    EXPECT_EQ(get("config.dat"), defaults_file);
    std::string s = screen();
    // The screen was cleared after the creation: the start lines, then the menu.
    EXPECT_EQ(s.substr(0, s.find("Enter the letter")),
              "Vistrel setup... Ideally written for Vistrel 0.04 \xC3\x9F" "4\n\nOpening Config.Dat...OK\n\n"
              "A> Sysop Name     : Unknown! Set Me\n"
              "B> BBS Name       : Unknown! Set Me\n"
              "C> Locked Baudrate: 38400\n"
              "D> Com Port       : 3\n"
              "\xC2\xBF> User Edit/New User Defaults (use ROLVEK.EXE)\n"
              "Q> Save&Quit\n\n");
}

TEST_F(SetupTest, CreationDialogueInsistsOnYOrNAndNoEndsWithoutWriting)
{
    EXPECT_EQ(run("xN"), 0);
    EXPECT_FALSE(fs::exists("config.dat"));
    std::string s = screen();
    EXPECT_EQ(s.substr(s.find("Opening"), s.find("\n\n\n") - s.find("Opening")),
              "Opening Config.Dat...PROBLEM!\n"
              "There was an error opening the config.dat file.  If you have never\n"
              "run setup before, press \"Y\" at the following question.  Otherwise\n"
              "you may press \"N\" to quit or \"Y\" to re-create.\n\n"
              "Do you want to create a new config.dat file (Y/N):\n"
              "Enter Y for yes or N for no.\n"
              "Do you want to create a new config.dat file (Y/N): N");
}

TEST_F(SetupTest, LockedBaudOfExactlyZeroIsShownAsNotLocked)
{
    struct Case {
        const char* baud;
        const char* shown;
    } cases[] = {{"0", "Not locked"}, {"00", "00"}, {"", ""}, {"19200", "19200"}};
    for (const auto& c : cases) {
        put("config.dat", std::string("S\r\nB\r\n") + c.baud + "\r\n1\r\n");
        EXPECT_EQ(run("q"), 0);
        std::string line = std::string("\nC> Locked Baudrate: ") + c.shown;
        line.erase(line.find_last_not_of(' ') + 1); // rows are read without trailing blanks
        EXPECT_NE(screens.at(0).find(line + "\n"), std::string::npos) << c.baud;
    }
}

TEST_F(SetupTest, EachLetterReplacesItsSettingAndQSavesAllFour)
{
    put("config.dat", "Old Sysop\r\nOld BBS\r\n38400\r\n3\r\n");
    EXPECT_EQ(run("a\rBMy Board\rc96X\b00\rd\x1B[A2\rQ"), 0);
    EXPECT_EQ(get("config.dat"), "\r\nMy Board\r\n9600\r\n2\r\n");
    // The screens at the menu key after each edit.
    ASSERT_EQ(screens.size(), 25u);
    std::string s = screens[2] + screens[12] + screens[20] + screens[24];
    for (const char* prompt : {"A\nEnter the Sysop's Name:\n", "B\nEnter the BBS Name: My Board\n",
                               "C\nEnter the locked baud rate (0 if not locked): 9600\n",
                               "D\nEnter the comport to use: 2\n"})
        EXPECT_NE(s.find(prompt), std::string::npos) << prompt << s;
}

TEST_F(SetupTest, LockedBaudAndComPortTakeOnlyANumberInTheirRange)
{
    struct Case {
        char letter;
        std::string answer;
        const char* stored; // nullptr: refused, then the retry is stored
    } cases[] = {
        {'c', "57600", "57600"},
        {'c', "0", "0"},
        {'c', "115200", "115200"},
        {'c', "0038400", "38400"},
        {'c', " 9600 ", "9600"},
        {'c', "fast", nullptr},
        {'c', "", nullptr},
        {'c', "-1", nullptr},
        {'c', "115201", nullptr},
        {'c', "99999999999999999999", nullptr},
        {'c', "96 00", nullptr},
        {'d', "2", "2"},
        {'d', "4", "4"},
        {'d', "9", nullptr},
        {'d', "0", nullptr},
        {'d', "", nullptr},
        {'d', "-1", nullptr},
        {'d', "4294967297", nullptr}, // 1 in the low 32 bits
        {'d', "COM1", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.letter) + " \"" + c.answer + "\"");
        put("config.dat", "S\r\nB\r\n38400\r\n3\r\n");
        const bool baud = c.letter == 'c';
        const std::string retry = baud ? "1200" : "1";
        EXPECT_EQ(run(c.letter + c.answer + "\r" + (c.stored ? "" : retry + "\r") + "q"), 0);
        const std::string stored = c.stored ? c.stored : retry;
        EXPECT_EQ(get("config.dat"), baud ? "S\r\nB\r\n" + stored + "\r\n3\r\n" : "S\r\nB\r\n38400\r\n" + stored + "\r\n");

        const std::string prompt = baud ? "Enter the locked baud rate (0 if not locked): " : "Enter the comport to use: ";
        const std::string refusal = baud ? "Enter a number from 0 to 115200 (0 if not locked)." : "Enter a number from 1 to 4.";
        std::string echoed = prompt + c.answer;
        echoed.erase(echoed.find_last_not_of(' ') + 1); // rows are read without trailing blanks
        const std::string expected = echoed + "\n" + (c.stored ? "" : refusal + "\n" + prompt + retry + "\n");
        const std::string& at_quit = screens.back();
        EXPECT_NE(at_quit.find(expected), std::string::npos) << at_quit;
        EXPECT_EQ(count(at_quit, refusal), c.stored ? 0u : 1u) << at_quit;
    }
}

TEST_F(SetupTest, UnlistedAndExtendedKeysRedrawTheMenuBelowThePrevious)
{
    put("config.dat", "S\r\nB\r\n0\r\n1\r\n");
    // F7's scan code is the letter A: the key must still select nothing.
    EXPECT_EQ(run("z\x1B[18~q"), 0);
    ASSERT_EQ(screens.size(), 3u);
    EXPECT_EQ(count(screens[1], "Q> Save&Quit"), 2u) << screens[1];
    EXPECT_NE(screens[1].find("Opening Config.Dat...OK"), std::string::npos); // not cleared
    EXPECT_EQ(count(screens[2], "Q> Save&Quit"), 3u) << screens[2];
    EXPECT_EQ(screens[2].find("Enter the Sysop's Name"), std::string::npos);
    EXPECT_EQ(get("config.dat"), "S\r\nB\r\n0\r\n1\r\n");
}

TEST_F(SetupTest, ShortFileLoadsAndIsSavedWithEmptyLines)
{
    put("config.dat", "S\r\nB\r\n");
    EXPECT_EQ(run("q"), 0);
    EXPECT_EQ(screen().find("PROBLEM!"), std::string::npos);
    EXPECT_EQ(get("config.dat"), "S\r\nB\r\n\r\n\r\n");
}

TEST_F(SetupTest, SavingWritesConfigDatAndTheFossilNoteInWhite)
{
    put("config.dat", "S\r\nB\r\n0\r\n1\r\n");
    EXPECT_EQ(run("q"), 0);
    std::string s = screen();
    EXPECT_NE(s.find("Enter the letter of your option: Q\nFinished.\n\n"
                     "Please note that although a FOSSIL driver is NOT required, if you plan to\n"
                     "use the default transfer protocol program with non-standard comports it\n"
                     "IS required to use a FOSSIL.  (besides, I don't think anyone uses direct\n"
                     "communications anymore.)\n"),
              std::string::npos)
        << s;
    int note_row = screen_cursor_row() - 4;
    EXPECT_EQ(screen_row_text(note_row).substr(0, 11), "Please note");
    EXPECT_EQ(screen_cell(1, note_row).attr, 0x0F);
    EXPECT_EQ(crt_text_attr(), 0x07);
    // One file, whatever the letter case of its name.
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator("."))
        files += e.path().filename().string() == "config.dat" || e.path().filename().string() == "Config.dat";
    EXPECT_EQ(files, 1u);
}

TEST_F(SetupTest, FileThatCannotBeWrittenEndsThroughTheIoErrorExit)
{
    fs::create_directory("config.dat"); // neither readable as lines nor writable
    int code = run("y");
    EXPECT_NE(code, 0);
    EXPECT_NE(code, -1);
    EXPECT_NE(screen().find("Runtime error"), std::string::npos) << screen();
}
