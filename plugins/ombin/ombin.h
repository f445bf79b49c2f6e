// The trace plug-in: per hardware thread, a binary Ombrel trace of the
// committed instructions, and on request a text trace and a file of the
// page-table entries the memory management unit read.
//
// The plug-in keeps file-scope state and per-thread arrays indexed by the
// global thread index (processor number x threads per processor + thread
// number). Everything runs on the simulator's event thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "memory/translate.h"
#include "observe/plugin_accessors.h"

struct GenericMachine;
struct MCM;
struct ProcessorState;

namespace ombin {

// What the plug-in keeps of one instruction's data access.
struct First_OP_Info {
  uint32_t instbody;
  char name[64];  // disassembly; may fill all 64 bytes without a terminator
  char branch;    // 'U' unconditional, 'C' conditional, '?' no branch
  char taken;     // 'Y', 'N', '?'
  bool load, store, cache, string;
  uint16_t str_len;
  bool data_addr_valid;
  uint64_t data_addr;
  bool data_relocation;
  uint64_t data_VSID;
  uint32_t data_RPN;
  uint64_t data_RA;
  HostRadixTree data_hRTW[5];
  uint64_t data_hRTW_host_RA[4];
  GuestRadixTree data_gRTW;
  uint8_t data_gpagesize, data_pagesize;
  bool except;
  bool kernel;
};

// The snapshot of one committed instruction.
struct Node {
  int proc_index;
  uint64_t seq;
  uint64_t PC;
  bool PC_relocation;
  uint32_t PC_RPN;
  uint64_t PC_VSID;
  uint64_t PC_RA;
  HostRadixTree PC_hRTW[5];
  uint64_t PC_hRTW_host_RA[4];
  GuestRadixTree PC_gRTW;
  uint64_t ptcr;
  uint64_t lpid;
  uint32_t pid;
  bool partition_change;
  MMUStatus pc_mmu_status;
  uint32_t pc_xlate_type;
  RDX_XLATE_MODE pc_radix_type;
  RDX_MODE pc_guest_mode, pc_host_mode;
  uint8_t pc_host_walkdepth, pc_guest_walkdepth;
  MMUStatus data_mmu_status;
  RDX_XLATE_MODE data_radix_type;
  RDX_MODE data_guest_mode, data_host_mode;
  uint8_t data_host_walkdepth, data_guest_walkdepth;
  uint8_t pc_host_twolevel, pc_guest_twolevel, data_host_twolevel, data_guest_twolevel;
  uint32_t pelko_ver;
  bool bitmode64, littleendian;
  uint64_t memused;
  PAGE_SIZES_USED pages_used, gpages_used;
  uint8_t PC_gpagesize, PC_pagesize;
  RDX_XLATE_MODE nextPC_radix_type;
  uint8_t nextPC_gpagesize, nextPC_guest_twolevel, nextPC_host_walkdepth, nextPC_guest_walkdepth;
  uint64_t nextPC;
  bool nextPC_relocation;
  uint32_t nextPC_RPN;
  uint64_t nextPC_VSID;
  uint64_t nextPC_RA;
  HostRadixTree nextPC_hRTW[5];
  uint64_t nextPC_hRTW_host_RA[4];
  GuestRadixTree nextPC_gRTW;
  uint8_t nextPC_pagesize;
  uint64_t sdr1;
  bool I, N, T;
  uint8_t nn;
  Plugin_Inst_Registers reg_in, reg_out;
  bool done, commit;
  bool simple;
  Node* left;
  First_OP_Info info;
};

// The session and the per-thread state.
struct Session {
  bool init = false;  // a trace session is open
  void* handle = nullptr;
  MCM* mcm = nullptr;
  GenericMachine* M = nullptr;
  ProcessorState* ps = nullptr;
  int processor_num = 0;
  int thread_num = 0;
  bool enable_om_remove_permanent_thread0_id_from_trace_file = false;
  std::vector<char> paused;
  std::vector<int> omfile_in_bin;
  std::vector<FILE*> omfile_in_text;  // empty without text traces
  std::vector<FILE*> omfile_in_pte;   // empty without page-table-access files
  std::vector<char> hdr_write;
  std::vector<Node*> root, last_commit, crack_inst;
  // The registers each thread's instruction reads, with their values before it
  // ran (taken at its pre-execution event), for the commit of that record.
  struct Inputs {
    Instruction_Handler record = nullptr;
    uint32_t word = 0;
    uint64_t pc = 0;
    Plugin_Inst_Registers registers;
  };
  std::vector<Inputs> inputs;
  std::vector<char> write_failed;  // a write of the thread's trace failed (reported once)
  uint64_t instr_commited = 0;
  uint64_t VMX_instr_commited = 0;
  uint64_t total_instr_commited = 0;
  uint64_t init_t = 0;
  uint64_t start_raw_time = 0;
  uint64_t dropped_registers = 0;  // register entries beyond a record's lists

  int threads() const { return processor_num * thread_num; }
};
extern Session S;

// Messages the user must see (command errors, write failures).
void message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Capture (Event_Instruction_Commit) and the ordering of each thread's nodes.
void order_node(Node* node);
void flush_thread_tree(int tid);
void drop_thread_state(int tid);
void del_tree(Node* p);

// Writers.
bool dump_node(Node* p);
bool dump_node_text(Node* p);
std::string header_comment(const Node* p);
void debug_print(int tid, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The speed report.
void ombrel_report_kips();

// The translation of one address of a node (its fetch, its next
// instruction, or its data access), as the writers read it.
struct Translation {
  bool relocation;
  RDX_XLATE_MODE mode;
  uint64_t RA, VSID;
  uint32_t RPN;
  uint8_t pagesize, gpagesize;
  const HostRadixTree* hRTW;
  const uint64_t* host_RA;
  const GuestRadixTree* gRTW;
  unsigned host_depth, guest_depth;
};
Translation fetch_translation(const Node* p);
Translation next_translation(const Node* p);
Translation data_translation(const Node* p);

// Translation modes: the host and hypervisor radix modes, the coarse kind and
// the (guest, host) pair of the format.
bool host_radix_mode(RDX_XLATE_MODE mode);
uint32_t get_xlate_mode(RDX_XLATE_MODE mode);
void xlate_pair(RDX_XLATE_MODE mode, unsigned* guest, unsigned* host);
const char* get_xlate_type_string(uint32_t mode);

}  // namespace ombin
