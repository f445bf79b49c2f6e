// The register mapper's operations, its emitted loads and stores, and the
// plain wrappers through which the translator reaches it.
#include "turbo/regmap.h"

#include <cstddef>
#include <cstring>

#include "foundation/messages.h"
#include "turbo/turbo_internal.h"
#include "turbo/x86_emit.h"

namespace {

// The displacement is from the start of ThreadState, which the emitted code addresses through rbx.
constexpr int32_t gpr_disp(unsigned i) {
  return (int32_t)(offsetof(ThreadState, _gpr) + i * sizeof(ThreadState::_gpr[0]));
}

void emit_disp32(sink_struct* s, int32_t disp) { sink_emit4(s, (uint32_t)disp); }

// mov dword [rbx + disp], imm32
void emit_store_flag(sink_struct* s, int32_t disp, uint32_t value) {
  sink_emit1(s, 0xC7);
  sink_emit1(s, 0x83);
  emit_disp32(s, disp);
  sink_emit4(s, value);
}

// mov r, imm64; mov [rbx + gpr_map_cur], r; mov dword [rbx + gpr_mapped], 1
void emit_set_map(sink_struct* s, uint64_t map_addr) {
  const int r = jit_scratch1;
  sink_emit1(s, r >= 8 ? 0x49 : 0x48);
  sink_emit1(s, (uint8_t)(0xB8 + (r & 7)));
  sink_emit8(s, map_addr);
  sink_emit1(s, r >= 8 ? 0x4C : 0x48);
  sink_emit1(s, 0x89);
  sink_emit1(s, (uint8_t)(0x83 | (r & 7) << 3));
  emit_disp32(s, TOFF(gpr_map_cur));
  // Raised last, so gpr_mapped reads 1 only once gpr_map_cur holds the address.
  emit_store_flag(s, TOFF(gpr_mapped), 1);
}

// movdqa xmm x, [rbx + _gpr[i]] (opcode 0x6F) or movdqa [rbx + _gpr[i]], xmm x (0x7F)
void emit_movdqa(sink_struct* s, uint8_t opcode, int x, unsigned i) {
  sink_emit1(s, 0x66);
  // REX.R supplies the register's high bit and must stand between the 0x66 prefix and 0x0F. For x
  // = 9 the ModRM byte is then 0x83 | 1 << 3 = 0x8B.
  if (x >= 8) sink_emit1(s, 0x44);
  sink_emit1(s, 0x0F);
  sink_emit1(s, opcode);
  sink_emit1(s, (uint8_t)(0x83 | (x & 7) << 3));
  emit_disp32(s, gpr_disp(i));
}

void emit_nops(sink_struct* s, unsigned count) {
  for (unsigned i = 0; i < count; i++) sink_emit1(s, 0x90);
}

}  // namespace

// CRegMap_x86 repeats these assignments instead of calling this, so a change here does not reach
// it.
void CRegMapBase::Init(unsigned start, unsigned total) {
  reserved_start = start;
  reserved_total = total;
  inited = 1;
}

void CNivraGprs::GetGprMap(int* out) { memcpy(out, gpr_map, sizeof gpr_map); }
// Replaces only the map; the owning mapper's xmm_used and assigned_count stay as they were.
void CNivraGprs::SetGprMap(const int* in) { memcpy(gpr_map, in, sizeof gpr_map); }

template <class G, class R>
void CRegMap_x86<G, R>::Init(unsigned start, unsigned total) {
  reserved_start = start;
  reserved_total = total;
  inited = 1;
  assigned_count = 0;
  // A new map is filled with zeros, which would read as XMM0 for every guest register, so Init
  // must run before Assign.
  for (int& m : gprs.gpr_map) m = REGMAP_UNMAPPED;
}

// A guest register number beyond the map is refused like a full mapper.
template <class G, class R>
bool CRegMap_x86<G, R>::Assign(unsigned reg, int* out) {
  *out = -1;
  if (reg >= NUM_HOST_GPR_REGMAP) return false;
  // Looked up before the limits are tested, so an existing mapping is still returned when the
  // mapper is frozen or full.
  if (gprs.gpr_map[reg] != REGMAP_UNMAPPED) {
    *out = gprs.gpr_map[reg];
    return true;
  }
  // After Init(0, 2), Assign(5) gives 0, Assign(9) gives 1, and Assign(7) fails with -1 in *out.
  if (frozen || assigned_count >= reserved_total) return false;
  for (int n = 0; n < 16; n++) {
    if (xmm_used[n]) continue;
    gprs.gpr_map[reg] = n;
    xmm_used[n] = 1;
    *out = n;
    assigned_count++;
    return true;
  }
  return false;
}

template <class G, class R>
void CRegMap_x86<G, R>::UnassignAll() {
  memset(xmm_used, 0, sizeof xmm_used);
  for (int& m : gprs.gpr_map) m = REGMAP_UNMAPPED;
  assigned_count = 0;
}

template <class G, class R>
void CRegMap_x86<G, R>::jit_load_XMMs(sink_struct* s, unsigned with_map, unsigned long map_addr) {
  if (with_map) emit_set_map(s, map_addr);
  for (unsigned i = 0; i < NUM_HOST_GPR_REGMAP; i++)
    if (gprs.gpr_map[i] != REGMAP_UNMAPPED) emit_movdqa(s, 0x6F, gprs.gpr_map[i], i);
}

template <class G, class R>
void CRegMap_x86<G, R>::jit_push_XMMs(sink_struct* s, unsigned with_flag) {
  if (with_flag) emit_store_flag(s, TOFF(gpr_mapped), 0);
  for (unsigned i = 0; i < NUM_HOST_GPR_REGMAP; i++)
    if (gprs.gpr_map[i] != REGMAP_UNMAPPED) emit_movdqa(s, 0x7F, gprs.gpr_map[i], i);
}

template <class G, class R>
void CRegMap_x86<G, R>::jit_reserve_load_XMMs(sink_struct* s, unsigned with_map) {
  if (with_map) emit_set_map(s, 0);
  // Room for the moves: with reserved_total 12 this is 100 bytes, exactly eight 8-byte and four
  // 9-byte moves.
  emit_nops(s, 8 * reserved_total + 4);
}

template <class G, class R>
void CRegMap_x86<G, R>::jit_reserve_push_XMMs(sink_struct* s, unsigned with_flag) {
  if (with_flag) emit_store_flag(s, TOFF(gpr_mapped), 0);
  emit_nops(s, 8 * reserved_total + 4);
}

template <class G, class R>
void CRegMap_x86<G, R>::PrintMapping() {
  for (unsigned i = 0; i < NUM_HOST_GPR_REGMAP; i++)
    if (gprs.gpr_map[i] != REGMAP_UNMAPPED) SIM_PRINT("XMM%d <-> GPR%d\n", gprs.gpr_map[i], (int)i);
}

template <class R>
void CRegAllocator<R>::InitAll(unsigned gpr_start, unsigned gpr_count, unsigned ax_start,
                               unsigned ax_count) {
  // The qualified names are needed because the allocator contains two separate CRegMapBase parts.
  // Here gpr_count also caps how many XMM registers can be assigned.
  Map::Init(gpr_start, gpr_count);
  CAxEntriesMapper::Init(ax_start, ax_count);
  gpr_first = gpr_start;
  // The end is exclusive: start 4 and count 8 admit registers 4 to 11.
  gpr_end = gpr_start + gpr_count;
  ax_first = ax_start;
  ax_end = ax_start + ax_count;
}

template <class R>
bool CRegAllocator<R>::AssignToGpr(unsigned reg, int* out) {
  // A refusal here leaves *out untouched, whereas Map::Assign sets it to -1.
  if (reg < gpr_first || reg >= gpr_end || reg >= NUM_HOST_GPR_REGMAP) return false;
  return Map::Assign(reg, out);
}

// The member bodies are in this source file, so other files can link to them only through these
// explicit instantiations.
template class CRegMap_x86<CNivraGprs, CSse4Regs>;
template class CRegAllocator<CSse4Regs>;

// --- the wrappers ---------------------------------------------------------------------------

CRegMap* CRegMap_Create() { return new CRegMap(); }
void CRegMap_Destroy(CRegMap* map) { delete map; }
void CRegMap_Init(CRegMap* map, unsigned start, unsigned total) { map->Init(start, total); }
void CRegMap_SetXlateState(CRegMap* map, CXlateState* state) { map->SetXlateState(state); }
CXlateState* CRegMap_GetXlateState(CRegMap* map) { return map->GetXlateState(); }
unsigned CRegMap_GetReservedStart(CRegMap* map) { return map->GetReservedStart(); }
unsigned CRegMap_GetReservedTotal(CRegMap* map) { return map->GetReservedTotal(); }
bool CRegMap_Assign(CRegMap* map, unsigned reg, int* out) {
  // With a null map *out is not written.
  return map ? map->Assign(reg, out) : false;
}
void CRegMap_UnassignAll(CRegMap* map) { map->UnassignAll(); }
void CRegMap_PrintMapping(CRegMap* map) { map->PrintMapping(); }
void CRegMap_GetGprMap(CRegMap* map, int* out) { map->GetGprMap(out); }
void CRegMap_jit_reserve_load_XMMs(CRegMap* map, sink_struct* s, unsigned flag) {
  // A null mapper emits nothing, so callers can pass an empty mapper slot directly.
  if (map) map->jit_reserve_load_XMMs(s, flag);
}
void CRegMap_jit_reserve_push_XMMs(CRegMap* map, sink_struct* s, unsigned flag) {
  if (map) map->jit_reserve_push_XMMs(s, flag);
}
void CRegMap_jit_load_XMMs(CRegMap* map, sink_struct* s, unsigned flag, unsigned long addr) {
  if (map) map->jit_load_XMMs(s, flag, addr);
}
void CRegMap_jit_push_XMMs(CRegMap* map, sink_struct* s, unsigned flag) {
  if (map) map->jit_push_XMMs(s, flag);
}
void CRegMap_Push_XMMs(CRegMap* map) {
  if (map) map->Push_XMMs();
}

CRegAlloc* CRegAllocator_Create() { return new CRegAlloc(); }
void CRegAllocator_Destroy(CRegAlloc* alloc) { delete alloc; }
unsigned CRegAllocator_Inited(CRegAlloc* alloc) { return alloc->Inited(); }
// The result is the allocator itself seen as its base class, so it must not be destroyed
// separately.
CRegMap* CRegAllocator_GetCRegMap(CRegAlloc* alloc) { return alloc->GetCRegMap(); }

CXlateState* CXlateState_Create(uint64_t xframe_start) {
  CXlateState* state = new CXlateState();
  state->xframe_start = xframe_start;
  return state;
}
// A mapper keeps only a pointer to the state, so it must not use that pointer after this.
void CXlateState_Destroy(CXlateState* state) { delete state; }
void CXlateState_SetGotoiOffset(CXlateState* state, uint64_t offset) {
  state->gotoi_offset = offset;
}
uint64_t CXlateState_GetXframeStart(CXlateState* state) { return state->xframe_start; }
void CXlateState_SetFetchxPatchAddr(CXlateState* state, uint64_t addr) {
  state->fetchx_patch_addr = addr;
}
uint64_t CXlateState_GetFetchxPatchAddr(CXlateState* state) { return state->fetchx_patch_addr; }
