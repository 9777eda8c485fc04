#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>

#include <vector>

#include "dos_test_fixture.h"
#include "platform/dos/screen.h"

namespace {

// Reads lines as the door reads its text files: a line, then a look at the end.
std::vector<std::string> read_all_lines(const std::string& name)
{
    TextFile f;
    EXPECT_EQ(text_open_read(f, name), dos_ok);
    std::vector<std::string> lines;
    do {
        Text line;
        EXPECT_EQ(text_read_line(f, line), dos_ok);
        lines.push_back(line.str());
    } while (!text_eof(f));
    EXPECT_EQ(text_close(f), dos_ok);
    return lines;
}

using Lines = std::vector<std::string>;

// A file size limit standing in for a full disk: writes past it fail
// (without SIGXFSZ) until the limit goes out of scope.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        struct rlimit limited = saved_;
        limited.rlim_cur = bytes;
        old_handler_ = signal(SIGXFSZ, SIG_IGN);
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    struct rlimit saved_ {};
    sighandler_t old_handler_ = SIG_DFL;
};

} // namespace

using DosPaths = DosTest;

TEST_F(DosPaths, MatchesExistingComponentsWithoutRegardToCase)
{
    put("Pages/Bob/Index.ANS", "x");
    struct Case {
        const char* dos;
        const char* host;
    } cases[] = {
        {"PAGES\\BOB\\index.ans", "Pages/Bob/Index.ANS"},
        {"pages/bob/INDEX.ANS", "Pages/Bob/Index.ANS"},
        {"pages\\bob\\NEW.TXT", "Pages/Bob/NEW.TXT"},   // a missing last name keeps its case
        {"PAGES\\NOPE\\X.TXT", "Pages/NOPE/X.TXT"},     // so does everything after a missing directory
        {"PAGES\\.\\BOB\\..\\bob\\", "Pages/Bob"},
        {"..\\x", "../x"},
        {"PAGES\\..\\..\\x", "../x"},
        {".", "."},                                    // the current directory itself
        {".\\.", "."},
        {"PAGES\\..", "."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dos_host_path(c.dos), c.host) << c.dos;
}

TEST_F(DosPaths, DriveLettersNameHostDirectories)
{
    put("Pages/Bob/a.txt", "x");
    setenv("DOORPC_DRIVE_D", dir_.c_str(), 1);
    unsetenv("DOORPC_DRIVE_E");
    unsetenv("DOORPC_DRIVE_C");
    EXPECT_EQ(dos_host_path("d:\\PAGES\\bob\\A.TXT"), dir_ + "/Pages/Bob/a.txt");
    EXPECT_EQ(dos_host_path("D:\\..\\..\\pages"), dir_ + "/Pages"); // ".." stops at the drive's root
    EXPECT_EQ(dos_host_path("D:"), dir_);
    EXPECT_EQ(dos_host_path("C:\\TMP"), "/tmp");
    EXPECT_EQ(dos_host_path("\\tmp"), "/tmp");
    EXPECT_EQ(dos_host_path(dir_ + "/PAGES"), dir_ + "/Pages");
    EXPECT_EQ(dos_host_path("E:\\X"), "");
    TextFile f;
    EXPECT_EQ(text_open_read(f, "E:\\X"), dos_path_not_found);
    unsetenv("DOORPC_DRIVE_D");
}

TEST_F(DosPaths, InsideFollowsLinksAndDotDot)
{
    put("Pages/Bob/a.txt", "x");
    put("Pages/Bobby/b.txt", "x");
    std::filesystem::create_directory_symlink("/tmp", "Pages/Bob/out");
    std::filesystem::create_symlink("/tmp/vistrel-no-such-target", "Pages/Bob/dangling");
    struct Case {
        const char* path;
        bool inside;
    } cases[] = {
        {"PAGES\\BOB\\A.TXT", true},
        {"PAGES\\BOB\\NEW.TXT", true},
        {"PAGES\\BOB", true},
        {"PAGES\\BOB\\..\\BOBBY\\B.TXT", false},
        {"PAGES\\BOBBY\\B.TXT", false},
        {"PAGES\\BOB\\OUT\\X", false},
        {"PAGES\\BOB\\DANGLING", false},
        {"PAGES\\BOB\\NODIR\\X", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dos_path_inside(c.path, "pages\\bob"), c.inside) << c.path;
}

using DosTextFiles = DosTest;

TEST_F(DosTextFiles, LineEndsCtrlZAndBinaryBytes)
{
    struct Case {
        std::string bytes;
        Lines lines;
    } cases[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\r\n\r\n\nb", {"a", "", "", "b"}},
        {"a\n\rb", {"a", "", "b"}},
        {"a\r\nb\x1A" "c\r\n", {"a", "b"}},
        {"\x1A" "a", {""}},
        {"", {""}},
        {std::string("x\0\xFF\x01y\n", 6), {std::string("x\0\xFF\x01y", 5)}},
    };
    for (const auto& c : cases) {
        put("t.txt", c.bytes);
        EXPECT_EQ(read_all_lines("T.TXT"), c.lines) << testing::PrintToString(c.bytes);
    }
}

TEST_F(DosTextFiles, LongLinesAreCutAndTheirRestSkipped)
{
    // A CR at the last byte of a read block with its LF in the next.
    std::string first(4095, 'a');
    put("t.txt", std::string(300, 'x') + "\r\n" + first + "\r\nb\r\n" + std::string(9000, 'c') + "\nend");
    EXPECT_EQ(read_all_lines("t.txt"), (Lines{std::string(255, 'x'), std::string(255, 'a'), "b", std::string(255, 'c'), "end"}));
}

TEST_F(DosTextFiles, NoReadTakesInMoreThan64KBOfALine)
{
    put("t.txt", std::string(65536, 'a') + std::string(70000, 'b') + "\r\nend");
    EXPECT_EQ(read_all_lines("t.txt"),
              (Lines{std::string(255, 'a'), std::string(255, 'b'), std::string(255, 'b'), "end"}));
}

TEST_F(DosTextFiles, ReadingPastTheEndGivesEmptyLinesAndCtrlZ)
{
    put("t.txt", "ab\r\n\x1Azz");
    TextFile f;
    ASSERT_EQ(text_open_read(f, "t.txt"), dos_ok);
    std::string got;
    for (int i = 0; i < 6; ++i) {
        std::uint8_t c = 0;
        EXPECT_EQ(text_read_char(f, c), dos_ok);
        got += static_cast<char>(c);
    }
    EXPECT_EQ(got, "ab\r\n\x1A\x1A");
    EXPECT_TRUE(text_eof(f));
    Text line = "old";
    EXPECT_EQ(text_read_line(f, line), dos_ok);
    EXPECT_EQ(line.str(), "");
    EXPECT_EQ(text_close(f), dos_ok);
}

TEST_F(DosTextFiles, WriteAppendAndTheirLineEnds)
{
    TextFile f;
    ASSERT_EQ(text_create(f, "Out.Txt"), dos_ok);
    std::string big(10000, 'z');
    EXPECT_EQ(text_write_line(f, "one"), dos_ok);
    EXPECT_EQ(text_write(f, big), dos_ok);
    EXPECT_EQ(text_write_line(f, ""), dos_ok);
    EXPECT_EQ(text_close(f), dos_ok);
    EXPECT_EQ(get("Out.Txt"), "one\r\n" + big + "\r\n");

    put("edited.txt", "a\r\n\x1A");
    ASSERT_EQ(text_open_append(f, "EDITED.TXT"), dos_ok);
    EXPECT_EQ(text_write_line(f, "b"), dos_ok);
    EXPECT_EQ(text_close(f), dos_ok);
    EXPECT_EQ(get("edited.txt"), "a\r\nb\r\n");
    EXPECT_EQ(text_open_append(f, "missing.txt"), dos_file_not_found);
}

TEST_F(DosTextFiles, ErrorsOfOpenReadWriteAndClose)
{
    put("sub/file.txt", "x");
    std::filesystem::create_directory("locked");
    chmod("locked", 0555);
    TextFile f;
    EXPECT_EQ(text_open_read(f, "none.txt"), dos_file_not_found);
    EXPECT_EQ(text_open_read(f, "nodir\\none.txt"), dos_path_not_found);
    EXPECT_EQ(text_open_read(f, "sub\\file.txt\\x"), dos_path_not_found);
    EXPECT_EQ(text_open_read(f, "SUB"), dos_access_denied);
    EXPECT_EQ(text_create(f, "sub"), dos_access_denied);
    if (!is_root()) {
        EXPECT_EQ(text_create(f, "locked\\new.txt"), dos_access_denied);
    }
    EXPECT_EQ(text_close(f), dos_file_not_open);
    Text line;
    EXPECT_EQ(text_read_line(f, line), dos_file_not_open);

    ASSERT_EQ(text_open_read(f, "sub\\file.txt"), dos_ok);
    EXPECT_EQ(text_write(f, "x"), dos_not_open_for_output);
    EXPECT_EQ(text_close(f), dos_ok);
    ASSERT_EQ(text_create(f, "new.txt"), dos_ok);
    EXPECT_EQ(text_read_line(f, line), dos_not_open_for_input);
    EXPECT_EQ(text_close(f), dos_ok);

    // A full disk shows at the latest when the file is closed.
    FileSizeLimit full(0);
    ASSERT_EQ(text_create(f, "full.txt"), dos_ok);
    EXPECT_EQ(text_write_line(f, "lost"), dos_ok);
    EXPECT_EQ(text_close(f), dos_write_error);
}

// Opening a pipe would wait for a writer and a device could give bytes for
// ever: neither is a file of the DOS model.
TEST_F(DosTextFiles, PipesSocketsAndDevicesDoNotOpen)
{
    for (const std::string& name : put_non_files()) {
        TextFile text;
        RecordFile record;
        EXPECT_EQ(text_open_read(text, name), dos_file_not_found) << name;
        EXPECT_EQ(text_open_append(text, name), dos_file_not_found) << name;
        EXPECT_EQ(record_open(record, name, 1), dos_file_not_found) << name;
        EXPECT_EQ(text_create(text, name), dos_access_denied) << name;
        EXPECT_EQ(record_create(record, name, 1), dos_access_denied) << name;
    }
    EXPECT_TRUE(std::filesystem::is_fifo("pipe.ans")); // nothing was replaced
}

TEST_F(DosTextFiles, OpenFilesAreClosedWhenTheProgramEnds)
{
    put("a.txt", "x");
    TextFile f;
    ASSERT_EQ(text_open_read(f, "a.txt"), dos_ok);
    int fd = f.fd;
    try {
        program_exit(0);
    } catch (const ProgramEnd&) {
    }
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(text_close(f), dos_file_not_open);
}

TEST_F(DosTextFiles, ErrorExitReportsOnTheLocalScreenAndEndsWithTheNumber)
{
    int code = -1;
    try {
        io_check(dos_file_not_found);
    } catch (const ProgramEnd& e) {
        code = e.exit_code;
    }
    EXPECT_EQ(code, 2);
    EXPECT_NE(screen_dump_text().find("Runtime error 002: File not found"), std::string::npos);
    EXPECT_NO_THROW(io_check(dos_ok));
}

using DosRecordFiles = DosTest;

TEST_F(DosRecordFiles, ReadWriteSeekCountAndAppend)
{
    RecordFile f;
    ASSERT_EQ(record_create(f, "Recs.Dat", 4), dos_ok);
    EXPECT_EQ(record_write(f, "aaaabbbbcccc", 3), dos_ok);
    std::int32_t count = 0;
    EXPECT_EQ(record_count(f, count), dos_ok);
    EXPECT_EQ(count, 3);
    char rec[5] = {};
    EXPECT_EQ(record_seek(f, 1), dos_ok);
    EXPECT_EQ(record_read(f, rec), dos_ok);
    EXPECT_STREQ(rec, "bbbb");
    EXPECT_EQ(record_seek(f, 3), dos_ok);
    EXPECT_EQ(record_write(f, "dddd"), dos_ok);
    EXPECT_EQ(record_close(f), dos_ok);
    EXPECT_EQ(get("Recs.Dat"), "aaaabbbbccccdddd");

    put("odd.dat", "0123456789"); // two whole records and a piece
    ASSERT_EQ(record_open(f, "ODD.DAT", 4), dos_ok);
    EXPECT_EQ(record_count(f, count), dos_ok);
    EXPECT_EQ(count, 2);
    char three[12] = {};
    std::uint16_t done = 9;
    EXPECT_EQ(record_block_read(f, three, 3, done), dos_ok);
    EXPECT_EQ(done, 2);
    EXPECT_EQ(std::string(three, 8), "01234567");
    EXPECT_EQ(record_seek(f, 2), dos_ok);
    EXPECT_EQ(record_read(f, rec), dos_read_error); // a short record
    EXPECT_EQ(record_seek(f, 5), dos_ok);
    EXPECT_EQ(record_read(f, rec), dos_read_error);
    EXPECT_EQ(record_seek(f, -1), dos_read_error);
    EXPECT_EQ(record_close(f), dos_ok);
    EXPECT_EQ(record_close(f), dos_file_not_open);
    EXPECT_EQ(record_open(f, "none.dat", 4), dos_file_not_found);
}

TEST_F(DosRecordFiles, ReadOnlyFileOpensForReading)
{
    put("ro.dat", "abcd");
    chmod("ro.dat", 0444);
    RecordFile f;
    ASSERT_EQ(record_open(f, "ro.dat", 4), dos_ok);
    char rec[5] = {};
    EXPECT_EQ(record_read(f, rec), dos_ok);
    EXPECT_STREQ(rec, "abcd");
    EXPECT_EQ(record_lock(f), dos_ok);
    if (!is_root()) {
        EXPECT_EQ(record_write(f, "efgh"), dos_access_denied);
    }
    EXPECT_EQ(record_close(f), dos_ok);
}

TEST_F(DosRecordFiles, OpenForReadingOnlyNeverWrites)
{
    put("Page.Bin", "abcd");
    RecordFile f;
    ASSERT_EQ(record_open_read(f, "PAGE.BIN", 1), dos_ok);
    char bytes[5] = {};
    EXPECT_EQ(record_read(f, bytes, 4), dos_ok);
    EXPECT_STREQ(bytes, "abcd");
    EXPECT_EQ(record_seek(f, 0), dos_ok);
    EXPECT_EQ(record_write(f, "efgh", 4), dos_access_denied); // also as root
    EXPECT_EQ(record_close(f), dos_ok);
    EXPECT_EQ(get("Page.Bin"), "abcd");
    EXPECT_EQ(record_open_read(f, "none.bin", 1), dos_file_not_found);
}

TEST_F(DosRecordFiles, LockKeepsOtherProgramsOut)
{
    RecordFile f;
    ASSERT_EQ(record_create(f, "user.dat", 342), dos_ok);
    ASSERT_EQ(record_lock(f), dos_ok);
    // Another process (another door node) asks whether it could lock.
    auto other_could_lock = [] {
        pid_t pid = fork();
        if (pid == 0) {
            int fd = open("user.dat", O_RDWR);
            struct flock l {};
            l.l_type = F_WRLCK;
            l.l_whence = SEEK_SET;
            _exit(fcntl(fd, F_SETLK, &l) == 0 ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    EXPECT_FALSE(other_could_lock());
    EXPECT_EQ(record_unlock(f), dos_ok);
    EXPECT_TRUE(other_could_lock());
    EXPECT_EQ(record_close(f), dos_ok);
}

// A disk that fills up inside a record: the file keeps whole records only.
TEST_F(DosRecordFiles, WriteCutShortLeavesNoPartialRecord)
{
    put("user.dat", std::string(8, 'a')); // two records of 4
    int result = dos_ok, single = dos_ok;
    std::uint16_t done = 9;
    std::int32_t count = 0;
    {
        FileSizeLimit full(14);
        RecordFile f;
        ASSERT_EQ(record_open(f, "user.dat", 4), dos_ok);
        ASSERT_EQ(record_seek(f, 2), dos_ok);
        result = record_block_write(f, "bbbbcccc", 2, done); // room for 1.5 records
        single = record_write(f, "dddd");                     // nothing fits at all
        record_count(f, count);
        record_close(f);
    }
    EXPECT_EQ(result, dos_ok);
    EXPECT_EQ(done, 1);
    EXPECT_NE(single, dos_ok);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(get("user.dat"), "aaaaaaaabbbb");
}

using DosNames = DosTest;

TEST_F(DosNames, EraseMakeDirAndRename)
{
    put("Old.Txt", "1");
    put("other.txt", "2");
    std::filesystem::create_directory("Dir");
    EXPECT_EQ(dos_rename("OLD.TXT", "OTHER.TXT"), dos_access_denied); // never replaces
    EXPECT_EQ(dos_rename("old.txt", "OLD.TXT"), dos_ok);              // a change of case
    EXPECT_TRUE(std::filesystem::exists("OLD.TXT") && !std::filesystem::exists("Old.Txt"));
    EXPECT_EQ(dos_rename("old.txt", "dir\\moved.txt"), dos_ok);
    EXPECT_EQ(get("Dir/moved.txt"), "1");
    EXPECT_EQ(dos_rename("gone.txt", "x.txt"), dos_file_not_found);

    EXPECT_EQ(dos_erase("DIR\\MOVED.TXT"), dos_ok);
    EXPECT_FALSE(std::filesystem::exists("Dir/moved.txt"));
    EXPECT_EQ(dos_erase("dir\\moved.txt"), dos_file_not_found);
    EXPECT_EQ(dos_erase("nodir\\moved.txt"), dos_path_not_found);
    EXPECT_EQ(dos_erase("DIR"), dos_access_denied);

    EXPECT_EQ(dos_make_dir("dir\\Sub"), dos_ok);
    EXPECT_TRUE(std::filesystem::is_directory("Dir/Sub"));
    EXPECT_EQ(dos_make_dir("DIR\\SUB"), dos_access_denied);
    EXPECT_EQ(dos_make_dir("nodir\\sub"), dos_path_not_found);
}

// Whatever mode a file arrived with, a normal file is left rw-r--r-- and a
// read-only one r--r--r--, less the umask.
TEST_F(DosNames, SetAttributesLeavesOnlyTheReadAndWriteBits)
{
    namespace fs = std::filesystem;
    put("Got.Bin", "x");
    mode_t saved = umask(027);
    struct Case {
        std::uint8_t attributes;
        fs::perms mode;
    } cases[] = {
        {0, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read},
        {attr_archive, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read},
        {attr_read_only, fs::perms::owner_read | fs::perms::group_read},
    };
    for (const Case& c : cases) {
        chmod("Got.Bin", 06777);
        EXPECT_EQ(dos_set_attributes("GOT.BIN", c.attributes), dos_ok);
        EXPECT_EQ(fs::status("Got.Bin").permissions(), c.mode) << int(c.attributes);
    }
    umask(saved);
    fs::create_directory("Dir");
    mkfifo("pipe", 0600);
    EXPECT_EQ(dos_set_attributes("dir", 0), dos_access_denied);
    EXPECT_EQ(dos_set_attributes("pipe", 0), dos_access_denied);
    EXPECT_EQ(dos_set_attributes("gone.bin", 0), dos_file_not_found);
    EXPECT_EQ(dos_set_attributes("nodir\\gone.bin", 0), dos_path_not_found);
}
