// The input of one fuzz run as a file the readers can open by name: an
// in-memory file rewritten for every input, named through /proc/self/fd.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

class FuzzFile {
 public:
  explicit FuzzFile(const char* name) {
    fd_ = memfd_create(name, 0);
    if (fd_ < 0) {
      perror("memfd_create");
      abort();
    }
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  // Replaces the file's contents with the input; the readers' path.
  const char* put(const uint8_t* data, size_t size) {
    if (ftruncate(fd_, 0) != 0 || (size && pwrite(fd_, data, size, 0) != (ssize_t)size)) abort();
    return path_.c_str();
  }

 private:
  int fd_;
  std::string path_;
};
