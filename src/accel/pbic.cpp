// Bus interfaces (PBICs), their coprocessors and the coprocessors' engines:
// creation, searches, the listing and release.
//
// A PBIC's physical window starts with its 16 KiB register page; the 4 KiB
// pages of its coprocessors follow it, one after the other, so that no page
// of the window overlaps another.
#include <cstdio>
#include <cstring>
#include <string>

#include "accel/accel.h"
#include "accel/cmp.h"
#include "foundation/alloc.h"
#include "foundation/device_registry.h"
#include "foundation/messages.h"
#include "foundation/property_list.h"
#include "machine/generic_machine.h"
#include "machine/memory_map.h"
#include "processor/mcm.h"
#include "processor/processor_state.h"
#include "tsim/tsim.h"

namespace {

// Builds and tears down a tree of owners: a chip's mbus heads a list of PBICs, each PBIC a list of
// coprocessors, each coprocessor a list of engines, and new members go in at the front. PBIC_Init
// has to run before the first new_pbic, because it resets the list head without freeing anything.
// new_pbic maps the register page, then new_cop runs the constructor of the type and moves
// pa_offset past the space used. The searches walk chips in index order and return the first
// match. PBIC_Quit unlinks and frees from the PBIC downwards.
void* machine_device(GenericMachine* M, const char* cls, int minor) {
  if (!M || !M->devmgr) return nullptr;
  uint32_t major = DeviceMgr__GetDeviceMajorNum(M->devmgr, cls);
  if (major == 0xFFFFFFFFu) return nullptr;
  return DeviceMgr__GetDevice(M->devmgr, major, (uint32_t)minor);
}

void free_queue(CRB_Queue** head) {
  while (CRB_Queue* node = CRB_dequeue(head)) free_CRB_queue(node);
}

// Reads engine->cop for the type, so the coprocessor must still exist. It does not unlink the
// engine; free_cop has already moved the list head on.
void free_engine(EngineState* engine) {
  free_queue(&engine->head);
  if (engine->cop->type == COP_TYPE_CMPX) Nexil_CMP_Delete_Engine(engine);
  gbif_engine_quit(engine);
  if (engine->job) job_free(engine->job);
  if (engine->counter) counter_free(engine->counter);
  if (engine->name) FORGET_STRING(engine->name);
  PELKO_FREE(engine);
}

// The caller takes the coprocessor off copList first. new_cop also uses this for one whose
// constructor failed, so it may have no engines or register table yet.
void free_cop(COProcessorState* cop) {
  while (EngineState* e = cop->engineList) {
    // The head moves on before the engine is freed, as the next pointer lives in the engine.
    cop->engineList = e->next;
    free_engine(e);
  }
  if (cop->type == COP_TYPE_CMPX) {
    // The compression register table is shared by count: going from 2 to 1 keeps it, going from 1
    // to 0 frees it.
    if (cop->reg_table && --cop->reg_table->refs <= 0) PELKO_FREE(cop->reg_table);
    cop->reg_table = nullptr;
  } else {
    CDM_Delete_Registers(cop);
  }
  PELKO_FREE(cop);
}

// The type constructor: the size of the window it used, 0 for none, < 0 on failure.
int construct(COProcessorState* cop) {
  PBICState* pbic = cop->pbic;
  switch (cop->type) {
    case COP_TYPE_CMPX:
      // pa_stop is the last byte of the window, hence the - 1. With a window of 0x5000 bytes and
      // pa_offset 0x4000, a 4 KiB page ends at offset 0x4FFF and just fits. The order test comes
      // first because the unsigned subtraction would wrap.
      if (pbic->pa_stop < pbic->pa_start ||
          pbic->pa_offset + CMP_PAGE_BYTES - 1 > pbic->pa_stop - pbic->pa_start)
        return -1;
      return Nexil_CMP_New_Coprocessor(cop, pbic->pa_start + pbic->pa_offset);
    case COP_TYPE_SACX:
      return Nexil_SYM_CRYPTO_New_Coprocessor(cop);
    case COP_TYPE_AACX:
      return Nexil_ASYM_CRYPTO_New_Coprocessor(cop);
    case COP_TYPE_RNGX:
      return Nexil_RNG_New_Coprocessor(cop);
    default:
      return -1;
  }
}

}  // namespace

extern "C" {

GenericMachine* cop_machine(COProcessorState* cop) {
  return cop && cop->pbic && cop->pbic->mcm ? cop->pbic->mcm->M : nullptr;
}

PBICState* pbic_list(MCM* mcm) {
  return mcm && mcm->mbus ? static_cast<PBICState*>(mcm->mbus->pbicList) : nullptr;
}

// mcm must not be null, while its machine, simulator and devices may be missing. pa_stop is
// inclusive.
PBICState* new_pbic(MCM* mcm, int pbic_ndx, int ci, uint64_t pa_start, uint64_t pa_stop) {
  GenericMachine* M = mcm->M;
  PBICState* p = TYPED_CALLOC(PBICState, 1);
  char name[64];
  snprintf(name, sizeof name, "PBIC_%d_%d", pbic_ndx, ci);
  p->name = REMEMBER_STRING(name);
  if (M && M->sim) p->PBIC_Advance_counter = counter_new(M->sim, "pbic-job");
  p->next = pbic_list(mcm);
  if (mcm->mbus) mcm->mbus->pbicList = p;
  p->ci = ci;
  p->mcm = mcm;
  p->pbic_ndx = pbic_ndx;
  p->state = PBIC_ACTIVE;
  if (M && M->sim)
    p->PBIC_Advance_job = job_new_exec(M->sim, p->name, nullptr, PBIC_Advance_Job, p);
  p->max_queue_size =
      (uint32_t)get_plist_int_wd(M ? M->plist : nullptr, "PBIC", -1, "max_queue_size", 8);
  p->memclient = MemoryClientCreate(M, mcm, p->name, 0);
  if (p->memclient)
    p->memclient->pic_target = static_cast<ThreadState*>(machine_device(M, "Thread", 0));
  auto* P0 = static_cast<ProcessorState*>(machine_device(M, "Processor", 0));
  // Without a processor the mask is all ones, so applying it changes nothing.
  p->real_mode_mask = P0 ? P0->real_mode_mask : ~0ull;
  // The next free offset in the window; new_cop advances it past each coprocessor.
  p->pa_offset = PBIC_REG_PAGE_BYTES;
  p->pa_start = pa_start;
  p->pa_stop = pa_stop;
  // The table has to exist before the page is mapped, since the MMIO handlers get p and index this
  // table.
  p->reg_table = TYPED_CALLOC(PBIC_REG, 1);
  // Inclusive end of the register page, cut to the window: from 0x10000 it is 0x13FFF, or 0x12FFF
  // if pa_stop is 0x12FFF.
  uint64_t page_end = pa_start + PBIC_REG_PAGE_BYTES - 1;
  snprintf(name, sizeof name, "pbic_mmap_ba %d", pbic_ndx);
  MemMap_Define(mcm, name, &G_MMAPI_PBIC, pa_start, page_end < pa_stop ? page_end : pa_stop, p);
  PBIC_REG_SETUP_FUNCTION(p->reg_table);
  return p;
}

// cop->name must be filled in already, as the engine's name and its property key are made from it;
// new_cop does so before it calls construct.
EngineState* new_engine(COProcessorState* cop, int number) {
  EngineState* e = TYPED_CALLOC(EngineState, 1);
  char name[96];
  snprintf(name, sizeof name, "%s_%d", cop->name, number);
  e->name = REMEMBER_STRING(name);
  e->cop = cop;
  e->number = number;
  GenericMachine* M = cop_machine(cop);
  if (M && M->sim) e->counter = counter_new(M->sim, "C_Advance_counter");
  e->next = cop->engineList;
  cop->engineList = e;
  std::string key = std::string(cop->name) + "/max_queue_size";
  e->max_queue_size = (uint32_t)get_plist_int_wd(M ? M->plist : nullptr, "COP", -1, key.c_str(), 8);
  e->spill_empty = 1;
  // Runs last so that the type's function finds the name, counter and queue limit in place.
  switch (cop->type) {
    case COP_TYPE_CMPX:
      Nexil_CMP_Define_Work_Function(cop, e);
      break;
    case COP_TYPE_SACX:
      Nexil_SYM_CRYPTO_Define_Work_Function(cop, e);
      break;
    case COP_TYPE_AACX:
      Nexil_ASYM_CRYPTO_Define_Work_Function(cop, e);
      break;
    case COP_TYPE_RNGX:
      Nexil_RNG_Define_Work_Function(cop, e);
      break;
    default:
      break;
  }
  return e;
}

// Takes byte offsets and keeps pointers into the PBIC's register table, so the engine sees MMIO
// writes directly. The table must therefore outlive the engine.
void bind_engine_registers(EngineState* engine, uint32_t sqsar, uint32_t qcr, uint32_t credit0,
                           uint32_t cr_type) {
  PBIC_REG* r = engine->cop->pbic->reg_table;
  engine->sqsar = &r->reg[sqsar / 8];
  engine->qcr = &r->reg[qcr / 8];
  engine->credit = &r->reg[credit0 / 8];
  engine->cr_type = &r->reg[cr_type / 8];
}

EngineState* cop_engine(COProcessorState* cop, int number) {
  for (EngineState* e = cop ? cop->engineList : nullptr; e; e = e->next)
    if (e->number == number) return e;
  return nullptr;
}

// The engine numbered 0, whose registers name the coprocessor's credit and
// spill-queue registers.
EngineState* cop_first_engine(COProcessorState* cop) {
  EngineState* e = cop_engine(cop, 0);
  // With no engine 0, the list head is taken, which is the engine created last.
  return e ? e : (cop ? cop->engineList : nullptr);
}

COProcessorState* new_cop(PBICState* pbic, uint32_t type, int ci, bool uses_gbif) {
  // Only the compression, asymmetric crypto and random-number units have a
  // client of their own behind the link.
  if (uses_gbif && type == COP_TYPE_SACX) {
    sim_do_warning(WARN_SERIOUS, "Error in creating Co-Processor(type %d)", (int)type);
    return nullptr;
  }
  COProcessorState* cop = TYPED_CALLOC(COProcessorState, 1);
  cop->pbic = pbic;
  cop->type = type;
  // Indexes count up from 0 in order of creation; a failed creation gives its index back below.
  cop->cop_index = pbic->cop_num++;
  cop->ci = ci;
  cop->uses_gbif = uses_gbif;
  cop_table_entry* row = Search_Global_Coprocessor_Table_by_CT(type);
  snprintf(cop->name, sizeof cop->name, "%s",
           row && row->name ? row->name : "Unknown Co-Processor");
  cop->next = pbic->copList;
  pbic->copList = cop;
  // The coprocessor is linked before construction, and the undo below relies on it still being the
  // list head.
  int used = construct(cop);
  // CDM registers are created only after the constructor succeeded; a failed constructor leaves
  // cdm at 0.
  int cdm = used >= 0 && Has_CDM_Register(type) ? CDM_Create_Registers(cop) : 0;
  if (used < 0 || cdm < 0) {
    sim_do_warning(WARN_SERIOUS, "Error in creating Co-Processor(type %d)", (int)type);
    pbic->copList = cop->next;
    pbic->cop_num--;
    free_cop(cop);
    return nullptr;
  }
  // A positive CDM result takes one more 4 KiB page: a constructor that used 4096 bytes moves
  // pa_offset from 0x4000 to 0x6000.
  if (cdm > 0) used += 4096;
  pbic->pa_offset += (uint64_t)used;
  return cop;
}

COProcessorState* new_pbic_cop(GenericMachine* M, int pbic_ci, uint32_t type, int ci,
                               bool uses_gbif) {
  PBICState* pbic = search_pbic_by_ci(M, pbic_ci);
  return pbic ? new_cop(pbic, type, ci, uses_gbif) : nullptr;
}

PBICState* search_pbic_by_ci(GenericMachine* M, int ci) {
  for (unsigned i = 0; M && M->mcm && i < M->actual_num_mcms; i++)
    for (PBICState* p = pbic_list(M->mcm[i]); p; p = p->next)
      if (p->ci == ci) return p;
  return nullptr;
}

PBICState* search_pbic_by_index(GenericMachine* M, int pbic_ndx) {
  for (unsigned i = 0; M && M->mcm && i < M->actual_num_mcms; i++)
    for (PBICState* p = pbic_list(M->mcm[i]); p; p = p->next)
      if (p->pbic_ndx == pbic_ndx) return p;
  return nullptr;
}

COProcessorState* search_cop_by_index(PBICState* pbic, int cop_index) {
  for (COProcessorState* c = pbic ? pbic->copList : nullptr; c; c = c->next)
    if (c->cop_index == cop_index) return c;
  return nullptr;
}

COProcessorState* search_cop_by_type(PBICState* pbic, uint32_t type, int ci) {
  // A ci of 0 accepts any instance of the type; another value must match exactly.
  for (COProcessorState* c = pbic ? pbic->copList : nullptr; c; c = c->next)
    if (c->type == type && (ci == 0 || c->ci == ci)) return c;
  return nullptr;
}

COProcessorState* search_cop_in_chip(GenericMachine* M, uint32_t ct, uint32_t ccw) {
  uint32_t k = get_cd_mask_n(ct);
  // The instance number is what remains of the low 14 CCW bits above the lowest k. With k = 10,
  // 0x0C05 gives 3. From k = 14 on no bits remain, and 0 matches any instance.
  int ci = k >= 14 ? 0 : (int)((ccw & 0x3FFF) >> k);
  for (unsigned i = 0; M && M->mcm && i < M->actual_num_mcms; i++)
    for (PBICState* p = pbic_list(M->mcm[i]); p; p = p->next)
      if (COProcessorState* c = search_cop_by_type(p, ct, ci)) return c;
  return nullptr;
}

int show_cop_pbic_list(GenericMachine* M) {
  static const char* const state_names[] = {"IDLE", "BUSY", "SLEEP"};
  SIM_PRINT("Show Co-Processor List:\n");
  for (unsigned i = 0; M && M->mcm && i < M->actual_num_mcms; i++) {
    if (!M->mcm[i]) {
      // An empty chip slot ends the listing with 0, after the earlier chips have been printed.
      sim_do_error(__FILE__, __LINE__, "bad mcm number: %d", (int)i);
      return 0;
    }
    SIM_PRINT("---------- Chip %d ----------\n", (int)i);
    for (PBICState* p = pbic_list(M->mcm[i]); p; p = p->next) {
      SIM_PRINT("<<<<< %s >>>>>\n", p->name);
      // A state above COP_SLEEP prints as "?" because the name table ends there.
      for (COProcessorState* c = p->copList; c; c = c->next)
        SIM_PRINT("Co-Processor %s, type = %d, state = %s\n", c->name, (int)c->type,
                  c->state <= COP_SLEEP ? state_names[c->state] : "?");
    }
  }
  return 1;
}

}  // extern "C"

void PBIC_Init(MCM* mcm) {
  if (mcm && mcm->mbus) mcm->mbus->pbicList = nullptr;
}

void PBIC_Quit(MCM* mcm) {
  if (!mcm) return;
  while (PBICState* p = pbic_list(mcm)) {
    // Unlinking first lets the loop fetch the next PBIC after this one is freed.
    mcm->mbus->pbicList = p->next;
    // Coprocessors go before reg_table, into which their engines hold pointers.
    while (COProcessorState* c = p->copList) {
      p->copList = c->next;
      free_cop(c);
    }
    while (CRB_Queue* node = CRB_dequeue(&p->queue_head)) {
      free_mmu_crb(node->mmu_crb);
      PELKO_FREE(node);
    }
    if (p->PBIC_Advance_job) job_free(p->PBIC_Advance_job);
    if (p->PBIC_Advance_counter) counter_free(p->PBIC_Advance_counter);
    // The memory map releases its clients when it goes first.
    if (p->memclient && MCM_Memory_Map(mcm)) MemoryClientDelete(mcm, p->memclient);
    if (p->reg_table) PELKO_FREE(p->reg_table);
    if (p->name) FORGET_STRING(p->name);
    PELKO_FREE(p);
  }
}
