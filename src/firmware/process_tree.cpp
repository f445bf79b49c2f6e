// Guest process tracking and its support calls. Process ids, names and
// counts come from the guest: ids are checked against the index, names are
// copied with a bound, and the tree and the tracking list stop growing at
// their limits (the guest then gets 0 in GPR3).
#include "firmware/process_tree.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "processor/iop_desc.h"
#include "firmware/firmware.h"
#include "firmware/support_handlers.h"
#include "fixedpoint/semantics.h"
#include "foundation/alloc.h"
#include "foundation/device_registry.h"
#include "foundation/messages.h"
#include "machine/generic_machine.h"
#include "memory/translate.h"
#include "processor/thread_state.h"
#include "tsim/tsim.h"
#include "turbo/trace.h"

// Keeps a tree of guest process records for each machine, and one program-wide list of tracked
// process ids with counts. The support calls at the end take their arguments from the guest, copy
// names into bounded buffers and call the tree or tracking functions, whose full result becomes 0
// in GPR3. A process record sits in two structures at once, the pidIndex chain of its id and the
// child list of its parent, so removing one must unlink both. PT_Init comes first and PT_Quit
// last; process 0, the root, is made when the first process is reported.
int PT_MAX_CORES = 0;

namespace {

// Without a machine or its simulator the time is 0 and an error is reported, but the caller still
// completes its record.
uint64_t now(ProcessTree* tree) {
  GenericMachine* M = tree ? tree->M : nullptr;
  if (!M || !M->sim) {
    sim_do_error(__FILE__, __LINE__, "tsim in machine is NULL!!!!");
    return 0;
  }
  return M->sim->now;
}

char* copy_of(const char* s) { return s ? strdup(s) : nullptr; }

// Guards the indexing of pidIndex: 32767 is the last id accepted, and the -1 of an unset
// currentPID slot fails.
bool valid_pid(int64_t pid) { return pid >= 0 && pid < MAX_PID; }

// Lowers the tree's file count for each record freed, which makes room again under PT_MAX_FILES.
void free_files(ProcessTree* tree, Process* p) {
  for (LoadedFile* f = p->file; f;) {
    LoadedFile* next = f->next;
    free(f->filename);
    delete f;
    tree->files--;
    f = next;
  }
  p->file = nullptr;
}

// Does not unlink the record from its chain or its parent, so a caller walking a list must read
// the next pointer first.
void free_process(ProcessTree* tree, Process* p) {
  free_files(tree, p);
  free(p->execname);
  delete p;
}

// Clears next_sibling because a child taken over from another parent still carries its old link.
// Setting child->parent is left to the caller.
void append_child(Process* parent, Process* child) {
  child->next_sibling = nullptr;
  if (parent->last_child)
    parent->last_child->next_sibling = child;
  else
    parent->children = child;
  parent->last_child = child;
}

uint32_t thread_count(GenericMachine* M) {
  if (!M || !M->devmgr) return 0;
  uint32_t major = DeviceMgr__GetDeviceMajorNum(M->devmgr, "Thread");
  return DeviceMgr__GetDeviceCount(M->devmgr, major);
}

}  // namespace

// The index may still be null when this returns, which is why PT_Find and PT_NewProcess call
// PT_Populate again and test the result.
extern "C" ProcessTree* PT_Init(GenericMachine* M) {
  if (!M) return nullptr;
  ProcessTree* tree = new (std::nothrow) ProcessTree{};
  if (!tree) return nullptr;
  tree->M = M;
  PT_MAX_CORES = (int)thread_count(M);
  // At least one slot is made, even for a machine without threads, because PT_Current_Slot falls
  // back to slot 0.
  tree->currentPID = new (std::nothrow) mpid_t[PT_MAX_CORES > 0 ? PT_MAX_CORES : 1];
  if (!tree->currentPID) {
    sim_do_error(__FILE__, __LINE__, "unable to allocate pt->currentPID\n");
    delete tree;
    return nullptr;
  }
  // -1 means that no process is known for the thread yet; PT_LoadedFile ignores its reports until
  // a process switch or an RTAS start-cpu fills the slot.
  for (int i = 0; i < (PT_MAX_CORES > 0 ? PT_MAX_CORES : 1); i++) tree->currentPID[i] = -1;
  PT_Populate(tree);
  return tree;
}

// The index is large and mostly stays empty: it comes from zeroed pages that
// the process touches only where a process id is used.
extern "C" void PT_Populate(ProcessTree* tree) {
  if (tree && !tree->pidIndex)
    tree->pidIndex = static_cast<Process**>(
        pelko_zalloc_table(MAX_PID * sizeof(Process*), "Process*", __FILE__, __LINE__));
}

extern "C" void PT_Quit(ProcessTree* tree) {
  if (!tree) return;
  if (tree->pidIndex) {
    // Stopping at pid_limit leaves the unused rest of the index untouched. The chains also reach
    // the older records of reused ids.
    for (int pid = 0; pid < tree->pid_limit; pid++) {
      for (Process* p = tree->pidIndex[pid]; p;) {
        Process* next = p->next;
        free_process(tree, p);
        p = next;
      }
    }
  }
  pelko_free_table(tree->pidIndex, __FILE__, __LINE__);
  delete[] tree->currentPID;
  delete tree;
}

extern "C" Process* PT_Find(ProcessTree* tree, mpid_t pid) {
  if (!tree || !valid_pid(pid)) return nullptr;
  PT_Populate(tree);
  return tree->pidIndex ? tree->pidIndex[pid] : nullptr;
}

extern "C" mpid_t* PT_Current_Slot(ProcessTree* tree, int thread_number) {
  if (!tree || !tree->currentPID) return nullptr;
  if (thread_number < 0 || thread_number >= PT_MAX_CORES) thread_number = 0;
  return &tree->currentPID[thread_number];
}

// Appends a copy of the description to the process's list, stamped with the current time.
// PT_MAX_FILES bounds the whole tree, not one process, and PT_FULL leaves the list as it was.
extern "C" int PT_AddFile(ProcessTree* tree, Process* process, const char* name, uint64_t ea,
                          uint64_t length, int protection, int flags, uint64_t file_offset,
                          int inherited) {
  if (!tree || !process) return PT_UNCHANGED;
  if (tree->files >= PT_MAX_FILES) return PT_FULL;
  LoadedFile* f = new (std::nothrow) LoadedFile{};
  if (!f) {
    sim_do_error(__FILE__, __LINE__, "unable to allocate file\n");
    return PT_FULL;
  }
  f->filename = copy_of(name);
  f->load_clock = now(tree);
  f->ea = ea;
  f->length = length;
  f->protection = protection;
  f->flags = flags;
  f->file_offset = file_offset;
  // The first file a process loads itself names it if it has no name yet. Inherited files do not,
  // since PT_NewProcess already copies the parent's name.
  if (!inherited && !process->execname) process->execname = copy_of(name);
  // Walking to the end also counts the entries: with two files present, the new one gets index 2.
  int index = 0;
  LoadedFile** pp = &process->file;
  for (; *pp; pp = &(*pp)->next) index++;
  f->index = index;
  *pp = f;
  tree->files++;
  return PT_DONE;
}

// Adds a record for pid under ppid, making process 0 first if the tree is empty. If the first
// report is pid 5 with parent 3, process 0 is created, 3 has no record, and 5 becomes a child of 0
// while its ppid field still says 3.
extern "C" int PT_NewProcess(ProcessTree* tree, mpid_t pid, mpid_t ppid, int flags) {
  if (!tree) return PT_UNCHANGED;
  if (!tree->root) {
    if (pid != 0) {
      int r = PT_NewProcess(tree, 0, 0, 0);
      if (r == PT_FULL) return r;
    } else if (!tree->M) {
      return PT_UNCHANGED;
    }
  }
  if (!tree->M || !valid_pid(pid)) return PT_UNCHANGED;
  PT_Populate(tree);
  if (!tree->pidIndex) return PT_UNCHANGED;
  Process* newest = tree->pidIndex[pid];
  // An id in use is refused. A killed one may be used again: its old record stays in the chain
  // behind the new one, so PT_Find returns the new process.
  if (newest && newest->state != PS_KILLED) return PT_UNCHANGED;
  Process* parent = nullptr;
  if (pid == 0) {
    // Process 0 is made once only, even if it has been killed since.
    if (tree->root) return PT_UNCHANGED;
  } else {
    if (!valid_pid(ppid)) return PT_UNCHANGED;
    // The parent is looked up before the new record enters the index, so a process reported with
    // pid equal to ppid cannot become its own parent.
    parent = tree->pidIndex[ppid] ? tree->pidIndex[ppid] : tree->pidIndex[0];
  }
  // This counts records made; neither a kill nor a removal lowers it.
  if (tree->processes >= PT_MAX_RECORDS) return PT_FULL;
  Process* p = new (std::nothrow) Process{};
  if (!p) {
    sim_do_error(__FILE__, __LINE__, "PT_NewProcess: failed to malloc new process");
    return PT_FULL;
  }
  if (pid == 0) {
    tree->root = p;
  } else if (parent) {
    p->parent = parent;
    append_child(parent, p);
    p->execname = copy_of(parent->execname);
  }
  p->pid = pid;
  p->ppid = ppid;
  p->flags = flags;
  p->state = PS_CREATED;
  p->history[PS_CREATED].clock = now(tree);
  p->next = tree->pidIndex[pid];
  tree->pidIndex[pid] = p;
  if (pid >= tree->pid_limit) tree->pid_limit = pid + 1;
  tree->processes++;
  if (parent) {
    // The child starts with copies of its parent's files, stamped with the child's creation time.
    // If the file limit is met midway, the process stays recorded with the files copied so far and
    // the caller gets PT_FULL.
    for (LoadedFile* f = parent->file; f; f = f->next)
      if (PT_AddFile(tree, p, f->filename, f->ea, f->length, f->protection, f->flags,
                     f->file_offset, 1) == PT_FULL)
        return PT_FULL;
  }
  return PT_DONE;
}

extern "C" int PT_ExecProcess(ProcessTree* tree, mpid_t pid, const char* name) {
  if (!tree || !tree->M) return PT_UNCHANGED;
  Process* p = PT_Find(tree, pid);
  if (!p) return PT_UNCHANGED;
  free(p->execname);
  p->execname = copy_of(name);
  p->state = PS_EXECD;
  p->history[PS_EXECD].clock = now(tree);
  // Only the kernel image stays mapped across an exec (in reverse order).
  LoadedFile* kept = nullptr;
  for (LoadedFile* f = p->file; f;) {
    // Read before f is relinked or freed, as both lose the old link.
    LoadedFile* next = f->next;
    if (f->filename && strcmp(f->filename, "vmlinux") == 0) {
      f->next = kept;
      kept = f;
    } else {
      free(f->filename);
      delete f;
      tree->files--;
    }
    f = next;
  }
  p->file = kept;
  return PT_DONE;
}

// Only marks the record: its files, name and children stay for later inspection, and the id
// becomes free for PT_NewProcess.
extern "C" int PT_KillProcess(ProcessTree* tree, mpid_t pid) {
  if (!tree || !tree->M) return PT_UNCHANGED;
  Process* p = PT_Find(tree, pid);
  if (!p || p->state == PS_KILLED) return PT_UNCHANGED;
  p->state = PS_KILLED;
  p->history[PS_KILLED].clock = now(tree);
  return PT_DONE;
}

// The report names no process, so the file goes to the one in the thread's currentPID slot.
extern "C" int PT_LoadedFile(ProcessTree* tree, int thread_number, const char* name, uint64_t ea,
                             uint64_t length, int protection, int flags, uint64_t file_offset) {
  mpid_t* slot = PT_Current_Slot(tree, thread_number);
  if (!slot || !valid_pid(*slot) || !tree->M) return PT_UNCHANGED;
  Process* p = PT_Find(tree, *slot);
  if (!p) return PT_UNCHANGED;
  return PT_AddFile(tree, p, name, ea, length, protection, flags, file_offset, 0);
}

// Unlinks and frees one record; process 0 is never removed, because it takes over the children of
// the others.
extern "C" void RemoveSingleProcessInfo(ProcessTree* tree, Process* process) {
  if (!tree || !process || process->pid == 0 || !valid_pid(process->pid)) return;
  free_files(tree, process);
  for (Process** pp = &tree->pidIndex[process->pid]; *pp; pp = &(*pp)->next) {
    if (*pp == process) {
      *pp = process->next;
      break;
    }
  }
  if (Process* parent = process->parent) {
    Process* before = nullptr;
    for (Process* c = parent->children; c; before = c, c = c->next_sibling) {
      if (c != process) continue;
      (before ? before->next_sibling : parent->children) = c->next_sibling;
      if (parent->last_child == c) parent->last_child = before;
      break;
    }
  }
  // The next sibling is read first because append_child clears the link. The children keep their
  // order behind those the root already has.
  for (Process* c = process->children; c;) {
    Process* next = c->next_sibling;
    c->parent = tree->root;
    c->ppid = 0;
    if (tree->root) append_child(tree->root, c);
    c = next;
  }
  if (tree->currentPID && tree->root) tree->currentPID[0] = tree->root->pid;
  free(process->execname);
  delete process;
}

// ----- pid tracking -----

namespace {

// Shared by all machines, so one id has one record whichever machine reports it.
trackpid_struct* tracked = nullptr;
int tracked_count = 0;

// Threads that point at a record about to be freed forget it.
void forget_record(trackpid_struct* record) {
  // The list is not tied to a machine, so a thread of any of them may hold the pointer.
  for (GenericMachine* M = Pelko_Machine_List; M; M = M->next) {
    if (!M->devmgr) continue;
    uint32_t major = DeviceMgr__GetDeviceMajorNum(M->devmgr, "Thread");
    uint32_t n = DeviceMgr__GetDeviceCount(M->devmgr, major);
    for (uint32_t i = 0; i < n; i++) {
      // Devices are fetched by minor number, so the position i has to be translated first.
      uint32_t minor = DeviceMgr__GetIndexMinor(M->devmgr, major, i);
      auto* T = static_cast<ThreadState*>(DeviceMgr__GetDevice(M->devmgr, major, minor));
      if (T && T->trackpid == record) T->trackpid = nullptr;
    }
  }
}

}  // namespace

extern "C" trackpid_struct* trackpid_find(mpid_t pid) {
  for (trackpid_struct* t = tracked; t; t = t->next)
    if (t->pid == pid) return t;
  return nullptr;
}

// Starts are counted: an id started twice needs two stops. A full list refuses new ids only, while
// one already tracked can still be counted up.
extern "C" int trackpid_start(ThreadState*, mpid_t pid, const char*) {
  if (trackpid_struct* t = trackpid_find(pid)) {
    t->count++;
    return 1;
  }
  if (tracked_count >= TRACKPID_MAX_RECORDS) return 0;
  tracked = new trackpid_struct{pid, tracked, 1};
  tracked_count++;
  return 1;
}

extern "C" void trackpid_stop(ThreadState*, mpid_t pid) {
  for (trackpid_struct** pp = &tracked; *pp; pp = &(*pp)->next) {
    trackpid_struct* t = *pp;
    if (t->pid != pid) continue;
    if (--t->count <= 0) {
      *pp = t->next;
      // Must come before the delete, or threads would keep a pointer to freed memory in trackpid.
      forget_record(t);
      delete t;
      tracked_count--;
    }
    return;
  }
}

extern "C" void trackpid_resume(ThreadState* T, mpid_t pid) {
  // Becomes null when the new process is not tracked, so the thread drops the record of the
  // previous one.
  if (T) T->trackpid = trackpid_find(pid);
}

extern "C" void trackpid_create(ThreadState*, mpid_t, mpid_t, int) {}
extern "C" void trackpid_exec(ThreadState*, mpid_t, const char*) {}
extern "C" void trackpid_kill(ThreadState*, mpid_t) {}
extern "C" void trackpid_exit(ThreadState*, mpid_t) {}

// ----- support calls -----

namespace {

constexpr int64_t NAME_LIMIT = 4096;

uint64_t arg(IOPDesc* iop, int n) { return SimSupport_Arg(iop, n); }

ProcessTree* tree_of(IOPDesc* iop) {
  ThreadState* T = iop->T;
  return T && T->M ? T->M->processTree : nullptr;
}

int thread_number(IOPDesc* iop) { return iop->T ? iop->T->thread_id_in_machine : 0; }

// Copies a name of `length` characters: the limit is length + 1 bytes (as
// signed numbers), at most NAME_LIMIT. On failure GPR3 becomes 0.
bool guest_name(IOPDesc* iop, uint64_t ea, uint64_t length, std::vector<char>& out) {
  int64_t n = (int64_t)length;  // the largest length must not overflow the + 1
  // A length of 10 gives a limit of 11, 4095 or more gives 4096, and a negative length gives 1.
  int64_t limit = n >= NAME_LIMIT - 1 ? NAME_LIMIT : n < 0 ? 1 : n + 1;
  // The extra byte is never copied over and stays 0, so the name is terminated even when the copy
  // fills the whole limit.
  out.assign((size_t)limit + 1, 0);
  if (!EA_copy_string_from_memory(iop, ea, out.data(), (unsigned)limit)) {
    SET_GPR(iop, 3, 0);
    return false;
  }
  return true;
}

// A tree or tracking list that is full answers 0; other outcomes leave GPR3.
uint32_t answer(IOPDesc* iop, int result) {
  if (result == PT_FULL) SET_GPR(iop, 3, 0);
  return 1;
}

}  // namespace

uint32_t SimProcessCreate(IOPDesc* iop) {
  // The guest passes the parent before the child, the reverse of the order PT_NewProcess takes.
  mpid_t ppid = (mpid_t)arg(iop, 4), pid = (mpid_t)arg(iop, 5);
  int flags = (int)arg(iop, 6);
  trackpid_create(iop->T, pid, ppid, flags);
  return answer(iop, PT_NewProcess(tree_of(iop), pid, ppid, flags));
}

uint32_t SimProcessNew(IOPDesc* iop) {
  mpid_t ppid = (mpid_t)arg(iop, 4), pid = (mpid_t)arg(iop, 5);
  return answer(iop, PT_NewProcess(tree_of(iop), pid, ppid, (int)arg(iop, 6)));
}

uint32_t SimProcessExec(IOPDesc* iop) {
  std::vector<char> name;
  // guest_name has already put 0 in GPR3, so nothing is recorded and the call simply ends.
  if (!guest_name(iop, arg(iop, 5), arg(iop, 6), name)) return 1;
  mpid_t pid = (mpid_t)arg(iop, 4);
  trackpid_exec(iop->T, pid, name.data());
  return answer(iop, PT_ExecProcess(tree_of(iop), pid, name.data()));
}

uint32_t SimProcessSwitch(IOPDesc* iop) {
  mpid_t pid = (mpid_t)arg(iop, 5);
  ThreadState* T = iop->T;
  trackpid_resume(T, pid);
  if (T) T->cur_pid = (uint64_t)(int64_t)pid;
  TRC_SET_PID((uint64_t)(int64_t)pid);
  ProcessTree* tree = tree_of(iop);
  // An id of MAX_PID or more leaves the slot as it was. A negative id is stored, and PT_LoadedFile
  // then treats the thread as having no process.
  if (tree && tree->M && pid < MAX_PID) {
    if (mpid_t* slot = PT_Current_Slot(tree, thread_number(iop))) *slot = pid;
  }
  return 1;
}

uint32_t SimProcessKill(IOPDesc* iop) {
  mpid_t pid = (mpid_t)arg(iop, 4);
  trackpid_kill(iop->T, pid);
  return answer(iop, PT_KillProcess(tree_of(iop), pid));
}

uint32_t SimLoadedFile(IOPDesc* iop) {
  std::vector<char> name;
  if (!guest_name(iop, arg(iop, 4), arg(iop, 5), name)) return 1;
  return answer(iop, PT_LoadedFile(tree_of(iop), thread_number(iop), name.data(), arg(iop, 6),
                                   arg(iop, 7), (int)arg(iop, 8), (int)arg(iop, 9), arg(iop, 10)));
}

uint32_t SimTrackPidStart(IOPDesc* iop) {
  std::vector<char> name;
  if (!guest_name(iop, arg(iop, 5), arg(iop, 6), name)) return 1;
  // Turns the 1 or 0 of trackpid_start into tree results, so that a full list also reaches the
  // guest as 0 in GPR3.
  return answer(iop, trackpid_start(iop->T, (mpid_t)arg(iop, 4), name.data()) ? PT_DONE : PT_FULL);
}

uint32_t SimTrackPidStop(IOPDesc* iop) {
  trackpid_stop(iop->T, (mpid_t)arg(iop, 4));
  return 1;
}
