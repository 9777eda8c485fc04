// The page service's events in the sysop's log: a transfer with its file,
// protocol, direction, size and exit code, an account created, a plug-in
// hand-off.
#include "page/accounts.h"
#include "page/page_files.h"
#include "page/plugins.h"
#include "page/user_file.h"
#include "page_fixture.h"
#include "tests/log_lines.h"

class PageLogTest : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        use_remote_session();
        door_session.caller.node_number = 6;
        door_session.settings.log_file = "vistrel.log";
        door_session.caller.first_name = "John";
        door_session.caller.last_name = "Doe";
        door_session.caller.full_name = "John Doe";
        fs::create_directories("PAGES/BOB");
    }

    // A batch file that writes `size` bytes into the file it is given (none
    // when negative) and ends with the exit code.
    static void put_batch(const std::string& name, int size, int exit_code)
    {
        std::string body = size < 0 ? "" : "head -c " + std::to_string(size) + " /dev/zero > \"$3\"\n";
        put_recording_batch(name, body + "exit " + std::to_string(exit_code) + "\n");
    }
};

TEST_F(PageLogTest, TransfersGiveFileProtocolDirectionBytesAndExitCode)
{
    put("PAGES/BOB/GAME.ZIP", std::string(4321, 'g'));
    put_batch("Zup.BAT", 1234, 0);
    put_batch("Yup.BAT", -1, 128);
    put_batch("X.BAT", -1, 0);
    put_batch("Z.BAT", -1, 3);
    type_when_idle({" ", " ", " ", " ", " ", " "}); // each transfer's result waits for a key
    receive_page_file(config, 'Z', "PAGES\\BOB", "pic.gif", 1 << 20);
    // Cut short at the file size limit, and the batch file says it went well.
    receive_page_file(config, 'Z', "PAGES\\BOB", "cut.gif", 1000);
    receive_page_file(config, 'Y', "PAGES\\BOB", "lost.gif", 1 << 20);
    send_page_file(config, 'X', "PAGES\\BOB\\game.zip");
    send_page_file(config, 'Z', "PAGES\\BOB\\GAME.ZIP");
    send_page_file(config, 'Y', "PAGES\\BOB\\GAME.ZIP"); // no Y.BAT
    EXPECT_EQ(log_lines("vistrel.log"),
              (std::vector<std::string>{
                  "node=6 transfer file=\"" + dir + "/PAGES/BOB/pic.gif\" protocol=Zmodem direction=upload bytes=1234 "
                  "result=0 ended=exit",
                  "node=6 transfer file=\"" + dir + "/PAGES/BOB/cut.gif\" protocol=Zmodem direction=upload bytes=1001 "
                  "result=0 ended=space-limit",
                  "node=6 transfer file=\"" + dir + "/PAGES/BOB/lost.gif\" protocol=Ymodem direction=upload bytes=0 "
                  "result=128 ended=exit",
                  "node=6 transfer file=\"" + dir + "/PAGES/BOB/GAME.ZIP\" protocol=Xmodem direction=download "
                  "bytes=4321 result=0 ended=exit",
                  "node=6 transfer file=\"" + dir + "/PAGES/BOB/GAME.ZIP\" protocol=Zmodem direction=download "
                  "bytes=4321 result=3 ended=exit",
                  "node=6 transfer file=\"" + dir + "/PAGES/BOB/GAME.ZIP\" protocol=Ymodem direction=download "
                  "bytes=4321 result=\"not started: File not found\" ended=not-started",
              }));
}

TEST_F(PageLogTest, AccountCreatedGivesPageOwnerAndRecord)
{
    set_roots({"PAGES"});
    UserRecordBytes defaults = encode_user_record(UserRecord{});
    put("user.dat", std::string(reinterpret_cast<const char*>(defaults.data()), defaults.size()));
    type("newpage\ry1\ryOne\rTwo\r\r ");
    Account account;
    ASSERT_EQ(exit_code_of([&] { create_account(page_roots, account); }), -1);
    ASSERT_TRUE(account.has_account);
    EXPECT_EQ(log_lines("vistrel.log"),
              (std::vector<std::string>{"node=6 account page=\"PAGES/newpage\" owner=\"JOHN DOE\" record=1"}));
}

// Only a record whose name changes is logged: one of the earlier kind that
// a caller of the whole name takes up.
TEST_F(PageLogTest, AnEarlierAccountTakenUpGivesTheNameItHeld)
{
    UserRecord earlier;
    earlier.caller_name = "JOHN VANDYKE";
    earlier.page_name = "jvd";
    earlier.page_root = "PAGES";
    earlier.account_flag = run_together_name_flag;
    UserRecord same = earlier;
    same.caller_name = "ANN LEE";
    same.page_name = "ann";
    std::string users;
    for (const UserRecord& r : {UserRecord{}, earlier, same}) {
        UserRecordBytes b = encode_user_record(r);
        users.append(reinterpret_cast<const char*>(b.data()), b.size());
    }
    put("user.dat", users);
    EXPECT_EQ(find_caller_account("John Van Dyke", "JOHN VANDYKE").user_index, 1);
    EXPECT_EQ(find_caller_account("Ann Lee", "ANN LEE").user_index, 2);
    EXPECT_EQ(log_lines("vistrel.log"), (std::vector<std::string>{"node=6 account page=\"PAGES/jvd\" owner=\"JOHN VAN DYKE\" "
                                                                  "record=1 was=\"JOHN VANDYKE\""}));
}

TEST_F(PageLogTest, PlugInHandOffGivesTheEntryAndCommandAndEndsForIt)
{
    put("PLUG.VLP", "p\r\nTele \"Arena\"\r\nPLUG.EXE %u %t\r\n");
    EXPECT_EQ(exit_code_of([] { start_plugin('p'); }), 0);
    EXPECT_EQ(log_lines("vistrel.log"),
              (std::vector<std::string>{"node=6 plugin entry=\"Tele 'Arena'\" command=\"PLUG.EXE JOHN DOE 120\""}));
    EXPECT_EQ(door_session.log.end_reason, "plugin");
}
