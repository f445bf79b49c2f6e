// Register files: the named registers of a thread, a processor or a machine,
// their definition, lookup by name and the generic read/write callbacks that
// debuggers, tracing and the power-loss reset use.
#include "registers/reg_trigger.h"
#include <cstdio>
#include <cstring>

#include "foundation/alloc.h"
#include "foundation/property_list.h"
#include "foundation/utils.h"
#include "regaccess/reg_internal.h"
#include "registers/reg_machine.h"
#include "registers/slb_entry.h"

// Only the first number_of_registers entries are ever read, and each is
// cleared when it is defined: the rest of the file (147 KB) is not zeroed,
// and its pages are not touched unless that many registers are defined.
Register_File* Init_Register_File() {
  auto* f = (Register_File*)pelko_malloc(sizeof(Register_File), sizeof(Register_File),
                                         "Register_File", __FILE__, __LINE__);
  f->number_of_registers = 0;
  return f;
}

// The trigger anchor of a register cell, or null for kinds that carry none.
static Reg_Trigger_Desc** trigger_anchor(reg_trace_info* e) {
  // The cast has to agree with the type of the cell. define_register folds the 64-bit kinds into
  // RT_Reg64 and RT_PerfCounter_t into RT_Reg32. The address of the field is returned, not its
  // value, so that Reg_Trigger_Desc_Free can clear it.
  if (!e->reg || !e->rdte) return nullptr;
  switch (e->rdte->reg_type) {
    case RT_Reg8:
      return &static_cast<Reg8*>(e->reg)->trig;
    case RT_Reg32:
    case RT_PerfCounter_t:
      return &static_cast<Reg32*>(e->reg)->trig;
    case RT_Reg64:
    case RT_Reg:
    case RT_FPReg:
    case RT_FPSCR_Reg:
      return &static_cast<Reg64*>(e->reg)->trig;
    default:
      return nullptr;
  }
}

// Releases the register triggers of the file's cells that lie inside the
// owner's record (a thread's or a core's): they go with the owner. Cells of
// other records are left alone, since those may already be gone.
void Register_File_Release_Triggers(Register_File* file, const void* owner, size_t owner_size) {
  // Trigger records are only memory: at process exit none is left to fire.
  if (!file || !owner || pelko_memory_kept_until_exit()) return;
  const char* begin = static_cast<const char*>(owner);
  for (int i = 0; i < file->number_of_registers; ++i) {
    reg_trace_info* e = &file->RegArray[i];
    const char* cell = static_cast<const char*>(e->reg);
    // The cell's address is compared before anything in the cell is read, because a cell outside
    // the owner may no longer exist. The end is exclusive.
    if (cell < begin || cell >= begin + owner_size) continue;
    if (Reg_Trigger_Desc** anchor = trigger_anchor(e)) Reg_Trigger_Desc_Free(anchor);
  }
}

// Frees the array alone; cells and descriptors belong elsewhere. Register_File_Release_Triggers
// and UnDefine_Registers walk the array, so they have to run before this.
void Quit_Register_File(Register_File* file) {
  if (file) pelko_free(file, __FILE__, __LINE__);
}

void UnDefine_Registers(Register_File* file) {
  if (!file || pelko_memory_kept_until_exit()) return;
  for (int i = 0; i < file->number_of_registers; ++i) {
    reg_desc_table_entry* d = file->RegArray[i].rdte;
    if (d && d->name) Forget_Register_Name(d);  // shared names are freed once
  }
}

// Compares without regard to case and returns the first match, passing over entries that have no
// descriptor or no name. The result points into the file's array and is good as long as the file
// is.
reg_trace_info* Search_Register_File(Register_File* file, const char* name) {
  if (!file || !name) return nullptr;
  for (int i = 0; i < file->number_of_registers; ++i) {
    reg_desc_table_entry* d = file->RegArray[i].rdte;
    if (d && d->name && StrCaseEqual(d->name, name)) return &file->RegArray[i];
  }
  return nullptr;
}

// The narrowest owner wins: a name known to both the thread and its processor gives the thread's
// register. The file of lpar_PS comes in between, but its entry counts only when is_lpar_reloc is
// set; otherwise the search goes on to the processor and then the machine.
extern "C" reg_trace_info* Find_Register_By_Name(ThreadState* T, const char* name) {
  if (!T || !name || !*name) return nullptr;
  if (reg_trace_info* e = Search_Register_File(T->rf, name)) return e;
  if (T->lpar_PS) {
    reg_trace_info* e = Search_Register_File(T->lpar_PS->rf, name);
    if (e && e->is_lpar_reloc) return e;
  }
  if (T->processor)
    if (reg_trace_info* e = Search_Register_File(T->processor->rf, name)) return e;
  if (reg_trace_info* e = Search_Register_File(reg_machine_rf(T->M), name)) return e;
  return nullptr;
}

// Define_Register; `settings_name_it` false where the settings are known to
// hold no mask and no initial value for the register (asking would find none).
static void define_register(GenericMachine* M, ProcessorState* PS, ThreadState* T, const char* name,
                            reg_type_e reg_type, int item_number, int size, void* cell,
                            Reg_Read_FunctionP read_reg, Reg_Write_FunctionP write_reg,
                            Reg_Value_Read_FunctionP read_function,
                            Reg_Value_Write_FunctionP write_function, bool settings_name_it) {
  Register_File* file;
  reg_owner_e owner;
  const void* owner_record;
  // The first non-null owner in the order M, PS, T is taken, and it decides the file, the owner
  // kind and the record that the offset is measured from.
  if (M) {
    file = reg_machine_rf(M);
    owner = RO_Machine;
    owner_record = M;
  } else if (PS) {
    file = PS->rf;
    owner = RO_Processor;
    owner_record = PS;
  } else if (T) {
    file = T->rf;
    owner = RO_Thread;
    owner_record = T;
  } else {
    sim_do_panic(__FILE__, __LINE__, "Assert : %s at line %d, file %s", "M || PS || T", __LINE__,
                 __FILE__);
  }
  if (!file)
    sim_do_panic(__FILE__, __LINE__, "Assert : %s at line %d, file %s", "rf", __LINE__, __FILE__);
  // Tested before the count is raised, so the index taken below stays inside RegArray.
  if (file->number_of_registers >= REGISTER_FILE_CAPACITY)
    sim_do_panic(__FILE__, __LINE__, "More registers than space: %d < %d", REGISTER_FILE_CAPACITY,
                 file->number_of_registers + 1);

  // The index is also the register's number, rl_reg_num. The array is not cleared when the file is
  // made, so the entry has to be reset before its fields are set.
  int n = file->number_of_registers++;
  reg_trace_info* e = &file->RegArray[n];
  *e = reg_trace_info{};
  e->rl_reg_num = (uint32_t)n;
  e->reg_owner = owner;
  e->reason = RAR_NONE;

  // A thread's registers are described in its processor's table, so T->processor must be set
  // before any of them is defined.
  ProcessorState* P = PS ? PS : (T ? T->processor : nullptr);

  // The cell is linked back to its entry and its value is set to 0, so defining a register wipes
  // what it held. Kinds with the same storage are folded into one, and that is the kind the
  // descriptor gets.
  switch (reg_type) {
    case RT_Reg64:
    case RT_Reg:
    case RT_FPReg:
    case RT_FPSCR_Reg: {
      auto* c = (Reg64*)cell;
      c->rti = e;
      c->value = 0;
      reg_type = RT_Reg64;
      break;
    }
    case RT_Reg32:
    case RT_PerfCounter_t: {
      auto* c = (Reg32*)cell;
      c->rti = e;
      c->value = 0;
      reg_type = RT_Reg32;
      break;
    }
    case RT_Reg8: {
      auto* c = (Reg8*)cell;
      c->rti = e;
      c->value = 0;
      break;
    }
    case RT_Reg128: {
      auto* c = (Reg128*)cell;
      c->rti = e;
      c->value.q_uval64[0] = c->value.q_uval64[1] = 0;
      break;
    }
    default:
      sim_do_warning(WARN_NORMAL, "Define_Register: register %s has an unsupported kind %d", name,
                     reg_type);
      break;
  }

  // A cell 0x40 bytes into its thread's record gives offset 0x40, and the matching cell of another
  // thread gives the same, which suits a descriptor that both share.
  int offset = (int)(uint32_t)((const char*)cell - (const char*)owner_record);
  reg_desc_table_entry* d;
  if (M) {
    // The machine keeps only the head of its descriptor list.
    reg_desc_table_entry** head = reg_machine_rdt(M);
    // A temporary table lends the machine's list head to Register_Table_Entry. The head is stored
    // back afterwards, since an entry put in front would otherwise be lost.
    reg_desc_table mt{0, *head, nullptr, 0};
    d = Register_Table_Entry(&mt, name, reg_type, size, item_number, owner, offset);
    *head = mt.list;
  } else {
    d = Register_Table_Entry(&P->rdt, name, reg_type, size, item_number, owner, offset);
  }

  e->rdte = d;
  e->reg = cell;
  if (T && !M && !PS)
    e->T = T;
  else if (PS)
    e->T = PS->smt_threads;  // the processor's first thread
  else
    e->T = nullptr;  // machines define no registers of their own

  // Written at each definition, also when the descriptor is shared, so the last definition
  // decides. The threads of a processor therefore have to pass the same callbacks for the same
  // name.
  d->read_reg = read_reg;
  d->write_reg = write_reg;
  d->read_function = read_function;
  d->write_function = write_function;

  // The threads of a processor share its descriptor table: the first thread's
  // definition reads the settings, the others' find them read (every thread
  // asked the same list the same two questions per register).
  bool shared = T && !M && !PS && P && T != P->smt_threads && d->settings_read;
  // Leaves the mask and the initial value as the first thread's definition set them. The first
  // thread itself reads the settings again each time it defines the register.
  if (shared) return;
  if (settings_name_it) {
    GenericMachine* owner_machine = M ? M : (PS ? PS->M : (T ? T->M : nullptr));
    Register_Read_Mask_And_Initial_Value(d, reg_machine_plist(owner_machine));
  } else {
    // Without settings all bits count as implemented, so write_value masks nothing away, and the
    // initial value is 0.
    d->implemented_bits_mask = ~uint64_t{0};
    d->initial_value = 0;
  }
  d->settings_read = 1;
}

void Define_Register(GenericMachine* M, ProcessorState* PS, ThreadState* T, const char* name,
                     reg_type_e reg_type, int item_number, int size, void* cell,
                     Reg_Read_FunctionP read_reg, Reg_Write_FunctionP write_reg,
                     Reg_Value_Read_FunctionP read_function,
                     Reg_Value_Write_FunctionP write_function) {
  define_register(M, PS, T, name, reg_type, item_number, size, cell, read_reg, write_reg,
                  read_function, write_function, true);
}

void Define_Machine_Registers(...) {}

// --- generic callbacks -------------------------------------------------------

static uint64_t read_value(reg_trace_info* e) {
  // A getter in the descriptor takes precedence, so a register that is computed or kept elsewhere
  // gives its current value. Otherwise the descriptor's size picks the cell type, and a missing
  // descriptor counts as 8 bytes.
  reg_desc_table_entry* d = e->rdte;
  e->reason = RAR_TRACE;
  if (d && d->read_function) return d->read_function(e->T, RAR_TRACE, d);
  // No value getter: the cell itself.
  switch (d ? d->size : 8) {
    case 1:
      return ((Reg8*)e->reg)->value;
    case 4:
      return ((Reg32*)e->reg)->value;
    default:
      return ((Reg64*)e->reg)->value;
  }
}

// With a setter the value is passed on unmasked and the setter's return code is handed back.
// Without one, implemented_bits_mask is applied here: mask 0xFF00 turns 0x1234 into 0x1200.
static int write_value(reg_trace_info* e, uint64_t v) {
  reg_desc_table_entry* d = e->rdte;
  if (d && d->write_function) return d->write_function(e->T, v, RAR_TRACE);
  uint64_t m = d ? d->implemented_bits_mask : ~uint64_t{0};
  switch (d ? d->size : 8) {
    case 1:
      ((Reg8*)e->reg)->value = (uint8_t)(v & m);
      break;
    case 4:
      ((Reg32*)e->reg)->value = (uint32_t)(v & m);
      break;
    default:
      ((Reg64*)e->reg)->value = v & m;
      break;
  }
  return 0;
}

// The buffer must have the width in the callback's name, here one byte; wider values are cut to
// it. The read callbacks in this group return 2, while writes return 0 or the setter's code.
int Read_Register_Reg8(reg_trace_info* e, void* out) {
  *(uint8_t*)out = (uint8_t)read_value(e);
  return 2;
}
int Read_Register_Reg32(reg_trace_info* e, void* out) {
  *(uint32_t*)out = (uint32_t)read_value(e);
  return 2;
}
int Read_Register_Reg64(reg_trace_info* e, void* out) {
  *(uint64_t*)out = read_value(e);
  return 2;
}
// Reads one byte from the buffer and widens it to 64 bits, so that write_value can serve all three
// widths.
int Write_Register_Reg8(reg_trace_info* e, const void* in) {
  return write_value(e, *(const uint8_t*)in);
}
int Write_Register_Reg32(reg_trace_info* e, const void* in) {
  return write_value(e, *(const uint32_t*)in);
}
int Write_Register_Reg64(reg_trace_info* e, const void* in) {
  return write_value(e, *(const uint64_t*)in);
}

int Read_Register_CR(reg_trace_info* e, void* out) {
  *(uint32_t*)out = e->T->_CR.value;
  return 2;
}
// Works on the thread's _CR directly, without going through the entry's cell or the descriptor's
// setter, so e->T must be set. The mask is applied on writing, which is why the read needs none.
int Write_Register_CR(reg_trace_info* e, const void* in) {
  e->T->_CR.value = *(const uint32_t*)in & mask32(e->T->_CR);
  return 0;
}

// The 16 bytes are copied as they lie in the cell, with no change of order, and the caller's
// buffer needs no particular alignment.
int Read_Register_VMX(reg_trace_info* e, void* out) {
  std::memcpy(out, &((Reg128*)e->reg)->value, 16);
  return 2;
}
int Write_Register_VMX(reg_trace_info* e, const void* in) {
  std::memcpy(&((Reg128*)e->reg)->value, in, 16);
  return 0;
}

// The threads share the descriptor, so e->T picks the thread and item_number the register: GPR5 is
// defined with item number 5 and reads _gpr[5]. The & 31 keeps the index inside the 32 registers.
int Read_Register_GPR(reg_trace_info* e, void* out) {
  *(uint64_t*)out = e->T->_gpr[e->rdte->item_number & 31].value;
  return 2;
}
int Write_Register_GPR(reg_trace_info* e, const void* in) {
  e->T->_gpr[e->rdte->item_number & 31].value = *(const uint64_t*)in;
  return 0;
}

int Read_Register_FPSCR(reg_trace_info* e, void* out) {
  *(uint64_t*)out = e->T->_FPSCR.value;
  return 2;
}
// Unlike the GPR write this one masks the value, so bits outside mask64 read back as 0.
int Write_Register_FPSCR(reg_trace_info* e, const void* in) {
  e->T->_FPSCR.value = *(const uint64_t*)in & mask64(e->T->_FPSCR);
  return 0;
}

// Reads the cell as it stands, and its partner writes it the same way: neither the descriptor's
// accessors nor its mask is used. Serves the BHRBE and CP families.
int Read_Register_Cell64(reg_trace_info* e, void* out) {
  *(uint64_t*)out = ((Reg64*)e->reg)->value;
  return 2;
}
int Write_Register_Cell64(reg_trace_info* e, const void* in) {
  ((Reg64*)e->reg)->value = *(const uint64_t*)in;
  return 0;
}

static SLB* thread_slb(ThreadState* T, int n) {
  // Gives null for a missing thread or table and for an index outside the table. The callbacks
  // below then read 0 or ignore the write and still return their usual code.
  if (!T || !T->slb_table || n < 0 || n >= T->slb_entries) return nullptr;
  return reinterpret_cast<SLB*>(T->slb_table) + n;
}

int Read_Register_SLBE(reg_trace_info* e, void* out) {
  SLB* s = thread_slb(e->T, e->rdte->item_number);
  *(uint64_t*)out = s ? s->_SLBE.value : 0;
  return 2;
}
int Read_Register_SLBV(reg_trace_info* e, void* out) {
  SLB* s = thread_slb(e->T, e->rdte->item_number);
  *(uint64_t*)out = s ? s->_SLBV.value : 0;
  return 2;
}
int Write_Register_SLBE(reg_trace_info* e, const void* in) {
  SLB* s = thread_slb(e->T, e->rdte->item_number);
  if (!s) return 0;
  uint64_t v = *(const uint64_t*)in;
  // Splits the value into the fields and builds the stored word from them, so the two agree and
  // other low bits are dropped. Writing 0x5C000123 gives esid_unshifted 0x50000000 with _V and BO
  // set, and 0x5C000000 is stored.
  s->esid_unshifted = v & ~0xFFFFFFFull;
  s->_V = (v & 0x8000000) != 0;
  s->BO = (v & 0x4000000) != 0;
  s->_SLBE.value = s->esid_unshifted | (s->_V ? 0x8000000 : 0) | (s->BO ? 0x4000000 : 0);
  return 0;
}
int Write_Register_SLBV(reg_trace_info* e, const void* in) {
  SLB* s = thread_slb(e->T, e->rdte->item_number);
  if (!s) return 0;
  ProcessorState* P = e->T->processor;
  uint64_t v = *(const uint64_t*)in;
  // Bits that the processor's masks exclude are dropped here; without a processor the masks let
  // everything through. B comes from the top two bits.
  s->vsid_unshifted = v & (P ? P->VSID_unshifted_mask : ~uint64_t{0});
  s->B = (uint8_t)((v >> 62) & (P ? (uint64_t)P->slbe_B_field_mask : 3));
  s->Ks = (v & 0x800) != 0;
  s->Kp = (v & 0x400) != 0;
  s->N = (v & 0x200) != 0;
  s->L = (v & 0x100) != 0;
  s->s_class = (v & 0x80) != 0;
  s->TA = (v & 0x40) != 0;
  // A two-bit field at bits 4 and 5: the low bits 0x530 give LP 3, with Kp (0x400) and L (0x100)
  // set.
  s->LP = (uint8_t)((v >> 4) & 3);
  // The word is put together from the fields just stored and not copied from v, so a later read
  // reflects what the fields hold.
  s->_SLBV.value = ((uint64_t)s->B << 62) | s->vsid_unshifted | (s->Ks ? 0x800 : 0) |
                   (s->Kp ? 0x400 : 0) | (s->N ? 0x200 : 0) | (s->L ? 0x100 : 0) |
                   (s->s_class ? 0x80 : 0) | (s->TA ? 0x40 : 0) | ((uint64_t)s->LP << 4);
  return 0;
}

void Read_Register_into_RegValue(reg_trace_info* e, RegValue* first, RegValue* second) {
  // Without a read callback neither output is touched, and the same goes for sizes other than 4
  // and 8, so callers should set both beforehand. For the sizes handled, second is set to 0, and
  // either pointer may be null.
  if (!e || !e->rdte || !e->rdte->read_reg) return;
  switch (e->rdte->size) {
    case 4: {
      uint32_t v = 0;
      e->rdte->read_reg(e, &v);
      if (first) *first = v;
      if (second) *second = 0;
      break;
    }
    case 8: {
      uint64_t v = 0;
      e->rdte->read_reg(e, &v);
      if (first) *first = v;
      if (second) *second = 0;
      break;
    }
    case 16:
      sim_do_warning(WARN_NORMAL, "Read_Register_into_RegValue: 128-bit register %s",
                     e->rdte->name ? e->rdte->name : "");
      break;
    default:
      break;
  }
}

// --- the registers of every thread ----------------------------------------------

namespace {

// Value accessors stored in the descriptors, by family.
#define QRF_CG(N)                                                                         \
  uint64_t rfget_##N(ThreadState* T, Register_Access_Reason r, reg_desc_table_entry* d) { \
    return tCOOKED_GET_##N(T, r, d);                                                      \
  }
// The value arrives as 64 bits and is cast to the register's own width before the setter sees it.
// QRF_SIMSET below passes it on uncast.
#define QRF_CS(N, B)                                                    \
  int rfset_##N(ThreadState* T, uint64_t v, Register_Access_Reason r) { \
    tCOOKED_SET_##N(T, (QREG_V(B))v, r);                                \
    return 0;                                                           \
  }
#define QRF_SIMSET(N)                                                   \
  int rfset_##N(ThreadState* T, uint64_t v, Register_Access_Reason r) { \
    COOKED_SET_##N(T, v, r);                                            \
    return 0;                                                           \
  }

// The family given in register_list.def selects which accessors are generated. MSR gets just a
// getter here because its setter is written by hand further down, and RAWONLY and EXTERNAL
// generate none.
#define QRF_FAMILY_STD(N, B) QRF_CG(N) QRF_CS(N, B)
#define QRF_FAMILY_SRR1(N, B) QRF_FAMILY_STD(N, B)
#define QRF_FAMILY_TIR(N, B) QRF_FAMILY_STD(N, B)
#define QRF_FAMILY_NOTRIG(N, B) QRF_FAMILY_STD(N, B)
#define QRF_FAMILY_UNMASKED(N, B) QRF_FAMILY_STD(N, B)
#define QRF_FAMILY_IMA(N, B) QRF_FAMILY_STD(N, B)
#define QRF_FAMILY_PMC(N, B) QRF_FAMILY_STD(N, B)
#define QRF_FAMILY_PC(N, B) QRF_FAMILY_STD(N, B)
#define QRF_FAMILY_SIMCTRL(N, B) QRF_CG(N) QRF_SIMSET(N)
#define QRF_FAMILY_SIMCTRL1(N, B) QRF_CG(N) QRF_SIMSET(N)
#define QRF_FAMILY_MSR(N, B) QRF_CG(N)
#define QRF_FAMILY_RAWONLY(N, B)
#define QRF_FAMILY_EXTERNAL(N, B)
#define QRF_FAMILY_PVR(N, B)
#define QRF_FAMILY_TIME(N, B)

// The list is expanded twice: here to generate accessor functions, and again below to fill the
// table that points to them.
#define THREAD_REG(NAME, FILE_NAME, BITS, RT, FAMILY) QRF_FAMILY_##FAMILY(NAME, BITS)
#include "registers/register_list.def"

// The registers whose accessors belong to processor control.
int rfset_MSR(ThreadState* T, uint64_t v, Register_Access_Reason) {
  _WriteMSR(T, v, 0, 0, "common/processor/ppc_get", 304);
  return 0;
}
// These wrappers give accessors of differing shapes the one signature the descriptors store. Their
// names have to be rfget_ or rfset_ plus the register's name, because QRF_ROW builds them that
// way. A reason is passed on only where the accessor behind takes one.
uint64_t rfget_TSRL(ThreadState* T, Register_Access_Reason r, reg_desc_table_entry*) {
  return COOKED_GET_TSRL(T, r);
}
int rfset_TSRL(ThreadState* T, uint64_t v, Register_Access_Reason r) {
  COOKED_SET_TSRL(T, v, r);
  return 0;
}
uint64_t rfget_CTRL(ThreadState* T, Register_Access_Reason, reg_desc_table_entry*) {
  return cooked_get_CTRL(T);
}
int rfset_CTRL(ThreadState* T, uint64_t v, Register_Access_Reason) {
  cooked_set_CTRL(T, v);
  return 0;
}
uint64_t rfget_DEC(ThreadState* T, Register_Access_Reason, reg_desc_table_entry*) {
  return ThreadState__GetDEC(T);
}
int rfset_DEC(ThreadState* T, uint64_t v, Register_Access_Reason) {
  ThreadState__SetDEC(T, v);
  return 0;
}
// This pair, like those for SPURR and TFMR, goes to the RAW accessors and drops the reason.
uint64_t rfget_PURR(ThreadState* T, Register_Access_Reason, reg_desc_table_entry*) {
  return RAW_GET_PURR(T);
}
int rfset_PURR(ThreadState* T, uint64_t v, Register_Access_Reason) {
  RAW_SET_PURR(T, v);
  return 0;
}
uint64_t rfget_SPURR(ThreadState* T, Register_Access_Reason, reg_desc_table_entry*) {
  return RAW_GET_SPURR(T);
}
int rfset_SPURR(ThreadState* T, uint64_t v, Register_Access_Reason) {
  RAW_SET_SPURR(T, v);
  return 0;
}
uint64_t rfget_TFMR(ThreadState* T, Register_Access_Reason, reg_desc_table_entry*) {
  return RAW_GET_TFMR(T);
}
int rfset_TFMR(ThreadState* T, uint64_t v, Register_Access_Reason) {
  RAW_SET_TFMR(T, v);
  return 0;
}

// One thread register as the list describes it. The offset counts from the start of ThreadState,
// so one table serves every thread; bits selects the 4-byte or 8-byte callbacks.
struct Thread_Register_Row {
  const char* file_name;
  reg_type_e kind;
  int bits;
  size_t offset;
  Reg_Value_Read_FunctionP get;
  Reg_Value_Write_FunctionP set;
};

// The values follow the field order of Thread_Register_Row. The name is pasted three times: DEC
// becomes the field _DEC and the functions rfget_DEC and rfset_DEC, and all three must exist for
// the row to compile.
#define QRF_ROW(N, F, B, RT) {F, RT, B, offsetof(ThreadState, _##N), rfget_##N, rfset_##N},
// A new family needs an entry here as well as a QRF_FAMILY_ macro above, even if both do the same
// as an existing one.
#define QRF_ROW_FAMILY_STD QRF_ROW
#define QRF_ROW_FAMILY_SRR1 QRF_ROW
#define QRF_ROW_FAMILY_TIR QRF_ROW
#define QRF_ROW_FAMILY_NOTRIG QRF_ROW
#define QRF_ROW_FAMILY_UNMASKED QRF_ROW
#define QRF_ROW_FAMILY_IMA QRF_ROW
#define QRF_ROW_FAMILY_PMC QRF_ROW
#define QRF_ROW_FAMILY_PC QRF_ROW
#define QRF_ROW_FAMILY_SIMCTRL QRF_ROW
#define QRF_ROW_FAMILY_SIMCTRL1 QRF_ROW
#define QRF_ROW_FAMILY_MSR QRF_ROW
#define QRF_ROW_FAMILY_RAWONLY QRF_ROW
#define QRF_ROW_FAMILY_EXTERNAL QRF_ROW

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// QRF_ROW ends in a comma, so the expanded list needs no separators.
const Thread_Register_Row thread_register_rows[] = {
#define THREAD_REG(NAME, FILE_NAME, BITS, RT, FAMILY) \
  QRF_ROW_FAMILY_##FAMILY(NAME, FILE_NAME, BITS, RT)
#include "registers/register_list.def"
};
#pragma GCC diagnostic pop

// Passed by name to make_register_special once all the thread's registers are defined.
const char* const thread_special_registers[] = {
    "MSR",  "CR", "FPSCR", "FPSCR_CHANGE", "VSCR",  "VSCR_CHANGE", "FPR_INVALID_MAP",
    "CTRL", "PC", "SCOMD", "TRIG0",        "TRIG1", "TRIG2",       "DEC",
    "TFMR"};

}  // namespace

// Whether the settings hold a mask or an initial value for any register
// whose name starts with `family`.
static bool settings_name_family(PropertyList* plist, const char* family) {
  // The test is by prefix: "GPR" gives processor/mask/GPR, which a setting for GPR5 also starts
  // with. A match on an unrelated longer name merely costs extra lookups, while a missed one would
  // lose a setting.
  char key[64];
  join_strings(key, sizeof key, {"processor/mask/", family});
  if (PropertyList__HasPrefix(plist, key)) return true;
  join_strings(key, sizeof key, {"processor/initial/", family});
  return PropertyList__HasPrefix(plist, key) != 0;
}

void Define_Thread_Registers(ThreadState* T) {
  char name[32];
  // The numbered families (about two hundred registers) are asked for only
  // when the settings name some register of the family: by default none.
  PropertyList* plist = reg_machine_plist(T->M);
  auto define_family = [&](const char* family, int n, reg_type_e kind, int size, void* cell,
                           Reg_Read_FunctionP read, Reg_Write_FunctionP write, bool named) {
    // Family "GPR" and number 7 give the name "GPR7". The number is stored as the item number as
    // well, and the GPR and SLB callbacks use it as their index.
    join_strings(name, sizeof name, {family, Decimal_Text(n).text});
    define_register(nullptr, nullptr, T, name, kind, n, size, cell, read, write, nullptr, nullptr,
                    named);
  };
  bool named = settings_name_family(plist, "GPR");
  for (int n = 0; n < 32; ++n)
    define_family("GPR", n, RT_Reg, 8, &T->_gpr[n], Read_Register_GPR, Write_Register_GPR, named);
  named = settings_name_family(plist, "VSR");
  for (int n = 0; n < 64; ++n)
    define_family("VSR", n, RT_Reg128, 16, &T->xx_vsxr[n], Read_Register_VMX, Write_Register_VMX,
                  named);
  named = settings_name_family(plist, "BHRBE");
  for (int n = 0; n < 16; ++n)
    define_family("BHRBE", n, RT_Reg, 8, &T->_bhrbe[n], Read_Register_Cell64, Write_Register_Cell64,
                  named);
  bool named_e = settings_name_family(plist, "SLBE"), named_v = settings_name_family(plist, "SLBV");
  // Without a table no SLB register is defined. These cells lie in the table and not in the
  // thread's record, and their callbacks find the entry again through the item number.
  for (int n = 0; n < T->slb_entries && T->slb_table; ++n) {
    SLB* s = thread_slb(T, n);
    define_family("SLBE", n, RT_Reg64, 8, &s->_SLBE, Read_Register_SLBE, Write_Register_SLBE,
                  named_e);
    define_family("SLBV", n, RT_Reg64, 8, &s->_SLBV, Read_Register_SLBV, Write_Register_SLBV,
                  named_v);
  }
  named = settings_name_family(plist, "CP");
  for (int n = 0; n < 16; ++n)
    define_family("CP", n, RT_Reg, 8, &T->_cp[n], Read_Register_Cell64, Write_Register_Cell64,
                  named);
  // These registers go through Define_Register, so the settings are asked for each by name. The
  // FPSCR kind is tested before the width because it needs callbacks of its own; any width other
  // than 32 is treated as 8 bytes.
  for (const Thread_Register_Row& r : thread_register_rows) {
    void* cell = (char*)T + r.offset;
    if (r.kind == RT_FPSCR_Reg)
      Define_Register(nullptr, nullptr, T, r.file_name, r.kind, 0, 8, cell, Read_Register_FPSCR,
                      Write_Register_FPSCR, r.get, r.set);
    else if (r.bits == 32)
      Define_Register(nullptr, nullptr, T, r.file_name, r.kind, 0, 4, cell, Read_Register_Reg32,
                      Write_Register_Reg32, r.get, r.set);
    else
      Define_Register(nullptr, nullptr, T, r.file_name, r.kind, 0, 8, cell, Read_Register_Reg64,
                      Write_Register_Reg64, r.get, r.set);
  }
  // Marks entries of the processor's table, where the descriptors of the thread's registers were
  // just placed, so it has to come after the definitions.
  if (T->processor)
    for (const char* s : thread_special_registers) make_register_special(&T->processor->rdt, s);
}

// The place of `first`'s cell in T: the same offset in T's record, or in
// T's SLB table for the SLB entries; null for a cell anywhere else.
static void* same_cell_of(ThreadState* T, const ThreadState* first, const void* cell) {
  // With first at 0x1000 and T at 0x9000, the cell at 0x1040 maps to 0x9040.
  const char* c = static_cast<const char*>(cell);
  const char* record = reinterpret_cast<const char*>(first);
  if (c >= record && c < record + sizeof(ThreadState))
    return reinterpret_cast<char*>(T) + (c - record);
  const char* slb = reinterpret_cast<const char*>(first->slb_table);
  // Both threads need a table here. The result is inside T's table only if the two have the same
  // number of entries, which Copy_Thread_Registers checks beforehand.
  if (slb && T->slb_table && c >= slb && c < slb + (size_t)first->slb_entries * sizeof(SLB))
    return reinterpret_cast<char*>(T->slb_table) + (c - slb);
  return nullptr;
}

// Gives T the registers of another thread of the same processor without looking up names or
// settings again. False means that nothing in T was changed.
bool Copy_Thread_Registers(ThreadState* T, const ThreadState* first) {
  const Register_File* from = first ? first->rf : nullptr;
  Register_File* to = T->rf;
  // T's file must be empty, since entries are written from index 0. The processor has to be the
  // same because the descriptors in its table are shared, not copied.
  if (!from || !to || to->number_of_registers != 0 || T->slb_entries != first->slb_entries ||
      T->processor != first->processor)
    return false;
  int n = from->number_of_registers;
  // Everything is checked before the first write, so a register that cannot be carried over leaves
  // no half-filled file behind.
  for (int i = 0; i < n; ++i) {
    const reg_trace_info& a = from->RegArray[i];
    if (!a.rdte || a.reg_owner != RO_Thread || !same_cell_of(T, first, a.reg)) return false;
    reg_type_e k = a.rdte->reg_type;
    // The switch in the second pass treats any kind it does not name as Reg64, so other kinds have
    // to be turned away here.
    if (k != RT_Reg64 && k != RT_Reg32 && k != RT_Reg8 && k != RT_Reg128) return false;
  }
  for (int i = 0; i < n; ++i) {
    const reg_trace_info& a = from->RegArray[i];
    reg_trace_info* e = &to->RegArray[i];
    *e = reg_trace_info{};
    e->rl_reg_num = (uint32_t)i;
    e->reg_owner = RO_Thread;
    e->reason = RAR_NONE;
    // Both threads point to one descriptor, so mask, initial value and callbacks are the same; the
    // cell and e->T are what make the entry T's own.
    e->rdte = a.rdte;
    e->reg = same_cell_of(T, first, a.reg);
    e->T = T;
    // The cell as Define_Register leaves it (the descriptor holds the kind
    // it stored the cell as).
    switch (a.rdte->reg_type) {
      case RT_Reg32:
        static_cast<Reg32*>(e->reg)->rti = e;
        static_cast<Reg32*>(e->reg)->value = 0;
        break;
      case RT_Reg8:
        static_cast<Reg8*>(e->reg)->rti = e;
        static_cast<Reg8*>(e->reg)->value = 0;
        break;
      case RT_Reg128: {
        auto* c = static_cast<Reg128*>(e->reg);
        c->rti = e;
        c->value.q_uval64[0] = c->value.q_uval64[1] = 0;
        break;
      }
      default:  // RT_Reg64
        static_cast<Reg64*>(e->reg)->rti = e;
        static_cast<Reg64*>(e->reg)->value = 0;
        break;
    }
  }
  // Set last, so a search by name finds the registers only once all entries are filled in. The
  // count cannot exceed the array, since the source file holds as many.
  to->number_of_registers = n;
  return true;
}
