// A fresh virtual PC and a temporary directory that is the current
// directory for the test, with helpers to make and read files there.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/platform.h"

class DosTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform_reset();
        old_dir_ = std::filesystem::current_path();
        char name[] = "/tmp/vistrel-dos-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
        std::filesystem::current_path(dir_);
    }

    void TearDown() override
    {
        platform_reset(); // closes whatever a failed test left open
        std::filesystem::current_path(old_dir_);
        std::error_code ignored;
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ignored);
        for (auto& e : std::filesystem::recursive_directory_iterator(dir_, ignored))
            std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(dir_);
    }

    static void put(const std::string& path, const std::string& bytes)
    {
        std::filesystem::path p(path);
        if (p.has_parent_path())
            std::filesystem::create_directories(p.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    static std::string get(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    static bool is_root() { return geteuid() == 0; }

    // Host entries that are neither files nor directories, and links to
    // them: a named pipe, a socket and devices.  Their names.
    static std::vector<std::string> put_non_files()
    {
        EXPECT_EQ(mkfifo("pipe.ans", 0644), 0);
        int sock = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, "socket.ans");
        EXPECT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        close(sock); // the socket stays in the directory
        std::filesystem::create_symlink("pipe.ans", "pipelink.txt");
        std::filesystem::create_symlink("/dev/zero", "zero.txt");
        std::filesystem::create_symlink("/dev/null", "null.txt");
        return {"pipe.ans", "socket.ans", "pipelink.txt", "zero.txt", "null.txt"};
    }

    std::string dir_;

private:
    std::filesystem::path old_dir_;
};
