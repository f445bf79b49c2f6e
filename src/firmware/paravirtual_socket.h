// Paravirtual socket devices: TCP byte streams between the guest (support
// calls 162, 163, 177 to 181 and 224 to 226) and programs on the host. A
// client device connects to a server; a server device accepts connections,
// a non-blocking one on a host thread of its own while the simulation runs.
//
// A server listens on the address its set-up names (loopback for
// "localhost") and holds at most bogus_socket_max_connections connections.
// Every wait is bounded, and a broken connection is an error the guest sees.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

struct GenericMachine;
struct IntHandler;
struct IOPDesc;
typedef struct job_struct job_s;

constexpr int BOGUS_SOCKET_BUFFER = 5120;
constexpr int BOGUS_SOCKET_IRQ = 21;

struct BogusSocket {
  BogusSocket* next;
  int32_t devno;
  bool server;
  char* server_name;
  int32_t server_port;
  std::vector<int> sockfd;  // one per connection; -1 once closed
  int32_t num_connect;
  int32_t num_probed;
  GenericMachine* M;
  job_s* job;
  int32_t irq;
  int32_t irqoffset;  // -1 for a polled device
  bool enabled;
  bool raised;
  IntHandler* int_handler;
  // Guards sockfd and num_connect against the accepting thread.
  std::mutex lock;
  int listen_fd;
  std::thread acceptor;
  std::atomic<bool> stop;
  bool linked;  // on the machine's list
};

// What an accepting thread starts with.
struct socket_init {
  GenericMachine* M;
  BogusSocket* device;
  int listen_fd;
};

extern "C" {
// Bound of a blocking server's wait for its one connection, in seconds.
extern uint32_t bogus_socket_accept_wait_seconds;
// Connections a server holds at most (64); later ones are closed at once.
extern int32_t bogus_socket_max_connections;

// Sets a device up: a client connects to name:port, a server listens on
// name:port and (blocking) takes one connection or (non-blocking) accepts
// them on a thread. 1 on success, 0 on failure.
int BogusSocket_Init(GenericMachine* M, int devno, bool server, const char* name, int port,
                     int irqoffset, bool block);
// The device with that number, after linking servers whose first
// connection has arrived.
BogusSocket* BogusSocket_Find(GenericMachine* M, int devno);
void BogusSocketSetup(GenericMachine* M);
void BogusSocketCleanup(GenericMachine* M);
// 1, or 0 at the first option that cannot be set.
int bogus_socket_set_options(int fd);
void bogus_socket_interrupt_check(GenericMachine* M, int index);
void bogus_socket_interrupt_check_all(GenericMachine* M);

// Guest memory, byte by byte without interrupts: 1 when all count bytes
// moved (also for an address or count of 0), 0 on failure.
uint32_t EA_copy_string_to_memory_BS(IOPDesc* iop, uint64_t ea, const uint8_t* buffer,
                                     uint64_t count);
uint32_t EA_copy_string_from_memory_BS(IOPDesc* iop, uint64_t ea, uint8_t* buffer, uint64_t count);
uint32_t EA_copy_char_to_memory_BS(IOPDesc* iop, uint64_t ea, int value, uint64_t count);
}
