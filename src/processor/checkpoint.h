// Checkpoint directories and raw memory files.
#pragma once

#include <cstdint>
#include <cstdio>

extern "C" {

// Longest directory name accepted (a path buffer holds 4096 bytes).
constexpr size_t CHECKPOINT_MAX_NAME = 4095;

struct checkpoint_file {
  char* dir;   // owned copy
  char* name;  // owned copy
  FILE* file;
};

int checkpoint_create_dir(char** out, const char* base);
int checkpoint_open_dir(char** out, const char* name);
int checkpoint_open(checkpoint_file* handle, const char* dir, const char* name, const char* mode);
int checkpoint_close(checkpoint_file* handle);
int checkpoint_memory_to_file(const char* dir, const char* name, const void* buffer, int32_t size);
int restore_memory_from_file(const char* dir, const char* name, void* buffer, int32_t size);

}  // extern "C"
