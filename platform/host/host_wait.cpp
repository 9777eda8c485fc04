#include "platform/host/host_wait.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace {

struct Watch {
    int fd;
    short events;
    HostReady ready;
};

// What the idle calls wait for: a few milliseconds, or the program's next
// moment of work (-1: none).
struct Idle {
    bool until = false;
    long long wake_ms = -1;
};

std::map<int, Watch> watches;
int next_id = 1;
long long last_poll_ms = -1;
std::vector<void (*)(int, bool)> before_wait_steps;
std::vector<void (*)()> after_wait_steps;
std::vector<long long (*)()> due_steps;
void (*return_step)(bool looked) = [](bool) {};
constexpr int idle_wait_ms = 10;
constexpr long long longest_idle_ms = 1000;
constexpr int burst_calls_without_clock = 63;
constexpr long long ns_per_ms = 1000000;
int calls_without_clock = 0;
Idle idle;
// Set by the waits for room for the look they are about to make.
bool waiting_for_room = false;

long long monotonic_ms()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / ns_per_ms;
}

long long realtime_ns()
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long long>(now.tv_sec) * 1000 * ns_per_ms + now.tv_nsec;
}

// The timeout cut to the earliest moment a device has named.
int timeout_before_due(int timeout_ms)
{
    if (timeout_ms == 0)
        return 0;
    for (auto due : due_steps) {
        long long at = due();
        if (at < 0)
            continue;
        long long left = at > host_now_ms() ? at - host_now_ms() : 0;
        if (timeout_ms < 0 || left < timeout_ms)
            timeout_ms = static_cast<int>(left);
    }
    return timeout_ms;
}

} // namespace

long long host_now_ms() { return monotonic_ms(); }

long long host_wall_ns() { return realtime_ns(); }

long long host_cpu_ms()
{
    timespec used {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return static_cast<long long>(used.tv_sec) * 1000 + used.tv_nsec / 1000000;
}

int host_watch(int fd, short events, HostReady ready)
{
    int id = next_id++;
    watches[id] = Watch{fd, events, std::move(ready)};
    return id;
}

void host_watch_events(int id, short events)
{
    auto it = watches.find(id);
    if (it != watches.end())
        it->second.events = events;
}

void host_unwatch(int id) { watches.erase(id); }

void host_before_wait(void (*step)(int timeout_ms, bool for_room))
{
    for (auto s : before_wait_steps)
        if (s == step)
            return;
    before_wait_steps.push_back(step);
}

void host_after_wait(void (*step)())
{
    for (auto s : after_wait_steps)
        if (s == step)
            return;
    after_wait_steps.push_back(step);
}

void host_on_return(void (*step)(bool looked)) { return_step = step; }

void host_due(long long (*due_ms)())
{
    for (auto d : due_steps)
        if (d == due_ms)
            return;
    due_steps.push_back(due_ms);
}

bool host_wait(int timeout_ms)
{
    timeout_ms = timeout_before_due(timeout_ms);
    bool for_room = std::exchange(waiting_for_room, false);
    for (auto step : before_wait_steps)
        step(timeout_ms, for_room);
    std::vector<pollfd> fds;
    std::vector<int> ids;
    for (auto& [id, watch] : watches) {
        if (watch.events == 0)
            continue;
        fds.push_back(pollfd{watch.fd, watch.events, 0});
        ids.push_back(id);
    }
    int n = poll(fds.data(), fds.size(), timeout_ms);
    last_poll_ms = host_now_ms();
    calls_without_clock = 0;
    if (n > 0) {
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents == 0)
                continue;
            auto it = watches.find(ids[i]);
            // Copy: a device may unwatch itself while it handles the event.
            if (it != watches.end()) {
                HostReady ready = it->second.ready;
                ready(fds[i].revents);
            }
        }
    }
    ++host_waits;
    for (auto step : after_wait_steps)
        step();
    return_step(true);
    return n > 0;
}

bool host_wait_for_room(int timeout_ms)
{
    waiting_for_room = true;
    return host_wait(timeout_ms);
}

unsigned long host_waits = 0;

void host_poll()
{
    if (host_poll_after_entry())
        return_step(false);
}

bool host_poll_after_entry()
{
    // Reading the clock costs more than the rest of a busy loop's pass, so
    // once a read finds the millisecond of the last look unchanged (the
    // caller is in a burst), the next few calls do not read it again.
    if (--calls_without_clock >= 0)
        return true;
    if (host_now_ms() != last_poll_ms) {
        host_wait(0);
        return false;
    }
    calls_without_clock = burst_calls_without_clock;
    return true;
}

void host_idle()
{
    if (!idle.until) {
        host_wait(idle_wait_ms);
        return;
    }
    long long now = host_now_ms();
    long long left = idle.wake_ms < 0 ? longest_idle_ms : std::min(idle.wake_ms - now, longest_idle_ms);
    if (left <= 0) {
        host_poll();
        return;
    }
    // What a device brought may be work for the program: it looks at it
    // before it names its next moment.
    if (host_wait(static_cast<int>(left)))
        idle.wake_ms = now;
}

void host_idle_for_room()
{
    waiting_for_room = true;
    host_idle();
    waiting_for_room = false; // an idle call that only polled made no wait
}

void host_idle_until(long long wake_ms) { idle = Idle{true, wake_ms}; }

void host_idle_brief() { idle = Idle{}; }
