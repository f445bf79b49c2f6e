// Tracked allocation and element pools.
//
// All heap memory goes through four functions that also take an element size,
// a type name and the caller's source position.  By default they call the
// system allocator and ignore the extra arguments; an embedding host may
// replace all four (mm_change_functions) and then receives them for accounting.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" void* pelko_malloc(uint64_t size, uint64_t element_size, const char* type_name,
                              const char* file, int line);
extern "C" void* pelko_zalloc(uint64_t size, uint64_t element_size, const char* type_name,
                              const char* file, int line);
extern "C" void* pelko_realloc(void* pointer, uint64_t size, uint64_t element_size,
                               const char* type_name, const char* file, int line);
extern "C" void pelko_free(void* pointer, const char* file, int line);

typedef void (*pelko_free_hook)(void* pointer, const char* file, int line);
typedef void* (*pelko_malloc_hook)(uint64_t size, uint64_t element_size, const char* type_name,
                                   const char* file, int line);
typedef void* (*pelko_zalloc_hook)(uint64_t size, uint64_t element_size, const char* type_name,
                                   const char* file, int line);
typedef void* (*pelko_realloc_hook)(void* pointer, uint64_t size, uint64_t element_size,
                                    const char* type_name, const char* file, int line);
// Installs the four hooks; a null entry restores that function's default.
extern "C" void mm_change_functions(pelko_free_hook free_hook, pelko_malloc_hook malloc_hook,
                                    pelko_zalloc_hook zalloc_hook, pelko_realloc_hook realloc_hook);
// The process is ending: from now on pelko_free keeps the memory (the system
// takes it back at exit), unless an embedding host's free hook is installed or
// the build checks for leaks.
// Tear-down still runs every step that is seen outside (files, statistics).
extern "C" void pelko_keep_memory_until_exit(void);
// Whether memory is kept until exit (above): mappings need not be unmapped
// either, the system takes them back at once.
extern "C" int pelko_memory_kept_until_exit(void);

// Large zeroed tables that a run mostly leaves untouched (interrupt state for
// the most processors a machine may have, an index by process id, a TLB):
// each comes from a mapping of its own, whose pages the system zeroes when
// they are first touched, instead of a heap block cleared whole at start-up.
// Smaller requests, and every request while an embedding host's hooks are
// installed, go to pelko_zalloc. Released with pelko_free_table (any pointer
// that pelko_zalloc gave is accepted too).
extern "C" void* pelko_zalloc_table(uint64_t size, const char* type_name, const char* file,
                                    int line);
extern "C" void pelko_free_table(void* pointer, const char* file, int line);
// A mapping of the program's own (not from the allocation functions) that
// holds pointers to heap blocks: a leak-checked build looks for pointers
// there too, as in heap blocks, until the region is withdrawn. Nothing in
// other builds.
extern "C" void pelko_pointer_region_add(void* start, size_t length);
extern "C" void pelko_pointer_region_remove(void* start, size_t length);

#define TYPED_MALLOC(type, n) \
  ((type*)pelko_malloc((uint64_t)(n) * sizeof(type), sizeof(type), #type, __FILE__, __LINE__))
#define TYPED_CALLOC(type, n) \
  ((type*)pelko_zalloc((uint64_t)(n) * sizeof(type), sizeof(type), #type, __FILE__, __LINE__))
#define TYPED_REALLOC(type, p, n) \
  ((type*)pelko_realloc((p), (uint64_t)(n) * sizeof(type), sizeof(type), #type, __FILE__, __LINE__))
#define PELKO_FREE(p) pelko_free((p), __FILE__, __LINE__)

// Tracked string copies (utils.cpp).
extern "C" char* remember_string(const char* text, const char* file, int line);
extern "C" void forget_string(char* text, const char* file, int line);
#define REMEMBER_STRING(s) remember_string((s), __FILE__, __LINE__)
#define FORGET_STRING(s) forget_string((s), __FILE__, __LINE__)

// The event kernel's allocation and debug hooks.
extern "C" void* mist_malloc(uint64_t size, const char* file, int line);
extern "C" void mist_free(void* pointer);
extern "C" int mist_debug_on(int flag);

// A fixed-size element pool.  A free element's first 8 bytes (its header word,
// or with header offset 0 the element's own first word) link to the next free
// element; the caller's pointer is the element's start plus the header offset.
struct FMChunk {
  FMChunk* next;
  char* memory;
};
typedef void (*FastMalloc_Element_Fn)(void* argument, void* element);
struct FastMalloc {
  char* name;
  uint16_t header_offset;  // 8 for an ordinary pool, 0 for a linked-list pool
  uint16_t stride;         // distance between elements
  uint32_t elements_per_chunk;
  uint32_t chunk_limit;
  uint32_t chunks_allocated;
  FMChunk* chunks;
  char* free_head;  // element starts (not caller pointers)
  char* free_tail;
  FastMalloc_Element_Fn init_func;
  FastMalloc_Element_Fn exit_func;
  void* init_arg;
  void* exit_arg;
};

extern "C" FastMalloc* FastMalloc_New(const char* name, int element_size, int elements_per_chunk,
                                      int chunk_limit);
extern "C" FastMalloc* FastMalloc_LinkList_New(const char* name, int element_size,
                                               int elements_per_chunk, int chunk_limit);
extern "C" void FastMalloc_Init(FastMalloc* pool, const char* name, int element_size,
                                int elements_per_chunk, int chunk_limit, int header_offset);
extern "C" void FastMalloc_Set_Init_Func(FastMalloc* pool, FastMalloc_Element_Fn function,
                                         void* argument);
extern "C" void FastMalloc_Set_Exit_Func(FastMalloc* pool, FastMalloc_Element_Fn function,
                                         void* argument);
extern "C" void FastMalloc_Expand(FastMalloc* pool);
extern "C" void FastMalloc_Clean(FastMalloc* pool);
extern "C" void FastMalloc_Free(FastMalloc* pool);
extern "C" uint32_t FastMalloc_Used(FastMalloc* pool);
extern "C" void FastMalloc_Dump(FastMalloc* pool, FastMalloc_Element_Fn function, void* argument);
extern "C" void FastMalloc_Usage(int indent, FastMalloc* pool, const char* name);
// Taking and returning single elements (caller pointers).
extern "C" void* FastMalloc_Get(FastMalloc* pool);
extern "C" void FastMalloc_Put(FastMalloc* pool, void* element);
extern "C" uint32_t FastMalloc_Free_Count(FastMalloc* pool);
