// Shared set-up for the session tests: a fresh virtual PC and session
// record, local or with a caller on an in-memory wire behind the FOSSIL
// driver, and helpers that read what each side got.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/host/com_wires.h"
#include "platform/dos/dos.h"
#include "platform/dos/interrupts.h"
#include "platform/dos/keyboard.h"
#include "platform/platform.h"
#include "platform/dos/screen.h"
#include "serial/screen/ansi.h"
#include "serial/serial_port.h"
#include "session/console.h"
#include "session/door_session.h"
#include "tests/remote_caller.h"
#include "tests/support/memory_wire.h"

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform_reset();
        door_session = DoorSession{};
        serial_layer_start();
        ansi_reset();
        crt_window(1, 1, 80, 24);
        door_session.caller.minutes_allowed = 120;
        start_session_seconds_ago(0);
    }

    // Sets the session's start time the given seconds before now, with at
    // least a tenth of a second left before the clock's next second.
    static void start_session_seconds_ago(int seconds)
    {
        std::uint16_t h, m, s, hundredths;
        dos_get_time(h, m, s, hundredths);
        if (hundredths > 90) {
            dos_delay(120);
            dos_get_time(h, m, s, hundredths);
        }
        int start = ((h * 3600 + m * 60 + s - seconds) % 86400 + 86400) % 86400;
        door_session.time.start_hour = static_cast<std::uint16_t>(start / 3600);
        door_session.time.start_minute = static_cast<std::uint16_t>(start / 60 % 60);
        door_session.time.start_second = static_cast<std::uint16_t>(start % 60);
    }

    void TearDown() override
    {
        if (!temp_dir.empty())
            std::filesystem::remove_all(temp_dir);
    }

    void use_local_session() { door_session.line.local_mode = true; }

    // A remote caller on COM1 through the FOSSIL driver.
    MemoryWire& use_remote_session()
    {
        wire = &open_fossil_caller();
        return *wire;
    }

    // What the caller has received since the last look.
    std::string remote_sent()
    {
        drain_output();
        std::string sent;
        sent.swap(wire->sent);
        return sent;
    }

    // Runs the body and gives the exit code it ended the program with, or
    // -1 when it returned.
    template <typename Body>
    static int exit_code_of(Body body)
    {
        try {
            body();
        } catch (const ProgramEnd& end) {
            return end.exit_code;
        }
        return -1;
    }

    std::string make_temp_dir()
    {
        char pattern[] = "/tmp/vistrelsessionXXXXXX";
        temp_dir = mkdtemp(pattern);
        return temp_dir;
    }

    std::string write_temp_file(const std::string& name, const std::string& bytes)
    {
        if (temp_dir.empty())
            make_temp_dir();
        std::string path = temp_dir + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    static std::string row_text(int row) { return screen_row_text(row); }

    // Line n (1..25) of a screen dump.
    static std::string dump_row(const std::string& dump, int row)
    {
        std::size_t start = 0;
        for (int i = 1; i < row; ++i)
            start = dump.find('\n', start) + 1;
        return dump.substr(start, dump.find('\n', start) - start);
    }

    // A typist who acts only while the door is idle: each time slice types
    // the next chunk (on the local keyboard, or from the caller when the
    // chunk is marked remote) after taking a dump of the screen.
    struct Typed {
        std::string bytes;
        bool remote = false;
    };
    void type_in_time_slices(std::vector<Typed> chunks)
    {
        typist_chunks = std::move(chunks);
        screens_when_typed.clear();
        set_vector(0x28, [this](Registers&) {
            if (typist_chunks.empty())
                return;
            screens_when_typed.push_back(screen_dump_text());
            Typed next = typist_chunks.front();
            typist_chunks.erase(typist_chunks.begin());
            if (next.remote)
                wire->to_door += next.bytes;
            else
                keyboard_feed(next.bytes);
        });
    }
    std::vector<Typed> typist_chunks;
    std::vector<std::string> screens_when_typed;

    MemoryWire* wire = nullptr;
    std::string temp_dir;
};

// xterm's function keys as the host terminal sends them.
inline constexpr const char* key_f1 = "\x1BOP";
inline constexpr const char* key_f2 = "\x1BOQ";
inline constexpr const char* key_f3 = "\x1BOR";
inline constexpr const char* key_f7 = "\x1B[18~";
inline constexpr const char* key_f8 = "\x1B[19~";
inline constexpr const char* key_f10 = "\x1B[21~";
