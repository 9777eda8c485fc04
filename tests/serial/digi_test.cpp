/*
 * Runs the serial layer's DigiBoard driver against a scripted INT 14h handler. The handler reads
 * `answers` at the moment of each call, so a test can change a field between two calls and the
 * next one sees it. Tests select the driver, go through the common line functions such as
 * open_line and send_char, and compare the calls kept in int14_calls with the expected order. The
 * handler must be installed before the driver is selected, because selecting already asks it
 * questions.
 */
#include <cstring>
#include <string>

#include "platform/machine/memory.h"
#include "platform/dos/screen.h"
#include "serial/digi.h"
#include "serial_fixture.h"

namespace {

// The handler returns this address in ES:BX and install_digi writes the board name there, so both
// have to use the same pair.
constexpr std::uint16_t name_segment = 0xD000;
constexpr std::uint16_t name_offset = 0x0040;

struct DigiAnswers {
    std::string name = "DIGIFEP";
    // Only 0xFF has an effect; with another value AH is simply the high byte of version_ax.
    std::uint8_t version_ah = 0x00;
    std::uint16_t version_bx = 2;
    // Goes into AX whole and ends the identification text in decimal: 4660 gives the tail of
    // "PC/Xm4660".
    std::uint16_t version_ax = 0;
    std::uint8_t board_ah = 0x00;
    std::uint8_t board_al = 3;
    std::uint8_t open_ah = 0x00;
    // Status 03h: AH (bit 0 data ready, bit 5 transmitter empty), AL (bit 7 carrier)
    std::uint8_t status_ah = 0x20;
    std::uint8_t status_al = 0x80;
    // Receive 02h
    std::uint8_t receive_ah = 0x00;
    std::uint8_t receive_al = 0;
    // Decides digi_tx_ready after a send: 0x20 leaves it true, 0x00 leaves it false.
    std::uint8_t transmit_ah = 0x20;
};

class DigiTest : public SerialTest {
protected:
    void install_digi()
    {
        // Zeroing the area first ends the name with a zero byte and removes the tail of a longer
        // name from an earlier case.
        std::memset(real_memory(name_segment, name_offset), 0, 64);
        std::memcpy(real_memory(name_segment, name_offset), answers.name.data(), answers.name.size());
        record_int14([this](Registers& regs) {
            switch (regs.ah()) {
            case 0x06:
                if (regs.al() == 0xFF) {
                    regs.es = name_segment;
                    regs.bx = name_offset;
                } else if (regs.al() == 0x01) {
                    regs.bx = answers.version_bx;
                    regs.ax = answers.version_ax;
                    // AX was just written whole, so the failure code has to go into AH afterwards
                    // or it would be overwritten.
                    if (answers.version_ah == 0xFF)
                        regs.set_ah(0xFF);
                } else if (regs.al() == 0x02) {
                    regs.set_ah(answers.board_ah);
                    regs.set_al(answers.board_al);
                }
                break;
            case 0x0C: regs.set_ah(answers.open_ah); break;
            case 0x03:
                regs.set_ah(answers.status_ah);
                regs.set_al(answers.status_al);
                // A status answer may change what the next one says.
                if (after_status)
                    after_status(answers);
                break;
            case 0x02:
                regs.set_ah(answers.receive_ah);
                regs.set_al(answers.receive_al);
                break;
            case 0x01: regs.set_ah(answers.transmit_ah); break;
            }
        });
    }

    // The list is emptied again after the open, so that a test sees just the calls it causes
    // itself.
    void open_digi(std::uint8_t port = 1)
    {
        install_digi();
        select_digi_driver(info);
        int14_calls.clear();
        open_line(port);
        int14_calls.clear();
    }

    DigiAnswers answers;
    // Empty unless a test sets it. It runs after the registers are filled, so its change shows
    // from the next status call on.
    std::function<void(DigiAnswers&)> after_status;
    Text info;
};

// The text is put together from name, version, board type and tail, in that order. Type 3 reads
// PC/Xe and type 5 PC/Xm; type 9 appears as its number, so that with tail 0 the end reads "90".
// Without a board just the tail is left.
TEST_F(DigiTest, IdentificationTexts)
{
    struct Case {
        const char* what;
        DigiAnswers answers;
        std::string info;
    };
    DigiAnswers board9;
    board9.board_al = 9;
    DigiAnswers no_version;
    no_version.version_ah = 0xFF;
    DigiAnswers no_board;
    no_board.board_ah = 0xFF;
    DigiAnswers long_name;
    long_name.name = "DIGIBOARD-XEM";
    long_name.board_al = 5;
    long_name.version_bx = 310;
    long_name.version_ax = 4660;
    DigiAnswers nothing;
    nothing.name = "";
    nothing.version_ah = 0xFF;
    nothing.board_ah = 0xFF;
    const Case cases[] = {
        {"board 3, version 2, tail 0", DigiAnswers{}, "DIGIFEP Version[2] : PC/Xe0"},
        {"unknown board type in decimal", board9, "DIGIFEP Version[2] : 90"},
        {"no version: one blank for the tail", no_version, "DIGIFEPPC/Xe "},
        {"no board", no_board, "DIGIFEP Version[2] : 0"},
        {"name cut to 8 bytes", long_name, "DIGIBOAR Version[310] : PC/Xm4660"},
        {"nothing available", nothing, " "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Has to come before install_digi, which copies the name out of `answers` into memory.
        answers = c.answers;
        int14_calls.clear();
        install_digi();
        select_digi_driver(info);
        EXPECT_EQ(info.str(), c.info);
        EXPECT_EQ(serial_layer.driver_kind, driver_digi);
        ASSERT_EQ(int14_calls.size(), 3u);
        EXPECT_EQ(int14_calls[0].al, 0xFF);
        EXPECT_EQ(int14_calls[1].al, 0x01);
        EXPECT_EQ(int14_calls[2].al, 0x02);
        EXPECT_EQ(int14_calls[2].bx, 0);
        for (const Int14Call& call : int14_calls)
            EXPECT_EQ(call.dx, 0);
    }
}

TEST_F(DigiTest, OpenCallsInOrderOnComPortMinusOne)
{
    install_digi();
    select_digi_driver(info);
    // Set beforehand so that the check after the open proves that opening clears it.
    digi_tx_ready = true;
    int14_calls.clear();
    open_line(4);
    EXPECT_EQ(int14_functions(), (std::vector<std::uint8_t>{0x0C, 0xF4, 0x05}));
    for (const Int14Call& call : int14_calls)
        EXPECT_EQ(call.dx, 3);
    EXPECT_EQ(int14_calls[1].al, 0x00);
    EXPECT_EQ(int14_calls[2].al, 0x00);
    EXPECT_TRUE(serial_layer.line_ready);
    EXPECT_FALSE(digi_tx_ready);

    answers.open_ah = 0xFF;
    install_digi();
    open_line(4);
    EXPECT_FALSE(serial_layer.line_ready);
}

TEST_F(DigiTest, ReceiveDropsBytesWithErrorBits)
{
    open_digi();
    // Bit 0 announces a waiting byte; without it receive_char returns 0 and makes no receive call.
    answers.status_ah = 0x21;
    answers.receive_al = 'k';
    struct Case {
        std::uint8_t ah;
        std::uint8_t expected;
    };
    const Case cases[] = {
        {0x00, 'k'}, {0x01, 'k'}, {0x20, 'k'}, {0x60, 'k'}, // not error bits
        {0x80, 0},   {0x08, 0},   {0x04, 0},   {0x02, 0},   // time-out, framing, parity, overrun
    };
    for (const Case& c : cases) {
        answers.receive_ah = c.ah;
        // 0xEE is none of the expected values, so a byte that receive_char left unwritten would
        // show.
        std::uint8_t byte = 0xEE;
        receive_char(byte);
        EXPECT_EQ(byte, c.expected) << "AH " << std::hex << int(c.ah);
    }

    // Nothing waiting: 0 without a receive call.
    answers.status_ah = 0x20;
    int14_calls.clear();
    std::uint8_t byte = 0xEE;
    EXPECT_FALSE(char_waiting());
    receive_char(byte);
    EXPECT_EQ(byte, 0);
    // One status call comes from char_waiting, the other from receive_char, which checks for
    // itself.
    EXPECT_EQ(int14_functions(), (std::vector<std::uint8_t>{0x03, 0x03}));
}

TEST_F(DigiTest, SendWaitsForTransmitterReady)
{
    open_digi(2);
    // Not ready after the open; the third status answer shows it empty.
    answers.status_ah = 0x00;
    int passes = 0;
    // The first two answers say not ready. The change made on pass 2 comes after that answer was
    // given, so the third is the first to show bit 5, and the transmit call follows.
    after_status = [&passes](DigiAnswers& a) {
        if (++passes == 2)
            a.status_ah = 0x20;
    };
    answers.transmit_ah = 0x00;
    send_char('Q');
    EXPECT_EQ(int14_functions(), (std::vector<std::uint8_t>{0x03, 0x03, 0x03, 0x01}));
    EXPECT_EQ(int14_calls.back().al, 'Q');
    EXPECT_EQ(int14_calls.back().dx, 1);
    // The transmit answer said not empty.
    EXPECT_FALSE(digi_tx_ready);
}

TEST_F(DigiTest, SendWithCarrierLostWhileWaitingDropsTheByte)
{
    open_digi();
    answers.status_ah = 0x00;
    int passes = 0;
    // Carrier goes after the third answer, so the fourth status call is the first to show it. The
    // wait then ends with no 0x01 call.
    after_status = [&passes](DigiAnswers& a) {
        if (++passes == 3)
            a.status_al = 0x00;
    };
    EXPECT_EQ(send_char('Q'), SendStatus::no_carrier);
    EXPECT_EQ(int14_functions(), (std::vector<std::uint8_t>{0x03, 0x03, 0x03, 0x03}));
}

TEST_F(DigiTest, TransmitterNeverReadyWithCarrierStalls)
{
    open_digi(2);
    answers.status_ah = 0x00;
    EXPECT_EQ(send_char('Q'), SendStatus::stalled);
    // The text names the port as it was opened, COM2, although the calls carry DX 1.
    EXPECT_EQ(serial_layer.stall_reason, "Output to DigiBoard COM2 stalled.");
    for (const Int14Call& call : int14_calls)
        EXPECT_EQ(call.ah, 0x03);
}

// With digi_tx_ready set, send_char transmits without a status call, so a lost carrier goes
// unnoticed here. The default transmit answer 0x20 keeps the flag set for the next byte.
TEST_F(DigiTest, SendWhenReadyDoesNotTestCarrier)
{
    open_digi();
    digi_tx_ready = true;
    answers.status_al = 0x00;
    send_char('a');
    EXPECT_EQ(int14_functions(), (std::vector<std::uint8_t>{0x01}));
    EXPECT_TRUE(digi_tx_ready);
}

TEST_F(DigiTest, SpeedDrainPurgeAndClose)
{
    open_digi(3);
    set_line_speed(38400);
    drain_output();
    purge_output();
    close_line(3);
    // Four operations make three calls in all, each with DX 2 for port 3.
    EXPECT_EQ(int14_functions(), (std::vector<std::uint8_t>{0x09, 0x11, 0x11}));
    for (const Int14Call& call : int14_calls)
        EXPECT_EQ(call.dx, 2);
}

} // namespace
