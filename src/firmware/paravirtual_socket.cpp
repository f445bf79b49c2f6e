// Paravirtual socket devices and their support calls.
//
// The accepting thread of a non-blocking server only grows the device's
// connection table, under the device's lock; everything that changes the
// machine (linking the device, its poll job and interrupt line) happens on
// the simulation thread, which links a waiting server once its first
// connection is there. Every table read by the simulation thread holds the
// same lock, and clean-up stops and joins the thread before the device goes.
#include "firmware/paravirtual_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "processor/iop_desc.h"
#include "firmware/firmware.h"
#include "firmware/support_handlers.h"
#include "fixedpoint/semantics.h"
#include "foundation/messages.h"
#include "machine/generic_machine.h"
#include "machine/interrupts.h"
#include "machine/time_domain.h"
#include "memory/translate.h"
#include "processor/mcm.h"
#include "processor/thread_state.h"
#include "tsim/tsim.h"

// Moves bytes between guest memory and host TCP connections, and signals waiting input through an
// interrupt line. BogusSocketSetup clears a machine's device list, BogusSocket_Init adds a client,
// a blocking server or a non-blocking server, and BogusSocketCleanup frees them. The guest's calls
// find a device by the number in argument 4, pass data through a fixed host buffer and leave their
// result in GPR 3. No interrupt is raised until a probe has enabled the device; after that the
// periodic check raises the line, and each completed receive lowers it and checks again.
uint32_t bogus_socket_accept_wait_seconds = 120;
// Limits the accepting thread of a non-blocking server only; a blocking server and a client hold
// one connection each.
int32_t bogus_socket_max_connections = 64;

namespace {

constexpr uint64_t MINUS_ONE = ~0ull;
// Same value as MINUS_ONE, so the guest tells "try again" from an error by which call it made.
constexpr uint64_t AGAIN = MINUS_ONE;               // -1: the transfer would wait
constexpr uint64_t FAILED = (uint64_t)(int64_t)-3;  // -3: any other failure
// Longest time the accepting thread waits before it looks at the stop flag again, if nothing wakes
// it earlier.
constexpr uint32_t ACCEPT_POLL_MS = 1000;

// Returns a reference to the machine's own list head, so callers can assign through it to link or
// unlink a device.
BogusSocket*& devices(GenericMachine* M) {
  return reinterpret_cast<BogusSocket*&>(M->bogus_socket);
}

// Non-blocking servers whose first connection has not been linked yet.
std::vector<BogusSocket*> waiting_servers;

bool handler_ready(const BogusSocket* d) {
  return d->int_handler && IntHandler__isSetup(d->int_handler);
}

uint32_t line_of(const BogusSocket* d) { return (uint32_t)(d->irq - d->irqoffset); }

// The descriptor of connection i, or -1.
int connection(BogusSocket* d, int64_t i) {
  // The accepting thread may be growing the vector, which can move its storage, so even a read
  // needs the lock. Entries are never removed before the device is freed, so an index that was
  // valid once stays valid.
  std::lock_guard<std::mutex> g(d->lock);
  if (i < 0 || i >= (int64_t)d->sockfd.size()) return -1;
  return d->sockfd[(size_t)i];
}

// Gives the first IPv4 address for the name. The lookup is made without a service, so the port is
// filled in afterwards; a null name fails before the lookup.
bool resolve(const char* name, int port, sockaddr_in* out) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (!name || getaddrinfo(name, nullptr, &hints, &res) != 0 || !res) return false;
  *out = *reinterpret_cast<sockaddr_in*>(res->ai_addr);
  freeaddrinfo(res);
  out->sin_port = htons((uint16_t)port);
  return true;
}

// True when poll reports anything within ms, including a hang-up or error that was not asked for,
// so the caller's next call on fd must still check its result. With ms 0 it only looks and does
// not wait.
bool wait_for(int fd, short events, uint32_t ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    int r = poll(&p, 1, (int)ms);
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

// Runs until BogusSocketCleanup frees the job.
void poll_job_body(void* arg) {
  GenericMachine* M = static_cast<GenericMachine*>(arg);
  for (;;) {
    current_delay_ticks(5000 * TD_scale(M->base_td));
    bogus_socket_interrupt_check_all(M);
  }
}

// The machine-side set-up of a server's first connection, on the
// simulation thread: its poll job and interrupt line, then the list.
void link_first_connection(BogusSocket* d) {
  // One poll job serves the whole machine, so only the first server linked creates it. That first
  // link therefore cannot come from the job itself; it comes from BogusSocket_Find or another
  // caller of the check.
  GenericMachine* M = d->M;
  if (!M->bogussocket_job && M->sim)
    M->bogussocket_job = job_new(M->sim, "Bogus Socket", poll_job_body, M);
  MCM* mcm = M->actual_num_mcms > 0 ? M->mcm[0] : nullptr;
  if (!mcm || !mcm->ic_int_handler)
    sim_do_error(__FILE__, __LINE__, "bad mcm number: %d", 0);
  else
    IntHandler__Copy(d->int_handler, mcm->ic_int_handler);
  // New devices go to the head, so the list runs from the latest linked to the earliest.
  d->next = devices(M);
  devices(M) = d;
  d->linked = true;
}

// The waiting list is shared by all machines, so servers of other machines are passed over. A null
// M matches none, because BogusSocket_Init refuses a null machine.
void link_waiting_servers(GenericMachine* M) {
  for (auto it = waiting_servers.begin(); it != waiting_servers.end();) {
    BogusSocket* d = *it;
    bool ready;
    {
      std::lock_guard<std::mutex> g(d->lock);
      ready = d->num_connect > 0;
    }
    if (d->M == M && ready) {
      link_first_connection(d);
      it = waiting_servers.erase(it);
    } else {
      ++it;
    }
  }
}

void accept_connections(BogusSocket* d) {
  while (!d->stop.load()) {
    // A timeout goes back to the stop test, not on to accept, which could block on this listening
    // socket.
    if (!wait_for(d->listen_fd, POLLIN | POLLPRI, ACCEPT_POLL_MS)) continue;
    int fd = accept4(d->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED) continue;
      break;
    }
    std::lock_guard<std::mutex> g(d->lock);
    // Past the limit a connection is still accepted, then closed, so the peer sees it end and does
    // not stay in the backlog. With the limit at 64, the 65th is dropped this way.
    if (d->num_connect >= bogus_socket_max_connections || !bogus_socket_set_options(fd)) {
      close(fd);
      continue;
    }
    // The vector and num_connect change under one lock, so a count read under it matches the
    // descriptors present.
    d->sockfd.push_back(fd);
    d->num_connect++;
  }
}

BogusSocket* new_device(GenericMachine* M, int devno, bool server, const char* name, int port,
                        int irqoffset) {
  BogusSocket* d = new BogusSocket();
  d->devno = devno;
  d->server = server;
  d->server_name = strdup(name ? name : "");
  d->server_port = port;
  d->M = M;
  d->irq = BOGUS_SOCKET_IRQ;
  d->irqoffset = irqoffset;
  d->int_handler = IntHandler__New("b_socket");
  // 0 is a valid descriptor, so "no listener" must be -1; otherwise free_device would shut down
  // and close descriptor 0.
  d->listen_fd = -1;
  return d;
}

// Does not unlink the device: the caller takes it off the device list or the waiting list.
void free_device(BogusSocket* d) {
  d->stop = true;
  // Wakes the accepting thread's wait at once.
  if (d->listen_fd >= 0) shutdown(d->listen_fd, SHUT_RDWR);
  // The join comes before any close. The thread may still be using listen_fd, whose number could
  // be reused once closed, and may still be adding to sockfd.
  if (d->acceptor.joinable()) d->acceptor.join();
  if (d->listen_fd >= 0) close(d->listen_fd);
  for (int fd : d->sockfd)
    if (fd >= 0) close(fd);
  IntHandler__Delete(d->int_handler);
  free(d->server_name);
  delete d;
}

// Only puts the device on the list; unlike link_first_connection it starts no poll job and copies
// no interrupt handler.
void link_now(BogusSocket* d) {
  d->next = devices(d->M);
  devices(d->M) = d;
  d->linked = true;
}

// Connects a client with a bounded wait.
int connect_client(const sockaddr_in& to) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    int err = 0;
    socklen_t len = sizeof err;
    // A non-blocking connect normally reports EINPROGRESS and finishes later. The socket turns
    // writable on failure as well as success, so SO_ERROR decides which it was. The default wait
    // is 120 * 1000 = 120000 ms.
    if (errno != EINPROGRESS || !wait_for(fd, POLLOUT, bogus_socket_accept_wait_seconds * 1000) ||
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
      close(fd);
      return -1;
    }
  }
  return fd;
}

}  // namespace

// Returns 1 when every option was set, 0 at the first failure; it does not close fd, which stays
// the caller's.
extern "C" int bogus_socket_set_options(int fd) {
  int one = 1, size = 65536;
  // Linger on with a time of 0 makes close drop unsent data and reset the connection at once.
  linger l{1, 0};
  if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) return 0;
  if (setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l) != 0) return 0;
  if (setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) != 0) return 0;
  if (setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0) return 0;
  // Reads the flags first so that adding O_NONBLOCK keeps the others. Accepted sockets depend on
  // this, since accept4 is called without SOCK_NONBLOCK.
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Returns 1 on success and 0 on failure. For a non-blocking server success means only that it is
// listening; a client or blocking server has its connection by then. A client or blocking device
// that fails later than the address check stays listed without a usable connection until clean-up,
// so transfers on it answer -3.
extern "C" int BogusSocket_Init(GenericMachine* M, int devno, bool server, const char* name,
                                int port, int irqoffset, bool block) {
  if (!M) return 0;
  sockaddr_in address;
  // Checked before the device is made, so a bad port or name leaves nothing behind. For a server
  // the name is the local address to bind.
  if (port < 0 || port > 65535 || !resolve(name, port, &address)) return 0;
  BogusSocket* d = new_device(M, devno, server, name, port, irqoffset);
  // A blocking device is on the list from now on, even when the rest fails.
  if (block || !server) link_now(d);
  if (!server) {
    int fd = connect_client(address);
    if (fd < 0) return 0;
    d->sockfd.push_back(fd);
    d->num_connect = 1;
    // The device already owns fd, so a failure here needs no close; clean-up does it.
    return bogus_socket_set_options(fd);
  }
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  // Lets the port be bound again while old connections on it are still in TIME_WAIT.
  if (s >= 0) setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(s, 1) != 0) {
    // The socket has not been stored in the device yet, so free_device would not close it.
    if (s >= 0) close(s);
    if (!d->linked) free_device(d);
    return 0;
  }
  if (block) {
    int fd = wait_for(s, POLLIN, bogus_socket_accept_wait_seconds * 1000)
                 ? accept4(s, nullptr, nullptr, SOCK_CLOEXEC)
                 : -1;
    // A blocking server takes exactly one peer, so the listener goes whether or not one came.
    close(s);
    if (fd < 0) return 0;
    d->sockfd.push_back(fd);
    d->num_connect = 1;
    return bogus_socket_set_options(fd);
  }
  M->poll_connection = 1;
  // Must be set before the thread starts, because the thread reads it straight away.
  d->listen_fd = s;
  d->acceptor = std::thread(accept_connections, d);
  waiting_servers.push_back(d);
  return 1;
}

extern "C" BogusSocket* BogusSocket_Find(GenericMachine* M, int devno) {
  if (!M) return nullptr;
  // Linking first makes a non-blocking server findable as soon as its first connection is in;
  // until then the guest is told the device does not exist.
  link_waiting_servers(M);
  for (BogusSocket* d = devices(M); d; d = d->next)
    if (d->devno == devno) return d;
  return nullptr;
}

// Drops the pointers without freeing anything, so it belongs before the first BogusSocket_Init or
// after BogusSocketCleanup.
extern "C" void BogusSocketSetup(GenericMachine* M) {
  if (!M) return;
  M->bogus_socket = nullptr;
  M->bogussocket_job = nullptr;
}

extern "C" void BogusSocketCleanup(GenericMachine* M) {
  if (!M) return;
  M->poll_connection = 0;
  while (BogusSocket* d = devices(M)) {
    // The head moves on before the device is freed, since its next pointer is gone afterwards.
    devices(M) = d->next;
    free_device(d);
  }
  // Servers that never got a connection are not on the device list, but they have a running thread
  // and a listener to release.
  for (auto it = waiting_servers.begin(); it != waiting_servers.end();) {
    if ((*it)->M == M) {
      free_device(*it);
      it = waiting_servers.erase(it);
    } else {
      ++it;
    }
  }
  if (M->bogussocket_job) {
    job_free(M->bogussocket_job);
    M->bogussocket_job = nullptr;
  }
}

extern "C" void bogus_socket_interrupt_check(GenericMachine* M, int index) {
  BogusSocket* d = M ? devices(M) : nullptr;
  // Nothing is raised before a probe has enabled the device, or while the handler already shows a
  // state or status for the line.
  if (!d || !d->enabled || IntHandler__State(d->int_handler, 0, line_of(d)) != 0 ||
      IntHandler__Status(d->int_handler) == 1)
    return;
  int fd = connection(d, index);
  // The poll takes no data. A peer that closed also counts as readable, so the guest is
  // interrupted and learns of it from its next receive.
  if (fd >= 0 && wait_for(fd, POLLIN, 0) && handler_ready(d))
    IntHandler__Raise(d->int_handler, 0, line_of(d), "bogus_socket_interrupt_check");
}

extern "C" void bogus_socket_interrupt_check_all(GenericMachine* M) {
  link_waiting_servers(M);
  BogusSocket* d = M ? devices(M) : nullptr;
  if (!d) return;
  int count;
  {
    // The lock must be released before the loop, because connection() takes the same non-recursive
    // mutex. Connections added after the count is read wait for the next check.
    std::lock_guard<std::mutex> g(d->lock);
    count = d->num_connect;
  }
  for (int i = 0; i < count && connection(d, i) >= 0; i++) bogus_socket_interrupt_check(M, i);
}

// ----- guest memory, byte by byte -----

extern "C" uint32_t EA_copy_string_to_memory_BS(IOPDesc* iop, uint64_t ea, const uint8_t* buffer,
                                                uint64_t count) {
  if (ea == 0 || count == 0 || !buffer) return 1;
  if (EA_copy_buffer_to_memory(iop, ea, buffer, (unsigned)count)) return 1;
  SIM_PRINT("EA_copy_string_to_memory_BS: address translation failed.");
  return 0;
}

extern "C" uint32_t EA_copy_string_from_memory_BS(IOPDesc* iop, uint64_t ea, uint8_t* buffer,
                                                  uint64_t count) {
  if (ea == 0 || count == 0) return 1;
  if (EA_copy_buffer_from_memory(iop, ea, buffer, (unsigned)count)) return 1;
  SIM_PRINT("EA_copy_string_from_memory_BS: address translation failed.");
  return 0;
}

// Returns 1 on success and 0 on a failed translation, in which case the chunks before it stay
// written.
extern "C" uint32_t EA_copy_char_to_memory_BS(IOPDesc* iop, uint64_t ea, int value,
                                              uint64_t count) {
  if (ea == 0 || count == 0) {
    SIM_PRINT("EA_copy_char_to_memory_BS: called, bytes == 0 || eAddr == 0 \n");
    return 1;
  }
  uint8_t chunk[4096];
  memset(chunk, value, sizeof chunk);
  for (uint64_t done = 0; done < count;) {
    // A count of 10000 goes out as 4096, 4096 and 1808 bytes, so the fill has no size limit of its
    // own.
    unsigned n = (unsigned)std::min<uint64_t>(sizeof chunk, count - done);
    if (!EA_copy_buffer_to_memory(iop, ea + done, chunk, n)) {
      SIM_PRINT("EA_copy_char_to_memory_BS: address translation FAILED, 0x%016lX -> 0x%016lX\n",
                (unsigned long)(ea + done), 0ul);
      return 0;
    }
    done += n;
  }
  return 1;
}

// ----- support calls -----

namespace {

uint64_t arg(IOPDesc* iop, int n) { return SimSupport_Arg(iop, n); }
void answer(IOPDesc* iop, uint64_t v) { SET_GPR(iop, 3, v); }

// An operation without a thread gives a null machine, which ends as "device not found".
BogusSocket* device(IOPDesc* iop) {
  return BogusSocket_Find(iop->T ? iop->T->M : nullptr, (int)(int64_t)arg(iop, 4));
}

// The host's answer to a transfer: the count, -1 to try again, -3 otherwise.
uint64_t transfer_result(ssize_t r, const char* who) {
  if (r >= 0) return (uint64_t)r;
  if (errno == EAGAIN || errno == EWOULDBLOCK) return AGAIN;
  sim_do_warning(WARN_NORMAL, "%s: %s", who, strerror(errno));
  return FAILED;
}

// Sends from the guest on a connection; the older call copies with the
// ordinary copy, the newer ones byte by byte.
uint64_t send_on(IOPDesc* iop, BogusSocket* d, int64_t index, bool newer) {
  const char* who = newer ? "bogus_socket_new_send" : "bogus_socket_send";
  uint64_t ea = arg(iop, 5), length = arg(iop, 6);
  int fd = connection(d, index);
  if (fd < 0) {
    sim_do_warning(WARN_NORMAL, "%s: ERROR, invalid sockfd connection %d", who, (int)index);
    return FAILED;
  }
  // Must come before the copy, which writes length bytes into the fixed buffer below.
  if (length > BOGUS_SOCKET_BUFFER) {
    sim_do_warning(WARN_NORMAL, "%s: ERROR, buffer overflow", who);
    return FAILED;
  }
  uint8_t buf[BOGUS_SOCKET_BUFFER];
  bool copied = newer ? EA_copy_string_from_memory_BS(iop, ea, buf, length)
                      : EA_copy_buffer_from_memory(iop, ea, buf, (unsigned)length);
  if (!copied) {
    sim_do_warning(WARN_NORMAL, "%s: ERROR, bad address: 0x%016lX", who, (unsigned long)ea);
    return FAILED;
  }
  // A peer that went away is an error for the guest, never a signal.
  return transfer_result(send(fd, buf, length, MSG_NOSIGNAL | MSG_DONTWAIT), who);
}

uint64_t receive_on(IOPDesc* iop, BogusSocket* d, int64_t index, bool newer) {
  const char* who = newer ? "bogus_socket_new_recv" : "bogus_socket_recv";
  uint64_t ea = arg(iop, 5), length = arg(iop, 6);
  int fd = connection(d, index);
  if (fd < 0) {
    sim_do_warning(WARN_NORMAL, "%s: ERROR, invalid sockfd connection %d", who, (int)index);
    return FAILED;
  }
  if (length > BOGUS_SOCKET_BUFFER) {
    sim_do_warning(WARN_NORMAL, "%s: ERROR, buffer overflow size %ld BUFF_SIZE %d", who,
                   (long)length, BOGUS_SOCKET_BUFFER);
    return FAILED;
  }
  uint8_t buf[BOGUS_SOCKET_BUFFER];
  ssize_t r = recv(fd, buf, length, MSG_DONTWAIT);
  uint64_t result = transfer_result(r, who);
  // The older call reports a closed connection as -3, while the newer ones hand the guest the
  // plain 0. A request for 0 bytes also returns 0 and says nothing about the peer, hence the
  // length test.
  if (!newer && r == 0 && length > 0) {
    sim_do_warning(WARN_NORMAL, "%s: ERROR, connection closed", who);
    result = FAILED;
  }
  if (r > 0) {
    bool copied = newer ? EA_copy_string_to_memory_BS(iop, ea, buf, (uint64_t)r)
                        : EA_copy_buffer_to_memory(iop, ea, buf, (unsigned)r);
    if (!copied) {
      sim_do_warning(WARN_NORMAL, "%s: ERROR, bad address: 0x%016lX", who, (unsigned long)ea);
      result = FAILED;
    }
  }
  // Lower first, then check: the other way round would wipe out a fresh raise. If 100 bytes wait
  // and the guest takes 40, the check still finds 60 to signal.
  if (handler_ready(d)) IntHandler__Lower(d->int_handler, 0, line_of(d), "bogus_socket_recv");
  bogus_socket_interrupt_check(d->M, (int)index);
  return result;
}

// An index_register of 0 means connection 0; otherwise it is the argument holding the connection
// number. The return value is 1 even on failure, as the guest reads the outcome from GPR 3.
uint32_t transfer(IOPDesc* iop, bool send, bool newer, int index_register) {
  BogusSocket* d = device(iop);
  if (!d) {
    sim_do_warning(WARN_NORMAL, "%s: ERROR, device does not exist or not init",
                   send ? "bogus_socket_send" : "bogus_socket_recv");
    answer(iop, FAILED);
    return 1;
  }
  int64_t index = index_register ? (int64_t)arg(iop, index_register) : 0;
  answer(iop, send ? send_on(iop, d, index, newer) : receive_on(iop, d, index, newer));
  return 1;
}

// Calls in progress of the older receive: it must not run inside itself.
int receives_running = 0;

}  // namespace

// Answers the interrupt number, or -1 if the device or connection is missing. With by_connection
// and index -1 it hands out connection numbers instead and does not touch the enable state.
uint32_t BogusSocketProbe(IOPDesc* iop, bool by_connection) {
  BogusSocket* d = device(iop);
  uint64_t enable = arg(iop, 5);
  // The cast through 32 bits makes a guest's 0xFFFFFFFF count as -1; read as 64 bits it would be
  // 4294967295.
  int64_t index = by_connection ? (int64_t)(int32_t)arg(iop, 6) : 0;
  if (!d) {
    sim_do_warning(WARN_NORMAL, "BogusSocketProbe: ERROR, device does not exist or not init");
    answer(iop, MINUS_ONE);
    return 1;
  }
  if (by_connection) {
    if (index == -1) {
      std::lock_guard<std::mutex> g(d->lock);
      // Gives out each connection once: with three accepted, successive calls answer 0, 1, 2 and
      // then -1 until another arrives.
      answer(iop, d->num_probed < d->num_connect ? (uint64_t)d->num_probed++ : MINUS_ONE);
      return 1;
    }
    if (connection(d, index) < 0) {
      answer(iop, MINUS_ONE);
      return 1;
    }
  }
  // Zero turns interrupts on; other values only ask for the number. Nothing here turns them off
  // again.
  if (enable == 0) {
    d->enabled = true;
    if (handler_ready(d)) IntHandler__Lower(d->int_handler, 0, line_of(d), "BogusSocketProbe");
  }
  answer(iop, (uint64_t)(int64_t)d->irq);
  return 1;
}

uint32_t SimSocketProbe(IOPDesc* iop) { return BogusSocketProbe(iop, false); }
uint32_t SimSocketProbeConnection(IOPDesc* iop) { return BogusSocketProbe(iop, true); }
uint32_t bogus_socket_send(IOPDesc* iop) { return transfer(iop, true, false, 0); }
uint32_t bogus_socket_new_send(IOPDesc* iop) { return transfer(iop, true, true, 0); }
// The connection number is in argument 8 for a send but in argument 7 for a receive.
uint32_t bogus_socket_new_send_connection(IOPDesc* iop) { return transfer(iop, true, true, 8); }
uint32_t bogus_socket_new_recv(IOPDesc* iop) { return transfer(iop, false, true, 0); }
uint32_t bogus_socket_new_recv_connection(IOPDesc* iop) { return transfer(iop, false, true, 7); }

uint32_t bogus_socket_recv(IOPDesc* iop) {
  // The counter covers all devices and machines, but not the newer receives, which do not touch
  // it.
  if (receives_running > 0) {
    sim_do_warning(WARN_NORMAL,
                   "bogus_socket_recv: ERROR, in bogus_socket_recv multiple times, check=%d",
                   receives_running);
    answer(iop, FAILED);
    return 1;
  }
  receives_running++;
  uint32_t r = transfer(iop, false, false, 0);
  receives_running--;
  return r;
}

namespace {
// A failure of the copy and fill calls: the warning, and -1 for the guest.
uint32_t refuse(IOPDesc* iop, const char* message) {
  sim_do_warning(WARN_NORMAL, "%s", message);
  answer(iop, MINUS_ONE);
  return 1;
}
}  // namespace

// The whole source is read into the host buffer before anything is written, so overlapping ranges
// copy correctly. The device only has to exist; its connections are not used. Success answers 0,
// not the length.
uint32_t bogus_socket_memcpy(IOPDesc* iop) {
  uint64_t dest = arg(iop, 5), src = arg(iop, 6), length = arg(iop, 7);
  if (!device(iop))
    return refuse(iop, "bogus_socket_memcpy: ERROR, device does not exist or not init");
  if (length > BOGUS_SOCKET_BUFFER)
    return refuse(iop, "bogus_socket_memcpy: ERROR, buffer overflow");
  uint8_t buf[BOGUS_SOCKET_BUFFER];
  if (!EA_copy_string_from_memory_BS(iop, src, buf, length))
    return refuse(iop, "bogus_socket_memcpy: ERROR, fails on EA_copy_string_from_memory_BS");
  if (!EA_copy_string_to_memory_BS(iop, dest, buf, length))
    return refuse(iop, "bogus_socket_memcpy: ERROR, fails on EA_copy_string_to_memory_BS");
  answer(iop, 0);
  return 1;
}

uint32_t bogus_socket_memset(IOPDesc* iop) {
  uint64_t ea = arg(iop, 5), value = arg(iop, 6), count = arg(iop, 7);
  if (!device(iop))
    return refuse(iop, "bogus_socket_memset: ERROR, device does not exist or not init");
  // Only the low byte of the value is used: 0x1234 fills with 0x34.
  answer(iop, EA_copy_char_to_memory_BS(iop, ea, (int)(value & 0xFF), count) ? 0 : MINUS_ONE);
  return 1;
}
