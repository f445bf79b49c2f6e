// Stand-ins for the processor, register and memory services the execution loop
// calls, over a small fake guest: flat memory, identity translation, registers
// read straight from the thread's cells.
#include "fakes.h"

#include <algorithm>
#include <cstring>

#include "exec/exec.h"
#include "exec/exec_env.h"
#include "processor/iop_desc.h"
#include "foundation/messages.h"
#include "memory/xlate_cache.h"
#include "memory/xlate_debug.h"
#include "registers/reg_trigger.h"
#include "processor/exception.h"
#include "processor/mcm.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "processor/time_base.h"
#include "registers/registers.h"

FakeWorld fake;

void FakeWorld::reset() {
  memory.assign(1 << 16, 0);
  illegal = ipi = fp_exceptions = interrupts_checked = flushed = 0;
  illegal_texts.clear();
  translate_fails = read_fails = false;
  can_run_budget = -1;
  dec_limit = ~0ull;
  htm_doomed = 0;
  engine_asked.clear();
  engine_runs.clear();
}

void FakeWorld::put_word(uint64_t address, uint32_t word, bool little_endian) {
  for (int i = 0; i < 4; i++)
    memory[address + i] =
        little_endian ? (uint8_t)(word >> (8 * i)) : (uint8_t)(word >> (24 - 8 * i));
}

extern "C" const AXD INITIAL_AXD = {};

extern "C" MMUStatus PPC_MMU_AddressTranslate(uint32_t, IOPDesc*, AXD* axd) {
  if (fake.translate_fails) return (MMUStatus)1;
  axd->pa = axd->ea;
  axd->actual_ea = axd->ea;
  return MMU_SUCCESS;
}

extern "C" uint32_t PA_Read_Memory_Effect(IOPDesc*, uint64_t* value, AXD* axd, unsigned) {
  if (fake.read_fails || axd->pa + (uint64_t)axd->length > fake.memory.size()) return 1;
  uint64_t v = 0;
  for (int i = 0; i < axd->length; i++) v = v << 8 | fake.memory[axd->pa + i];
  *value = v;
  return 0;
}

extern "C" uint64_t iGET_MSR(IOPDesc* iop) { return iop->T->_MSR.value; }
extern "C" void iSET_NEXT_PC(IOPDesc* iop) { iop->T->_PC.value += iop->length; }
int Is_Little_Endian_Access(IOPDesc* iop, int) { return (iop->T->_MSR.value & 1) != 0; }
extern "C" int CheckCIABR(IOPDesc*, uint64_t, int) { return 0; }
extern "C" const char* Find_SPR_Name(ProcessorState*, int n) {
  return n == 8 ? "LR" : n == 9 ? "CTR" : n == 1 ? "XER" : nullptr;
}
uint64_t tGUESS_DEC(ThreadState*, Register_Access_Reason) { return 0; }

int process_hulvek_IRPT_CTL_interrupt(IOPDesc*) { return 0; }
int check_for_imc_match(IOPDesc*) { return 1; }
void interrupt_IPI(ThreadState*) { fake.ipi++; }
void interrupt_IllegalInstruction(IOPDesc*, const char* text) {
  fake.illegal++;
  fake.illegal_texts.push_back(text);
}
PowerPCException* interrupt_FloatingPointException(IOPDesc*, int) {
  fake.fp_exceptions++;
  return nullptr;
}
void Discard_Instruction_Bound_Exceptions(IOPDesc* iop, int) { iop->exception = nullptr; }
void FlushException(IOPDesc* iop) {
  fake.flushed++;
  iop->exception = nullptr;
}
int CheckInterrupts(IOPDesc*, int) {
  fake.interrupts_checked++;
  return 0;
}
int HTM_Doomed_Transaction_Check(IOPDesc*) { return fake.htm_doomed; }
const char* Exception_Name(PowerPCException*) { return "FAKE"; }
const char* est_string(int) { return ""; }

int SMTA_Check_Thread_Enabled(ThreadState* T) { return T->x_smt_enable; }
void SMTA_Set_Thread_Enabled(ThreadState* T) { T->x_smt_enable = 1; }
int Check_Can_Run(ThreadState*, int) {
  if (fake.can_run_budget == 0) return 0;
  if (fake.can_run_budget > 0) fake.can_run_budget--;
  return 1;
}
const char* Thread_Print_Name(ThreadState* T) { return T->name; }
uint64_t ThreadState__DecLimits(ThreadState*, uint64_t, uint64_t limit) {
  return std::min(limit, fake.dec_limit);
}
uint64_t ProcessorState__GetTB(ProcessorState*) { return 0; }
void get_time_for_heartbeat(MachineSimData*) {}
void ha_walk(IOPDesc*) {}

// The translation cache never opens here: every fetch takes the fake road.
bool Xlate_Cache_Open(ThreadState*) { return false; }
void Xlate_Cache_Close(ThreadState*) {}
void Xlate_Cache_Fetch_Descriptor(Xlate_Cache*, Xlate_Entry*, IOPDesc*, uint64_t) {}
void Xlate_Cache_Reset_Decoded(Decoded_Page*, const void*) {}
void Xlate_Cache_Invalidate_Machine(GenericMachine*, Xlate_Event) {}
void Xlate_Cache_Close_Machine(GenericMachine*) {}
void Xlate_Cache_Invalidate_Thread(ThreadState*, Xlate_Event) {}
uint32_t xlate_cache_watched_pages = 0;
// No register has triggers.
extern "C" {
uint32_t Reg_Triggers_Armed = 0;
}

Xlate_Debug* Xlate_Debug_New() { return nullptr; }
void Xlate_Debug_Reset(Xlate_Debug*) {}
void Print_Xlate_Debug(ThreadState*) {}

// ---------------------------------------------------------------------------
// A few semantic routines of the fake guest: they also show that routines the
// program links are picked up by the table in place of the stub.
namespace {
inline uint32_t F(uint32_t w, int first, int width) {
  return (w >> (32 - first - width)) & ((1u << width) - 1);
}
}  // namespace

extern "C" EXEStatus semantic_addi(IOPDesc* iop) {
  ThreadState* T = iop->T;
  uint32_t w = iop->instbody;
  uint32_t ra = F(w, 11, 5);
  int64_t si = (int16_t)F(w, 16, 16);
  T->_gpr[F(w, 6, 5)].value = (ra ? T->_gpr[ra].value : 0) + (uint64_t)si;
  iSET_NEXT_PC(iop);
  return EXE_SUCCESS;
}

// bdnz only: the fake guest's loop.
extern "C" EXEStatus semantic_bc(IOPDesc* iop) {
  ThreadState* T = iop->T;
  int64_t bd = (int16_t)(iop->instbody & 0xFFFC);
  if (--T->_CTR.value != 0)
    T->_PC.value += (uint64_t)bd;
  else
    iSET_NEXT_PC(iop);
  return EXE_SUCCESS;
}

extern "C" EXEStatus semantic_mtctr(IOPDesc* iop) {
  iop->T->_CTR.value = iop->T->_gpr[F(iop->instbody, 6, 5)].value;
  iSET_NEXT_PC(iop);
  return EXE_SUCCESS;
}

// The fake guest's end: attn stops the run.
extern "C" EXEStatus semantic_attn(IOPDesc* iop) {
  Stop_The_Simulation(STOP_SIM_ATTN);
  iSET_NEXT_PC(iop);
  return EXE_SUCCESS;
}

// An instruction that fails (its interrupt would have been queued).
extern "C" EXEStatus semantic_tw(IOPDesc*) { return EXE_FAILURE; }

// The fast-mode engine: runs what engine_runs says, charges one cycle per
// instruction as the real engine does, and stops the run when it has no more.
static uint64_t fast_go(ThreadState* T, uint64_t count) {
  fake.engine_asked.push_back(count);
  size_t call = fake.engine_asked.size() - 1;
  uint64_t r = call < fake.engine_runs.size() ? std::min(fake.engine_runs[call], count) : 0;
  if (call + 1 >= fake.engine_runs.size()) Stop_The_Simulation(STOP_SIM_USER);
  Thread_delay_cycles(T, r);
  return r;
}

// Of the loop's outward services only fast mode is there: no trigger,
// plug-in event, trace interrupt, transaction, FPSCR or translator.
Exec_Env exec_env = {.fast_go = fast_go};
