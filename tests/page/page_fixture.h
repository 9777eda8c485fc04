// Shared set-up for the page-service tests: a fresh virtual PC, a temporary
// door directory as the current directory, a caller on an in-memory wire
// (or a local session), and helpers for files and for what the caller saw.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "page/browse.h"
#include "page/data_files.h"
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

namespace fs = std::filesystem;

class PageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform_reset();
        door_session = DoorSession{};
        serial_layer_start();
        ansi_reset();
        crt_window(1, 1, 80, 24);
        door_session.caller.minutes_allowed = 120;
        start_session_now();

        old_dir_ = fs::current_path();
        char name[] = "/tmp/vistrel-page-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
        fs::current_path(dir);

        config.locked_baud = "38400";
        config.com_port = "3";
    }

    void TearDown() override
    {
        platform_reset();
        fs::current_path(old_dir_);
        fs::remove_all(dir);
    }

    // The session's clock starts now, with a tenth of a second before the
    // next second so that the minutes left are whole.
    static void start_session_now()
    {
        std::uint16_t h, m, s, hundredths;
        dos_get_time(h, m, s, hundredths);
        if (hundredths > 90) {
            dos_delay(120);
            dos_get_time(h, m, s, hundredths);
        }
        door_session.time.start_hour = h;
        door_session.time.start_minute = m;
        door_session.time.start_second = s;
    }

    // A remote caller on COM1 through the FOSSIL driver.
    void use_remote_session() { wire = &open_fossil_caller(); }

    void use_local_session() { door_session.line.local_mode = true; }

    // Keys from the caller, or from the local keyboard in a local session.
    void type(const std::string& keys)
    {
        if (wire)
            wire->to_door += keys;
        else
            keyboard_feed(keys);
    }

    // Everything typed has been read.
    bool all_keys_read() const
    {
        return wire ? wire->to_door.empty() : typist_chunks_.empty() && !crt_key_pressed();
    }

    // A typist who acts only while the door waits (a file display reads
    // keys typed ahead): each idle time slice takes a dump of the local
    // screen and types the next chunk, from the caller when there is one.
    // typed_screens() gives the dumps and the screen as it is now.
    void type_when_idle(std::vector<std::string> chunks)
    {
        typist_chunks_ = std::move(chunks);
        typist_screens_.clear();
        set_vector(0x28, [this](Registers&) {
            if (typist_chunks_.empty())
                return;
            typist_screens_ += screen_dump_text();
            type(typist_chunks_.front());
            typist_chunks_.erase(typist_chunks_.begin());
        });
    }
    std::string typed_screens() const { return typist_screens_ + screen_dump_text(); }

    // The words a recording batch file was given.
    static std::vector<std::string> recorded_args(const std::string& batch)
    {
        std::istringstream in(get(batch + ".args"));
        std::vector<std::string> words;
        for (std::string w; std::getline(in, w);)
            words.push_back(w);
        return words;
    }

    static bool same_path(const std::string& a, const std::string& b)
    {
        return fs::weakly_canonical(a) == fs::weakly_canonical(b);
    }

    // What the caller received since the last look, without colour and
    // cursor sequences.
    std::string seen()
    {
        drain_output();
        std::string sent;
        sent.swap(wire->sent);
        std::string plain;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            if (sent[i] == '\x1B' && i + 1 < sent.size() && sent[i + 1] == '[') {
                i += 2;
                while (i < sent.size() && !(sent[i] >= '@' && sent[i] <= '~'))
                    ++i;
                continue;
            }
            plain += sent[i];
        }
        return plain;
    }

    void set_roots(std::initializer_list<const char*> roots)
    {
        std::size_t n = 0;
        for (const char* r : roots)
            page_roots[n++] = r;
    }

    static void put(const std::string& path, const std::string& bytes)
    {
        fs::path p(path);
        if (p.has_parent_path())
            fs::create_directories(p.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    static std::string get(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    // A batch file in the door directory that records its arguments, one a
    // line, in name.args, then runs the extra shell lines.
    static void put_recording_batch(const std::string& name, const std::string& extra = "")
    {
        put(name, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + name + ".args'\n" + extra);
        fs::permissions(name, fs::perms::owner_all);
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

    MemoryWire* wire = nullptr;
    std::string dir;
    // The sysop's settings and page roots as start-up would load them.
    Config config;
    PageRoots page_roots;

private:
    fs::path old_dir_;
    std::vector<std::string> typist_chunks_;
    std::string typist_screens_;
};
