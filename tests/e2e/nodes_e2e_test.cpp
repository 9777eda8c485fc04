// Twenty nodes of one BBS on one door directory at once: every caller
// browses, creates an account (pairs of them the same page name at the same
// moment), some upload, and all quit.  VISTREL_NODES changes the count.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/fault_checks.h"

namespace fs = std::filesystem;

namespace {

// A value that is unset, not a number (atoi gives 0) or below 2 falls back to 20: "8" gives 8
// nodes, "1" and "abc" give 20.
int node_count()
{
    const char* env = std::getenv("VISTREL_NODES");
    int n = env ? std::atoi(env) : 20;
    return n >= 2 ? n : 20;
}

// One expectation: the keys typed, then one of the texts awaited.
struct Step {
    std::string keys;
    std::vector<std::string> waits;
};

// A node moves through these in order, with three exceptions: a name refused while naming jumps to
// visiting, a node that does not upload goes from saving to visiting, and one that stops answering
// goes to quitting.
enum class Phase { browsing, naming, theming, at_barrier, saving, uploading, visiting, quitting, done };

struct Node {
    int number = 0;
    std::string page_name, caller_name;
    std::unique_ptr<DoorRun> door;
    // Offset in the caller's raw output just past the last text found. Searches start here, so a
    // prompt that was already answered cannot satisfy a later step.
    std::size_t mark = 0;
    std::deque<Step> steps;
    bool sent = false;
    std::string matched; // the text the last finished step found
    Phase phase = Phase::browsing;
    bool created = false, refused = false;
    // Stays -1 until the door's end has been collected, so a node that never finished fails the
    // exit code check too.
    int exit_code = -1;
    long long waiting_since = 0;
};

// Sends the step's keys once, then looks for its texts; true when the
// node's queue is empty.
bool advance_steps(Node& n)
{
    // One call may finish several steps if their texts have already come, and it returns instead
    // of waiting when one has not. That lets a single loop serve all the nodes.
    while (!n.steps.empty()) {
        Step& s = n.steps.front();
        if (!n.sent) {
            n.door->caller_types(s.keys);
            n.sent = true;
            n.waiting_since = now_ms();
        }
        const std::string& raw = n.door->caller().raw();
        bool found = false;
        // The texts are tried in the order listed, not in the order they appear on the line. An
        // empty text is found at once, so such a step ends as soon as its keys are typed.
        for (const auto& w : s.waits) {
            std::size_t at = raw.find(w, n.mark);
            if (at != std::string::npos) {
                n.mark = at + w.size();
                n.matched = w;
                found = true;
                break;
            }
        }
        // The step stays at the front with its keys marked as sent, so the next call only looks
        // again and types nothing twice.
        if (!found)
            return false;
        n.steps.pop_front();
        n.sent = false;
    }
    return true;
}

const std::string taken = "That username is already used.";

} // namespace

TEST(ManyNodes, EveryNodeAnswersAndNoPageNameIsTakenTwice)
{
    const int count = node_count();
    DoorDir dir;
    OutsideTree outside;
    std::string users = user_dat_of({{"JANE ROE", "JANE"}});
    dir.copy_demo();
    dir.write("DOOR.CTL", "BBSTYPE DOORSYS\r\n");
    dir.write("user.dat", users);
    ScratchDir uploads;
    std::ofstream(uploads.path() + "/up.bin", std::ios::binary) << std::string(20000, 'u');

    std::vector<Node> nodes(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Node& n = nodes[static_cast<std::size_t>(i)];
        n.number = i + 1;
        // The first half in pairs with the same name, the rest each its own.
        n.page_name = i < count / 2 ? "same" + std::to_string(i / 2) : "uniq" + std::to_string(i);
        n.caller_name = "NODE" + std::to_string(n.number) + " CALLER";
        dir.write("node" + std::to_string(n.number) + "/DOOR.SYS",
                  door_sys_file("Node" + std::to_string(n.number) + " Caller", 45));
        n.door = std::make_unique<DoorRun>(
            dir, DoorRun::Options{.args = {"/Pnode" + std::to_string(n.number), "/N" + std::to_string(n.number)},
                                  .env = {outside.drive_env()}});
        // The last step ends on either the root question or the refusal; the naming phase tells
        // them apart by the matched text.
        n.steps = {{"", {"Press a key"}},
                   {" ", {"Command: "}},
                   {"g", {"page to visit"}},
                   {"pages/demo/about.txt\r", {"Press a key..."}},
                   {" ", {"Command: "}},
                   {"c", {"(max 8 char): "}},
                   {n.page_name + "\r", {"OK (Y/N)? "}},
                   {"y", {"list: ", taken}}};
    }

    const long long deadline = now_ms() + 75000;
    auto unfinished = [&] {
        for (const auto& n : nodes)
            if (n.phase != Phase::done)
                return true;
        return false;
    };
    while (unfinished() && now_ms() < deadline) {
        // The condition is never true, so the call serves only as the short pause between rounds.
        nodes[0].door->wait_until([] { return false; }, 2);
        // Worked out before any node is served in this round, so all the waiting nodes are
        // released in the same pass. Nodes already refused or quitting do not hold the others
        // back.
        bool all_at_barrier = true;
        for (auto& n : nodes)
            if (n.phase == Phase::browsing || n.phase == Phase::naming || n.phase == Phase::theming)
                all_at_barrier = false;
        for (auto& n : nodes) {
            n.door->running();
            if (n.phase == Phase::done)
                continue;
            if (n.phase == Phase::at_barrier) {
                if (!all_at_barrier)
                    continue;
                // Every node saves at this moment: pairs race for a name.
                n.steps = {{"Three\r", {"Press a key when ready", taken}}};
                // No continue here: the last theme line is typed by advance_steps further down in
                // this same pass.
                n.phase = Phase::saving;
            }
            // Only the door's exit finishes this phase, whether or not its last texts were seen.
            // The 20 s limit does not apply here; the overall deadline does.
            if (n.phase == Phase::quitting) {
                advance_steps(n);
                if (!n.door->running()) {
                    n.exit_code = n.door->wait_exit(0);
                    n.phase = Phase::done;
                }
                continue;
            }
            if (!advance_steps(n)) {
                // Counted from the moment the step's keys were typed. The failure is recorded
                // without stopping the test, and the node moves to quitting so that its exit is
                // still collected.
                if (now_ms() - n.waiting_since > 20000) {
                    ADD_FAILURE() << "node " << n.number << " stopped answering: typed \""
                                  << n.steps.front().keys << "\", waited for \"" << n.steps.front().waits.front()
                                  << "\"\n"
                                  << n.door->caller().text() << n.door->console().text();
                    n.door->signal(SIGTERM);
                    n.phase = Phase::quitting;
                }
                continue;
            }
            switch (n.phase) {
            // The first queue already ran through the name question, so only the phase changes.
            // The next round finds the queue empty and the matched text still that of the last
            // step.
            case Phase::browsing:
                n.phase = Phase::naming;
                break;
            case Phase::naming:
                if (n.matched == taken) {
                    n.refused = true;
                    n.steps = {{" ", {"Command: "}}};
                    n.phase = Phase::visiting;
                    break;
                }
                // Root 1 and its confirmation, then two of the three theme lines. The third is
                // held back for the barrier because its Enter saves the account.
                n.steps = {{"1\r", {"OK (Y/N)? "}}, {"y", {"per line"}}, {"", {":"}}, {"One\r", {":"}},
                           {"Two\r", {":"}}};
                n.phase = Phase::theming;
                break;
            case Phase::theming:
                n.phase = Phase::at_barrier;
                break;
            case Phase::saving:
                n.created = n.matched != taken;
                n.refused = !n.created;
                n.steps = {{" ", {"Command: "}}};
                // With 20 nodes, node 4 shares "same1" with node 3 and uploads only if it wins
                // that name; node 12 has a name of its own.
                n.phase = n.created && n.number % 4 == 0 ? Phase::uploading : Phase::visiting;
                if (n.phase == Phase::uploading)
                    n.steps.insert(n.steps.end(), {{"c", {"Quit"}},
                                                   {"m", {" Command: "}},
                                                   {"u", {"Filename: "}},
                                                   {"UP.BIN\r", {"(Z)modem? "}},
                                                   {"z", {""}}});
                break;
            case Phase::uploading:
                // The door's receiver must be running before the caller's sender starts. The
                // transfer then holds up this loop, and the other nodes are looked at again only
                // after it.
                EXPECT_TRUE(n.door->wait_door_child()) << "node " << n.number;
                n.mark = n.door->caller().raw().size();
                EXPECT_EQ(n.door->run_on_caller_line({"sz", "-q", "up.bin"}, uploads.path(), 30000), 0)
                    << "node " << n.number;
                // A key once the result shows: what comes before it is the
                // transfer's end, which the door throws away.
                n.steps = {{"", {"Upload done!"}}, {" ", {"Quit"}}, {"q", {"Command: "}}};
                n.phase = Phase::visiting;
                break;
            // The node number taken as an index is the next node, and the last wraps to the first:
            // of 20, node 1 visits node 2's page and node 20 visits node 1's.
            case Phase::visiting:
                // A peer's page, which may be created at this very moment.
                n.steps = {{"g", {"page to visit"}},
                           {"pages/" + nodes[static_cast<std::size_t>(n.number % count)].page_name + "\r",
                            {"Press a key"}},
                           {" ", {"Command: "}},
                           {"q", {"Bye"}}};
                n.phase = Phase::quitting;
                break;
            default:
                break;
            }
        }
    }

    int created = 0;
    std::string after = dir.read("user.dat");
    expect_user_dat_whole(users, after);
    std::vector<std::string> names = page_names_in(after);
    for (const auto& n : nodes) {
        SCOPED_TRACE("node " + std::to_string(n.number));
        EXPECT_EQ(n.phase, Phase::done) << n.door->caller().text();
        EXPECT_EQ(n.exit_code, 0);
        EXPECT_TRUE(n.created != n.refused);
        created += n.created ? 1 : 0;
        expect_orderly_end(*n.door, n.exit_code);
        expect_line_kept(*n.door);
        if (n.created && n.number % 4 == 0) {
            EXPECT_EQ(fs::file_size(dir.path() + "/pages/" + n.page_name + "/UP.BIN"), 20000u);
        }
    }
    // Each pair has one winner; every other name is its own.
    EXPECT_EQ(created, count - count / 4);
    // The one extra name is JANE, there from the start. With 20 nodes the first ten form 5 pairs,
    // so 5 are refused, 15 created and 16 names stored.
    EXPECT_EQ(names.size(), 1u + static_cast<std::size_t>(created));
    std::printf("nodes at once: %d, accounts created: %d, refused as taken: %d\n", count, created, count - created);
    outside.expect_untouched();
}
