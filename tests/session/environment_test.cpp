/*
 * Checks how the door finds the multitasker it runs under, shows it on the local screen, and asks
 * the caller's terminal for RIP graphics. The virtual PC is restarted with chosen answers, and
 * interrupt vectors are wrapped to count the probes made. Detection leaves a kind number in
 * door_session.input, from which show_environment() picks its line. In the RIP tests the answer is
 * placed on the wire before the probe starts; then the bytes sent, the screen and the bytes left
 * unread show how far it went.
 */
#include "session/environment.h"
#include "session/hooks.h"
#include "session_fixture.h"
#include "tests/support/memory_wire.h"

class EnvironmentTest : public SessionTest {
protected:
    // Environment variables belong to the process and would otherwise carry over into later tests.
    void TearDown() override
    {
        unsetenv("DOORPC_MULTITASKER");
        unsetenv("DOORPC_DOS_VERSION");
        SessionTest::TearDown();
    }

    // The virtual PC started anew with these answers to the probes.
    static void machine(const char* multitasker, const char* dos_version)
    {
        setenv("DOORPC_MULTITASKER", multitasker, 1);
        setenv("DOORPC_DOS_VERSION", dos_version, 1);
        // The reset comes after the variables are set, so that the machine starts with the new
        // answers.
        platform_reset();
    }

    // Counts the calls of one interrupt function (AX) from now on.
    static int* count_calls(std::uint8_t vector, std::uint16_t ax)
    {
        // The handler keeps a pointer to its counter after this function returns, hence static
        // storage. The four slots are used in turn, so a fifth call shares the first slot again
        // and sets it to zero.
        static int counts[4];
        static int next = 0;
        int* count = &counts[next++ % 4];
        *count = 0;
        InterruptVector original = get_vector(vector);
        set_vector(vector, [original, ax, count](Registers& r) {
            // FFFFh stands for every function of the interrupt. AX is compared before the original
            // handler runs, since that may put its answer there.
            if (ax == 0xFFFF || r.ax == ax)
                ++*count;
            if (original)
                original(r);
        });
        return count;
    }

    // What is still waiting on the line.
    static std::string unread_bytes()
    {
        std::string rest;
        while (char_waiting()) {
            std::uint8_t b = 0;
            receive_char(b);
            rest += static_cast<char>(b);
        }
        return rest;
    }
};

TEST_F(EnvironmentTest, MultitaskerKinds)
{
    // Without a multitasker the DOS version decides: 5.00 and 6.22 give kind 5, 4.01 and 3.30 give
    // 0. Version 5.00 also occurs under NT with kind 4, so the version alone does not settle it.
    const std::tuple<const char*, const char*, int> cases[] = {
        {"none", "6.22", 5},  {"none", "5.00", 5},    {"none", "4.01", 0},  {"none", "3.30", 0},
        {"desqview", "6.22", 1}, {"windows", "6.22", 2}, {"os2", "20.30", 3}, {"os2", "10.10", 3},
        {"nt", "5.00", 4},
    };
    for (const auto& [multitasker, version, kind] : cases) {
        SCOPED_TRACE(std::string(multitasker) + " " + version);
        machine(multitasker, version);
        // 99 is none of the expected kinds, so a detection that stores nothing fails.
        door_session.input.multitasker_kind = 99;
        detect_multitasker();
        EXPECT_EQ(door_session.input.multitasker_kind, kind);
    }
}

TEST_F(EnvironmentTest, TrueVersionIsAskedOnlyUnderDosFiveToNine)
{
    machine("none", "4.01");
    int* asked = count_calls(0x21, 0x3306);
    detect_multitasker();
    EXPECT_EQ(*asked, 0);
    machine("none", "6.22");
    // Counted anew after the restart, because the hook wraps whichever handler is installed at the
    // time of the call.
    asked = count_calls(0x21, 0x3306);
    detect_multitasker();
    EXPECT_EQ(*asked, 1);
}

TEST_F(EnvironmentTest, Os2IsNotProbedFurther)
{
    machine("os2", "20.30");
    int* dos_calls = count_calls(0x21, 0xFFFF);
    int* windows_probe = count_calls(0x2F, 0x1600);
    detect_multitasker();
    EXPECT_EQ(*dos_calls, 1); // the version only
    EXPECT_EQ(*windows_probe, 0);
}

TEST_F(EnvironmentTest, MultitaskerLines)
{
    const std::pair<int, const char*> cases[] = {
        {0, "No Multiplexer Detected"},       {1, "DESQview Detected"},  {2, "Windows 3.xx Detected"},
        {3, "OS/2 Detected. Good!"},          {4, "Win/NT Detected"},    {5, "Dos 5.0 with Network Detected"},
        {6, "Dos 5.0+ Detected"},
    };
    use_local_session();
    for (const auto& [kind, line] : cases) {
        door_session.input.multitasker_kind = static_cast<std::uint8_t>(kind);
        crt_clr_scr();
        show_environment("");
        EXPECT_EQ(row_text(1), line);
    }
}

TEST_F(EnvironmentTest, EnvironmentWithFossilShowsTheDriverAndEndsInGrey)
{
    use_remote_session();
    remote_sent();
    crt_clr_scr();
    door_session.input.multitasker_kind = 6;
    show_environment("X00 FOSSIL driver");
    EXPECT_EQ(row_text(1), "Dos 5.0+ Detected");
    EXPECT_EQ(row_text(2), "X00 FOSSIL driver");
    EXPECT_EQ(screen_cell(1, 2).attr, 0x0A);
    // The caller gets the colour changes but none of the text, which is drawn on the local screen
    // only.
    EXPECT_EQ(remote_sent(), "\x1B[32m\x1B[1;32m\x1B[0m");
    EXPECT_EQ(door_session.screen.current_fore, 7);
}

TEST_F(EnvironmentTest, RipAnswer)
{
    MemoryWire& w = use_remote_session();
    remote_sent();
    crt_clr_scr();
    w.to_door = "RIPSCRIP015400XY";
    EXPECT_TRUE(detect_rip());
    // The query goes out in black (30), between line ends; the text about checking stays on the
    // local screen.
    EXPECT_EQ(remote_sent(), "\x1B[0;30m\r\n\x1B[!\r\n");
    EXPECT_EQ(row_text(2), "Checking for RIP");
    EXPECT_EQ(row_text(3), "Rip Detected");
    EXPECT_EQ(unread_bytes(), "Y"); // 14 bytes taken, one more thrown away
    EXPECT_TRUE(door_session.input.last_key_remote);
    EXPECT_EQ(door_session.screen.current_fore, 7);
}

TEST_F(EnvironmentTest, ProbeStopsAfterFourteenBytes)
{
    MemoryWire& w = use_remote_session();
    w.to_door = "ANSI-TERMINAL-ANSWER";
    EXPECT_FALSE(detect_rip());
    // The first 14 bytes are "ANSI-TERMINAL-". Without a match no further byte is thrown away, so
    // the A of ANSWER survives.
    EXPECT_EQ(unread_bytes(), "ANSWER");
    EXPECT_FALSE(screen_dump_text().find("Rip Detected") != std::string::npos);
}

TEST_F(EnvironmentTest, NulBytesAreNotPartOfTheAnswer)
{
    MemoryWire& w = use_remote_session();
    // The length 5 is given because a plain literal would end at its first NUL. Three letters
    // after the NULs are enough for a match.
    w.to_door = std::string("\0\0RIP", 5);
    EXPECT_TRUE(detect_rip());
}

TEST_F(EnvironmentTest, SilentTerminalWaitsAllPassesWithTimeSlices)
{
    use_remote_session();
    // Kind 0 yields through INT 28h, the interrupt counted here; 667 passes divided by 50 make 13
    // whole slices.
    door_session.input.multitasker_kind = 0;
    int* slices = count_calls(0x28, 0xFFFF);
    EXPECT_FALSE(detect_rip());
    EXPECT_EQ(*slices, 13); // every 50th of 667 passes
    EXPECT_FALSE(door_session.input.last_key_remote);
}

TEST_F(EnvironmentTest, LocalSessionIsNotProbed)
{
    use_local_session();
    crt_clr_scr();
    EXPECT_FALSE(detect_rip());
    EXPECT_EQ(row_text(1), "");
    EXPECT_EQ(row_text(2), "");
}

TEST_F(EnvironmentTest, NoripSendsNothingAndLeavesTheLineUnread)
{
    MemoryWire& w = use_remote_session();
    remote_sent();
    crt_clr_scr();
    door_session.settings.skip_rip_probe = true;
    w.to_door = "RIPSCRIP015400";
    EXPECT_FALSE(detect_rip());
    EXPECT_EQ(remote_sent(), "");
    EXPECT_EQ(row_text(2), "");
    EXPECT_EQ(unread_bytes(), "RIPSCRIP015400");
}

TEST_F(EnvironmentTest, CarrierLossDuringTheProbeEndsTheDoor)
{
    MemoryWire& w = use_remote_session();
    int code = exit_code_of([&w] {
        // The carrier is still there when the probe begins and goes at its first idle call, so the
        // loss is met in the middle of the wait.
        set_vector(0x28, [&w](Registers&) { w.carrier = false; });
        detect_rip();
    });
    EXPECT_EQ(code, 0);
    EXPECT_NE(screen_dump_text().find("Carrier Dropped, returning to BBS."), std::string::npos);
}
