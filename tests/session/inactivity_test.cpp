// The caller's inactivity limit in simulated time: an idle remote wait is
// warned and then ended on the DOS clock, with the status line waking the
// wait every second or not; a key starts the count again; a local session
// and the limit 0 are left alone.
#include <string>

#include "platform/host/host_wait.h"
#include "session/inactivity.h"
#include "session_fixture.h"
#include "tests/software_clock.h"

TEST_F(SessionTest, AnIdleRemoteWaitIsWarnedThenEnded)
{
    const struct {
        std::uint16_t minutes;
        int warning_s;
    } limits[] = {{1, 30}, {3, 120}};
    for (bool status_line : {true, false}) {
        for (const auto& limit : limits) {
            SCOPED_TRACE(std::to_string(limit.minutes) + (status_line ? " min, status line" : " min, no status line"));
            MemoryWire& w = use_remote_session();
            door_session.settings.status_line_enabled = status_line;
            door_session.settings.inactivity_minutes = limit.minutes;
            door_session.log.end_reason.clear();
            SoftwareClock clock;
            const long long begun_ms = host_now_ms();
            long long warned_after_ms = -1;
            InterruptVector platform_idle = get_vector(0x28);
            set_vector(0x28, [&](Registers& regs) {
                if (warned_after_ms < 0 && w.sent.find("WARNING") != std::string::npos)
                    warned_after_ms = host_now_ms() - begun_ms;
                platform_idle(regs);
            });
            EXPECT_EQ(exit_code_of([] { read_key(); }), 0);
            set_vector(0x28, platform_idle);
            const long long ended_ms = host_now_ms() - begun_ms;
            // The wait began somewhere in a second of the DOS clock.
            EXPECT_GT(ended_ms, (limit.minutes * 60 - 1) * 1000LL);
            EXPECT_LE(ended_ms, limit.minutes * 60 * 1000LL);
            EXPECT_GT(warned_after_ms, (limit.warning_s - 1) * 1000LL);
            EXPECT_LE(warned_after_ms, limit.warning_s * 1000LL + 1000);
            EXPECT_EQ(remote_sent(),
                      "\r\n" + inactivity_warning_text(limit.minutes * 60 - limit.warning_s) + "\r\n\r\n");
            EXPECT_EQ(door_session.log.end_reason, "inactivity");
        }
    }
}

// A key after the warning keeps the caller on: the next wait counts its
// own minute from its start.  A local session, or the limit 0, waits on.
TEST_F(SessionTest, InactivityCountsFromEachWaitAndOnlyForARemoteCaller)
{
    MemoryWire& w = use_remote_session();
    door_session.settings.inactivity_minutes = 1;
    SoftwareClock clock;
    long long begun_ms = host_now_ms();
    InterruptVector platform_idle = get_vector(0x28);
    set_vector(0x28, [&](Registers& regs) {
        if (w.to_door.empty() && host_now_ms() - begun_ms >= 45000 && w.sent.find("WARNING") != std::string::npos)
            w.to_door = "k";
        platform_idle(regs);
    });
    EXPECT_EQ(read_key(), 'k');
    set_vector(0x28, platform_idle);
    begun_ms = host_now_ms();
    EXPECT_EQ(exit_code_of([] { read_key(); }), 0);
    EXPECT_GT(host_now_ms() - begun_ms, 59000);

    const struct {
        const char* name;
        bool local;
        std::uint16_t minutes;
    } left_alone[] = {{"local session", true, 1}, {"limit 0", false, 0}};
    for (const auto& c : left_alone) {
        SCOPED_TRACE(c.name);
        door_session.line.local_mode = c.local;
        door_session.settings.inactivity_minutes = c.minutes;
        remote_sent();
        const long long start_ms = host_now_ms();
        set_vector(0x28, [&](Registers& regs) {
            if (host_now_ms() - start_ms >= 600000)
                keyboard_feed("z");
            platform_idle(regs);
        });
        EXPECT_EQ(read_key(), 'z');
        set_vector(0x28, platform_idle);
        EXPECT_EQ(w.sent.find("WARNING"), std::string::npos);
    }
}
