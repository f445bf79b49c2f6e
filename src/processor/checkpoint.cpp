// Checkpoint directories and raw memory files.
#include "processor/checkpoint.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "foundation/alloc.h"
#include "foundation/messages.h"

namespace {

// Makes or finds a checkpoint directory, and saves or reloads one raw block of memory as a file
// inside it. The two memory functions wrap checkpoint_open and checkpoint_close around a single
// transfer, so their handle lives for one call. Results are 1 for success and 0 for failure.
// Strings stored in a handle come from REMEMBER_STRING and are released by checkpoint_close.
bool name_fits(const char* name) { return name && strlen(name) <= CHECKPOINT_MAX_NAME; }

// "%s/%s" of a directory and a file name; empty when it would not fit.
std::string checkpoint_path(const char* dir, const char* name) {
  std::string path = std::string(dir ? dir : "") + "/" + (name ? name : "");
  // The limit covers the joined path: a 4000-character directory leaves room for 94 characters of
  // name after the slash.
  if (path.size() > CHECKPOINT_MAX_NAME) path.clear();
  return path;
}

}  // namespace

extern "C" {

int checkpoint_create_dir(char** out, const char* base) {
  if (out) *out = nullptr;
  if (!name_fits(base) || !*base) {
    sim_do_error(__FILE__, __LINE__,
                 "Checkpoint directory name is empty or longer than %d characters",
                 (int)CHECKPOINT_MAX_NAME);
    return 0;
  }
  // mkdir itself decides whether a name is free, so no other process can take
  // it between a test and the creation.
  std::string candidate = base;
  // For base "ckpt" the tries are ckpt, ckpt.0, ckpt.1 and so on, until one is free or too long.
  for (int i = 0;; ++i) {
    if (candidate.size() > CHECKPOINT_MAX_NAME) {
      sim_do_error(__FILE__, __LINE__,
                   "Checkpoint directory name %s.%d is longer than %d characters", base, i - 1,
                   (int)CHECKPOINT_MAX_NAME);
      return 0;
    }
    if (mkdir(candidate.c_str(), 0755) == 0) {
      if (out) *out = REMEMBER_STRING(candidate.c_str());
      return 1;
    }
    if (errno != EEXIST) {
      // The refused name is still handed out, so *out can be set although the result is 0.
      if (out) *out = REMEMBER_STRING(candidate.c_str());
      sim_do_error(__FILE__, __LINE__, "Cannot create checkpoint directory %s: %s",
                   candidate.c_str(), strerror(errno));
      return 0;
    }
    candidate = std::string(base) + "." + std::to_string(i);
  }
}

int checkpoint_open_dir(char** out, const char* name) {
  if (out) *out = nullptr;
  if (!name_fits(name) || access(name, R_OK) != 0) {
    sim_do_warning(WARN_SERIOUS, "access to %s is denied (%d)", name ? name : "", errno);
    return 0;
  }
  if (out) *out = REMEMBER_STRING(name);
  return 1;
}

int checkpoint_open(checkpoint_file* handle, const char* dir, const char* name, const char* mode) {
  // Cleared before anything can fail, so a handle from a failed open can still go to
  // checkpoint_close.
  handle->file = nullptr;
  handle->dir = nullptr;
  handle->name = nullptr;
  std::string path = checkpoint_path(dir, name);
  FILE* f = path.empty() ? nullptr : fopen(path.c_str(), mode);
  if (!f) {
    sim_do_error(__FILE__, __LINE__, "Cannot open checkpoint file: %s",
                 path.empty() ? (name ? name : "") : path.c_str());
    return 0;
  }
  handle->file = f;
  handle->dir = REMEMBER_STRING(dir ? dir : "");
  handle->name = REMEMBER_STRING(name ? name : "");
  return 1;
}

int checkpoint_close(checkpoint_file* handle) {
  int ok = 1;
  // fclose flushes buffered data, so a failed write may first show here.
  if (handle->file && fclose(handle->file) != 0) ok = 0;
  handle->file = nullptr;
  if (handle->dir) FORGET_STRING(handle->dir);
  if (handle->name) FORGET_STRING(handle->name);
  handle->dir = handle->name = nullptr;
  return ok;
}

int checkpoint_memory_to_file(const char* dir, const char* name, const void* buffer, int32_t size) {
  checkpoint_file h;
  if (!checkpoint_open(&h, dir, name, "w")) return 0;
  int ok = 0;
  if (buffer && size >= 0) {
    // One item of size bytes makes the result 1 only for a complete write. A zero size would
    // return 0, so it counts as success without a call.
    size_t written = size ? fwrite(buffer, (size_t)size, 1, h.file) : 1;
    ok = written == 1;
    if (!ok) sim_do_warning(WARN_SERIOUS, "memory write returns errno = %d", errno);
  }
  if (!checkpoint_close(&h)) ok = 0;
  return ok;
}

int restore_memory_from_file(const char* dir, const char* name, void* buffer, int32_t size) {
  checkpoint_file h;
  // Bad arguments are refused before the file is opened.
  if (!buffer || size < 0 || !checkpoint_open(&h, dir, name, "r")) return 0;
  size_t got = size ? fread(buffer, (size_t)size, 1, h.file) : 1;
  int ok = got == 1;
  if (!ok) sim_do_warning(WARN_SERIOUS, "memory read returns errno = %d", errno);
  checkpoint_close(&h);
  return ok;
}

}  // extern "C"
