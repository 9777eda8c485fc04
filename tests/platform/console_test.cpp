#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/dos/console.h"
#include "platform/dos/keyboard.h"
#include "platform/platform.h"
#include "platform/dos/screen.h"

namespace {

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform_reset();
        unsetenv("DOORPC_CONSOLE");
        unsetenv("DOORPC_SCREEN_DUMP");
    }
    void TearDown() override
    {
        console_restore();
        unsetenv("DOORPC_CONSOLE");
        unsetenv("DOORPC_SCREEN_DUMP");
        unsetenv("DOORPC_COM1");
    }
};

// Everything the pty has for its master side within a short wait.
std::string read_master(int master)
{
    std::string out;
    char buffer[8192];
    pollfd p{master, POLLIN, 0};
    while (poll(&p, 1, 200) > 0) {
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

int end_program()
{
    try {
        program_exit(0);
    } catch (const ProgramEnd& e) {
        return e.exit_code;
    }
    return -1;
}

} // namespace

TEST_F(ConsoleTest, ConsoleDeviceGetsRawModeKeysAndTheScreenAndIsRestored)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string slave_path = ptsname(master);
    int slave = open(slave_path.c_str(), O_RDWR | O_NOCTTY); // watches the modes
    ASSERT_GE(slave, 0);
    setenv("DOORPC_CONSOLE", slave_path.c_str(), 1);

    console_open();
    ASSERT_TRUE(console_present());
    termios modes {};
    tcgetattr(slave, &modes);
    EXPECT_EQ(modes.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(modes.c_iflag & ICRNL, 0u);

    ASSERT_EQ(write(master, "\x1b[A\r", 4), 4);
    EXPECT_EQ(crt_read_key(), 0);
    EXPECT_EQ(crt_read_key(), 72);
    EXPECT_EQ(crt_read_key(), 13);

    crt_write("on-the-terminal");
    end_program(); // draws, then restores
    std::string shown = read_master(master);
    EXPECT_NE(shown.find("on-the-terminal"), std::string::npos);
    // The screen stays; the shell's prompt comes on the row after the text.
    EXPECT_TRUE(shown.ends_with("\x1b[0m\x1b[?25h\x1b[2;1H")) << shown;
    tcgetattr(slave, &modes);
    EXPECT_NE(modes.c_lflag & ICANON, 0u);
    EXPECT_FALSE(console_present());

    console_restore(); // a second time: nothing
    EXPECT_EQ(read_master(master), "");
    close(slave);
    close(master);
}

TEST_F(ConsoleTest, RestoreOnAHungUpTerminalIsQuiet)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    grantpt(master);
    unlockpt(master);
    setenv("DOORPC_CONSOLE", ptsname(master), 1);
    console_open();
    ASSERT_TRUE(console_present());
    close(master); // the terminal goes away
    crt_write("lost");
    EXPECT_EQ(end_program(), 0);
    EXPECT_FALSE(console_present());
}

TEST_F(ConsoleTest, ScreenDumpIsWrittenAtTheEndWithoutATerminal)
{
    char dir_template[] = "/tmp/vistrel-console-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    std::string dump_path = std::string(dir_template) + "/screen.txt";
    setenv("DOORPC_SCREEN_DUMP", dump_path.c_str(), 1);
    setenv("DOORPC_COM1", "stdio", 1); // standard input/output are the caller: no console

    console_open();
    EXPECT_FALSE(console_present());
    crt_write("Hello \xE1");
    EXPECT_EQ(end_program(), 0);

    std::ifstream in(dump_path);
    std::string dump((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(dump, "Hello \u00DF\n" + std::string(24, '\n'));
    std::remove(dump_path.c_str());
    rmdir(dir_template);
}

// Without a console terminal a report also goes to standard error, unless
// standard error is the caller's line; after the program's end, nothing.
TEST_F(ConsoleTest, ReportsReachStandardErrorButNeverTheCallersLine)
{
    int log[2], line[2];
    ASSERT_EQ(pipe(log), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, line), 0);
    const int saved_error = dup(STDERR_FILENO);
    setenv("DOORPC_COM1", "stdio", 1); // no console
    setenv("DOORPC_COM2", ("fd:" + std::to_string(line[0])).c_str(), 1);
    console_open();
    ASSERT_FALSE(console_present());

    dup2(log[1], STDERR_FILENO);
    console_report_line("ERROR: Configuration file, DOOR.CTL, is missing! \xE1");
    dup2(line[0], STDERR_FILENO); // standard error is COM2's socket
    console_report_line("ERROR: not for the caller");
    dup2(log[1], STDERR_FILENO);
    end_program();
    console_report_line("ERROR: after the end");
    dup2(saved_error, STDERR_FILENO);
    close(saved_error);
    close(log[1]);
    unsetenv("DOORPC_COM2");

    EXPECT_EQ(read_master(log[0]), "ERROR: Configuration file, DOOR.CTL, is missing! \u00DF\n");
    fcntl(line[1], F_SETFL, O_NONBLOCK);
    EXPECT_EQ(read_master(line[1]), "");
    for (int fd : {log[0], line[0], line[1]})
        close(fd);
}
