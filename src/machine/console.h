// Consoles: character input and output of the guest, connected to files,
// strings, programs on pseudo-terminals and TCP peers.
#pragma once

#include <cstdint>
#include <mutex>

struct Tcl_Interp;
struct GenericMachine;
struct PropertyList;
struct MCM;

enum : int { FDS_INPUT = 0x1, FDS_OUTPUT = 0x2 };
enum FD_REASON : int {
  FDR_FILE = 0,
  FDR_STRING = 1,
  FDR_SOCKET = 2,
  FDR_LISTEN = 3,
  FDR_PROGRAM = 4
};
enum FD_STATE : int { FDS_ENABLE = 0, FDS_DISABLE = 1, FDS_DEAD = 2 };

struct fd_element {
  fd_element* next;
  char* name;
  int scope;
  FD_REASON reason;
  FD_STATE state;
  int32_t raw;  // the peer gets no inserted carriage returns
  int fd;       // for a string item: the read position
  int child;    // process of a started program, -1 when none
  char* info;
};
using fd_element_s = fd_element;

struct console_trigger;

struct ConsoleDevice {
  ConsoleDevice* next;
  GenericMachine* M;
  fd_element* fds;
  char* name;
  int32_t insert_cr;
  int column;
  uint64_t linenum;
  int numConsoleTriggers;
  console_trigger* contriggers;
  int32_t FoundTriggerOnThisLine;
  int32_t force_new_line_next;
  int32_t line_buffered;
  int32_t valid_line_header;
  char line_header[128];
  int line_buffer_size;
  char* line_buffer;
  int line_buffer_index;
  // Guards the item list against the listener threads, which append to it.
  std::recursive_mutex* fds_lock;
  int listeners;  // background listener threads that hold this console
  int closed;     // quit: items are refused; kept while listeners hold it
};

extern "C" {
extern int useXterms;
extern int useInline;
extern int print_console_output;
// Address a listening console binds; loopback unless widened by the user.
extern char console_listen_address[64];

ConsoleDevice* Console_Init(const char* name, GenericMachine* M);
void Console_Activate(ConsoleDevice* c, const char* name);
void Console_Quit(ConsoleDevice* c);
fd_element* New_FD(ConsoleDevice* c, const char* name, int reason, int scope, const char* info,
                   int fd);
fd_element* SearchConsoleforID(ConsoleDevice* c, const char* name);
fd_element* Console_Create_File_IO(ConsoleDevice* c, const char* name, const char* path, int scope);
fd_element* Console_Create_String_IO(ConsoleDevice* c, const char* name, const char* text,
                                     int scope);
fd_element* Console_Create_Socket_IO(ConsoleDevice* c, const char* name, const char* hostport,
                                     int scope);
int make_connect(const char* host, int port);
// Returns the item (foreground) or 1 (background listener started), 0 on failure.
intptr_t Console_Create_Listen_IO(ConsoleDevice* c, const char* name, const char* port, int scope,
                                  int attempts, int timeout, int background);
fd_element* Setup_Listener_Socket(ConsoleDevice* c, const char* name, const char* info, int scope,
                                  int port, int timeout, int attempts, int no_reuse);
fd_element* Console_Create_Program_IO(ConsoleDevice* c, const char* name, const char* program,
                                      int scope);
void Console_Save_Lines(ConsoleDevice* c, int flag);
void Console_Write(ConsoleDevice* c, int character);
// Console_Write of each byte, the printed text flushed once at the end.
void Console_Write_Bytes(ConsoleDevice* c, const uint8_t* bytes, uint64_t n);
int Console_Read(ConsoleDevice* c);
void console_list(Tcl_Interp* interp, ConsoleDevice* c);
const char* FDS_Format(int state);
const char* FDSc_Format(int scope);
const char* FDR_Format(int reason);

// The RTAS console window nested in guest memory.
ConsoleDevice* Setup_RTAS_CONSOLE(PropertyList* plist, MCM* mcm);
constexpr uint64_t RTAS_CONSOLE_INDEX_WORD = 0x37FFF570ull;
constexpr uint32_t RTAS_CONSOLE_MAX_BURST = 0x10000;  // bytes printed by one index store
}
