// A small stand-in for the memory system's neighbours: a thread with its
// registers and options, a sparse RAM, recorded interrupts, triggers and
// messages. Tests set fields directly.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "memory/emat.h"
#include "memory/erat.h"
#include "memory/mem_env.h"
#include "memory/xlate_debug.h"

struct RecordedInterrupt {
  int kind;  // mem_int, or 100 bad address, 101 radix, 102 HTM failure, 103 storage key,
             // 104 machine check
  uint64_t address;
  uint32_t func;
  uint32_t subtype;
  uint64_t dsisr;
};

// The fake thread. The memory code knows a thread only as a ThreadState
// pointer and never looks inside, while the simulator's own ThreadState is
// defined in this program too (the frame code the tests link sees it): so
// the fake keeps its fields in a type of its own, one definition each. The
// address of a fake thread is the ThreadState pointer the memory code is
// given (&T); fake() turns such a pointer back.
struct FakeThread {
  uint64_t regs[MREG_COUNT] = {};
  uint64_t real_mode_mask = 0x000FFFFFFFFFFFFFull;
  bool options[MPO_COUNT] = {};
  int standalone = 0;
  int mode = MEM_MODE_SIMPLE;
  int chunky = 0;
  int htm_threads = 0;
  uint32_t id_in_core = 0;
  uint32_t cur_pid = 0;
  uint64_t tick = 100;
  uint64_t pending_write = 0;
  uint64_t turbo_xlimit = 0;
  Xlate_Debug* xlate_debug = nullptr;
  Xlate_Cache* xlate_cache = nullptr;
  ERAT_Struct ierat{};
  ERAT_Struct derat{};
  emat_s* emats[EMAT_COUNT] = {};
  int emat_needs = 0;
  IOPDesc* curinst = nullptr;
  void* ipt = nullptr;
  void* segtab = nullptr;
  int delays = 0;
  int syncs = 0;
  std::vector<RecordedInterrupt> interrupts;
  SLB* slb = nullptr;
  int slb_entries = 0;
  bool hash_options[MHPO_COUNT] = {};
  uint32_t storage_keys = 32;
  int reservation_cleared = 0;
  struct TLB* tlb = nullptr;
  uint64_t tlb_add_msr_check_bits = 0;

  ThreadState* operator&() { return reinterpret_cast<ThreadState*>(this); }
};
inline FakeThread* fake(ThreadState* T) { return reinterpret_cast<FakeThread*>(T); }

struct IOPDesc {
  ThreadState* T = nullptr;
  AXD addr_axd{};
  AXD data_axd{};
  uint32_t type_flags = 0;  // bits by mem_it
  uint32_t idata_length = 0;
  uint32_t instbody = 0x60000000;
  std::vector<uint32_t> attached;  // subtypes of interrupts attached to the record
  int partially = 0;
};

// The fake machine: RAM ranges, triggers, the stop flag and captured output.
struct FakeWorld {
  std::vector<std::pair<uint64_t, uint64_t>> ram;      // [start, end)
  std::vector<std::pair<uint64_t, uint64_t>> devices;  // mapped but not host-backed
  std::vector<std::pair<uint64_t, uint64_t>> backed;   // host-backed devices: not plain RAM
  struct FreePage {
    void operator()(uint8_t* p) const { free(p); }
  };
  std::map<uint64_t, std::unique_ptr<uint8_t, FreePage>> pages;
  std::vector<std::pair<uint64_t, uint64_t>> device_log;  // (pa, value) of device writes
  std::vector<std::pair<uint64_t, uint64_t>> flushed;     // translated-code flushes
  int checkers = 0;
  std::vector<std::pair<uint64_t, uint64_t>> cc_log;  // (pa, kind) of checker calls
  uint64_t trigger_lo = ~0ull, trigger_hi = 0;        // trigger range; empty when lo > hi
  int trigger_kind = 0;
  uint32_t stop = 0;
  uint64_t dawr = ~0ull;
  ThreadState* thread0 = nullptr;
  int standalone_machine = 0;
  bool translation_cache = false;  // the machine's translation_cache setting
  bool debug[MDBG_COUNT] = {};
  std::string out;
  std::vector<std::string> errors;
  std::vector<std::string> warnings;

  uint8_t* page(uint64_t pa);
  bool is_ram(uint64_t pa) const;
  bool is_device(uint64_t pa) const;
  bool is_backed(uint64_t pa) const;
  void reset();
};
extern FakeWorld world;

// Sets MSR and other registers for the common cases.
void fake_thread_init(ThreadState* T);
void fake_iop_init(IOPDesc* iop, ThreadState* T);
void fake_set_type(IOPDesc* iop, std::initializer_list<mem_it> flags);
uint8_t fake_peek(uint64_t pa);
void fake_poke(uint64_t pa, uint8_t v);
