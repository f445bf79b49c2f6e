// Field tables: a device describes its registers as fields with access
// rights, sizes and alignment and maps the table into the memory map.
#pragma once

#include <cstdint>

#include "machine/memory_map.h"

struct MCM;

enum : uint32_t {
  FIELD_SIZE_1 = 0x1,
  FIELD_SIZE_2 = 0x2,
  FIELD_SIZE_4 = 0x4,
  FIELD_SIZE_8 = 0x8,
  FIELD_READ = 0x100,
  FIELD_WRITE = 0x200,
  FIELD_END = 0x1000,
  FIELD_UNIMPLEMENTED = 0x4000,
};

struct field_desc {
  uint32_t start;
  uint32_t end;
  uint32_t spare;
  uint32_t flags;
  const char* name;
};

struct field_access {
  uint32_t right;  // FIELD_READ or FIELD_WRITE
  uint64_t address;
  uint32_t length;
  uint8_t* buffer;  // value bytes in host order
  field_desc* field;
  uint32_t field_offset;
  uint32_t error;
};

struct field_list;
using field_access_proc = int (*)(MMAPI_Status* st, void* arg, field_access* acc, uint64_t end,
                                  uint32_t base, field_list* list);
using field_error_proc = int (*)(MMAPI_Status* st, void* arg, field_access* acc);

struct field_list {
  char* name;
  uint32_t base;
  field_desc* fields;
  field_access_proc access_proc;
  void* access_arg;
  field_list* next;
};

struct field_table {
  MCM* mcm;
  char* name;
  field_list* lists;
  field_error_proc error_proc;
  void* error_arg;
};

struct FieldHash {
  const uint32_t* table;  // entries of ten words: start, size, flags, ...; ends at start 0xFFFFFFFF
};

extern "C" {
extern MMAPIentry_s G_MMAPI_RTAS_CONSOLE;
field_table* field_table_create(MCM* mcm, const char* name, field_desc* fields, void* access_arg,
                                field_access_proc access);
void field_table_delete(field_table* t);
void* field_table_add_to_MemoryMap(field_table* t, uint64_t start, uint64_t end,
                                   void (*quit)(void*), void* quit_arg);
int field_read(MMAPI_Status* st, field_table* t, uint64_t offset, void* buffer, uint32_t length);
int field_write(MMAPI_Status* st, field_table* t, uint64_t offset, const void* buffer,
                uint32_t length);
int field_read_reg(MMAPI_Status* st, field_table* t, uint64_t offset, uint64_t* value, int length);
int field_write_reg(MMAPI_Status* st, field_table* t, uint64_t offset, uint64_t value, int length);
uint64_t field_convert_to_reg(field_access* a);
uint32_t field_convert_to_uint(field_access* a);
void field_convert_from_reg(field_access* a, uint64_t v);
void field_convert_from_uint(field_access* a, uint32_t v);
void FieldHash_Init(FieldHash* hash, const uint32_t* table);
const uint32_t* FieldHash_Lookup(FieldHash* hash, uint32_t offset, uint32_t length,
                                 uint32_t* length_out, uint32_t flags);
}
