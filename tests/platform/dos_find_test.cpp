#include <algorithm>
#include <set>

#include "dos_test_fixture.h"

namespace {

std::set<std::string> found(std::string_view pattern, std::uint8_t attributes, int& first_result)
{
    std::set<std::string> names;
    SearchRec rec;
    first_result = find_first(pattern, attributes, rec);
    for (int e = first_result; e == dos_ok; e = find_next(rec))
        names.insert(rec.name);
    return names;
}

} // namespace

class DosFind : public DosTest {
protected:
    void SetUp() override
    {
        DosTest::SetUp();
        for (const char* name : {"README", "Index.ANS", "pic.gif", ".hidden", "ro.txt", "long.name.with.dots.txt", "Sub/inner.txt"})
            put(name, "12345");
        chmod("ro.txt", 0444);
    }
};

TEST_F(DosFind, PatternsAndAttributes)
{
    using Names = std::set<std::string>;
    const Names files = {"README", "Index.ANS", "pic.gif", "ro.txt", "long.name.with.dots.txt"};
    Names with_sub = files;
    with_sub.insert("Sub");
    struct Case {
        const char* pattern;
        std::uint8_t attributes;
        Names names;
    } cases[] = {
        {"*.*", 0, files},
        {"*", attr_archive | attr_read_only, files},
        {"*.*", attr_directory, with_sub},
        {"*.*", attr_hidden, {"README", "Index.ANS", "pic.gif", "ro.txt", "long.name.with.dots.txt", ".hidden"}},
        {"INDEX.*", 0, {"Index.ANS"}},
        {"*.ans", 0, {"Index.ANS"}},
        {"readme.*", 0, {"README"}},
        {"*.", attr_directory, {"README", "Sub"}},
        {"pic.???", 0, {"pic.gif"}},
        {"p?c.GIF", 0, {"pic.gif"}},
        {"pic?.gif", 0, {"pic.gif"}},
        {"????????.???", 0, {"README", "Index.ANS", "pic.gif", "ro.txt"}},
        {"*.txt", 0, {"ro.txt", "long.name.with.dots.txt"}},
        {"*dots*", 0, {"long.name.with.dots.txt"}},
        {"sub\\*.*", 0, {"inner.txt"}},
        {"SUB/INNER.TXT", 0, {"inner.txt"}},
        {"*.*", attr_volume, {}},
    };
    for (const auto& c : cases) {
        int first = -1;
        EXPECT_EQ(found(c.pattern, c.attributes, first), c.names) << c.pattern << " attributes " << int(c.attributes);
        EXPECT_EQ(first, c.names.empty() ? dos_no_more_files : dos_ok) << c.pattern;
    }
}

TEST_F(DosFind, NoMatchMissingDirectoryAndEntryDetails)
{
    SearchRec rec;
    EXPECT_EQ(find_first("nothing*", attr_any, rec), dos_no_more_files);
    EXPECT_EQ(find_first("nodir\\*.*", attr_any, rec), dos_path_not_found);

    ASSERT_EQ(find_first("RO.TXT", 0, rec), dos_ok);
    EXPECT_EQ(rec.attr, attr_archive | attr_read_only);
    EXPECT_EQ(rec.size, 5);
    EXPECT_GE(rec.time >> 25, 40u); // written this century
    EXPECT_EQ(find_next(rec), dos_no_more_files);
    EXPECT_EQ(find_next(rec), dos_no_more_files);

    ASSERT_EQ(find_first("sub", attr_directory, rec), dos_ok);
    EXPECT_EQ(rec.attr & attr_directory, attr_directory);
    EXPECT_EQ(rec.name, "Sub");
}

TEST_F(DosFind, PipesSocketsAndDevicesAreNotFound)
{
    for (const std::string& name : put_non_files()) {
        SearchRec rec;
        EXPECT_EQ(find_first(name, attr_any, rec), dos_no_more_files) << name;
    }
    int first = -1;
    EXPECT_EQ(found("*.*", attr_any, first), (std::set<std::string>{"README", "Index.ANS", "pic.gif", ".hidden", "ro.txt",
                                                                     "long.name.with.dots.txt", "Sub"}));
}

TEST_F(DosFind, DirectoryOrderWithoutDotEntries)
{
    put("Sub/second.txt", "");
    put("Sub/third.txt", "");
    std::vector<std::string> host_order;
    for (const auto& e : std::filesystem::directory_iterator("Sub"))
        host_order.push_back(e.path().filename());
    std::vector<std::string> order;
    SearchRec rec;
    for (int e = find_first("SUB\\*.*", attr_any, rec); e == dos_ok; e = find_next(rec))
        order.push_back(rec.name);
    EXPECT_EQ(order, host_order); // "." and ".." never among them
}

TEST(DosDeviceNames, ReservedNamesWithOrWithoutExtension)
{
    struct Case {
        const char* name;
        bool device;
    } cases[] = {
        {"NUL", true}, {"con", true}, {"Com1.txt", true}, {"COM4:", true}, {"LPT3", true},
        {"CLOCK$", true}, {"C:\\DOORS\\AUX.DAT", true}, {"prn", true},
        {"COM5", false}, {"LPT4", false}, {"CONFIG.DAT", false}, {"NULL", false}, {"", false}, {"pages\\con2", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dos_is_device_name(c.name), c.device) << c.name;
}
