// The clocks of a test, as the program reads them (clock_gettime on the
// monotonic clock and the time of day) and waits on them (poll, ppoll):
// this library defines those calls in front of the C library's.  Off, they
// are the host's.  In software, both clocks stand still except that a wait
// with a timeout that finds nothing ready moves them on by its timeout at
// once, so that simulated seconds pass in no time and every figure read
// from them is exact.  At a rate, both run that many times as fast from the
// moment it is set, and waits are that much shorter.
//
// Linked into a test program, it is switched by the calls below; built as
// a library that the end-to-end tests preload into the door, it runs at
// the rate VISTREL_TEST_CLOCK_RATE gives from the door's start.
#pragma once

void test_clock_in_software(bool on);
void test_clock_rate(long long rate);
// The host's clocks again.
void test_clock_real();
