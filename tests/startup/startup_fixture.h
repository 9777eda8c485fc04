// Shared set-up for the start-up tests: a temporary door directory as the
// current directory, a way to run kit code as the door's main procedure
// with a given command line, seeing how it ended, and the caller fields a
// step must leave, checked field by field.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/dos/screen.h"
#include "serial/serial_port.h"
#include "session/door_session.h"
#include "startup/control_file.h"
#include "startup/drop_file.h"

// The caller fields a start-up step must leave in the session; a field
// left empty is not looked at.
struct Caller {
    std::optional<std::string> first_name;
    std::optional<std::string> last_name;
    std::optional<std::string> full_name;
    std::optional<int> com_port;
    std::optional<bool> local_mode;
    std::optional<std::int32_t> baud;
    std::optional<std::int32_t> locked_baud;
    std::optional<int> security_level;
    std::optional<int> minutes_allowed;
    std::optional<int> graphics_mode;
    std::optional<bool> ansi_capable;
    std::optional<int> node_number;
    std::optional<std::string> bbs_name;
    std::optional<std::string> sysop_first_name;
    std::optional<std::string> sysop_last_name;
};

class StartupTest : public ::testing::Test {
protected:
    static constexpr int returned = -1;

    void SetUp() override
    {
        char pattern[] = "/tmp/vistrelstartupXXXXXX";
        dir = mkdtemp(pattern);
        saved_cwd = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        // No host terminal, even when the tests run from one.
        setenv("DOORPC_CONSOLE", (dir + "/no-console").c_str(), 1);
        door_session = DoorSession{};
        serial_layer_start();
    }

    void TearDown() override
    {
        std::filesystem::current_path(saved_cwd);
        std::filesystem::remove_all(dir);
    }

    void write_file(const std::string& name, const std::string& bytes)
    {
        std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
    }

    // An empty door directory and a new session, as at the start of a test.
    void start_afresh()
    {
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            std::filesystem::remove_all(entry.path());
        door_session = DoorSession{};
    }

    bool file_exists(const std::string& name) { return std::filesystem::exists(dir + "/" + name); }

    // The lines, each ended by CR LF.
    static std::string lines(std::initializer_list<std::string_view> text)
    {
        std::string out;
        for (std::string_view line : text) {
            out += line;
            out += "\r\n";
        }
        return out;
    }

    // Runs body as the door's main procedure with the arguments as its command
    // line (argument 0 is added); gives `returned` when body came back, or
    // the exit code the door ended with.
    static int run(std::vector<std::string> arguments, std::function<void()> body)
    {
        arguments.insert(arguments.begin(), "VISTREL");
        std::vector<char*> argv;
        for (std::string& a : arguments)
            argv.push_back(a.data());
        current_body = std::move(body);
        body_returned = false;
        int code = run_program(static_cast<int>(argv.size()), argv.data(), [] {
            current_body();
            body_returned = true;
        });
        return body_returned ? returned : code;
    }

    // Reads the caller fields with the given drop_file_kind, after prepare.
    static int read_caller(std::uint8_t kind, std::function<void()> prepare = {})
    {
        return run({}, [&] {
            door_session.caller.drop_file_kind = kind;
            if (prepare)
                prepare();
            read_caller_info();
        });
    }

    static void expect_caller(const Caller& want)
    {
        const DoorSession& s = door_session;
        expect_field("caller_first_name", s.caller.first_name, want.first_name);
        expect_field("caller_last_name", s.caller.last_name, want.last_name);
        expect_field("caller_full_name", s.caller.full_name, want.full_name);
        expect_field("com_port", s.line.com_port, want.com_port);
        expect_field("local_mode", s.line.local_mode, want.local_mode);
        expect_field("caller_baud", s.line.caller_baud, want.baud);
        expect_field("locked_baud", s.line.locked_baud, want.locked_baud);
        expect_field("security_level", s.caller.security_level, want.security_level);
        expect_field("minutes_allowed", s.caller.minutes_allowed, want.minutes_allowed);
        expect_field("graphics_mode", s.caller.graphics_mode, want.graphics_mode);
        expect_field("ansi_capable", s.caller.ansi_capable, want.ansi_capable);
        expect_field("node_number", s.caller.node_number, want.node_number);
        expect_field("bbs_name", s.caller.bbs_name, want.bbs_name);
        expect_field("sysop_first_name", s.caller.sysop_first_name, want.sysop_first_name);
        expect_field("sysop_last_name", s.caller.sysop_last_name, want.sysop_last_name);
    }

    static bool screen_shows(std::string_view text) { return screen_dump_text().find(text) != std::string::npos; }

    std::string dir;

private:
    template <class Field, class Value>
    static void expect_field(const char* name, const Field& field, const std::optional<Value>& want)
    {
        if (want) {
            EXPECT_EQ(field, *want) << name;
        }
    }

    std::filesystem::path saved_cwd;
    static inline std::function<void()> current_body;
    static inline bool body_returned = false;
};
