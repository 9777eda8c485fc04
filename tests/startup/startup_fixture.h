// Shared set-up for the start-up tests: a temporary door directory as the
// current directory, and a way to run kit code as the door's main procedure
// with a given command line, seeing how it ended.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/program.h"
#include "platform/screen.h"
#include "session/door_session.h"
#include "startup/control_file.h"
#include "startup/drop_file.h"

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
            door_session.drop_file_kind = kind;
            if (prepare)
                prepare();
            read_caller_info();
        });
    }

    static bool screen_shows(std::string_view text) { return screen_dump_text().find(text) != std::string::npos; }

    std::string dir;

private:
    std::filesystem::path saved_cwd;
    static inline std::function<void()> current_body;
    static inline bool body_returned = false;
};
