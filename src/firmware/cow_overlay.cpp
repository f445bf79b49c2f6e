// The copy-on-write overlay. Nothing here ever writes to the disk image: its
// descriptor is only read, and an overlay whose files are the image itself
// is refused before anything is created or deleted.
//
// Its files survive crashes: each sector's first write appends its block to
// the data file and then its "sector=block" line to the table, so an
// acknowledged write is on record; a sync flushes the data file first and
// then replaces the table whole (a new file renamed over the old one).
// Overlay files are created for the user alone (0600).
#include "firmware/cow_overlay.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

#include "foundation/messages.h"
#include "foundation/utils.h"

namespace {

constexpr mode_t OVERLAY_MODE = 0600;

std::string table_name(const std::string& path) { return path + ".table"; }

bool same_file(int fd, const std::string& path) {
  struct stat a, b;
  return fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

// Whether path names something other than a regular file. An overlay file
// that is a pipe would hold the run waiting for a writer, and a device such
// as /dev/null would swallow the guest's writes; neither is ever removed by
// "newcow" either.
bool is_no_file(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

// Opens an overlay file without waiting (a pipe that took its place since the
// check is refused too); -1 when it cannot be opened or is no regular file.
int open_file(const std::string& path, int flags) {
  return Open_Image_File(path.c_str(), flags, false, OVERLAY_MODE);
}

bool insert(COWdisk* cow, uint64_t sector, uint64_t block) {
  COWhash* h = new (std::nothrow) COWhash{nullptr, sector, block};
  if (!h) {
    sim_do_warning(WARN_NORMAL, "BogusDisk: COW: Could not allocate COWhash");
    return false;
  }
  COWhash*& head = cow->buckets[sector % (uint64_t)cow->hash_size];
  h->next = head;
  head = h;
  return true;
}

void release_mappings(COWdisk* cow) {
  for (COWhash*& head : cow->buckets) {
    while (head) {
      COWhash* next = head->next;
      delete head;
      head = next;
    }
  }
}

bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= (size_t)w;
  }
  return true;
}

// Copies the file `from` (when it exists) into the open descriptor `to`.
bool copy_into(const std::string& from, int to) {
  int in = open_file(from, O_RDONLY);
  if (in < 0) return errno == ENOENT;
  char buf[65536];
  bool ok = true;
  for (;;) {
    ssize_t r = read(in, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) ok = false;
    if (r <= 0) break;
    if (!write_all(to, buf, (size_t)r)) {
      ok = false;
      break;
    }
  }
  close(in);
  return ok;
}

// Reads the table's lines into the mappings. A last line without its newline
// is a record whose write never finished (its sector's write was never
// acknowledged) and is left out. A damaged table is refused with the line
// that shows it: a line that is no "sector=block" pair, a block past the end
// of the data file (the first write would grow the file to it), a block that
// two sectors share (a write to one would change the other), or a sector
// listed twice (it has no one place).
bool load_table(COWdisk* cow, int fd, const std::string& table, uint64_t blocks) {
  std::string text;
  char buf[65536];
  for (;;) {
    ssize_t r = read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      sim_do_warning(WARN_NORMAL, "BogusDisk: COW: Load Hash: couldn't open table");
      return false;
    }
    if (r == 0) break;
    text.append(buf, (size_t)r);
  }
  std::unordered_map<uint64_t, uint64_t> sector_of_block;
  std::unordered_map<uint64_t, uint64_t> line_of_sector;
  size_t at = 0;
  uint64_t number = 0;
  for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
    number++;
    std::string line = text.substr(at, nl - at);
    char* end = nullptr;
    const char* s = line.c_str();
    bool ok = isdigit((unsigned char)s[0]);
    errno = 0;
    uint64_t sector = ok ? strtoull(s, &end, 10) : 0;
    ok = ok && *end == '=' && isdigit((unsigned char)end[1]);
    uint64_t block = ok ? strtoull(end + 1, &end, 10) : 0;
    if (!ok || *end != 0 || errno == ERANGE) {
      sim_do_warning(WARN_NORMAL, "BogusDisk: Wierd Parsing Error While Loading Hash for COW");
      sim_print_warning(WARN_NORMAL, "BogusDisk: COW: %s line %lu is no sector=block pair",
                        table.c_str(), (unsigned long)number);
      return false;
    }
    if (block >= blocks) {
      sim_print_warning(WARN_NORMAL,
                        "BogusDisk: COW: %s line %lu maps sector %lu to block %lu, past the %lu "
                        "blocks of the overlay file",
                        table.c_str(), (unsigned long)number, (unsigned long)sector,
                        (unsigned long)block, (unsigned long)blocks);
      return false;
    }
    auto [holder, block_is_new] = sector_of_block.emplace(block, sector);
    if (!block_is_new) {
      sim_print_warning(WARN_NORMAL,
                        "BogusDisk: COW: %s line %lu maps sector %lu to block %lu, which holds "
                        "sector %lu already",
                        table.c_str(), (unsigned long)number, (unsigned long)sector,
                        (unsigned long)block, (unsigned long)holder->second);
      return false;
    }
    auto [first, sector_is_new] = line_of_sector.emplace(sector, number);
    if (!sector_is_new) {
      sim_print_warning(WARN_NORMAL, "BogusDisk: COW: %s line %lu maps sector %lu again (line %lu)",
                        table.c_str(), (unsigned long)number, (unsigned long)sector,
                        (unsigned long)first->second);
      return false;
    }
    if (!insert(cow, sector, block)) {
      sim_do_warning(WARN_NORMAL, "BogusDisk: COW: Could not insert into hash");
      return false;
    }
  }
  return true;
}

// The directory that holds path, for syncing a rename in it.
std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

void close_if_open(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

bool full_pread(int fd, uint8_t* p, uint64_t offset, int64_t* got) {
  *got = pread(fd, p, COW_SECTOR, (off_t)offset);
  return *got == (int64_t)COW_SECTOR;
}

}  // namespace

uint64_t COW_lookup(COWdisk* cow, uint64_t sector) {
  for (COWhash* h = cow->buckets[sector % (uint64_t)cow->hash_size]; h; h = h->next)
    if (h->sector == sector) return h->block;
  return COW_NO_BLOCK;
}

COWdisk* COWinit(int image, const char* path, int hash_size, const char* mode, int temporary) {
  if (!path || !*path || hash_size < 1 || image < 0) {
    sim_do_warning(WARN_NORMAL, "BogusDisks: COW: Bad arguments to init");
    return nullptr;
  }
  if (hash_size > COW_MAX_HASH_SIZE) {
    sim_print_warning(WARN_NORMAL, "BogusDisk: COW: hash size %d is larger than %d", hash_size,
                      COW_MAX_HASH_SIZE);
    return nullptr;
  }
  std::string P = path, T = table_name(P);
  if (same_file(image, P) || same_file(image, T)) {
    sim_do_warning(WARN_NORMAL, "BogusDisk: COW: overlay %s would write the disk image itself",
                   path);
    return nullptr;
  }
  for (const std::string& file : {P, T}) {
    if (is_no_file(file)) {
      sim_print_warning(WARN_NORMAL, "BogusDisk: COW: %s is not a file", file.c_str());
      return nullptr;
    }
  }
  COWdisk* cow = new COWdisk{};
  cow->hash_size = hash_size;
  cow->image = image;
  cow->data = cow->table = -1;
  cow->buckets.assign((size_t)hash_size, nullptr);
  auto fail = [&]() -> COWdisk* {
    release_mappings(cow);
    close_if_open(cow->table);
    close_if_open(cow->data);
    if (cow->restored) {
      unlink(P.c_str());
      unlink(T.c_str());
    }
    delete cow;
    return nullptr;
  };

  if (strcmp(mode, "newcow") == 0) {
    unlink(T.c_str());
    unlink(P.c_str());
    cow->table = open_file(T, O_RDWR | O_CREAT | O_TRUNC);
    if (cow->table < 0) {
      sim_do_warning(WARN_NORMAL, "BogusDisk: COW: couldn't open/create COW table: %s", T.c_str());
      return fail();
    }
  } else {
    if (strcmp(mode, "restcow") == 0) {
      // Work on copies of the saved files, which stay as they are.
      std::string Q = P + "XXXXXX";
      int q = mkstemp(Q.data());
      if (q < 0) {
        sim_do_warning(WARN_NORMAL, "BogusDisk: COW: couldn't copy %s", path);
        return fail();
      }
      if (!quiet_mode) SIM_PRINT("Copying COW files to temporary files %s\n", Q.c_str());
      std::string QT = table_name(Q);
      int qt = open(QT.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, OVERLAY_MODE);
      bool ok = qt >= 0 && copy_into(P, q) && copy_into(T, qt);
      close(q);
      if (qt >= 0) close(qt);
      P = Q;
      T = QT;
      cow->restored = 1;
      if (!ok) {
        sim_do_warning(WARN_NORMAL, "BogusDisk: COW: couldn't copy %s", path);
        return fail();
      }
    }
    cow->table = open_file(T, O_RDWR);
    if (cow->table >= 0) {
      struct stat data;
      uint64_t blocks = stat(P.c_str(), &data) == 0 ? (uint64_t)data.st_size / COW_SECTOR : 0;
      if (!load_table(cow, cow->table, T, blocks)) return fail();
    } else {
      cow->table = open_file(T, O_RDWR | O_CREAT);
      if (cow->table < 0) {
        sim_do_warning(WARN_NORMAL, "BogusDisk: COW: couldn't open/create COW table: %s",
                       T.c_str());
        return fail();
      }
    }
  }
  cow->data = open_file(P, O_RDWR | O_CREAT);
  if (cow->data < 0) {
    sim_do_warning(WARN_NORMAL, "BogusDisk: COW: couldn't open/create COW file");
    return fail();
  }
  cow->path = P;
  cow->temporary = temporary;
  return cow;
}

int64_t COWread(COWdisk* cow, uint8_t* buffer, uint64_t offset, uint64_t length) {
  uint64_t n = length / COW_SECTOR, first = offset / COW_SECTOR;
  for (uint64_t i = 0; i < n; i++) {
    uint8_t* p = buffer + i * COW_SECTOR;
    uint64_t block = COW_lookup(cow, first + i);
    int64_t got = -1;  // what the read returned; -1 when none was made
    if (block != COW_NO_BLOCK) {
      if (block > (uint64_t)INT64_MAX / COW_SECTOR ||
          !full_pread(cow->data, p, block * COW_SECTOR, &got)) {
        sim_do_warning(WARN_NORMAL, "BogusDisk: COWrm: read returned 0x%016lX", (unsigned long)got);
        return -1;
      }
    } else if (!full_pread(cow->image, p, (first + i) * COW_SECTOR, &got)) {
      sim_do_warning(WARN_NORMAL, "BogusDisk: COWr: read returned 0x%016lX", (unsigned long)got);
      return -1;
    }
  }
  return (int64_t)(n * COW_SECTOR);
}

int64_t COWwrite(COWdisk* cow, const uint8_t* buffer, uint64_t offset, uint64_t length) {
  uint64_t n = length / COW_SECTOR, first = offset / COW_SECTOR;
  for (uint64_t i = 0; i < n; i++) {
    const uint8_t* p = buffer + i * COW_SECTOR;
    uint64_t sector = first + i;
    uint64_t block = COW_lookup(cow, sector);
    if (block != COW_NO_BLOCK) {
      ssize_t w = block > (uint64_t)INT64_MAX / COW_SECTOR
                      ? -1
                      : pwrite(cow->data, p, COW_SECTOR, (off_t)(block * COW_SECTOR));
      if (w != (ssize_t)COW_SECTOR) {
        sim_do_warning(WARN_NORMAL, "BogusDisk: COWwm: write returned 0x%016lX", (unsigned long)w);
        return -1;
      }
      continue;
    }
    off_t end = lseek(cow->data, 0, SEEK_END);
    if (end < 0) {
      sim_do_warning(WARN_NORMAL, "BogusDisk: COWw: seek resulted in error 0x%016lX",
                     (unsigned long)end);
      return -1;
    }
    if (end % COW_SECTOR != 0) {
      sim_do_warning(WARN_NORMAL, "BogusDisk: COWw: seek offset 0x%016lX not aligned",
                     (unsigned long)end);
      return -1;
    }
    ssize_t w = pwrite(cow->data, p, COW_SECTOR, end);
    if (w != (ssize_t)COW_SECTOR) {
      sim_do_warning(WARN_NORMAL, "BogusDisk: COWw: read returned 0x%016lX", (unsigned long)w);
      return -1;
    }
    block = (uint64_t)end / COW_SECTOR;
    if (!insert(cow, sector, block)) {
      sim_do_warning(WARN_NORMAL, "BogusDisk: COWw: problem inserting into hash");
      return -1;
    }
    // The block is written; now its record.
    char line[48];
    int len = snprintf(line, sizeof line, "%" PRIu64 "=%" PRIu64 "\n", sector, block);
    if (lseek(cow->table, 0, SEEK_END) < 0 || !write_all(cow->table, line, (size_t)len)) {
      sim_do_warning(WARN_NORMAL, "BogusDisk: COW: couldn't record sector %lu in the table",
                     (unsigned long)sector);
      return -1;
    }
  }
  return (int64_t)(n * COW_SECTOR);
}

std::string COW_table_text(COWdisk* cow) {
  std::string text;
  char line[48];
  for (COWhash* head : cow->buckets) {
    for (COWhash* h = head; h; h = h->next) {
      snprintf(line, sizeof line, "%" PRIu64 "=%" PRIu64 "\n", h->sector, h->block);
      text += line;
    }
  }
  return text;
}

int COWsync(COWdisk* cow) {
  // The blocks first, so that no table ever names a block that is not there.
  if (fsync(cow->data) != 0) {
    sim_do_warning(WARN_NORMAL, "BogusDisk: COW: couldn't flush %s", cow->path.c_str());
    return 0;
  }
  std::string T = table_name(cow->path);
  std::string next = T + ".XXXXXX";
  int fd = mkstemp(next.data());
  if (fd < 0) {
    sim_do_warning(WARN_NORMAL,
                   "BogusDisk: COW: couldn't open COW table for write. Error was '%s' (fd was %d)",
                   strerror(errno), cow->table);
    return 0;
  }
  std::string text = COW_table_text(cow);
  if (!write_all(fd, text.data(), text.size()) || fsync(fd) != 0 ||
      rename(next.c_str(), T.c_str()) != 0) {
    sim_do_warning(WARN_NORMAL, "BogusDisk: COW: fprint Problem writing COW table");
    close(fd);
    unlink(next.c_str());
    return 0;
  }
  int dir = open(folder_of(T).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  close_if_open(cow->table);
  cow->table = fd;
  fsync(cow->image);
  return 1;
}

void COWcleanup(COWdisk* cow) {
  if (!cow) return;
  COWsync(cow);
  release_mappings(cow);
  cow->buckets.clear();
  if (cow->restored || cow->temporary) {
    unlink(cow->path.c_str());
    unlink(table_name(cow->path).c_str());
  }
  close_if_open(cow->image);
  close_if_open(cow->data);
  close_if_open(cow->table);
}
