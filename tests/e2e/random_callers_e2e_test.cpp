// Callers who type anything: random keys from a fixed seed against the real
// door for a few seconds, then the line drops (or the BBS ends the door).
// VISTREL_RANDOM_SESSIONS raises the sessions per seed for a longer soak.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/e2e/fault_checks.h"

namespace {

int sessions_per_seed()
{
    const char* env = std::getenv("VISTREL_RANDOM_SESSIONS");
    int n = env ? std::atoi(env) : 1;
    return n > 0 ? n : 1;
}

// Words that lead somewhere in the door, so that random sessions reach its
// deeper screens and not only the main menu (addresses begin with G, so
// that at the main menu they do not start the plug-in).
const std::vector<std::string> useful = {
    "g", "c", "m", "u", "d", "e", "h", "y", "n", "z", "x", "1\r", "\r", " ",
    "gpages/demo\r", "gpages/bob\r", "gpages/bob/index.scr\r", "gpages/art\r", "gPAGES/DEMO/ABOUT.TXT\r",
    "gpages/../..\r", "g/\r", "gc:/autoexec.bat\r", "a", "b", "w", "s", "INDEX.SCR\r", "NUL\r", "con\r",
};

// The sysop's function keys as an xterm and the Linux console send them.
// F10 ejects and F8 takes time: the session ends by them, so they are rare.
const std::vector<std::string> sysop_keys = {"\x1bOP", "\x1bOQ", "\x1b[18~", "\x1b[[A", "\x1b[[B", "\x1b[15~",
                                             "\x1b[20~", "\x1b[19~", "\x1b[21~"};
constexpr int rare_sysop_keys = 2; // the last ones

std::string random_sysop_key(std::mt19937& random)
{
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    int common = static_cast<int>(sysop_keys.size()) - rare_sysop_keys;
    int index = pick(10) == 0 ? common + pick(rare_sysop_keys) : pick(common);
    return sysop_keys[static_cast<std::size_t>(index)];
}

std::string random_keys(std::mt19937& random)
{
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    switch (pick(9)) {
    case 0: { // control codes
        std::string out;
        for (int i = pick(4) + 1; i > 0; --i)
            out += static_cast<char>(pick(32));
        return out;
    }
    case 1: { // escape sequences, whole and broken
        static const char* sequences[] = {"\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D", "\x1b[6n", "\x1b[2J",
                                          "\x1b[999;999H", "\x1b", "\x1b[", "\x1b[1;", "\x1bO", "\x1b[?25l"};
        return sequences[pick(12)];
    }
    case 2: { // bytes 128 to 255
        std::string out;
        for (int i = pick(6) + 1; i > 0; --i)
            out += static_cast<char>(128 + pick(128));
        return out;
    }
    case 3: { // a long line, of a letter that neither quits nor hands off
        static const std::string letters = "ABCDEFGHIJKLMNORSTUVWXYZ";
        return std::string(static_cast<std::size_t>(100 + pick(400)), letters[static_cast<std::size_t>(pick(24))]) +
               "\r";
    }
    case 4: // a stack of answers
        return std::string(static_cast<std::size_t>(1 + pick(40)), ';') + (pick(2) ? "g;pages/demo;\r" : "\r");
    case 5: { // printable noise, mostly without the keys that quit or hand off to a plug-in
        std::string out;
        for (int i = pick(8) + 1; i > 0; --i) {
            char c = static_cast<char>(32 + pick(95));
            bool ends = c == 'q' || c == 'Q' || c == 'p' || c == 'P';
            out += ends && pick(8) != 0 ? '.' : c;
        }
        return out;
    }
    default:
        return useful[static_cast<std::size_t>(pick(static_cast<int>(useful.size())))];
    }
}

} // namespace

class RandomCaller : public ::testing::TestWithParam<int> {};

TEST_P(RandomCaller, DoorSurvivesAndKeepsEverything)
{
    for (int session = 0; session < sessions_per_seed(); ++session) {
        const int seed = GetParam() * 1000 + session;
        std::printf("seed %d\n", seed);
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(static_cast<unsigned>(seed));
        DoorDir dir;
        OutsideTree outside;
        std::string users =
            seed % 2 ? user_dat_of({{"JANE ROE", "JANE"}}) : user_dat_of({{"JANE ROE", "JANE"}, {"JOHN DOE", "BOB"}});
        caller_door(dir, users);
        dir.write("pages/BOB/index.scr", "TEXT=Bob\r\nWAIT=KEY\r\nIFKEY=A RUN=PIC.ANS\r\nCHAIN=index.scr\r\n");
        dir.write("pages/BOB/PIC.ANS", "\x1b[1;31mBob's picture\r\n");
        DoorRun door(dir, {.env = {outside.drive_env()}});
        Caller caller(door);
        ASSERT_TRUE(caller.expect("Press a key", start_timeout_ms)) << door.caller().text();

        const int length_ms = 2000 + std::uniform_int_distribution<int>(0, 1000)(random);
        int spent = 0;
        while (spent < length_ms && door.running()) {
            if (std::uniform_int_distribution<int>(0, 11)(random) == 0)
                door.sysop_types(random_sysop_key(random));
            else
                caller.type(random_keys(random));
            int gap = std::uniform_int_distribution<int>(5, 80)(random);
            pace(door, gap);
            spent += gap;
        }
        std::printf("seed %d: %s after %d ms of keys\n", seed, door.running() ? "still answering" : "ended by itself",
                    spent);
        // Half the sessions end by the line dropping, half by the BBS.
        bool drop = seed % 2 == 0;
        if (drop) {
            door.hang_up();
        } else {
            door.signal(SIGTERM);
        }
        int code = door.wait_exit(10000);
        ASSERT_NE(code, -1) << "the door hung\n" << door.console().text();
        expect_orderly_end(door, code);
        if (!drop)
            expect_line_kept(door);
        expect_user_dat_whole(users, dir.read("user.dat"));
        outside.expect_untouched();
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomCaller, ::testing::Range(1, 13));
