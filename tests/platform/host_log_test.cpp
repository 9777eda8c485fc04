// The host log: whole lines appended by many programs at once, and files
// that cannot take them.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <regex>
#include <vector>

#include "dos_test_fixture.h"
#include "platform/host/host_log.h"

class HostLogTest : public DosTest {};

TEST_F(HostLogTest, TimeStampIsLocalDateAndTime)
{
    EXPECT_TRUE(std::regex_match(host_log_time_stamp(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")))
        << host_log_time_stamp();
}

TEST_F(HostLogTest, LinesAreAppendedToAFileFoundWhateverItsCase)
{
    put("Door.Log", "kept\n");
    EXPECT_EQ(host_log_append(dos_host_path("DOOR.LOG"), "one"), "");
    EXPECT_EQ(host_log_append(dos_host_path("door.log"), "two"), "");
    EXPECT_EQ(get("Door.Log"), "kept\none\ntwo\n");
    EXPECT_EQ(host_log_append(dos_host_path("new.log"), "created"), "");
    EXPECT_EQ(get("new.log"), "created\n");
}

TEST_F(HostLogTest, ProgramsWritingAtOnceNeverMixTheirLines)
{
    constexpr int writers = 10;
    constexpr int lines_each = 100;
    constexpr std::size_t line_size = 3000; // well past what a pipe writes whole
    std::vector<pid_t> children;
    for (int w = 0; w < writers; ++w) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const std::string line(line_size, static_cast<char>('a' + w));
            bool all = true;
            for (int i = 0; i < lines_each; ++i)
                all = host_log_append(dos_host_path("many.log"), line).empty() && all;
            _exit(all ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::istringstream in(get("many.log"));
    int count[writers] = {};
    int lines = 0;
    for (std::string line; std::getline(in, line); ++lines) {
        ASSERT_EQ(line.size(), line_size) << "line " << lines;
        ASSERT_EQ(line.find_first_not_of(line[0]), std::string::npos) << "line " << lines << " mixes writers";
        ++count[line[0] - 'a'];
    }
    EXPECT_EQ(lines, writers * lines_each);
    for (int w = 0; w < writers; ++w)
        EXPECT_EQ(count[w], lines_each) << "writer " << w;
}

// Links planted at the log's place lead nowhere: the file they name keeps
// its bytes, and a link to a missing file creates none.
TEST_F(HostLogTest, AFileThatCannotTakeTheLineSaysWhyAtOnce)
{
    std::filesystem::create_directory("a_directory");
    ASSERT_EQ(mkfifo("no_reader", 0600), 0);
    ASSERT_EQ(mkfifo("read_fifo", 0600), 0);
    const int reader = ::open("read_fifo", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    put("victim", "victim's own\n");
    std::filesystem::create_symlink("victim", "sym.log");
    std::filesystem::create_symlink("not_there", "dangling.log");
    std::filesystem::create_hard_link("victim", "hard.log");
    struct Case {
        const char* name;
        const char* path;
        const char* problem;
    } cases[] = {
        {"a directory", "a_directory", "Is a directory"},
        {"in a directory that does not exist", "missing\\door.log", "No such file or directory"},
        {"a device", "C:\\dev\\full", "it is not a regular file"},
        {"a FIFO that nobody reads: no wait", "no_reader", "No such device or address"},
        {"a FIFO with a reader", "read_fifo", "it is not a regular file"},
        {"a drive without a directory", "Q:\\door.log", "its drive or directory does not exist"},
        {"a symbolic link to a file", "sym.log", "it is a symbolic link"},
        {"a symbolic link to nothing", "dangling.log", "it is a symbolic link"},
        {"a hard link", "hard.log", "it is a hard link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(host_log_append(dos_host_path(c.path), "lost"), c.problem);
    }
    ::close(reader);
    // A write that fails: the file-size limit stands in for a full disk.
    rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit full = saved;
    full.rlim_cur = 0;
    setrlimit(RLIMIT_FSIZE, &full);
    const std::string full_disk = host_log_append(dos_host_path("full.log"), "lost");
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(full_disk, "File too large");
    EXPECT_FALSE(std::filesystem::exists("missing"));
    EXPECT_FALSE(std::filesystem::exists("not_there"));
    EXPECT_EQ(get("victim"), "victim's own\n");
}
