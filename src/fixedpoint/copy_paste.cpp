/* The copy-paste facility: copy reads a 128-byte block into the thread's copy
 * buffer, paste. writes it to an accelerator window (or, on the first
 * revision of the processor, also to memory inside a move group) and reports
 * the outcome in CR0, cp_abort resets the facility. The state lives in
 * CP_STATE, CP_DAR and the sixteen buffer registers of the thread. */
#include "processor/iop_desc.h"
#include "fixedpoint/fx_frame.h"
#include "foundation/messages.h"
#include "processor/exception.h"
#include "processor/mcm.h"
#include "registers/sim_ctrl_bits.h"

using namespace fx;

namespace {

constexpr u32 CP_STATE_CPTOGGLE_MASK = 0x1;
constexpr u32 CP_STATE_DTI_MASK = 0x2;   // later revisions
constexpr u32 CP_STATE_MGIP_MASK = 0x2;  // first revision: move group in progress
constexpr u32 CP_STATE_COPY_DSI = 0x4;   // later revisions
constexpr u32 CP_STATE_MGV_MASK = 0x4;   // first revision: move group valid
constexpr u32 CP_COPY_ORIGIN_MASK = 0xF8;
constexpr u32 CP_PASTE_TARGET_MASK = 0x1F00;
constexpr u32 DSISR_BIT_8 = 0x00800000;   // foreign access
constexpr u32 DSISR_BIT_16 = 0x00008000;  // copy and paste both foreign
constexpr int CP_BLOCK_DOUBLEWORDS = 16;

bool first_revision(IOPDesc* iop) { return (iGET_PVR(iop) & ~0x10FFu) == 0x004E0100u; }

/* RA, RB and the L bit of copy (copy_first when set). */
using CopyForm = Operands<IPR_L_10_1_ra_11_5_rb_16_5>;
u32 RA(IOPDesc* iop) { return CopyForm{word(iop)}.ra(); }
u32 RB(IOPDesc* iop) { return CopyForm{word(iop)}.rb(); }
u32 L(IOPDesc* iop) { return CopyForm{word(iop)}.L(); }
u32 Rc(IOPDesc* iop) { return word(iop) & 1; }

/* Memory space of a physical address. */
u32 space_of(u64 pa) { return (u32)((pa >> 51) & 0x1F); }

void Debug_CP_State(IOPDesc* iop, u32, u32) { (void)iGET_PVR(iop); }

u32 read_cp_state(IOPDesc* iop) { return (u32)iGET_CP_STATE(iop); }
void write_cp_state(IOPDesc* iop, u32 old_value, u32 value) {
  iSET_CP_STATE(iop, value);
  Debug_CP_State(iop, old_value, value);
}

void setup_access(IOPDesc* iop, u32 func, int register_size) {
  AXD& d = iop->data_axd;
  u64 ea = gpr_or_zero(iop, RA(iop)) + gpr(iop, RB(iop));
  if (!sf(iop)) ea &= 0xFFFFFFFFull;
  d.ea = d.reported_ea = ea;
  d.func = (MMUFunction)func;
  d.type = AXD_TYPE_DATA;
  int length = iop->instinfo ? (int)iop->instinfo->idata_length : 128;
  d.length = length;
  d.total_length = length;
  d.register_size = register_size;
  d.iop = iop;
}

/* Translates the data access and checks the watchpoint; *status is the
   translation's. False on a watchpoint match. */
bool translate(IOPDesc* iop, MMUStatus* status) {
  AXD& d = iop->data_axd;
  *status = PPC_MMU_AddressTranslate(0, iop, &d);
  return CheckDAWR(iop, d.ea, &d, 1) != 1;
}

/* The data storage interrupt of a foreign-space access at ea, with its DSISR
   bit. The radix storage-interrupt builder knows no foreign-access causes, so
   the interrupt is raised through the builder that takes DSISR bits as given. */
void radix_dsi(IOPDesc* iop, EA ea, exception_subtype subtype, u32 dsisr, const char* name) {
  (void)subtype;
  (void)name;
  AXD a = iop->data_axd;
  a.ea = a.reported_ea = ea;
  interrupt_DataStorageKey(iop, &a, ea, a.func, dsisr, 0);
}

void set_cr0_and_fxcc(IOPDesc* iop, u32 value) {
  SET_CR0_value(iop, value, 0);
  SET_XER_FXCC(iop, value);
}

/* The copy body: fills the buffer from the block at the data address. */
bool copy_body(IOPDesc* iop, u32* cp, bool dd1) {
  AXD& d = iop->data_axd;
  d.func = MMU_LOAD;
  d.register_size = d.length;
  MMUStatus st;
  if (!translate(iop, &st) || st != MMU_SUCCESS) return false;
  u32 s = space_of(d.pa);
  *cp = (*cp & ~CP_COPY_ORIGIN_MASK) | ((s << 4) & 0xF0);
  if (!dd1) *cp &= ~CP_STATE_COPY_DSI;
  EA start = d.ea, reported = d.reported_ea;
  d.length = 8;
  if (s == 0) {
    ThreadState* t = iop->T;
    for (int i = 0; i < CP_BLOCK_DOUBLEWORDS; i++) {
      d.ea = d.reported_ea = start + 8 * (u64)i;
      u64 v;
      if (!Load_Memory_Value(iop, &v)) return false;
      write_reg(iop, t->_cp[i], v);
    }
    return true;
  }
  if (s == 1) {
    if (dd1) {
      radix_dsi(iop, reported, EST_330, DSISR_BIT_8, "DSISR_LD_ST_FOREIGN_ACCESS_MC_EXCEPTION");
      return false;
    }
    *cp |= CP_STATE_COPY_DSI;
    iSET_CP_DAR(iop, reported);
    return true;
  }
  return true;  // other spaces have no model: nothing is copied
}

/* The paste body: writes the buffer to memory or hands it to the accelerator. */
bool paste_body(IOPDesc* iop, u32* cp, bool dd1) {
  AXD& d = iop->data_axd;
  d.func = MMU_STORE;
  d.register_size = d.length;
  MMUStatus st;
  if (!translate(iop, &st) || st != MMU_SUCCESS) return false;
  u32 t = space_of(d.pa);
  *cp = (*cp & ~CP_PASTE_TARGET_MASK) | ((t << 8) & CP_PASTE_TARGET_MASK);
  u32 origin = (*cp & CP_COPY_ORIGIN_MASK) >> 4;
  EA start = d.ea, reported = d.reported_ea;
  d.length = 8;
  if (dd1 ? (origin != 0 && t != 0) : (origin != 0 || t == 0)) {
    if (dd1)
      radix_dsi(iop, reported, EST_320, DSISR_BIT_16,
                "DSISR_COPY_PASTE_BOTH_FOREIGN_ACCESS_EXCEPTION");
    else
      radix_dsi(iop, reported, EST_320, DSISR_BIT_8, "DSISR_LD_ST_FOREIGN_ACCESS_MC_EXCEPTION");
    return false;
  }
  if (t == 0) {
    ThreadState* th = iop->T;
    int reverse =
        little_endian(iop, MMU_STORE) ? 1 : 0;  // undone by the store: memory order is kept
    for (int i = 0; i < CP_BLOCK_DOUBLEWORDS; i++) {
      d.ea = d.reported_ea = start + 8 * (u64)i;
      u64 v = read(iop, th->_cp[i]);
      if (reverse) v = Reverse_RegValue(v, 8);
      if (Store_Memory_Value(iop, v, 0, reverse) != 0) return false;
    }
    return true;
  }
  if (t == 1) {
    // The accelerator window: the machine's coprocessors, else the
    // accelerators an embedding host registered.
    int answer = fxenv_coprocessor_paste(iop, d.pa);
    if (answer >= 0) return answer == 1;
    return MCM_call_external_ra_paste_accelerator(iop->T, d.pa) != 0;
  }
  return true;
}

/* CR0 and FXCC report a paste: 0b0010 or 0b0000, then XER[SO]. */
void report_paste(IOPDesc* iop, bool done_ok) {
  set_cr0_and_fxcc(iop, (done_ok ? 0x2 : 0x0) | xer_so(iop));
}

}  // namespace

extern "C" int core_copy(IOPDesc* iop) {
  u32 o = read_cp_state(iop), cp = o;
  if (L(iop) == 0) {
    interrupt_IllegalInstruction(iop, "copy instruction illegal form: L=0.");
    write_cp_state(iop, o, cp);
    return 0;
  }
  setup_access(iop, MMU_LOAD, 8);
  MMUStatus st;
  if (!translate(iop, &st)) return 0;
  if (st != MMU_SUCCESS && st != MMU_CROSSES_PAGE) {
    cp &= ~CP_STATE_CPTOGGLE_MASK;
    write_cp_state(iop, o, cp);
    return 0;
  }
  if (cp & CP_STATE_CPTOGGLE_MASK) {
    cp |= CP_STATE_DTI_MASK;
    write_cp_state(iop, o, cp);
    return 1;
  }
  bool ok = copy_body(iop, &cp, false);
  cp |= CP_STATE_CPTOGGLE_MASK;
  write_cp_state(iop, o, ok ? cp : o);
  return ok ? 1 : 0;
}

extern "C" int core_paste(IOPDesc* iop) {
  u32 o = read_cp_state(iop), cp = o;
  if (L(iop) != 1 || Rc(iop) != 1) {
    interrupt_IllegalInstruction(iop, "paste instruction illegal form: L and Rc are not 1.");
    write_cp_state(iop, o, cp);
    return 0;
  }
  if (cp & CP_STATE_COPY_DSI) {
    radix_dsi(iop, iGET_CP_DAR(iop), EST_330, DSISR_BIT_8,
              "DSISR_LD_ST_FOREIGN_ACCESS_MC_EXCEPTION");
    cp &= ~CP_STATE_COPY_DSI;
    write_cp_state(iop, o, cp);
    return 0;
  }
  setup_access(iop, MMU_STORE, 8);
  MMUStatus st;
  if (!translate(iop, &st)) return 0;
  if (st != MMU_SUCCESS && st != MMU_CROSSES_PAGE) return 0;
  if ((cp & CP_STATE_DTI_MASK) || !(cp & CP_STATE_CPTOGGLE_MASK)) {
    report_paste(iop, false);
    cp &= ~(CP_STATE_DTI_MASK | CP_STATE_CPTOGGLE_MASK);
    write_cp_state(iop, o, cp);
    return 0;
  }
  u32 target = space_of(iop->data_axd.pa);
  if ((cp & 0xF0) == 0 && target != 0) {
    if ((iGET_SIM_CTRL1(iop) & SIM_CTRL1_PASTE_EVAL) && (cp & CP_STATE_CPTOGGLE_MASK)) {
      u32 nibble = (u32)(read(iop, iop->T->_cp[CP_BLOCK_DOUBLEWORDS - 1]) & 0xF);
      if (nibble == 2) {
        report_paste(iop, false);
        cp &= ~CP_STATE_CPTOGGLE_MASK;
        write_cp_state(iop, o, cp);
        return 0;
      }
      if (nibble != 0) {
        cp &= ~CP_STATE_CPTOGGLE_MASK;
        radix_dsi(iop, iop->data_axd.reported_ea, EST_342, DSISR_BIT_8,
                  "DSISR_LD_ST_FOREIGN_ACCESS_MC_EXCEPTION");
        write_cp_state(iop, o, cp);
        return 0;
      }
    }
    u32 so = xer_so(iop);
    bool ok = paste_body(iop, &cp, false);
    cp &= ~CP_STATE_CPTOGGLE_MASK;
    if (!ok && !iop->exception) {
      // The accelerator refused the block (busy or invalid): CR0 says so.
      report_paste(iop, false);
      write_cp_state(iop, o, cp);
      return 1;
    }
    if (!ok) {
      write_cp_state(iop, o, o);
      return 0;
    }
    set_cr0_and_fxcc(iop, 0x2 | so);
    write_cp_state(iop, o, cp);
    return 1;
  }
  cp &= ~CP_STATE_CPTOGGLE_MASK;
  radix_dsi(iop, iop->data_axd.reported_ea, EST_320, DSISR_BIT_8,
            "DSISR_LD_ST_FOREIGN_ACCESS_MC_EXCEPTION");
  write_cp_state(iop, o, cp);
  return 0;
}

extern "C" int core_copy_DD1(IOPDesc* iop) {
  u32 o = read_cp_state(iop), cp = o;
  setup_access(iop, MMU_LOAD, 8);
  if (L(iop) == 1) {
    if (cp & CP_STATE_MGIP_MASK) {
      cp &= ~CP_STATE_MGV_MASK;
    } else {
      cp &= ~CP_STATE_CPTOGGLE_MASK;
      cp |= CP_STATE_MGIP_MASK | CP_STATE_MGV_MASK;
    }
  }
  bool ok;
  u32 both = CP_STATE_MGIP_MASK | CP_STATE_MGV_MASK;
  if ((cp & both) != both || (cp & CP_STATE_CPTOGGLE_MASK)) {
    MMUStatus st;
    if (!translate(iop, &st)) return 0;
    ok = st == MMU_SUCCESS;
    cp &= ~CP_STATE_MGV_MASK;
    cp |= CP_STATE_MGIP_MASK;
  } else {
    ok = copy_body(iop, &cp, true);
    cp |= CP_STATE_CPTOGGLE_MASK;
  }
  write_cp_state(iop, o, ok ? cp : o);
  return ok ? 1 : 0;
}

extern "C" int core_paste_DD1(IOPDesc* iop) {
  u32 o = read_cp_state(iop), cp = o;
  if (L(iop) != Rc(iop)) {
    interrupt_IllegalInstruction(iop, "paste instruction illegal form: L and Rc are not equal.");
    write_cp_state(iop, o, cp);
    return 0;
  }
  setup_access(iop, MMU_STORE, 8);
  bool ok;
  u32 both = CP_STATE_MGIP_MASK | CP_STATE_MGV_MASK;
  if ((cp & both) == both && (cp & CP_STATE_CPTOGGLE_MASK)) {
    ok = paste_body(iop, &cp, true);
    cp &= ~CP_STATE_CPTOGGLE_MASK;
  } else {
    MMUStatus st;
    if (!translate(iop, &st)) return 0;
    ok = st == MMU_SUCCESS;
    cp &= ~CP_STATE_MGV_MASK;
    cp |= CP_STATE_MGIP_MASK;
  }
  if (L(iop) == 1) {
    if (ok) report_paste(iop, (cp & both) == both);
    cp &= ~both;
  }
  write_cp_state(iop, o, ok ? cp : o);
  return ok ? 1 : 0;
}

namespace {

/* Gates shared by the four entries; EXE_SUCCESS or EXE_FAILURE in *status
   when the instruction ends here. */
bool gated(IOPDesc* iop, const char* name, EXEStatus* status) {
  if (!pcr_v207(iop)) {
    *status = EXE_FAILURE;
    return true;
  }
  if (iGET_SIM_CTRL1(iop) & SIM_CTRL1_COPY_PASTE_DISABLE) {
    *status = Unsupported_Instruction(iop, name);
    return true;
  }
  if (HTM_Check_Unsupported(iop, name)) {
    *status = EXE_SUCCESS;
    return true;
  }
  return false;
}

EXEStatus finish(IOPDesc* iop, int result) {
  if (iop->exception) return result ? EXE_SUCCESS : EXE_FAILURE;
  return done(iop);
}

}  // namespace

extern "C" EXEStatus semantic_copy(IOPDesc* iop) {
  EXEStatus s;
  if (gated(iop, "copy", &s)) return s;
  return finish(iop, first_revision(iop) ? core_copy_DD1(iop) : core_copy(iop));
}

extern "C" EXEStatus semantic_paste(IOPDesc* iop) {
  if (!first_revision(iop)) return Unsupported_Instruction(iop, "paste");
  EXEStatus s;
  if (gated(iop, "paste", &s)) return s;
  return finish(iop, core_paste_DD1(iop));
}

extern "C" EXEStatus semantic_paste_dot(IOPDesc* iop) {
  EXEStatus s;
  if (gated(iop, "paste.", &s)) return s;
  return finish(iop, first_revision(iop) ? core_paste_DD1(iop) : core_paste(iop));
}

extern "C" EXEStatus semantic_cp_abort(IOPDesc* iop) {
  EXEStatus s;
  if (gated(iop, "cp_abort", &s)) return s;
  u32 o = read_cp_state(iop);
  write_cp_state(iop, o, o & ~(first_revision(iop) ? 0x7u : 0x3u));
  return done(iop);
}
