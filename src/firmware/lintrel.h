// The Lintrel link: one TCP byte stream between a guest program (support
// calls 61 and 62) and a companion program on the host, which connects to
// the simulator when the guest first uses the link.
//
// The simulator listens on the address in ZEMLO_PELKO_LINTREL_ADDRESS
// (loopback by default) and accepts the companion only from the address in
// ZEMLO_PELKO_LINTREL_PEER (by default the listening address, or loopback
// when listening on every address). Every wait is bounded.
#pragma once

#include <cstdint>

extern "C" {
// The TCP port; Setup_Lintrel sets 2101.
extern uint32_t lintrel_listen_port;
// Bounds of the waits, in seconds: the companion's late arrival after the
// first second of set-up, and a read's first and second wait for data (a
// write waits for room at most the two together).
extern uint32_t lintrel_setup_wait_seconds;
extern uint32_t lintrel_read_first_wait_seconds;
extern uint32_t lintrel_read_wait_seconds;

void Setup_Lintrel(void);
// Bytes moved, 0 on a timeout or error, 0xFFFFFFFF when the link is disabled.
// At most 4096 bytes move; a length of 0 or less moves nothing.
uint32_t lintrel_read(int len, void* buf);
uint32_t lintrel_write(uint32_t len, void* buf);
// The set-up; it runs once per process whatever its outcome.
void lintrel_connect(void);
// The host poll result: above 0 readable, 0 timeout, below 0 error.
int lintrel_wait_readable(int fd, int seconds);
void lintrel_set_sockopt(int fd, int level, int option);
// Forgets the link (closing its sockets) so that the next use sets it up
// again; for tests.
void lintrel_reset(void);
}
