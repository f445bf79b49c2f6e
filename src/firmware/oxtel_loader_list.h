// The Oxtel process loader list: a copy of an Oxtel kernel's processes and
// of the modules loaded into each of them, built from the kernel's
// big-endian process records, with printers for a debugger or tool front end.
#pragma once

#include <cstddef>
#include <cstdint>

struct ProcessorState;
struct ThreadState;

struct OxtelProcess;

struct OxtelLoadElement {
  OxtelLoadElement* next;
  OxtelProcess* process;  // none for the kernel
  char* basename;         // the path after its last "/", with "[member]"
  uint64_t text_segment;
  uint64_t text_address;
  uint64_t text_length;
  uint64_t data_segment;
  uint64_t data_address;
  uint64_t data_length;
  char* path;  // path, or path "[" member "]" for an archive member
};

struct OxtelProcess {
  OxtelProcess* next;  // the list is sorted by ascending pid
  uint32_t pid;
  uint32_t ppid;
  uint8_t is64;
  OxtelProcess* children;
  OxtelProcess* sibling;
  OxtelLoadElement* load_list;
  uint32_t segment_registers[16];
};

// A printf-like output function of the caller.
typedef int (*Oxtel_Printer)(const char* format, ...);

extern "C" {
extern OxtelProcess* OxtelProcessAnchor;
extern OxtelLoadElement* OxtelKernelLoadListAnchor;

// Adds or replaces the process of a process-entry image of `length` bytes.
// Loader entries that do not lie wholly inside the image end the load list;
// an image too short for its header adds nothing (null).
OxtelProcess* add_oxtel_process(ThreadState* T, const uint8_t* image, size_t length);
void delete_oxtel_process(uint32_t pid);
OxtelProcess* find_oxtel_process(uint32_t pid);
OxtelProcess* find_oxtel_process_by_name(const char* name);
OxtelLoadElement* add_load_list_element(ProcessorState* P, OxtelProcess* process, const char* path,
                                        const char* member, uint64_t text_segment,
                                        uint64_t text_address, uint64_t text_length,
                                        uint64_t data_segment, uint64_t data_address,
                                        uint64_t data_length);
OxtelLoadElement* find_load_list_element(OxtelLoadElement* list, const char* name);
void print_oxtel_process(Oxtel_Printer printer, OxtelProcess* process, int depth);
void print_load_list(Oxtel_Printer printer, OxtelLoadElement* list);
void print_oxtel_process_tree(Oxtel_Printer printer, OxtelProcess* process, int depth);
int ShowProcessTree(Oxtel_Printer printer);
int ShowLoadList(Oxtel_Printer printer, const char* text);
int ShowAddresses(Oxtel_Printer printer, const char* text);
// Frees every process and the kernel load list.
void oxtel_clear(void);
}
