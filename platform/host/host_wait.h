// The virtual PC's one place of waiting on the host.
//
// Devices that read host descriptors (keyboard, wires) register them here.
// host_wait blocks in poll() until one of them is ready or the time is up,
// lets each ready device move its bytes, and then returns through the
// program's return step (signals, due interrupts).  host_poll does the same without blocking, at
// most once a millisecond, so that a door that polls in a tight loop makes
// no syscall per pass.
#pragma once

#include <functional>

using HostReady = std::function<void(short revents)>;

// Watches fd for the poll events; returns an id for the calls below.
int host_watch(int fd, short events, HostReady ready);
void host_watch_events(int id, short events);
void host_unwatch(int id);

// Blocks up to timeout_ms (0: just look) for a watched descriptor, never
// past a device's due moment (host_due); true when one was ready.
bool host_wait(int timeout_ms);
// host_wait for a sender that waits for room on a line (the caller reads
// slower than the program writes).
bool host_wait_for_room(int timeout_ms);

// Counts the looks at the host: devices that mirror a host buffer need to
// look at it again only when this has changed.
extern unsigned long host_waits;
inline unsigned long host_wait_count() { return host_waits; }

// Non-blocking look at the watched descriptors, at most once a millisecond.
void host_poll();
// host_poll for a caller that has just entered the platform (a device
// register's access): a call that does not look at the host leaves it at
// that, and says so (true).
bool host_poll_after_entry();

// A step run before every look at the host, given the timeout about to be
// used and whether the wait is one for room on a line (the screen draws its
// changed cells here, and less often while the caller reads slowly).
void host_before_wait(void (*step)(int timeout_ms, bool for_room));

// A step run after every look at the host, before the platform is
// entered: devices that mirror a host buffer take what the look brought.
void host_after_wait(void (*step)());

// The step run whenever a wait or a poll returns to the program, after the
// after-wait steps (the processor's: signals and the interrupts due);
// `looked` says whether the host was looked at, so that something may have
// become due.
void host_on_return(void (*step)(bool looked));

// A device's own moment for a look that no descriptor signals (the
// keyboard's pause after a lone ESC), in host_now_ms terms, -1 for none:
// no wait blocks past it.  The device acts on it in an after-wait step.
void host_due(long long (*due_ms)());

// Milliseconds of a monotonic clock.
long long host_now_ms();

// Nanoseconds of the host's time of day.
long long host_wall_ns();

// Milliseconds of processor time the program has used.  A system call,
// unlike host_now_ms: read it once in many steps, not at every one.
long long host_cpu_ms();

// The blocking wait of a time slice or idle call: until a watched
// descriptor is ready, or a few milliseconds.  A program that knows when its
// next work is due, when nothing but a device could bring work sooner,
// names that moment with host_idle_until (-1: none due): the idle calls then
// block until it (at most a second at a time: a modem's carrier is seen only
// by asking), and once it has come or a descriptor was ready they only look,
// until the program names its next moment.  host_idle_brief goes back to
// the few milliseconds.
void host_idle();
// host_idle for a sender that waits for room on a line.
void host_idle_for_room();
void host_idle_until(long long wake_ms);
void host_idle_brief();
