#include <cstdio>
#include <vector>

#include "platform/interrupts.h"
#include "session/hooks.h"
#include "session_fixture.h"

TEST_F(SessionTest, ReadKeyDiscardsCtrlAAndCtrlN)
{
    use_local_session();
    door_session.status_line_enabled = false;
    keyboard_feed(std::string("\x01\x0E" "a\x0E\x03\x08\x1B[5~\r", 11));
    EXPECT_EQ(read_key(), 'a');
    EXPECT_EQ(read_key(), 3);
    EXPECT_EQ(read_key(), 8);
    EXPECT_EQ(read_key(), 13); // PgUp (an extended key, not an F-key) is ignored
}

TEST_F(SessionTest, FunctionKeysAreNeverReturned)
{
    use_local_session();
    door_session.status_line_enabled = false;
    keyboard_feed(std::string(key_f3) + key_f7 + key_f8 + key_f7 + "z");
    EXPECT_EQ(read_key(), 'z');
    EXPECT_EQ(door_session.minutes_adjust, 5);
}

TEST_F(SessionTest, RemoteKeysArriveAndAreMarkedRemote)
{
    MemoryWire& w = use_remote_session();
    door_session.status_line_enabled = false;
    w.to_door = "q";
    EXPECT_EQ(read_key(), 'q');
    EXPECT_TRUE(door_session.last_key_remote);
    keyboard_feed("l");
    EXPECT_EQ(read_key(), 'l');
    EXPECT_FALSE(door_session.last_key_remote);
}

TEST_F(SessionTest, KeyWaitingReadsNothing)
{
    MemoryWire& w = use_remote_session();
    door_session.status_line_enabled = false;
    EXPECT_FALSE(key_waiting());
    w.to_door = "r";
    EXPECT_TRUE(key_waiting());
    EXPECT_TRUE(key_waiting());
    EXPECT_EQ(read_key(), 'r');
    EXPECT_FALSE(key_waiting());
    keyboard_feed("k");
    EXPECT_TRUE(key_waiting());
}

TEST_F(SessionTest, CallersKeyInTheSamePassAsALocalKeyIsKeptForTheNextRead)
{
    MemoryWire& w = use_remote_session();
    door_session.status_line_enabled = false;
    w.to_door = "r";
    // Let the caller's byte reach the driver before the wait's first pass.
    while (!key_waiting())
        ;
    keyboard_feed("l");
    EXPECT_EQ(read_key(), 'l');
    EXPECT_FALSE(door_session.last_key_remote);
    EXPECT_TRUE(key_waiting());
    EXPECT_EQ(read_key(), 'r');
    EXPECT_TRUE(door_session.last_key_remote);
}

TEST_F(SessionTest, CarrierDropWhileWaitingEndsWithTheLocalMessage)
{
    MemoryWire& w = use_remote_session();
    door_session.status_line_enabled = false;
    crt_goto_xy(1, 1);
    w.carrier = false;
    EXPECT_EQ(exit_code_of([] { read_key(); }), 0);
    EXPECT_EQ(row_text(2), "Carrier Dropped, returning to BBS.");
}

namespace {

std::vector<std::string> interrupt_calls;

void record_interrupt(std::uint8_t number)
{
    set_vector(number, [number](Registers& regs) {
        char text[16];
        std::snprintf(text, sizeof text, "%02X:%04X", number, regs.ax);
        interrupt_calls.push_back(text);
    });
}

} // namespace

TEST_F(SessionTest, TimeSliceByMultitaskerKind)
{
    struct Case {
        std::uint8_t kind;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {0, {"28:0000"}},
        {1, {"15:101A", "15:1000", "15:1025"}},
        {2, {"2F:1680"}},
        {3, {"2F:1680", "28:0000"}},
        {4, {"2F:1680"}},
        {5, {"2F:1680"}},
        {6, {"28:0000"}},
    };
    record_interrupt(0x15);
    record_interrupt(0x28);
    record_interrupt(0x2F);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        interrupt_calls.clear();
        door_session.multitasker_kind = c.kind;
        give_time_slice();
        EXPECT_EQ(interrupt_calls, c.calls);
    }
}

TEST_F(SessionTest, IdleWaitGivesTimeSlicesEveryHundredPasses)
{
    use_local_session();
    door_session.status_line_enabled = false;
    door_session.multitasker_kind = 6;
    interrupt_calls.clear();
    // The 250th time slice types the key that ends the wait.
    set_vector(0x28, [](Registers&) {
        interrupt_calls.push_back("28");
        if (interrupt_calls.size() == 250)
            keyboard_feed("x");
    });
    EXPECT_EQ(read_key(), 'x');
    EXPECT_EQ(interrupt_calls.size(), 250u);
    // Without a status line the pass count wraps rather than restarting.
    EXPECT_EQ(door_session.idle_pass, 25001);
}
