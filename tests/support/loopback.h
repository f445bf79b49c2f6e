// Loopback sockets and small file reads for tests that play the host's side
// of a device or link: peers bound to a loopback address, connections that
// retry while the simulator has not started listening yet, bounded reads.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

// A socket of `type` bound to address:0; *port is the port it got.
inline int loopback_socket(int type, uint16_t* port, const char* address = "127.0.0.1") {
  int fd = socket(AF_INET, type, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, address, &a.sin_addr);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

// A loopback port nothing listens on now.
inline uint16_t free_loopback_port() {
  uint16_t port;
  close(loopback_socket(SOCK_STREAM, &port));
  return port;
}

// A TCP connection from `from` to 127.0.0.1:port, retried for `seconds`;
// -1 when none was made.
inline int connect_loopback(uint16_t port, const char* from = "127.0.0.1", int seconds = 10) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    uint16_t unused;
    int s = loopback_socket(SOCK_STREAM, &unused, from);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
    close(s);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

// Up to n bytes from a stream, until the peer closes or `ms` pass without data.
inline std::string receive_bytes(int fd, size_t n, int ms = 5000) {
  std::string s(n, 0);
  size_t got = 0;
  pollfd p{fd, POLLIN, 0};
  while (got < n && poll(&p, 1, ms) > 0) {
    ssize_t r = recv(fd, &s[got], n - got, 0);
    if (r <= 0) break;
    got += (size_t)r;
  }
  s.resize(got);
  return s;
}

inline std::string file_text(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
