#include "platform/host/com_wires.h"
#include "platform/dos/dos.h"
#include "platform/dos/interrupts.h"
#include "platform/dos/keyboard.h"
#include "serial/screen/video.h"
#include "serial/serial_port.h"
#include "session/door_log.h"
#include "startup/start_door.h"
#include "startup_fixture.h"
#include "tests/log_lines.h"
#include "tests/support/memory_wire.h"

namespace {

std::string door_sys(const char* port, const char* graphics)
{
    std::string text;
    const std::vector<std::string> door_sys_lines = {port, "38400", "8", "1", "38400", "Y", "N", "Y", "Y",
                                                     "ann lee", "", "", "", "", "10", "", "", "", "45", graphics};
    for (const std::string& line : door_sys_lines)
        text += line + "\r\n";
    return text;
}

// Video mode sets (INT 10h AH=00h) made while it is installed.
int mode_sets = 0;
void count_mode_sets()
{
    mode_sets = 0;
    InterruptVector bios = get_vector(0x10);
    set_vector(0x10, [bios](Registers& r) {
        if (r.ah() == 0x00)
            ++mode_sets;
        bios(r);
    });
}

void set_mode(std::uint8_t mode)
{
    Registers r;
    r.set_al(mode);
    intr(0x10, r);
}

} // namespace

class StartDoorTest : public StartupTest {
protected:
    void SetUp() override
    {
        StartupTest::SetUp();
        unsetenv("DOORPC_MULTITASKER");
        unsetenv("DOORPC_DOS_VERSION");
        unsetenv("DOORPC_INT14");
    }

    // The door's start as its main line makes it, with the body's set-up first.
    static int start(std::vector<std::string> arguments, std::function<void()> prepare = {})
    {
        return run(std::move(arguments), [prepare] {
            if (prepare)
                prepare();
            start_door_units();
            start_door("DOOR.CTL");
        });
    }

    // A caller on COM1 whose bytes come from the memory wire.
    static inline MemoryWire* wire = nullptr;
    static std::function<void()> caller_answering(std::string answer)
    {
        return [answer] {
            wire = &attach_memory_wire(1);
            wire->to_door = answer;
        };
    }
};

TEST_F(StartDoorTest, LocalLogonSession)
{
    write_file("DOOR.CTL", lines({"BBSTYPE LOCAL", "SYSOPFIRST Jean", "SYSOPLAST Picard"}));
    ASSERT_EQ(start({}, [] { keyboard_feed("\r"); }), returned);
    expect_caller({.first_name = "JEAN", .last_name = "PICARD", .local_mode = true, .graphics_mode = 3, .node_number = 1});
    const DoorSession& s = door_session;
    EXPECT_EQ(s.screen.current_fore, 7);
    EXPECT_EQ(s.screen.current_back, 0);
    EXPECT_EQ(s.settings.default_fore, 7);
    EXPECT_EQ(s.settings.screen_rows, 25);
    EXPECT_TRUE(s.time.time_limit_enforced);
    EXPECT_EQ(s.time.minutes_adjust, 0);
    EXPECT_EQ(s.time.min_minutes_left, 1);
    EXPECT_FALSE(s.com.open);
    EXPECT_FALSE(serial_layer.line_ready);
    EXPECT_EQ(crt_window_bottom(), 24);
    EXPECT_EQ(s.input.multitasker_kind, 6);
    EXPECT_TRUE(screen_shows("Dos 5.0+ Detected"));
    EXPECT_FALSE(screen_shows("Checking for RIP"));
}

TEST_F(StartDoorTest, NetworkSwitchKeepsKindFive)
{
    write_file("DOOR.CTL", "");
    ASSERT_EQ(start({"/F", "/W"}), returned);
    EXPECT_EQ(door_session.input.multitasker_kind, 5);
    EXPECT_TRUE(screen_shows("Dos 5.0 with Network Detected"));
}

TEST_F(StartDoorTest, RipSwitchInALocalSession)
{
    write_file("DOOR.CTL", "");
    ASSERT_EQ(start({"/F", "/R"}), returned);
    EXPECT_EQ(door_session.caller.graphics_mode, 5);
    EXPECT_TRUE(door_session.caller.ansi_capable);
    EXPECT_FALSE(screen_shows("Checking for RIP"));
}

TEST_F(StartDoorTest, StatusColoursAndSessionDefaults)
{
    write_file("DOOR.CTL", lines({"STATFORE 14", "STATBACK 4"}));
    ASSERT_EQ(start({"/F", "/C3"}, [] {
                  door_session.caller.node_number = 9;
                  door_session.input.command_stack = "a;b";
                  door_session.input.in_chat = true;
              }),
              returned);
    EXPECT_EQ(door_session.settings.status_fore, 14);
    EXPECT_EQ(door_session.settings.status_back, 4);
    EXPECT_EQ(door_session.line.com_port, 3);
    EXPECT_EQ(door_session.caller.node_number, 1);
    EXPECT_TRUE(door_session.input.command_stack.empty());
    EXPECT_FALSE(door_session.input.in_chat);
    EXPECT_EQ(door_session.screen.current_fore, 7);
    EXPECT_EQ(door_session.screen.current_back, 0);
}

TEST_F(StartDoorTest, RemoteCallerAnsweringRip)
{
    write_file("DOOR.CTL", lines({"BBSTYPE DOORSYS", "FOSSIL"}));
    write_file("DOOR.SYS", door_sys("COM1:", "NG"));
    ASSERT_EQ(start({}, caller_answering("RIPSCRIP015400")), returned);
    const DoorSession& s = door_session;
    EXPECT_FALSE(s.line.local_mode);
    EXPECT_EQ(s.caller.graphics_mode, 5);
    EXPECT_FALSE(s.caller.ansi_capable); // from the drop file's plain text
    EXPECT_TRUE(screen_shows("Checking for RIP\nRip Detected"));
    EXPECT_TRUE(wire->sent.starts_with("\x1B[0;30m\r\n\x1B[!"));
    // No status colours for RIP; the environment line leaves 7 on 0, and
    // the end of the run resets the caller's colours.
    EXPECT_TRUE(wire->sent.ends_with("\x1B[!\r\n\x1B[32m\x1B[1;32m\x1B[0m\x1B[0m")) << wire->sent;
    EXPECT_FALSE(s.com.open); // released again by the end of the run
}

TEST_F(StartDoorTest, RemoteAnsiCallerGetsTheStatusBackground)
{
    write_file("DOOR.CTL", lines({"BBSTYPE DOORSYS", "FOSSIL"}));
    write_file("DOOR.SYS", door_sys("COM1:", "GR"));
    ASSERT_EQ(start({}, caller_answering("")), returned);
    EXPECT_EQ(door_session.caller.graphics_mode, 3);
    EXPECT_TRUE(wire->sent.ends_with("\x1B[!\r\n\x1B[44m\x1B[32;40m\x1B[1;32m\x1B[0m\x1B[0m")) << wire->sent;
    EXPECT_FALSE(screen_shows("Rip Detected"));
}

TEST_F(StartDoorTest, MissingDropFileEndsBeforeTheLineOpens)
{
    write_file("DOOR.CTL", lines({"BBSTYPE DOORSYS", "FOSSIL"}));
    EXPECT_EQ(start({}, caller_answering("")), 0);
    EXPECT_TRUE(screen_shows("ERROR: Cannot load DOOR.SYS"));
    EXPECT_FALSE(serial_layer.line_ready);
    EXPECT_EQ(wire->sent, "");
}

TEST_F(StartDoorTest, MissingControlFile)
{
    EXPECT_EQ(start({}), missing_control_file_exit_code);
    EXPECT_TRUE(screen_shows("ERROR: Configuration file, DOOR.CTL, is missing!"));
}

TEST_F(StartDoorTest, LineNotReady)
{
    // A resident driver that refuses every call, as a DigiBoard without the port does.
    const auto refusing_int14 = [] { set_vector(0x14, [](Registers& r) { r.ax = 0xFFFF; }); };
    const std::tuple<const char*, const char*, const char*, std::function<void()>> cases[] = {
        {"FOSSIL", "COM1:", "Fossil was not initialized properly! You should change to INTERNAL\ncommunications routines.",
         [] { setenv("DOORPC_INT14", "none", 1); }},
        {"DIGI", "COM1:", "DigiDriver was not initialized properly!", refusing_int14},
        {"", "COM5:", "", [] {}},
    };
    for (const auto& [driver, port, message, machine] : cases) {
        SCOPED_TRACE(driver);
        machine(); // settings are read when the virtual PC starts, vectors set after it
        write_file("DOOR.CTL", lines({"BBSTYPE DOORSYS", driver}));
        write_file("DOOR.SYS", door_sys(port, "GR"));
        EXPECT_EQ(start({}, [machine = machine] {
                      attach_memory_wire(1);
                      machine();
                  }),
                  0);
        EXPECT_TRUE(screen_shows(message)) << screen_dump_text();
        EXPECT_FALSE(screen_shows("Checking for RIP"));
        unsetenv("DOORPC_INT14");
    }
}

TEST_F(StartDoorTest, ExitHandlerRunsFirstAndOnceOnEveryEnd)
{
    write_file("DOOR.CTL", "");
    const std::pair<const char*, std::function<void()>> ends[] = {
        {"return", [] {}},
        {"exit code", [] { program_exit(7); }},
        {"input/output error", [] { io_error_exit(5); }},
        {"start-up error", [] { stop_on_startup_error("x"); }},
    };
    for (const auto& [name, end] : ends) {
        SCOPED_TRACE(name);
        static std::uint8_t mode_seen_by_earlier_handler;
        static int restores_seen;
        mode_seen_by_earlier_handler = 0;
        run({"/F"}, [&end = end] {
            push_exit_handler([] {
                mode_seen_by_earlier_handler = screen_video_mode();
                restores_seen = mode_sets;
            });
            cursor_off();
            start_door_units();
            start_door("DOOR.CTL");
            count_mode_sets();
            set_mode(1);
            mode_sets = 0;
            end();
        });
        EXPECT_EQ(mode_seen_by_earlier_handler, 3); // restored before the earlier handler ran
        EXPECT_EQ(restores_seen, 1);
        EXPECT_NE(screen_cursor_shape(), 0x2000);
    }
}

TEST_F(StartDoorTest, UnchangedVideoModeIsNotSetAgain)
{
    write_file("DOOR.CTL", "");
    ASSERT_EQ(run({"/F"}, [] {
                  start_door_units();
                  start_door("DOOR.CTL");
                  count_mode_sets();
              }),
              returned);
    EXPECT_EQ(mode_sets, 0);
}

TEST_F(StartDoorTest, TheLogHoldsTheStartAndWhyTheRunEnded)
{
    const std::string dorinfo = lines({"BBS", "SAM", "SYSOP", "COM0", "0 BAUD", "0", "JOE", "USER", "TOWN", "1", "10", "30"});
    struct Case {
        const char* name;
        std::string control_file; // empty: none
        std::vector<std::string> arguments;
        std::vector<std::pair<std::string, std::string>> files;
        std::function<void()> end; // after start_door
        std::string log;
        std::vector<std::string> expected;
    } cases[] = {
        {"remote caller from DOOR.SYS",
         lines({"BBSTYPE DOORSYS", "FOSSIL"}),
         {},
         {{"door.sys", door_sys("COM1:", "GR")}},
         [] {},
         "vistrel.log",
         {"node=1 start caller=\"ANN LEE\" drop_file=\"" + dir + "/door.sys\" line=COM1", "node=1 end reason=exit code=0"}},
        {"DORINFO of the node, local",
         lines({"BBSTYPE QUICK"}),
         {"/N5"},
         {{"dorinfo5.def", dorinfo}},
         [] {},
         "vistrel.log",
         {"node=5 start caller=\"JOE USER\" drop_file=\"" + dir + "/dorinfo5.def\" line=local", "node=5 end reason=exit code=0"}},
        {"maintenance run ended by a run-time error",
         "MAXTIME 9\r\n",
         {"/F", "/N4"},
         {},
         [] { io_error_exit(5); },
         "vistrel.log",
         {"node=4 start caller=\"SYSTEM MAINTENANCE\" drop_file=none line=local",
          "node=4 error text=\"Runtime error 005: File access denied\"", "node=4 end reason=error code=5"}},
        {"missing drop file",
         lines({"BBSTYPE DOORSYS"}),
         {"/N2"},
         {},
         [] {},
         "vistrel.log",
         {"node=2 error text=\"ERROR: Cannot load DOOR.SYS\"", "node=2 end reason=error code=0"}},
        {"missing control file: the default log",
         "",
         {"/N3"},
         {},
         [] {},
         "vistrel.log",
         {"node=3 error text=\"ERROR: Configuration file, DOOR.CTL, is missing!\"", "node=3 end reason=error code=1"}},
        {"LOGFILE names another file",
         lines({"LOGFILE logs/Door Node.log"}),
         {"/F"},
         {},
         [] { door_log_end_reason("quit"); },
         "logs/Door Node.log",
         {"node=1 start caller=\"SYSTEM MAINTENANCE\" drop_file=none line=local", "node=1 end reason=quit code=0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            std::filesystem::remove_all(entry.path());
        std::filesystem::create_directory(dir + "/logs");
        if (!c.control_file.empty())
            write_file("DOOR.CTL", c.control_file);
        for (const auto& [name, bytes] : c.files)
            write_file(name, bytes);
        run(c.arguments, [&end = c.end] {
            attach_memory_wire(1);
            start_door_units();
            start_door("DOOR.CTL");
            end();
        });
        EXPECT_EQ(log_lines(dir + "/" + c.log), c.expected);
    }
}

TEST_F(StartDoorTest, LogfileOffKeepsNoLog)
{
    write_file("DOOR.CTL", lines({"LOGFILE off", "BBSTYPE DOORSYS"}));
    EXPECT_EQ(start({}), 0);
    EXPECT_TRUE(screen_shows("ERROR: Cannot load DOOR.SYS"));
    EXPECT_FALSE(file_exists("vistrel.log"));
}
