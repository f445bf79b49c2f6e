// Ombrel trace descriptors: 256 slots, each binding a plain file, a gzip file,
// a bzip2 file or a standard stream to an I/O vector, with the record and
// byte counts that the writer and the reader keep.
#include <bzlib.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "observe/ombrel.h"

namespace {

// Maps small integer descriptors to open trace streams, so that callers hold an index while data
// moves through one of three function tables chosen from the file name. OMBREL_Open fills a slot,
// OMBREL_Fopen searches for a free one and delegates to it, and OMBREL_Fclose runs the table's
// close function and frees the slot. A non-null handle is the sole mark of an occupied slot.
// Counts are zeroed at open and left alone at close, so the statistics of a closed trace stay
// readable until its slot is opened again.
struct Descriptor {
  void* handle;  // FILE*, gzFile or BzHandle*; null when the descriptor is free
  const OMBREL_IO_VECTOR* io;
  uint32_t record_count;
  uint32_t byte_count;
  bool standard_stream;  // "-": flushed at close, never closed
};
Descriptor descriptors[OMBREL_DESCRIPTORS];
// Where the next OMBREL_Fopen starts looking: one past the last slot it filled, so a number just
// closed is not handed out again at once.
int search_cursor = 0;

// --- stdio ------------------------------------------------------------------
int stdio_read(void* h, void* buffer, size_t size) {
  // Asking for one item of size bytes makes a partial read count as failure. Size 0 is tested
  // first because fread returns 0 for it.
  return size == 0 || std::fread(buffer, size, 1, static_cast<FILE*>(h)) == 1;
}
int stdio_write(void* h, const void* buffer, size_t size) {
  return size == 0 || std::fwrite(buffer, size, 1, static_cast<FILE*>(h)) == 1;
}
long stdio_tell(void* h) { return std::ftell(static_cast<FILE*>(h)); }
int stdio_eof(void* h) { return std::feof(static_cast<FILE*>(h)); }
int stdio_close(void* h) { return std::fclose(static_cast<FILE*>(h)); }

// --- gzip -------------------------------------------------------------------
int gz_read(void* h, void* buffer, size_t size) {
  gzFile f = static_cast<gzFile>(h);
  if (size == 0) return 1;
  int n = gzread(f, buffer, (unsigned)size);
  int code = Z_OK;
  const char* why = gzerror(f, &code);
  // A stream cut short ends its data with Z_BUF_ERROR set, not with a failed read.
  if (n < 0 || (n < (int)size && code != Z_OK))
    std::fprintf(stderr, "ERROR: damaged gzip trace data (%s)\n", why);
  // With 5 bytes left in an intact stream and 8 wanted, n is 5 and the result is 0 without a
  // message; the caller tells this from damage through gz_eof.
  return n == (int)size;
}
int gz_write(void* h, const void* buffer, size_t size) {
  return size == 0 || gzwrite(static_cast<gzFile>(h), buffer, (unsigned)size) == (int)size;
}
long gz_tell(void* h) { return (long)gztell(static_cast<gzFile>(h)); }
// The end of a stream cut short is no clean end of the trace.
int gz_eof(void* h) {
  gzFile f = static_cast<gzFile>(h);
  int code = Z_OK;
  gzerror(f, &code);
  return gzeof(f) && code == Z_OK;
}
int gz_close(void* h) { return gzclose(static_cast<gzFile>(h)) == Z_OK ? 0 : -1; }

// --- bzip2 ------------------------------------------------------------------
// libbz2 streams over a stdio file; reading goes on across concatenated
// streams, as the bzip2 program does.
struct BzHandle {
  FILE* file;
  BZFILE* bz;
  bool writing;
  bool at_end;    // the file is exhausted
  bool failed;    // damaged data or a failed write
  long position;  // uncompressed bytes moved so far
};

bool bz_open_read_stream(BzHandle* b, void* unused, int n_unused) {
  int err = BZ_OK;
  b->bz = BZ2_bzReadOpen(&err, b->file, 0, 0, unused, n_unused);
  if (err != BZ_OK) {
    b->bz = nullptr;
    return false;
  }
  return true;
}

// Loops because one libbz2 read stops at the end of a stream. With 10 bytes wanted and 4 left in
// the first stream, the first pass stores 4, opens the next stream, and the second pass asks for 6
// at out + 4.
int bz_read(void* h, void* buffer, size_t size) {
  BzHandle* b = static_cast<BzHandle*>(h);
  char* out = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < size && !b->at_end && !b->failed) {
    if (!b->bz) {
      b->at_end = true;
      break;
    }
    int err = BZ_OK;
    int n = BZ2_bzRead(&err, b->bz, out + done, (int)(size - done));
    // A file cut short arrives here as an error, so it sets failed and not at_end, and bz_eof does
    // not report a clean end.
    if (err != BZ_OK && err != BZ_STREAM_END) {
      std::fprintf(stderr, "ERROR: damaged bzip2 trace data (libbz2 error %d)\n", err);
      b->failed = true;
      break;
    }
    if (n > 0) done += (size_t)n;
    if (err == BZ_STREAM_END) {
      // Another stream may follow: carry over what libbz2 read beyond this one.
      void* unused = nullptr;
      int n_unused = 0;
      char carry[BZ_MAX_UNUSED];
      BZ2_bzReadGetUnused(&err, b->bz, &unused, &n_unused);
      // The unused bytes lie in a buffer owned by the stream, which the close below frees, so they
      // must be copied first.
      if (n_unused > 0) std::memcpy(carry, unused, (size_t)n_unused);
      BZ2_bzReadClose(&err, b->bz);
      b->bz = nullptr;
      // Leftover bytes already prove that more data follows, so any value but EOF will do. Without
      // them one byte is read from the file as a probe and pushed back below, since the next
      // stream needs its first byte.
      int c = n_unused > 0 ? 'x' : std::fgetc(b->file);
      if (c == EOF) {
        b->at_end = true;
      } else {
        if (n_unused == 0) std::ungetc(c, b->file);
        if (!bz_open_read_stream(b, carry, n_unused)) b->failed = true;
      }
    }
  }
  b->position += (long)done;
  return done == size;
}

int bz_write(void* h, const void* buffer, size_t size) {
  BzHandle* b = static_cast<BzHandle*>(h);
  if (size == 0) return 1;
  // The first failure is final: later writes are refused, and bz_close then abandons the stream.
  if (b->failed) return 0;
  int err = BZ_OK;
  BZ2_bzWrite(&err, b->bz, const_cast<void*>(buffer), (int)size);
  if (err != BZ_OK) {
    b->failed = true;
    return 0;
  }
  b->position += (long)size;
  return 1;
}
long bz_tell(void* h) { return static_cast<BzHandle*>(h)->position; }
int bz_eof(void* h) { return static_cast<BzHandle*>(h)->at_end; }
int bz_close(void* h) {
  BzHandle* b = static_cast<BzHandle*>(h);
  int err = BZ_OK;
  bool ok = !b->failed;
  // The stream is null for an empty file and after the last stream was read to its end; only the
  // stdio file is left to close then.
  if (b->bz) {
    if (b->writing) {
      // Closing writes out the compressed data still buffered, so it must come before fclose.
      // After a failed write the abandon flag 1 skips that.
      BZ2_bzWriteClose(&err, b->bz, b->failed ? 1 : 0, nullptr, nullptr);
      if (err != BZ_OK) ok = false;
    } else {
      BZ2_bzReadClose(&err, b->bz);
    }
  }
  if (std::fclose(b->file) != 0) ok = false;
  delete b;
  return ok ? 0 : -1;
}

// A file without the bzip2 signature is refused (*bad_magic set).
BzHandle* bz_open(const char* name, bool writing, bool* bad_magic) {
  FILE* f = std::fopen(name, writing ? "wb" : "rb");
  if (!f) return nullptr;
  BzHandle* b = new BzHandle{f, nullptr, writing, false, false, 0};
  int err = BZ_OK;
  if (writing) {
    b->bz = BZ2_bzWriteOpen(&err, f, 9, 0, 0);
  } else {
    char magic[3];
    size_t n = std::fread(magic, 1, 3, f);
    // The handle has no stream here; at_end keeps bz_read from touching it.
    if (n == 0 && std::feof(f)) {
      b->at_end = true;  // an empty file reads as an empty trace
      return b;
    }
    if (n != 3 || std::memcmp(magic, "BZh", 3) != 0) {
      std::fclose(f);
      delete b;
      *bad_magic = true;
      return nullptr;
    }
    // The signature is part of the stream, so libbz2 must see these three bytes again.
    std::rewind(f);
    bz_open_read_stream(b, nullptr, 0);
    if (!b->bz) err = BZ_IO_ERROR;
  }
  if (err != BZ_OK || !b->bz) {
    std::fclose(f);
    delete b;
    // Set after fclose, which may change errno, so that OMBREL_Open prints a reason for a libbz2
    // failure.
    errno = EIO;
    return nullptr;
  }
  return b;
}

enum { IO_STDIO = 0, IO_GZIP = 1, IO_BZIP2 = 2 };

// The text from the last '.' of the name.
const char* extension(const char* name) {
  // "a.tar.gz" gives ".gz"; "dir.gz/trace" gives ".gz/trace", which matches no compressed format
  // and is opened as a plain file.
  const char* dot = std::strrchr(name, '.');
  return dot ? dot : "";
}

}  // namespace

extern "C" {

// The rows must stay in the order of the IO_ constants, which index them.
const OMBREL_IO_VECTOR PTRACE_FILE_FUNCS[3] = {
    {stdio_read, stdio_write, stdio_tell, stdio_eof, stdio_close},
    {gz_read, gz_write, gz_tell, gz_eof, gz_close},
    {bz_read, bz_write, bz_tell, bz_eof, bz_close},
};

int OMBREL_Open(const char* name, int mode, int descriptor) {
  if (descriptor < 0 || descriptor >= OMBREL_DESCRIPTORS) {
    std::fprintf(stderr, "ERROR: trace descriptor %d is not between 0 and %d\n", descriptor,
                 OMBREL_DESCRIPTORS - 1);
    return -1;
  }
  Descriptor& d = descriptors[descriptor];
  if (d.handle) {
    // Opening over a busy descriptor would lose its file unclosed.
    std::fprintf(stderr, "ERROR: trace descriptor %d is already open\n", descriptor);
    return -1;
  }
  // Reset only after the busy check, so a refused open leaves the counts of the running trace
  // intact.
  d.record_count = 0;
  d.byte_count = 0;
  d.standard_stream = false;
  d.io = &PTRACE_FILE_FUNCS[IO_STDIO];
  const char* what = mode == OMBREL_READ ? "reading" : "writing";
  if (!name) {
    std::fprintf(stderr, "ERROR: could not open file %s for %s (%s)\n", "(null)", what,
                 std::strerror(EINVAL));
    return -1;
  }

  if (std::strcmp(name, "-") == 0) {
    if (mode != OMBREL_READ && mode != OMBREL_WRITE) {
      std::fprintf(stderr, "ERROR: could not open file %s for %s (%s)\n", name, what,
                   std::strerror(EINVAL));
      return -1;
    }
    d.handle = mode == OMBREL_READ ? stdin : stdout;
    d.standard_stream = true;
    return 0;
  }

  const char* ext = extension(name);
  // Cleared because gzopen can fail without setting errno; the message below then falls back to
  // EIO instead of a stale reason.
  errno = 0;
  if (std::strcmp(ext, ".gz") == 0) {
    d.io = &PTRACE_FILE_FUNCS[IO_GZIP];
    // In read mode zlib passes through a file that is not in gzip format, so a plain file named
    // ".gz" still opens, unlike the strict ".bz2" case.
    d.handle = gzopen(name, mode == OMBREL_READ ? "r" : "w");
  } else if (std::strcmp(ext, ".bz2") == 0) {
    d.io = &PTRACE_FILE_FUNCS[IO_BZIP2];
    bool bad_magic = false;
    d.handle = bz_open(name, mode != OMBREL_READ, &bad_magic);
    if (bad_magic) {
      std::fprintf(stderr, "ERROR: could not open file %s for %s (not a bzip2 file)\n", name, what);
      return -1;
    }
  } else {
    d.handle = std::fopen(name, mode == OMBREL_READ ? "r" : "w");
  }
  if (!d.handle) {
    std::fprintf(stderr, "ERROR: could not open file %s for %s (%s)\n", name, what,
                 std::strerror(errno ? errno : EIO));
    return -1;
  }
  return 0;
}

int OMBREL_Fopen(const char* name, int mode) {
  if (search_cursor >= OMBREL_DESCRIPTORS) search_cursor = 0;
  int d = search_cursor;
  // Visits each slot once, wrapping round: with the cursor at 254 and slots 254 and 255 busy, it
  // tries 254, 255 and 0, returns 0 and leaves the cursor at 1.
  for (int tried = 0; tried < OMBREL_DESCRIPTORS; tried++, d = (d + 1) % OMBREL_DESCRIPTORS) {
    if (descriptors[d].handle) continue;
    search_cursor = d;
    // A failed open ends the search, as another slot would not help the same name. The cursor
    // stays on this slot, which is still free.
    if (OMBREL_Open(name, mode, d) != 0) return -1;
    search_cursor = (d + 1) % OMBREL_DESCRIPTORS;
    return d;
  }
  std::fprintf(stderr, "ERROR: could not open file %s: all %d trace descriptors are in use\n",
               name ? name : "(null)", OMBREL_DESCRIPTORS);
  return -1;
}

void OMBREL_Fclose(int descriptor) {
  if (descriptor < 0 || descriptor >= OMBREL_DESCRIPTORS) return;
  Descriptor& d = descriptors[descriptor];
  if (!d.handle) return;
  if (d.standard_stream) {
    std::fflush(static_cast<FILE*>(d.handle));
  } else if (d.io->close(d.handle) != 0) {
    std::fprintf(stderr, "ERROR: closing trace descriptor %d failed: the file may be incomplete\n",
                 descriptor);
  }
  // Cleared even when closing failed, because the close functions release the handle either way
  // and it must not be used again.
  d.handle = nullptr;
  d.standard_stream = false;
}

void OMBREL_Close(int descriptor) { OMBREL_Fclose(descriptor); }

uint32_t OMBREL_FgetStats(int descriptor, uint32_t* stats) {
  // A descriptor out of range leaves stats untouched.
  if (descriptor < 0 || descriptor >= OMBREL_DESCRIPTORS) return 0;
  const Descriptor& d = descriptors[descriptor];
  if (stats) {
    stats[0] = d.record_count;
    stats[1] = d.byte_count;
  }
  return d.byte_count;
}

const OMBREL_IO_VECTOR* OMBREL_GetIOVector(int descriptor) {
  // The handle must be tested because io keeps its old value after a close.
  if (descriptor < 0 || descriptor >= OMBREL_DESCRIPTORS || !descriptors[descriptor].handle)
    return nullptr;
  return descriptors[descriptor].io;
}

void* OMBREL_GetHandle(int descriptor) {
  if (descriptor < 0 || descriptor >= OMBREL_DESCRIPTORS) return nullptr;
  return descriptors[descriptor].handle;
}

int asciiHexNibbleToBinary(char c, uint32_t* value) {
  if (c >= '0' && c <= '9') {
    *value = (uint32_t)(c - '0');
  } else if (c >= 'A' && c <= 'F') {
    *value = (uint32_t)(c - 'A' + 10);
  } else if (c >= 'a' && c <= 'f') {
    *value = (uint32_t)(c - 'a' + 10);
  } else {
    // The output value is left unchanged here.
    return 1;
  }
  return 0;
}

}  // extern "C"

// The writer and the reader keep the counts through these.
void OMBREL_CountBytes(int descriptor, uint32_t bytes) {
  // The descriptor is not range-checked, so callers must pass a valid one. The count wraps at 32
  // bits: 4294967290 plus 10 gives 4.
  descriptors[descriptor].byte_count += bytes;
}
void OMBREL_CountRecord(int descriptor) { descriptors[descriptor].record_count++; }
