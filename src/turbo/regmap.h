// The register mapper: keeps guest general-purpose registers in host XMM
// registers while translated code runs and emits the code that loads them
// from the thread record and stores them back. The translator does not use it
// (REGMAP_ENABLED is 0): nothing creates a mapper on the ordinary path, and
// the code sink's mapper slots stay null. It is complete so that it can be
// enabled; the plain wrapper functions below are how the translator reaches it.
#pragma once

#include <cstdint>

struct sink_struct;

#define REGMAP_ENABLED 0
#define REGMAP_STATIC_ALLOC 0
#define REGMAP_OPTIMIZE_MOVE 0
#define REGMAP_OPTIMIZE_ALGE 0
#define REGMAP_OPTIMIZE_SHIFT 0
#define REGMAP_OPTIMIZE_LOGIC 0

constexpr unsigned NUM_HOST_GPR_REGMAP = 32;
constexpr int REGMAP_UNMAPPED = 0xFFFF;

// Translation state of the page being translated, carried for the translator.
class CXlateState {
 public:
  uint64_t xframe_start = 0;
  uint64_t gotoi_offset = 0;
  uint64_t fetchx_patch_addr = 0;
};

class IRegMapper {
 public:
  virtual ~IRegMapper() = default;
  virtual void Init(unsigned start, unsigned total) = 0;
  virtual bool Assign(unsigned reg, int* out) = 0;
  virtual unsigned GetAssignedFisrt() = 0;
  virtual unsigned GetAssignedNext() = 0;
};

class CRegMapBase : public IRegMapper {
 public:
  void Init(unsigned start, unsigned total) override;
  bool Assign(unsigned, int*) override { return false; }
  unsigned GetAssignedFisrt() override { return 0xFFFFFFFFu; }
  unsigned GetAssignedNext() override { return 0xFFFFFFFFu; }
  virtual unsigned Inited() { return inited; }
  virtual unsigned GetReservedStart() { return reserved_start; }
  virtual unsigned GetReservedTotal() { return reserved_total; }

  uint32_t reserved_start = 0;
  uint32_t reserved_total = 0;
  uint32_t assigned_count = 0;
  uint32_t unused = 0;
  uint32_t inited = 0;
  uint32_t frozen = 0;  // when set, Assign hands out no new register
};

// The guest GPR map: the host XMM register of each guest GPR, or REGMAP_UNMAPPED.
class CNivraGprs {
 public:
  virtual ~CNivraGprs() = default;
  virtual void GetGprMap(int* out);
  virtual void SetGprMap(const int* in);
  int gpr_map[NUM_HOST_GPR_REGMAP] = {};
};

struct CSse4Regs {};

template <class Gprs, class Regs>
class CRegMap_x86 : public CRegMapBase {
 public:
  void Init(unsigned start, unsigned total) override;
  bool Assign(unsigned reg, int* out) override;
  virtual void UnassignAll();
  virtual void SetXlateState(CXlateState* state) { xlate_state = state; }
  virtual CXlateState* GetXlateState() { return xlate_state; }
  virtual void jit_load_XMMs(sink_struct* s, unsigned with_map, unsigned long map_addr);
  virtual void jit_push_XMMs(sink_struct* s, unsigned with_flag);
  virtual void jit_reserve_load_XMMs(sink_struct* s, unsigned with_map);
  virtual void jit_reserve_push_XMMs(sink_struct* s, unsigned with_flag);
  virtual void Push_XMMs() {}
  virtual void GetGprMap(int* out) { gprs.GetGprMap(out); }
  virtual void PrintMapping();

  uint32_t xmm_used[16] = {};
  Gprs gprs;
  CXlateState* xlate_state = nullptr;  // not owned
  uint64_t unused64 = 0;
};

class CAxEntriesMapper : public CRegMapBase {
 public:
  void Init(unsigned, unsigned) override {}
  bool Assign(unsigned, int*) override { return false; }
};

template <class Regs>
class CRegAllocator : public CRegMap_x86<CNivraGprs, Regs>, private CAxEntriesMapper {
 public:
  using Map = CRegMap_x86<CNivraGprs, Regs>;
  unsigned Inited() override { return Map::inited; }
  virtual void InitAll(unsigned gpr_start, unsigned gpr_count, unsigned ax_start,
                       unsigned ax_count);
  virtual bool AssignToGpr(unsigned reg, int* out);
  virtual bool AssignToAx(unsigned reg, int* out) { return CAxEntriesMapper::Assign(reg, out); }
  virtual Map* GetCRegMap() { return this; }
  virtual CAxEntriesMapper* GetCAxEntriesMapper() { return this; }

  uint32_t gpr_first = 0, gpr_end = 0;
  uint32_t ax_first = 0, ax_end = 0;
};

using CRegMap = CRegMap_x86<CNivraGprs, CSse4Regs>;
using CRegAlloc = CRegAllocator<CSse4Regs>;

CRegMap* CRegMap_Create();
void CRegMap_Destroy(CRegMap* map);
void CRegMap_Init(CRegMap* map, unsigned start, unsigned total);
void CRegMap_SetXlateState(CRegMap* map, CXlateState* state);
CXlateState* CRegMap_GetXlateState(CRegMap* map);
unsigned CRegMap_GetReservedStart(CRegMap* map);
unsigned CRegMap_GetReservedTotal(CRegMap* map);
bool CRegMap_Assign(CRegMap* map, unsigned reg, int* out);
void CRegMap_UnassignAll(CRegMap* map);
void CRegMap_PrintMapping(CRegMap* map);
void CRegMap_GetGprMap(CRegMap* map, int* out);
void CRegMap_jit_reserve_load_XMMs(CRegMap* map, sink_struct* s, unsigned flag);
void CRegMap_jit_reserve_push_XMMs(CRegMap* map, sink_struct* s, unsigned flag);
void CRegMap_jit_load_XMMs(CRegMap* map, sink_struct* s, unsigned flag, unsigned long addr);
void CRegMap_jit_push_XMMs(CRegMap* map, sink_struct* s, unsigned flag);
void CRegMap_Push_XMMs(CRegMap* map);

CRegAlloc* CRegAllocator_Create();
void CRegAllocator_Destroy(CRegAlloc* alloc);
unsigned CRegAllocator_Inited(CRegAlloc* alloc);
CRegMap* CRegAllocator_GetCRegMap(CRegAlloc* alloc);

CXlateState* CXlateState_Create(uint64_t xframe_start);
void CXlateState_Destroy(CXlateState* state);
void CXlateState_SetGotoiOffset(CXlateState* state, uint64_t offset);
uint64_t CXlateState_GetXframeStart(CXlateState* state);
void CXlateState_SetFetchxPatchAddr(CXlateState* state, uint64_t addr);
uint64_t CXlateState_GetFetchxPatchAddr(CXlateState* state);
