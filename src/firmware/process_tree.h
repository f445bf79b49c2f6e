// Guest process tracking: the process tree of a machine, as a cooperating
// guest operating system and the machine's loaders report it, and the
// process-wide pid-tracking counts.
#pragma once

#include <cstdint>

struct GenericMachine;
struct ThreadState;

typedef int32_t mpid_t;
constexpr int MAX_PID = 32768;  // valid process ids are 0 to MAX_PID - 1

enum ProcessState : int32_t { PS_CREATED = 0, PS_EXECD = 1, PS_KILLED = 2, PS_NUM_STATES = 3 };

struct LoadedFile {
  char* filename;
  uint64_t load_clock;
  uint64_t ea;
  uint64_t length;
  int protection;
  int flags;
  uint64_t file_offset;
  int index;  // position in the process's list, from 0
  LoadedFile* next;
};

struct ProcessHistory {
  uint64_t clock;
};

struct Process {
  Process* next;  // the next (older) record with the same id
  mpid_t pid;
  mpid_t ppid;
  int flags;
  Process* parent;
  Process* next_sibling;
  Process* children;    // in creation order, linked through next_sibling
  Process* last_child;  // the end of that list
  ProcessHistory history[PS_NUM_STATES];
  ProcessState state;
  char* execname;
  LoadedFile* file;
};

struct ProcessTree {
  mpid_t* currentPID;  // one slot per hardware thread of the machine
  GenericMachine* M;
  Process* root;
  Process** pidIndex;  // MAX_PID chains, newest record first
  int processes;       // records made
  int pid_limit;       // one past the highest process id with a record
  int files;           // loaded-file records held
};

// A guest that keeps creating processes or reporting files meets these
// bounds: the records stay as they are and the guest gets the failure value.
constexpr int PT_MAX_RECORDS = 1 << 18;
constexpr int PT_MAX_FILES = 1 << 18;
constexpr int TRACKPID_MAX_RECORDS = 1 << 15;

struct trackpid_struct {
  mpid_t pid;
  trackpid_struct* next;
  int count;
};

// Results of the tree operations that can refuse.
enum PT_Result : int { PT_DONE = 1, PT_UNCHANGED = 0, PT_FULL = -1 };

extern "C" {
extern int PT_MAX_CORES;

ProcessTree* PT_Init(GenericMachine* M);
void PT_Quit(ProcessTree* tree);
void PT_Populate(ProcessTree* tree);
int PT_NewProcess(ProcessTree* tree, mpid_t pid, mpid_t ppid, int flags);
int PT_ExecProcess(ProcessTree* tree, mpid_t pid, const char* name);
int PT_KillProcess(ProcessTree* tree, mpid_t pid);
int PT_LoadedFile(ProcessTree* tree, int thread_number, const char* name, uint64_t ea,
                  uint64_t length, int protection, int flags, uint64_t file_offset);
int PT_AddFile(ProcessTree* tree, Process* process, const char* name, uint64_t ea, uint64_t length,
               int protection, int flags, uint64_t file_offset, int inherited);
void RemoveSingleProcessInfo(ProcessTree* tree, Process* process);
// The newest record of pid, or none.
Process* PT_Find(ProcessTree* tree, mpid_t pid);
// The currentPID slot of a machine-wide thread number (slot 0 beyond the slots).
mpid_t* PT_Current_Slot(ProcessTree* tree, int thread_number);

// pid tracking. start answers 0 when the list is full.
int trackpid_start(ThreadState* T, mpid_t pid, const char* name);
void trackpid_stop(ThreadState* T, mpid_t pid);
void trackpid_resume(ThreadState* T, mpid_t pid);
void trackpid_create(ThreadState* T, mpid_t pid, mpid_t ppid, int flags);
void trackpid_exec(ThreadState* T, mpid_t pid, const char* name);
void trackpid_kill(ThreadState* T, mpid_t pid);
void trackpid_exit(ThreadState* T, mpid_t pid);
// The tracking record of pid, or none.
trackpid_struct* trackpid_find(mpid_t pid);
}
