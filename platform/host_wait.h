// The virtual PC's one place of waiting on the host.
//
// Devices that read host descriptors (keyboard, wires) register them here.
// host_wait blocks in poll() until one of them is ready or the time is up,
// lets each ready device move its bytes, and then enters the platform
// (signals, due interrupts).  host_poll does the same without blocking, at
// most once a millisecond, so that a door that polls in a tight loop makes
// no syscall per pass.
#pragma once

#include <functional>

using HostReady = std::function<void(short revents)>;

// Watches fd for the poll events; returns an id for the calls below.
int host_watch(int fd, short events, HostReady ready);
void host_watch_events(int id, short events);
void host_unwatch(int id);

// Blocks up to timeout_ms (0: just look) for a watched descriptor.
void host_wait(int timeout_ms);

// Counts the looks at the host: devices that mirror a host buffer need to
// look at it again only when this has changed.
extern unsigned long host_waits;
inline unsigned long host_wait_count() { return host_waits; }

// Non-blocking look at the watched descriptors, at most once a millisecond.
void host_poll();

// A step run before every look at the host, given the timeout about to be
// used (the screen draws its changed cells here).
void host_before_wait(void (*step)(int timeout_ms));

// A step run after every look at the host, before the platform is
// entered: devices that mirror a host buffer take what the look brought.
void host_after_wait(void (*step)());

// Milliseconds of a monotonic clock.
long long host_now_ms();

// Milliseconds of processor time the program has used.  A system call,
// unlike host_now_ms: read it once in many steps, not at every one.
long long host_cpu_ms();

// The short blocking wait of a time slice or idle call: a few milliseconds,
// or until a watched descriptor is ready.
void host_idle();
