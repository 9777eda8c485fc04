#include "platform/host_wait.h"

#include <poll.h>
#include <time.h>

#include <map>
#include <vector>

#include "platform/interrupts.h"

namespace {

struct Watch {
    int fd;
    short events;
    HostReady ready;
};

std::map<int, Watch> watches;
int next_id = 1;
long long last_poll_ms = -1;
std::vector<void (*)(int)> before_wait_steps;
std::vector<void (*)()> after_wait_steps;
constexpr int idle_wait_ms = 10;
constexpr int burst_calls_without_clock = 63;
int calls_without_clock = 0;

} // namespace

long long host_now_ms()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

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

void host_before_wait(void (*step)(int timeout_ms))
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

void host_wait(int timeout_ms)
{
    for (auto step : before_wait_steps)
        step(timeout_ms);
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
    platform_look_again();
    platform_enter();
}

unsigned long host_waits = 0;

void host_poll()
{
    // Reading the clock costs more than the rest of a busy loop's pass, so
    // once a read finds the millisecond of the last look unchanged (the
    // caller is in a burst), the next few calls do not read it again.
    if (calls_without_clock > 0) {
        --calls_without_clock;
        platform_enter();
    } else if (host_now_ms() != last_poll_ms) {
        host_wait(0);
    } else {
        calls_without_clock = burst_calls_without_clock;
        platform_enter();
    }
}

void host_idle() { host_wait(idle_wait_ms); }
