/*
 * Drives the door's output calls and checks both ends of them: the bytes that reach the caller and
 * the cells of the local screen. Most tests use an in-memory wire whose carrier can be dropped;
 * the UART tests send through the serial driver and make it stall. Calls expected to end the door
 * run inside exit_code_of(), which turns the exit into a value to compare. remote_sent() hands
 * over what was sent since its last call, so each expected string covers only the steps in
 * between.
 */
#include "platform/dos/console.h"
#include "serial/uart_driver.h"
#include "session_fixture.h"
#include "tests/support/memory_wire.h"

TEST_F(SessionTest, TextReachesBothSides)
{
    use_remote_session();
    // Moves the local cursor only: no positioning sequence appears in the bytes expected for the
    // caller.
    crt_goto_xy(1, 1);
    write_text("Hello");
    write_char('!');
    write_line(" there");
    write_text("next");
    EXPECT_EQ(remote_sent(), "Hello! there\r\nnext");
    EXPECT_EQ(row_text(1), "Hello! there");
    EXPECT_EQ(row_text(2), "next");
}

TEST_F(SessionTest, ScreenControlSequences)
{
    use_remote_session();
    goto_xy(12, 7);
    // The sequence names the row before the column, so column 12, row 7 goes out as 7;12.
    EXPECT_EQ(remote_sent(), "\x1B[7;12f");
    EXPECT_EQ(crt_where_x(), 12);
    EXPECT_EQ(crt_where_y(), 7);
    clear_to_eol();
    EXPECT_EQ(remote_sent(), "\x1B[K");
    // Cleared and homed on every terminal, whether its clear homes or not.
    clear_screen();
    EXPECT_EQ(remote_sent(), "\x1B[2J\x1B[H");
}

TEST_F(SessionTest, CarrierIsCheckedEvenForEmptyText)
{
    MemoryWire& w = use_remote_session();
    w.carrier = false;
    EXPECT_EQ(exit_code_of([] { write_text(""); }), 0);
    EXPECT_EQ(w.sent, "");
}

TEST_F(SessionTest, LostCarrierShowsTheLocalMessageAndEnds)
{
    MemoryWire& w = use_remote_session();
    crt_goto_xy(1, 1);
    w.carrier = false;
    EXPECT_EQ(exit_code_of([] { write_line("gone"); }), 0);
    EXPECT_EQ(row_text(2), "Carrier Dropped, returning to BBS.");
}

TEST_F(SessionTest, LocalScreenOffMovesTheCursorOnly)
{
    use_local_session();
    door_session.settings.local_screen_off = true;
    crt_goto_xy(3, 5);
    write_text("abcd");
    EXPECT_EQ(row_text(5), "");
    // Nothing is drawn, yet the cursor advances as if it were: column 3 plus four characters is 7,
    // one more is 8, and the line end leads to column 1 of row 6.
    EXPECT_EQ(crt_where_x(), 7);
    write_char('x');
    EXPECT_EQ(crt_where_x(), 8);
    write_line("xyz");
    EXPECT_EQ(crt_where_y(), 6);
    EXPECT_EQ(crt_where_x(), 1);
    EXPECT_EQ(row_text(5), "");
}

TEST_F(SessionTest, ClearScreenWithLocalScreenOffLeavesOnlyTheNotice)
{
    use_local_session();
    door_session.settings.local_screen_off = true;
    door_session.screen.door_title = "Vistrel";
    crt_goto_xy(1, 3);
    crt_write("old text");
    door_session.screen.current_fore = 14;
    clear_screen();
    EXPECT_EQ(row_text(3), "");
    EXPECT_EQ(row_text(10), std::string(35, ' ') + "Vistrel");
    EXPECT_EQ(row_text(12), std::string(25, ' ') + "Local screen mode turned off.");
    // Column 36 is the first cell after the 35 blanks, the V of the title. The high half of the
    // attribute is the background, the low half the foreground.
    EXPECT_EQ(screen_cell(36, 10).attr, 0x17); // status colours 7 on 1
    EXPECT_EQ(crt_where_x(), 1);
    EXPECT_EQ(crt_where_y(), 1);
    // Drawing the notice in the status colours must not change the colour the door had chosen.
    EXPECT_EQ(door_session.screen.current_fore, 14);
}

TEST_F(SessionTest, LocalWriteIsDrawnEvenWithTheLocalScreenOff)
{
    MemoryWire& w = use_remote_session();
    door_session.settings.local_screen_off = true;
    crt_goto_xy(1, 1);
    local_write("start");
    local_write_line(" up");
    EXPECT_EQ(row_text(1), "start up");
    EXPECT_EQ(crt_where_y(), 2);
    // Bytes still queued would not show in w.sent, so the queue is emptied before the wire is
    // found empty.
    drain_output();
    EXPECT_EQ(w.sent, "");
}

TEST_F(SessionTest, LocalAnsiInterpretsTheText)
{
    use_local_session();
    door_session.screen.local_ansi = true;
    crt_goto_xy(1, 1);
    write_text("\x1B[1;31mred");
    EXPECT_EQ(row_text(1), "red");
    // The low four bits are the foreground: ANSI red (31) is colour 4 on the PC, and the bold 1
    // adds 8, giving 0Ch.
    EXPECT_EQ(screen_cell(1, 1).attr & 0x0F, 0x0C);
}

TEST_F(SessionTest, DoorOutputSendsEachCharacterOnItsOwnAtTheStatementEnd)
{
    use_remote_session();
    crt_goto_xy(1, 1);
    door_output() << "Used " << 42 << " of " << std::int64_t{-7} << door_line_end;
    EXPECT_EQ(remote_sent(), "Used 42 of -7\r\n");
    EXPECT_EQ(row_text(1), "Used 42 of -7");

    // 300 characters exceed both a screen row and the 255 that a length byte can hold, so a text
    // cut at either would fail.
    std::string long_text(300, 'x');
    door_output() << long_text;
    EXPECT_EQ(remote_sent(), long_text);
}

TEST_F(SessionTest, DoorOutputCarrierLossEndsTheStatement)
{
    MemoryWire& w = use_remote_session();
    w.carrier = false;
    EXPECT_EQ(exit_code_of([] { door_output() << std::string(200, 'y'); }), 0);
    // Nothing of the broken statement is left for the next one.
    w.carrier = true;
    // Called for its effect: it takes away whatever the wire holds, so that the next check sees
    // the new statement alone.
    remote_sent();
    door_output() << "ok";
    EXPECT_EQ(remote_sent(), "ok");
}

TEST_F(SessionTest, CloseComDrainsAndReleasesTheLine)
{
    use_remote_session();
    EXPECT_TRUE(door_session.com.open);
    write_text("bye");
    close_com();
    EXPECT_FALSE(door_session.com.open);
    EXPECT_EQ(wire->sent, "bye\x1B[0m"); // the caller's colours reset last
}

namespace {

// A caller on COM1 through the internal UART driver, COM1 on the IRQ given
// (its chip is on IRQ 4: any other, and no transmit interrupt ever comes).
class UartSessionTest : public SessionTest {
protected:
    // The listener and the open ports outlast a test object, so they are undone here, before the
    // base fixture takes down the session.
    void TearDown() override
    {
        uart_close_all();
        console_set_report_listener(nullptr);
        SessionTest::TearDown();
    }

    // The ports, the wire, the line settings and the driver are all in place before open_com(),
    // which relies on them. Index 0 of the arrays is COM1; the other ports keep their defaults.
    MemoryWire& use_uart_session(std::uint8_t com1_irq = 4)
    {
        uart_driver_start();
        std::array<std::uint16_t, 4> base;
        std::array<std::uint8_t, 4> irq;
        get_default_ports(base, irq);
        irq[0] = com1_irq;
        set_ports(base, irq);
        MemoryWire& caller = attach_memory_wire(1);
        door_session.line.com_port = 1;
        door_session.line.caller_baud = 38400;
        select_uart_driver();
        open_com();
        return caller;
    }

    // Static because report() has no object to work on. The list is therefore shared between
    // tests, and each one that listens clears it first.
    static inline std::vector<std::string> reported;
    static void report(std::string_view line) { reported.emplace_back(line); }
};

// Output that cannot leave ends the door in order, saying why on the local
// screen and in the reports.
TEST_F(UartSessionTest, StalledOutputSaysWhyAndEnds)
{
    MemoryWire& caller = use_uart_session();
    reported.clear();
    console_set_report_listener(report);
    caller.clear_to_send = false;
    crt_goto_xy(1, 1);
    crt_write("before");
    EXPECT_EQ(exit_code_of([] { write_text("lost"); }), 0);
    EXPECT_EQ(row_text(2), "Output to COM1 stalled: the line is not ready to send.");
    EXPECT_EQ(reported, (std::vector<std::string>{"Output to COM1 stalled: the line is not ready to send."}));
    EXPECT_EQ(caller.sent, "");
}

// At the end the lost output is only told on the local screen: the door
// goes on ending.
TEST_F(UartSessionTest, StalledDrainAtCloseSaysWhyAndReturns)
{
    use_uart_session(3);
    reported.clear();
    console_set_report_listener(report);
    // The write itself returns normally; with no transmit interrupt the letter stays queued, and
    // the stall is met only when close_com() drains.
    write_text("A");
    crt_goto_xy(1, 1);
    crt_write("before");
    close_com();
    EXPECT_FALSE(door_session.com.open);
    EXPECT_EQ(row_text(2), "Output to COM1 stalled: no transmit interrupt on IRQ 3 (PORT1, DOOR.CTL).");
    EXPECT_TRUE(reported.empty());
    // The port is released even though the drain failed.
    EXPECT_FALSE(uart_port(1)->open);
}

} // namespace
