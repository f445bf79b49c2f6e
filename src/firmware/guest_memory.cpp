// Guest memory for the firmware services.
#include "firmware/guest_memory.h"

#include "processor/iop_desc.h"
#include "machine/memory_map.h"
#include "memory/translate.h"
#include "processor/mcm.h"
#include "processor/thread_state.h"

namespace {

bool mapped(IOPDesc* iop, uint64_t pa, int length) {
  ThreadState* T = iop ? iop->T : nullptr;
  MemoryMap* map = (T && T->mcm) ? MCM_Memory_Map(T->mcm) : nullptr;
  if (!map || length < 1 || length > 8) return false;
  uint64_t last = pa + (uint64_t)length - 1;
  return last >= pa && MemMap_ValidAddr(map, pa) && MemMap_ValidAddr(map, last);
}

AXD real_axd(IOPDesc* iop, uint64_t pa, int length, MMUFunction func) {
  AXD d = INITIAL_AXD;
  d.ea = d.reported_ea = d.start_ea = d.actual_ea = pa;
  d.pa = pa;
  d.length = (int16_t)length;
  d.func = func;
  d.wimg = WIMG_M;
  d.xsrc = XSRC_REAL;
  d.iop = iop;
  return d;
}

void prepare_data_axd(IOPDesc* iop, uint64_t ea, int length, MMUFunction func) {
  AXD& d = iop->data_axd;
  d = INITIAL_AXD;
  d.ea = d.reported_ea = d.start_ea = ea;
  d.length = (int16_t)length;
  d.register_size = (int16_t)length;
  d.func = func;
  d.iop = iop;
  d.instinfo = iop->instinfo;
}

}  // namespace

bool fw_real_read(IOPDesc* iop, uint64_t pa, int length, uint64_t* value) {
  if (!mapped(iop, pa, length)) return false;
  AXD d = real_axd(iop, pa, length, MMU_LOAD);
  uint64_t v = 0;
  if (PA_Read_Memory_Effect(iop, &v, &d, 1) != MMU_SUCCESS) return false;
  *value = length < 8 ? v & ((1ull << (8 * length)) - 1) : v;
  return true;
}

bool fw_real_write(IOPDesc* iop, uint64_t pa, int length, uint64_t value) {
  if (!mapped(iop, pa, length)) return false;
  AXD d = real_axd(iop, pa, length, MMU_STORE);
  return PA_Write_Memory_Effect(iop, value, &d, 1, 0) == MMU_SUCCESS;
}

bool fw_ea_read(IOPDesc* iop, uint64_t ea, int length, uint64_t* value) {
  prepare_data_axd(iop, ea, length, MMU_LOAD);
  uint64_t v = 0;
  if (EA_Read_Memory_Reg(iop, &v, 1) != MMU_SUCCESS) return false;
  *value = v;
  return true;
}

bool fw_ea_write(IOPDesc* iop, uint64_t ea, int length, uint64_t value) {
  prepare_data_axd(iop, ea, length, MMU_STORE);
  uint32_t status = EA_Write_Memory_Reg_Part1(iop, 1);
  if (status == MMU_EXCEPTION || status == MMU_TRANSLATION_MISS) return false;
  return EA_Write_Memory_Reg_Part2(iop, value, 1, status) == MMU_SUCCESS;
}
