// The host log: whole lines appended by many programs at once, and files
// that cannot take them.
#include <sys/stat.h>
#include <sys/wait.h>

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
    EXPECT_TRUE(host_log_append(dos_host_path("DOOR.LOG"), "one"));
    EXPECT_TRUE(host_log_append(dos_host_path("door.log"), "two"));
    EXPECT_EQ(get("Door.Log"), "kept\none\ntwo\n");
    EXPECT_TRUE(host_log_append(dos_host_path("new.log"), "created"));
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
                all = host_log_append(dos_host_path("many.log"), line) && all;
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

TEST_F(HostLogTest, AFileThatCannotTakeTheLineGivesFalseAtOnce)
{
    std::filesystem::create_directory("a_directory");
    ASSERT_EQ(mkfifo("no_reader", 0600), 0);
    struct Case {
        const char* name;
        const char* path;
    } cases[] = {
        {"a directory", "a_directory"},
        {"in a directory that does not exist", "missing\\door.log"},
        {"a full disk", "C:\\dev\\full"},
        {"a FIFO that nobody reads: no wait", "no_reader"},
        {"a drive without a directory", "Q:\\door.log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(host_log_append(dos_host_path(c.path), "lost"));
    }
    EXPECT_FALSE(std::filesystem::exists("missing"));
}
