// Shared by the fuzz targets: one temporary door directory, emptied before
// every input and removed at exit, and a way to run door code as the main
// procedure of a fresh virtual PC, whatever way it ends.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/com_wires.h"
#include "platform/dos/dos.h"
#include "platform/dos/interrupts.h"
#include "platform/platform.h"
#include "platform/dos/screen.h"
#include "serial/screen/ansi.h"
#include "serial/serial_port.h"
#include "session/console.h"
#include "session/door_session.h"
#include "startup/drop_file.h"
#include "tests/remote_caller.h"
#include "tests/support/memory_wire.h"
#include "tests/support/test_clock.h"

namespace fuzz {

namespace detail {

inline std::string& directory()
{
    static std::string dir;
    return dir;
}

inline void remove_directory()
{
    std::error_code ignored;
    std::filesystem::current_path("/", ignored);
    std::filesystem::remove_all(directory(), ignored);
}

inline std::function<void()>& body()
{
    static std::function<void()> b;
    return b;
}

} // namespace detail

// Makes the door directory the current directory, once per process, with
// no host terminal and no pause that waits out its time.
inline const std::string& door_directory()
{
    std::string& dir = detail::directory();
    if (dir.empty()) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vistrel-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        dir = pattern;
        std::filesystem::current_path(dir);
        std::atexit(detail::remove_directory);
        setenv("DOORPC_CONSOLE", (dir + "/no-console").c_str(), 1);
        test_clock_in_software(true); // readers with a pause run at full speed
    }
    return dir;
}

// The door directory, emptied of what the last input left.
inline const std::string& fresh_door_directory()
{
    const std::string& dir = door_directory();
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        std::filesystem::remove_all(entry.path());
    return dir;
}

inline void write_file(const std::string& name, std::string_view bytes)
{
    std::ofstream(door_directory() + "/" + name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs body as the door's main procedure with the arguments as its command
// line, on a fresh virtual PC and session record; an end of the program
// (ProgramEnd) is an ordinary outcome.  Gives the exit code.
inline int run_door(std::vector<std::string> arguments, std::function<void()> body)
{
    door_directory();
    arguments.insert(arguments.begin(), "VISTREL");
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    door_session = DoorSession{};
    detail::body() = std::move(body);
    int code = run_program(static_cast<int>(argv.size()), argv.data(), [] { detail::body()(); });
    detail::body() = nullptr;
    return code;
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

// Reads the caller fields with the drop_file_kind from a drop file that
// holds the bytes, after prepare has set the session up.
inline void read_drop_file_bytes(std::uint8_t kind, const std::string& file_name, std::string_view bytes,
                                 std::function<void()> prepare = {})
{
    fresh_door_directory();
    write_file(file_name, bytes);
    run_door({}, [&] {
        door_session.caller.drop_file_kind = kind;
        door_session.settings.max_minutes = 999;
        if (prepare)
            prepare();
        read_caller_info();
    });
}

// A caller on COM1 through the FOSSIL driver, with 120 minutes from now,
// who types the keys.  The caller hangs up once the keys are used up and the
// door goes on looking at the line, or after a bound number of looks (a
// script that loops without waiting), so that every input comes to an end.
inline MemoryWire& remote_caller(std::string keys)
{
    DoorSession& s = door_session;
    serial_layer_start();
    ansi_reset();
    crt_window(1, 1, 80, 24);
    s.caller.minutes_allowed = 120;
    std::uint16_t hundredths;
    dos_get_time(s.time.start_hour, s.time.start_minute, s.time.start_second, hundredths);

    MemoryWire& wire = open_fossil_caller();
    wire.to_door = std::move(keys);

    // Looks are the driver's status requests (function 03h).
    constexpr int idle_look_limit = 50;
    constexpr int look_limit = 300;
    auto looks = std::make_shared<int>(0);
    auto idle_looks = std::make_shared<int>(0);
    InterruptVector driver = get_vector(0x14);
    set_vector(0x14, [driver, &wire, looks, idle_looks](Registers& regs) {
        if (regs.ah() == 0x03) {
            if (wire.to_door.empty())
                ++*idle_looks;
            if (++*looks > look_limit || *idle_looks > idle_look_limit)
                wire.carrier = false;
        }
        driver(regs);
    });
    return wire;
}

} // namespace fuzz
