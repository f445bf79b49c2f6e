// The instruction accessors of plug-ins.
#include "observe/plugin_accessors.h"

#include <cstring>

#include "exec/exec.h"
#include "isa/instr_info.h"
#include "processor/iop_desc.h"
#include "foundation/startup.h"
#include "machine/generic_machine.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "registers/msr_bits.h"
#include "registers/registers.h"

namespace {

// The handle is the record itself, so this is only a cast. Nothing checks it for null, and the
// accessors that go on to read a field need a valid record.
IOPDesc* iop_of(Instruction_Handler rec) { return static_cast<IOPDesc*>(rec); }
ThreadState* thread_of(Instruction_Handler rec) { return iop_of(rec)->T; }

// A record without instruction info has no flags, so each kind test built on this answers no.
it_code_type type_flags(Instruction_Handler rec) {
  const InstrInfo* ii = iop_of(rec)->instinfo;
  return ii ? ii->inst_type_flags : 0;
}
// True when at least one of the given flags is set, so a caller may pass several kinds joined by
// OR.
bool has_type(Instruction_Handler rec, it_code_type flags) {
  return (type_flags(rec) & flags) != 0;
}
uint32_t word_of(Instruction_Handler rec) { return iop_of(rec)->instbody; }
uint32_t primary_opcode(uint32_t w) { return w >> 26; }

// A missing size table gives a value-initialized structure, so the caller receives a copy in
// either case.
PAGE_SIZES_USED copy_of(const PAGE_SIZES_USED* sizes) { return sizes ? *sizes : PAGE_SIZES_USED{}; }

// --- the register report ---------------------------------------------------

// Field values of the instruction word.
struct Fields {
  uint32_t w;
  int RT() const { return (int)((w >> 21) & 31); }
  int RA() const { return (int)((w >> 16) & 31); }
  int RB() const { return (int)((w >> 11) & 31); }
  int RC() const { return (int)((w >> 6) & 31); }
  // The instruction word holds the two five-bit halves of an SPR number swapped. For SPR 272 the
  // field at bit 16 holds 16 and the field at bit 11 holds 8. The shift by 6 turns that 8 into
  // 256, and 256 | 16 gives 272.
  int SPR() const { return (int)(((w >> 16) & 31) | ((w >> 6) & 0x3E0)); }
  // A VSX register number has six bits: five in the usual field and a sixth, worth 32, in a
  // separate low bit of the word. With RT 3 and bit 0 set the target is VSR 35. XA, XB and XC each
  // take their sixth bit from a different place.
  int XT() const { return RT() | (int)((w & 1) << 5); }
  int XA() const { return RA() | ((w & 4) ? 32 : 0); }
  int XB() const { return RB() | ((w & 2) ? 32 : 0); }
  int XC() const { return RC() | ((w & 8) ? 32 : 0); }
};

// What a register operand is to its instruction: read, written, or both (the
// base register of an update form, CTR of a decrementing branch).
enum Role : unsigned { READ = 1, WRITTEN = 2, READ_WRITTEN = 3 };

// Appends the entries of one role to the caller's report; a full list drops
// further entries (the instruction table never produces more than the lists
// hold).
struct Report {
  Plugin_Inst_Registers* r;
  ThreadState* T;
  Role want;

  // The roles are bit masks: an operand that is READ_WRITTEN (3) passes the test for READ (1) as
  // well as for WRITTEN (2) and so appears in both reports.
  void gpr(int n, Role role) {
    if ((role & want) && r->gpr_num < 32) {
      r->gpr_index[r->gpr_num] = n;
      r->gpr_value[r->gpr_num++] = T->_gpr[n].value;
    }
  }
  void fpr(int n, Role role) {
    if ((role & want) && r->fpr_num < 4) {
      r->fpr_index[r->fpr_num] = n;
      // The floating-point registers share storage with the first 32 VSRs, so the value is one
      // 64-bit half of the VSR cell, not a separate register array.
      r->fpr_value[r->fpr_num++] = T->xx_vsxr[n].value.q_uval64[1];
    }
  }
  // The value comes from the caller, because SPRs are not all read in the same way. It is
  // evaluated before the role test, so it is read even when the entry is then dropped.
  void spr(int n, uint64_t value, Role role) {
    if ((role & want) && r->spr_num < 6) {
      r->spr_index[r->spr_num] = n;
      r->spr_value[r->spr_num++] = value;
    }
  }
  // A vector entry with the value of VSR vsr.
  void vector(int n, int vsr, Role role) {
    if ((role & want) && r->vmx_num < 4) {
      r->vmx_index[r->vmx_num] = n;
      r->vmx_value[r->vmx_num++] = T->xx_vsxr[vsr].value;
    }
  }
};

// A plain substring search; a null format contains no operand name.
bool contains(const char* format, const char* name) {
  return format && std::strstr(format, name) != nullptr;
}

// Whether the instruction reads GPR RA: not when a field of 0 means the value
// 0 (the base of most loads and stores, "rA|0").
bool reads_ra(const char* format, int ra) { return ra != 0 || !contains(format, "rA|0"); }

// The target of a vector or floating-point operand name: T is written, the
// others are read.
Role role_of(const char* name) { return name[1] == 'T' ? WRITTEN : READ; }

// RA of the GPR forms: the target when it is the first operand of a form
// with a source register (and., extsw, rlwinm, mfvsrd: "rA,rS..."), read and
// written by the loads and stores with update (lwzu, stdux), read otherwise.
Role ra_role(const InstrInfo* ii) {
  const char* format = ii->print_format;
  // The operands follow the first tab of the print format. Without a tab the first-operand test is
  // skipped and the role depends on the name alone.
  const char* operands = format ? std::strchr(format, '\t') : nullptr;
  if (operands && std::strncmp(operands + 1, "rA,", 3) == 0 &&
      (contains(operands, "rS") || contains(operands, "xS")))
    return WRITTEN;
  // Update forms are recognized by the mnemonic's ending, "u" (lwzu) or "ux" (stdux), and only for
  // loads and stores, so other instructions with such an ending keep RA as a plain read.
  if ((ii->inst_type_flags & (IT_LOAD | IT_STORE)) && ii->name) {
    size_t n = std::strlen(ii->name);
    if ((n > 2 && ii->name[n - 1] == 'u') ||
        (n > 3 && ii->name[n - 2] == 'u' && ii->name[n - 1] == 'x'))
      return READ_WRITTEN;
  }
  return READ;
}

// Vector (VMX) and vector-scalar (VSX) targets: the operand names and the
// register each one reports, in the order they are looked for.
struct VectorOperand {
  const char* name;
  // The number is what the plug-in sees, while vsr is the index of the storage. They are equal for
  // VSX, but VMX registers are the upper 32 VSRs, so v2 is reported as 2 and read from VSR 34.
  int number;
  int vsr;
};

// Needs a record with instruction info, which report_registers has checked. The vsx argument
// chooses between the five-bit v names and the six-bit x names; both kinds end up in the vmx_
// list.
void report_vector(Report& rep, IOPDesc* iop, const char* format, bool vsx) {
  const InstrInfo* ii = iop->instinfo;
  const Fields f{iop->instbody};
  const bool load = ii->inst_type_flags & IT_LOAD;
  const bool store = ii->inst_type_flags & IT_STORE;
  auto entry = [&](const char* vname, const char* xname) -> VectorOperand {
    const char* name = vsx ? xname : vname;
    int n = 0;
    // The second letter of an operand name selects the field, so "vA" and "xA" take the same case
    // and differ only in the extra VSX bit.
    switch (name[1]) {
      case 'A':
        n = vsx ? f.XA() : f.RA();
        break;
      case 'B':
        n = vsx ? f.XB() : f.RB();
        break;
      case 'C':
        n = vsx ? f.XC() : f.RC();
        break;
      default:  // T and S share the field
        n = vsx ? f.XT() : f.RT();
        break;
    }
    return {name, n, vsx ? n : 32 + n};
  };
  // Instructions that do not access memory can name up to five vector operands. The table order
  // fixes the order of the entries: sources A, B and C first, then T, then S.
  if (!load && !store) {
    static const char* const names[][2] = {
        {"vA", "xA"}, {"vB", "xB"}, {"vC", "xC"}, {"vT", "xT"}, {"vS", "xS"}};
    for (const auto& name : names) {
      VectorOperand o = entry(name[0], name[1]);
      if (contains(format, o.name)) rep.vector(o.number, o.vsr, role_of(o.name));
    }
    return;
  }
  // For a vector load or store RA and RB form the address, so they are reported as general
  // registers that are read, whatever the direction of the transfer.
  if (reads_ra(format, f.RA())) rep.gpr(f.RA(), READ);
  rep.gpr(f.RB(), READ);
  // The data register is written by a load and read by a store, so it lands in the output report
  // for the first and in the input report for the second.
  VectorOperand o = load ? entry("vT", "xT") : entry("vS", "xS");
  if (contains(format, o.name)) rep.vector(o.number, o.vsr, role_of(o.name));
}

// The registers an instruction names in its operands, in the order of the
// operand names looked for, those of one role.
void report_registers(Instruction_Handler rec, Plugin_Inst_Registers* regs, Role want) {
  if (!regs) return;
  // The counts are cleared before anything can return early, so a record without instruction info
  // gives an empty report. The arrays are not cleared: entries beyond a count are stale.
  regs->gpr_num = regs->fpr_num = regs->spr_num = regs->vmx_num = regs->vsx_num = 0;
  IOPDesc* iop = iop_of(rec);
  if (!iop || !iop->instinfo) return;
  const InstrInfo* ii = iop->instinfo;
  const it_code_type flags = ii->inst_type_flags;
  const char* format = ii->print_format;
  const Fields f{iop->instbody};
  Report rep{regs, iop->T, want};

  // The vector kinds are handled first and return, so they never reach the scalar operand names
  // below.
  if (flags & (IT_VMX32 | IT_VMX128)) {
    // In cycle mode only the target of a VMX32 instruction is reported, and no sources: a load
    // counts without a look at its format, another non-store only when the format names vT.
    if (iop->in_cycle_mode) {
      if ((flags & IT_VMX32) &&
          ((flags & IT_LOAD) || (!(flags & IT_STORE) && contains(format, "vT"))))
        rep.vector(f.RT(), 32 + f.RT(), WRITTEN);
      return;
    }
    report_vector(rep, iop, format, false);
    return;
  }
  if (flags & IT_VSX) {
    // A VSX instruction in cycle mode leaves the report empty.
    if (!iop->in_cycle_mode) report_vector(rep, iop, format, true);
    return;
  }
  // This word is the preferred no-op, ori 0,0,0. Its fields are all zero and would otherwise be
  // taken as uses of r0.
  if (f.w == 0x60000000) return;

  // The SPR a move-to instruction writes (a move-from names its GPR target).
  auto spr_entry = [&]() {
    // An SPR number of 0 is not reported. The callers below come here only when the format has no
    // T operand, which keeps move-from instructions out.
    if (!(flags & IT_SPR) || f.SPR() == 0) return;
    boolean no_result = 0;
    rep.spr(f.SPR(), GET_spr(iop, f.SPR(), &no_result), WRITTEN);
  };
  if (flags & IT_FLOAT) {
    if (contains(format, "fA")) rep.fpr(f.RA(), READ);
    if (contains(format, "fB")) rep.fpr(f.RB(), READ);
    if (contains(format, "fC")) rep.fpr(f.RC(), READ);
    if (contains(format, "fT"))
      rep.fpr(f.RT(), WRITTEN);
    else
      spr_entry();
    if (contains(format, "fS")) rep.fpr(f.RT(), READ);
    // Each instruction that takes this branch lists the FPSCR as written, without a test of
    // whether its value changed.
    rep.spr(PLUGIN_FPSCR_SPR, iop->T->_FPSCR.value, WRITTEN);
  } else {
    if (contains(format, "rA") && reads_ra(format, f.RA())) rep.gpr(f.RA(), ra_role(ii));
    if (contains(format, "rB")) rep.gpr(f.RB(), READ);
    if (contains(format, "rT"))
      rep.gpr(f.RT(), WRITTEN);
    else
      spr_entry();
    // The source rS occupies the same field as the target rT, hence the use of RT here.
    if (contains(format, "rS")) rep.gpr(f.RT(), READ);
  }
  if (flags & IT_BRANCH) {
    ProcessorState* P = iop->T->processor;
    // The lowest bit of a branch word asks for the return address to be stored in LR.
    if (f.w & 1) rep.spr(Find_SPR_Number(P, "LR"), iop->T->_LR.value, WRITTEN);
    // Opcode 18 is the plain branch, which has no condition field. In the others 0x800000 is the
    // BO bit that leaves CTR alone. For bdnz BO is 16 (binary 10000), the bit is clear and CTR is
    // reported as read and written; for blr BO is 20 (10100) and it is not.
    if (primary_opcode(f.w) != 18 && !(f.w & 0x800000))
      rep.spr(Find_SPR_Number(P, "CTR"), iop->T->_CTR.value, READ_WRITTEN);
  }
}

}  // namespace

extern "C" {

// Each entry of the .def file becomes two functions, one for the fetch and one for the data
// translation. The value expression is written once in terms of a, which is bound to addr_axd or
// data_axd. The header expands the same file into the declarations, so a new accessor needs only a
// new entry there.
#define AXD_ACCESSOR(fetch, data, type, value) \
  type fetch(Instruction_Handler rec) {        \
    const AXD& a = iop_of(rec)->addr_axd;      \
    return (type)(value);                      \
  }                                            \
  type data(Instruction_Handler rec) {         \
    const AXD& a = iop_of(rec)->data_axd;      \
    return (type)(value);                      \
  }
// A walk index outside the walk arrays reads as 0.
#define AXD_WALK_ACCESSOR(fetch, data, walk, entries, field)        \
  uint64_t fetch(Instruction_Handler rec, uint32_t n) {             \
    return n < (entries) ? iop_of(rec)->addr_axd.walk[n].field : 0; \
  }                                                                 \
  uint64_t data(Instruction_Handler rec, uint32_t n) {              \
    return n < (entries) ? iop_of(rec)->data_axd.walk[n].field : 0; \
  }
#include "observe/plugin_accessors.def"
#undef AXD_ACCESSOR
#undef AXD_WALK_ACCESSOR

uint64_t Get_Inst_SeqNumber(Instruction_Handler rec) { return iop_of(rec)->seq; }
uint32_t Get_Inst_Instbody(Instruction_Handler rec) { return word_of(rec); }
uint32_t Get_Inst_ThreadId(Instruction_Handler rec) {
  return (uint32_t)thread_of(rec)->thread_id_in_machine;
}
uint32_t Get_Thread_Id(ThreadState* thread) { return (uint32_t)thread->thread_id_in_machine; }
boolean In_Cycle_Mode(Instruction_Handler rec) { return iop_of(rec)->in_cycle_mode ? 1 : 0; }
// Done is simply the opposite of cycle mode, and the data address counts as valid exactly when the
// instruction is done.
boolean Is_Inst_Done(Instruction_Handler rec) { return In_Cycle_Mode(rec) ? 0 : 1; }
boolean Is_Inst_Data_EA_Valid(Instruction_Handler rec) { return Is_Inst_Done(rec); }
boolean Is_Inst_Exception(Instruction_Handler rec) { return iop_of(rec)->exception ? 1 : 0; }
// An instruction that raised an exception has no valid real data address, even when its effective
// address is valid.
boolean Is_Inst_Data_PA_Valid(Instruction_Handler rec) {
  return Is_Inst_Data_EA_Valid(rec) && !Is_Inst_Exception(rec);
}

// In cycle mode the next address is taken from the record; otherwise it is the thread's current
// PC, so the answer depends on when the call is made.
uint64_t Get_Inst_NPC(Instruction_Handler rec) {
  IOPDesc* iop = iop_of(rec);
  return iop->in_cycle_mode ? iop->NPC_correct : iop->T->_PC.value;
}
// Outside cycle mode there is no separate prediction, and the actual next address is returned.
uint64_t Get_Inst_NPC_Predicted(Instruction_Handler rec) {
  IOPDesc* iop = iop_of(rec);
  return iop->in_cycle_mode ? iop->NPC_predicted : Get_Inst_NPC(rec);
}

// Accepts a null record, and names a missing record or missing instruction info with a fixed text.
const char* Get_Inst_Name(Instruction_Handler rec) {
  if (!rec) return "no iop";
  const InstrInfo* ii = iop_of(rec)->instinfo;
  return ii ? ii->name : "no instruction";
}
const char* Get_Inst_PrintFormat(Instruction_Handler rec) {
  const InstrInfo* ii = iop_of(rec)->instinfo;
  return ii ? ii->print_format : nullptr;
}

void Get_Inst_Name_And_Operand(Instruction_Handler rec, char* buf, int len) {
  if (!buf || len <= 0) return;
  IOPDesc* iop = iop_of(rec);
  // The 64-bit mode bit of the MSR tells the disassembler which address width to use.
  const uint64_t msr = iGET_MSR(iop);
  char text[256];
  disassemble(text, sizeof text, iop, (msr & MSR_SF) ? 1 : 0);
  text[sizeof text - 1] = 0;
  const size_t n = std::strlen(text);
  // Equality also truncates, since the terminator needs a byte: eight characters with len 8 give
  // seven characters and a zero.
  if (n >= (size_t)len) {
    std::memcpy(buf, text, (size_t)len - 1);
    buf[len - 1] = 0;
  } else {
    std::memcpy(buf, text, n);
    // The rest of the buffer is zeroed as well as terminated, so all len bytes are written on this
    // path.
    std::memset(buf + n, 0, (size_t)len - n);
  }
}

boolean Is_Inst_Filtered(Instruction_Handler rec) {
  // Matches one instruction form by primary opcode 31 and the ten-bit extended opcode that lies
  // just above the lowest bit of the word.
  const uint32_t w = word_of(rec);
  return primary_opcode(w) == 31 && ((w >> 1) & 0x3FF) == 997;
}

boolean Is_Inst_SimSupport(Instruction_Handler rec) {
  IOPDesc* iop = iop_of(rec);
  const InstrInfo* ii = iop->instinfo;
  GenericMachine* M = iop->T ? iop->T->M : nullptr;
  // The support instructions count only while the machine's configuration enables them; a record
  // without a thread or machine answers no.
  return M && M->mach_conf.sim_support_enable && ii &&
         (ii->idx == II_support || ii->idx == II_support_halt);
}

boolean Is_Inst_Branch(Instruction_Handler rec) { return has_type(rec, IT_BRANCH); }
boolean Is_Inst_Load(Instruction_Handler rec) { return has_type(rec, IT_LOAD); }
// A dcbz counts as a store, because it writes zeros to a cache block.
boolean Is_Inst_Store(Instruction_Handler rec) { return has_type(rec, IT_STORE | IT_DCBZ); }
boolean Is_Inst_Cache(Instruction_Handler rec) { return has_type(rec, IT_CACHE); }
boolean Is_Inst_String(Instruction_Handler rec) { return has_type(rec, IT_LOAD_STORE_STRING); }
boolean Is_Inst_VMX(Instruction_Handler rec) { return has_type(rec, IT_VMX32 | IT_VMX128); }
boolean Is_Inst_VSX(Instruction_Handler rec) {
  // The comparison demands that IT_VSX is set and that each of the other vector flags is clear, so
  // an instruction that carries both VSX and VMX flags is not VSX here.
  return (type_flags(rec) & (IT_VSX | IT_VMX32 | IT_VMX128 | IT_CRYPTO | IT_VMX64 | IT_VSX_MOVE)) ==
         IT_VSX;
}
// These three take the instruction info instead of a record, and a null pointer answers no.
boolean Is_Inst_VMX32(InstrInfo* info) { return info && (info->inst_type_flags & IT_VMX32); }
boolean Is_Inst_VMX64(InstrInfo* info) { return info && (info->inst_type_flags & IT_VMX64); }
boolean Is_Inst_VMX128(InstrInfo* info) { return info && (info->inst_type_flags & IT_VMX128); }

boolean Is_Inst_Unconditional_Branch(Instruction_Handler rec) {
  const uint32_t w = word_of(rec);
  // The mask 0x14 picks the two BO bits that ignore the condition and leave CTR alone; both must
  // be set. For blr, 0x4E800020, the shift gives 0x274, and 0x274 & 0x14 is 0x14, so it is
  // unconditional.
  return Is_Inst_Branch(rec) && (primary_opcode(w) == 18 || ((w >> 21) & 0x14) == 0x14);
}
boolean Is_Inst_Branch_Taken(Instruction_Handler rec) {
  // Opcode 18 is taken by definition. The direction of other branches is consulted only once the
  // instruction is done, so in cycle mode they are reported as not taken.
  return Is_Inst_Branch(rec) && (primary_opcode(word_of(rec)) == 18 ||
                                 (Is_Inst_Done(rec) && iop_of(rec)->dir_correct == 1));
}

uint16_t Get_String_Length(Instruction_Handler rec, boolean read_xer) {
  if (!Is_Inst_String(rec)) return 0xFFFF;
  IOPDesc* iop = iop_of(rec);
  if (iop->instinfo->addl_type_flags & AT_IMMEDIATE) {
    // The immediate form encodes a length of 32 as 0, so a field of 5 means 5 bytes and a field of
    // 0 means 32.
    uint32_t nb = (iop->instbody >> 11) & 31;
    return (uint16_t)(nb ? nb : 32);
  }
  // The register form keeps its length in the XER. A caller that does not want the read recorded
  // passes 0 and gets the unknown value.
  if (!read_xer) return 0xFFFF;
  // Read as an instruction reads it: the bits read are recorded in the cell.
  Reg& xer = iop->T->_XER;
  // The first recorded read sets the mask and discards its old content; later ones add to it.
  // Asking for the length therefore changes the state of the XER cell, though not its value.
  if (!xer.read_bits_has_been_specified) {
    xer.read_bits_has_been_specified = 1;
    xer.read_bits_mask = 0x808FFFFF;
  } else {
    xer.read_bits_mask |= 0x808FFFFF;
  }
  // The count is the low seven bits, 0 to 127, so a real length of 0 stays distinct from 0xFFFF.
  return (uint16_t)(xer.value & 0x7F);
}

boolean Is_Inst_Relocated(Instruction_Handler rec) {
  return (iGET_MSR(iop_of(rec)) & MSR_IR) ? 1 : 0;
}
boolean Is_Data_Relocated(Instruction_Handler rec) {
  return (iGET_MSR(iop_of(rec)) & MSR_DR) ? 1 : 0;
}
boolean Is_Mode_64bit(Instruction_Handler rec) { return (iGET_MSR(iop_of(rec)) & MSR_SF) ? 1 : 0; }
boolean Is_LE_Mode(Instruction_Handler rec) { return (iGET_MSR(iop_of(rec)) & MSR_LE) ? 1 : 0; }
// Kernel mode is the absence of the problem-state bit. Unlike the tests above, this reads the
// thread's MSR cell directly.
boolean Is_Mode_Kernel(Instruction_Handler rec) {
  return (thread_of(rec)->_MSR.value & MSR_PR) ? 0 : 1;
}

uint64_t Get_Reg_PTCR(Instruction_Handler rec) { return iGET_PTCR(iop_of(rec)); }
uint64_t Get_Inst_SDR1(Instruction_Handler rec) { return iGET_SDR1(iop_of(rec)); }

uint64_t Get_Reg_LPIDR(Instruction_Handler rec) {
  IOPDesc* iop = iop_of(rec);
  // The call has a side effect: the last value moves to lpid_previous before the register is read.
  // With 0 stored and 5 in the register, the first call leaves 0 and 5, a change; a second call
  // leaves 5 and 5, no change.
  iop->addr_axd.lpid_previous = iop->addr_axd.lpid;
  uint64_t value = iGET_LPIDR(iop);
  iop->addr_axd.lpid = value;
  return value;
}
uint32_t Get_Reg_PIDR(Instruction_Handler rec) {
  IOPDesc* iop = iop_of(rec);
  // The same shift as for the LPID: the old value must be saved before pid is overwritten, or the
  // change test would compare the new value with itself.
  iop->addr_axd.pid_previous = iop->addr_axd.pid;
  uint32_t value = (uint32_t)iGET_PIDR(iop);
  iop->addr_axd.pid = value;
  return value;
}
// Compares only the two stored values and reads no register, so Get_Reg_LPIDR must be called
// first, and once per question. The PID test depends on Get_Reg_PIDR in the same way.
boolean Get_Check_IF_LPID_Change(Instruction_Handler rec) {
  const AXD& a = iop_of(rec)->addr_axd;
  return a.lpid != a.lpid_previous;
}
boolean Get_Check_IF_PID_Change(Instruction_Handler rec) {
  const AXD& a = iop_of(rec)->addr_axd;
  return a.pid != a.pid_previous;
}

uint64_t Get_Memory_Total_Size(Instruction_Handler rec) {
  GenericMachine* M = thread_of(rec)->M;
  return M ? M->mach_conf.memory_total_size : 0;
}
PAGE_SIZES_USED Get_Pages_Used(Instruction_Handler rec) {
  return copy_of(thread_of(rec)->processor->hpagesizes);
}
PAGE_SIZES_USED Get_gPages_Used(Instruction_Handler rec) {
  return copy_of(thread_of(rec)->processor->gpagesizes);
}
uint32_t Get_Version_Pelko(void) { return get_pelko_version_info(); }

// Both reports run the same scan and differ only in the role they keep, and each call overwrites
// the counts. A plug-in that wants both lists at once needs two structures.
void Get_Inst_Input_Registers(Instruction_Handler rec, Plugin_Inst_Registers* regs) {
  report_registers(rec, regs, READ);
}

void Get_Inst_Output_Registers(Instruction_Handler rec, Plugin_Inst_Registers* regs) {
  report_registers(rec, regs, WRITTEN);
}

}  // extern "C"
