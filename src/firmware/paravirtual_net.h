// Paravirtual network devices: Ethernet frames between the guest (support
// calls 119 to 121, 175 and 176) and a peer on the host, reached over UDP, a
// host tap interface or a local datagram socket.
//
// A device exchanges frames with its configured peer only: its socket is
// connected to the peer, so frames from anyone else never reach the guest.
// Local sockets live in the user's private folder (see private_folder.h).
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <cstdint>
#include <string>

struct GenericMachine;
struct IntHandler;

enum : int32_t { BOGUSNET_SOCK = 0, BOGUSNET_LOOP = 1, BOGUSNET_TAP = 2 };
constexpr int BOGUSNET_MAX_FRAME = 4096;
constexpr int BOGUSNET_MAX_SUM_FRAME = 32768;
constexpr int BOGUSNET_HANDSHAKE_TYPE = 0x6666;

struct BogusNet {
  BogusNet* next;
  GenericMachine* M;
  int32_t index;
  bool enabled;
  int32_t type;
  int sockfd;
  char pathname[256];
  char macaddr[32];
  sockaddr_un sa;
  uint8_t me[6];
  sockaddr_storage server;
  int32_t socklen;
  bool raised;
  int32_t irq;
  int32_t irqoffset;
  IntHandler* int_handler;
  std::string own_socket;  // the local socket this device made, removed at clean-up
};

extern "C" {
// 1 on success, 0 on failure. A device with that minor is set up again.
int init_bogusnet(GenericMachine* M, int minor, const char* mac, const char* connection, int irq,
                  int irqoffset);
BogusNet* bogusnet_New(GenericMachine* M, int minor);
BogusNet* BogusNet_Find(GenericMachine* M, int minor);
void BogusNetSetup(GenericMachine* M);
void BogusNetCleanup(GenericMachine* M);
void BogusNet__Register_Outgoing_IntHandler(BogusNet* net, IntHandler* handler);
void BogusNet__Register_Outgoing_IntHandler_2(
    BogusNet* net, uint64_t (*function)(void*, uint32_t, uint32_t, uint32_t), void* data);
// One interrupt check over the machine's devices.
void BogusNet_InterruptCheck(GenericMachine* M);
// The TCP checksum of a frame's segment from `start` to its end, with the
// checksum field taken as 0 (RFC 793 over the IPv4 pseudo-header).
uint16_t BogusNet_TCP_Checksum(const uint8_t* frame, uint32_t length, uint32_t start,
                               uint32_t field, uint32_t source, uint32_t destination);
}
