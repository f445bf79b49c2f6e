// Differential runs: the same random guest programs run once in the
// interpreter (simple mode) and once in translated code (turbo mode), from the
// same starting state, in bit-accurate mode, in both byte orders and in 64-
// and 32-bit mode; both must end in identical architected state.
//
// A program is a straight run of random instructions (integer arithmetic and
// logic, compares, rotates and shifts, CR and XER moves, loads and stores of
// every size, load and store multiple and string, load-and-reserve and
// store-conditional, forward branches and short counted loops)
// ending in a branch to itself. Some programs start near the end of a page, so that they run on
// into the next one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "exec/exec.h"
#include "processor/iop_desc.h"
#include "fixedpoint/semantics.h"
#include "fixedpoint/slb_management.h"
#include "foundation/callbacks.h"
#include "foundation/debug_flags.h"
#include "foundation/processor_options.h"
#include "foundation/messages.h"
#include "machine/generic_machine.h"
#include "machine/memory_map.h"
#include "machine/time_domain.h"
#include "memory/emat.h"
#include "memory/erat.h"
#include "memory/slb.h"
#include "memory/tlb.h"
#include "memory/xlate_cache.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "processor/time_base.h"
#include "registers/reg_trigger.h"
#include "support/sim_fixture.h"
#include "turbo/crack.h"
#include "turbo/fp_exact.h"
#include "tsim/tsim.h"
#include "turbo/turbo_internal.h"

// Sets turbo/minimum through the embedding interface (libsim_minimum.cpp:
// its header and the translator's clash).
void set_minimum_as_embedded(GenericMachine* M, int minimum);

namespace {

constexpr uint64_t CODE = SimMachine::CODE;
constexpr uint64_t DATA = SimMachine::DATA;
constexpr uint64_t DATA_SIZE = SimMachine::DATA_SIZE;
constexpr uint64_t BASE = DATA + DATA_SIZE / 2;  // r1: loads and stores reach +-2 KiB of it
constexpr uint64_t INDEX = 0x120;                // r2: the index of indexed forms
constexpr int UPDATE_BASE = 30;                  // base of update forms, set just before each

// How the fields of an instruction form are filled.
enum Kind {
  K_RT_RA_RB,     // XO: rt, ra, rb; OE and Rc as allowed
  K_RT_RA,        // XO with one source
  K_RT_RA_SI,     // D: rt, ra, signed immediate
  K_RS_RA_UI,     // D: ra, rs, unsigned immediate
  K_RS_RA_RB,     // X: ra, rs, rb
  K_RS_RA,        // X: ra, rs
  K_CMP,          // bf, L, ra, rb
  K_CMPI,         // bf, L, ra, immediate
  K_RLW,          // rs, ra, sh, mb, me
  K_RLWNM,        // rs, ra, rb, mb, me
  K_MD,           // rs, ra, sh (6 bits), mb or me (6 bits)
  K_MDS,          // rs, ra, rb, mb or me (6 bits)
  K_SRADI,        // rs, ra, sh (6 bits)
  K_SRAWI,        // rs, ra, sh (5 bits)
  K_CRLOG,        // bt, ba, bb
  K_MCRF,         // bf, bfa
  K_MFCR,         // rt (one field when the template has bit 20)
  K_MTCRF,        // rs, fxm (one field when the template has bit 20)
  K_SPR,          // rt or rs of mfspr/mtspr for XER, LR, CTR and plain thread SPRs
  K_ISEL,         // rt, ra, rb, bc
  K_LOAD,         // D form from r1
  K_LOAD_DS,      // DS form from r1
  K_LOADX,        // X form from r1 + r2
  K_TOUCH,        // dcbt/dcbtst (TH 0) at r1 + r2, or at any two registers' sum
  K_LOAD_U,       // update forms through r30
  K_MULTIPLE,     // lmw/stmw from r1 + D: RT from 3 (r1 and r2 are bases)
  K_STRING,       // lswi/stswi at (r1): NB bytes from RT, not wrapping past r31
  K_STRINGX,      // lswx/stswx at r1 + r2: XER's count of bytes from RT
  K_BF,           // bf only (mcrxrx)
  K_RT_RA_RB_RC,  // VA form: rt, ra, rb, rc
  K_FP,           // A or X form on FPRs: the fields named by the form's `size` (F_*)
  K_VSX,          // XX forms and the GPR moves: the fields named by `size` (X_*)
  K_VMX,          // VX, VA and VC forms: the fields named by `size` (V_*)
};

// Fields of the floating-point forms.
// F_FLM: mtfsf's field mask, L and W; F_U: mtfsfi's immediate and W; F_IMM5:
// the five bits where FRB would be (the immediates of mffscrni, mffscdrni).
enum : int { F_A = 1, F_B = 2, F_C = 4, F_BF = 8, F_T = 16, F_FLM = 32, F_U = 64, F_IMM5 = 128 };
// Fields of the vector-scalar forms: six-bit registers, RA of the GPR moves,
// the two-bit immediate at bit 8 (DM, SHW) or at bit 16 (UIM).
enum : int {
  X_T = 1,
  X_A = 2,
  X_B = 4,
  X_C = 8,
  X_RA = 16,
  X_IMM2 = 32,
  X_UIM2 = 64,
  X_RB = 128,
  X_IMM8 = 256,  // at bit 11
  X_UIM4 = 512   // at bit 16
};
// Fields of the vector forms: VRT, VRA, VRB, VRC, general registers RA and
// RB in place of VRA and VRB, SH at bit 6, a 5-bit SIMM or an element
// number (UIM of 2, 3 or 4 bits) at bit 16.
enum : int {
  V_T = 1,
  V_A = 2,
  V_B = 4,
  V_C = 8,
  V_GPR = 16,
  V_SH = 32,
  V_SIMM = 64,
  V_UIM2 = 128,
  V_UIM3 = 256,
  V_UIM4 = 512,
  V_GPR_RT = 1024,  // a general register RT and RA beside VRB
  V_GPR_T = 2048    // a general register RT beside VRB (RA the form's own)
};

struct Form {
  const char* name;
  uint32_t word;
  Kind kind;
  int size;     // access size of loads and stores
  bool oe, rc;  // the form has OE and Rc variants
  bool store;
};

// The forms, by family.
const Form forms[] = {
    // Arithmetic.
    {"add", 0x7C000214, K_RT_RA_RB, 0, true, true},
    {"addc", 0x7C000014, K_RT_RA_RB, 0, true, true},
    {"adde", 0x7C000114, K_RT_RA_RB, 0, true, true},
    {"subf", 0x7C000050, K_RT_RA_RB, 0, true, true},
    {"subfc", 0x7C000010, K_RT_RA_RB, 0, true, true},
    {"subfe", 0x7C000110, K_RT_RA_RB, 0, true, true},
    {"addme", 0x7C0001D4, K_RT_RA, 0, true, true},
    {"addze", 0x7C000194, K_RT_RA, 0, true, true},
    {"subfme", 0x7C0001D0, K_RT_RA, 0, true, true},
    {"subfze", 0x7C000190, K_RT_RA, 0, true, true},
    {"neg", 0x7C0000D0, K_RT_RA, 0, true, true},
    {"addi", 0x38000000, K_RT_RA_SI},
    {"addis", 0x3C000000, K_RT_RA_SI},
    {"addic", 0x30000000, K_RT_RA_SI},
    {"addic.", 0x34000000, K_RT_RA_SI},
    {"subfic", 0x20000000, K_RT_RA_SI},
    {"mulli", 0x1C000000, K_RT_RA_SI},
    {"mullw", 0x7C0001D6, K_RT_RA_RB, 0, true, true},
    {"mulld", 0x7C0001D2, K_RT_RA_RB, 0, true, true},
    {"mulhw", 0x7C000096, K_RT_RA_RB, 0, false, true},
    {"mulhwu", 0x7C000016, K_RT_RA_RB, 0, false, true},
    {"mulhd", 0x7C000092, K_RT_RA_RB, 0, false, true},
    {"mulhdu", 0x7C000012, K_RT_RA_RB, 0, false, true},
    {"divw", 0x7C0003D6, K_RT_RA_RB, 0, true, true},
    {"divwu", 0x7C000396, K_RT_RA_RB, 0, true, true},
    {"divd", 0x7C0003D2, K_RT_RA_RB, 0, true, true},
    {"divdu", 0x7C000392, K_RT_RA_RB, 0, true, true},
    {"modsw", 0x7C000616, K_RT_RA_RB},
    {"moduw", 0x7C000216, K_RT_RA_RB},
    {"modsd", 0x7C000612, K_RT_RA_RB},
    {"modud", 0x7C000212, K_RT_RA_RB},
    {"maddhd", 0x10000030, K_RT_RA_RB_RC},
    {"maddhdu", 0x10000031, K_RT_RA_RB_RC},
    {"maddld", 0x10000033, K_RT_RA_RB_RC},
    // Logical, extend, count.
    {"and", 0x7C000038, K_RS_RA_RB, 0, false, true},
    {"andc", 0x7C000078, K_RS_RA_RB, 0, false, true},
    {"or", 0x7C000378, K_RS_RA_RB, 0, false, true},
    {"orc", 0x7C000338, K_RS_RA_RB, 0, false, true},
    {"xor", 0x7C000278, K_RS_RA_RB, 0, false, true},
    {"nand", 0x7C0003B8, K_RS_RA_RB, 0, false, true},
    {"nor", 0x7C0000F8, K_RS_RA_RB, 0, false, true},
    {"eqv", 0x7C000238, K_RS_RA_RB, 0, false, true},
    {"cmpb", 0x7C0003F8, K_RS_RA_RB},
    {"andi.", 0x70000000, K_RS_RA_UI},
    {"andis.", 0x74000000, K_RS_RA_UI},
    {"ori", 0x60000000, K_RS_RA_UI},
    {"oris", 0x64000000, K_RS_RA_UI},
    {"xori", 0x68000000, K_RS_RA_UI},
    {"xoris", 0x6C000000, K_RS_RA_UI},
    {"extsb", 0x7C000774, K_RS_RA, 0, false, true},
    {"extsh", 0x7C000734, K_RS_RA, 0, false, true},
    {"extsw", 0x7C0007B4, K_RS_RA, 0, false, true},
    {"cntlzw", 0x7C000034, K_RS_RA, 0, false, true},
    {"cntlzd", 0x7C000074, K_RS_RA, 0, false, true},
    {"cnttzw", 0x7C000434, K_RS_RA, 0, false, true},
    {"cnttzd", 0x7C000474, K_RS_RA, 0, false, true},
    {"popcntw", 0x7C0002F4, K_RS_RA},
    {"popcntd", 0x7C0003F4, K_RS_RA},
    {"popcntb", 0x7C0000F4, K_RS_RA},
    {"prtyw", 0x7C000134, K_RS_RA},
    {"prtyd", 0x7C000174, K_RS_RA},
    {"bpermd", 0x7C0001F8, K_RS_RA_RB},
    // Compares.
    {"cmp", 0x7C000000, K_CMP},
    {"cmpl", 0x7C000040, K_CMP},
    {"cmpi", 0x2C000000, K_CMPI},
    {"cmpli", 0x28000000, K_CMPI},
    {"isel", 0x7C00001E, K_ISEL},
    // Rotates and shifts.
    {"rlwinm", 0x54000000, K_RLW, 0, false, true},
    {"rlwimi", 0x50000000, K_RLW, 0, false, true},
    {"rlwnm", 0x5C000000, K_RLWNM, 0, false, true},
    {"rldicl", 0x78000000, K_MD, 0, false, true},
    {"rldicr", 0x78000004, K_MD, 0, false, true},
    {"rldic", 0x78000008, K_MD, 0, false, true},
    {"rldimi", 0x7800000C, K_MD, 0, false, true},
    {"rldcl", 0x78000010, K_MDS, 0, false, true},
    {"rldcr", 0x78000012, K_MDS, 0, false, true},
    {"slw", 0x7C000030, K_RS_RA_RB, 0, false, true},
    {"srw", 0x7C000430, K_RS_RA_RB, 0, false, true},
    {"sraw", 0x7C000630, K_RS_RA_RB, 0, false, true},
    {"sld", 0x7C000036, K_RS_RA_RB, 0, false, true},
    {"srd", 0x7C000436, K_RS_RA_RB, 0, false, true},
    {"srad", 0x7C000634, K_RS_RA_RB, 0, false, true},
    {"srawi", 0x7C000670, K_SRAWI, 0, false, true},
    {"sradi", 0x7C000674, K_SRADI, 0, false, true},
    {"extswsli", 0x7C0006F4, K_SRADI, 0, false, true},
    // Condition register and XER.
    {"crand", 0x4C000202, K_CRLOG},
    {"crandc", 0x4C000102, K_CRLOG},
    {"creqv", 0x4C000242, K_CRLOG},
    {"crnand", 0x4C0001C2, K_CRLOG},
    {"crnor", 0x4C000042, K_CRLOG},
    {"cror", 0x4C000382, K_CRLOG},
    {"crorc", 0x4C000342, K_CRLOG},
    {"crxor", 0x4C000182, K_CRLOG},
    {"mcrf", 0x4C000000, K_MCRF},
    {"mfcr", 0x7C000026, K_MFCR},
    {"mfocrf", 0x7C100026, K_MFCR},
    {"mtcrf", 0x7C000120, K_MTCRF},
    {"mtocrf", 0x7C100120, K_MTCRF},
    {"mcrxrx", 0x7C000480, K_BF},
    {"setb", 0x7C000100, K_RT_RA},  // ra carries the field (BFA << 2)
    {"mfspr", 0x7C0002A6, K_SPR},
    {"mfmsr", 0x7C0000A6, K_MFCR},
    {"mtspr", 0x7C0003A6, K_SPR, 0, false, false, true},
    // Loads and stores.
    {"lbz", 0x88000000, K_LOAD, 1},
    {"lhz", 0xA0000000, K_LOAD, 2},
    {"lha", 0xA8000000, K_LOAD, 2},
    {"lwz", 0x80000000, K_LOAD, 4},
    {"stb", 0x98000000, K_LOAD, 1, false, false, true},
    {"sth", 0xB0000000, K_LOAD, 2, false, false, true},
    {"stw", 0x90000000, K_LOAD, 4, false, false, true},
    {"ld", 0xE8000000, K_LOAD_DS, 8},
    {"lwa", 0xE8000002, K_LOAD_DS, 4},
    {"std", 0xF8000000, K_LOAD_DS, 8, false, false, true},
    {"lbzx", 0x7C0000AE, K_LOADX, 1},
    {"lhzx", 0x7C00022E, K_LOADX, 2},
    {"lhax", 0x7C0002AE, K_LOADX, 2},
    {"lwzx", 0x7C00002E, K_LOADX, 4},
    {"lwax", 0x7C0002AA, K_LOADX, 4},
    {"ldx", 0x7C00002A, K_LOADX, 8},
    {"stbx", 0x7C0001AE, K_LOADX, 1, false, false, true},
    {"sthx", 0x7C00032E, K_LOADX, 2, false, false, true},
    {"stwx", 0x7C00012E, K_LOADX, 4, false, false, true},
    {"stdx", 0x7C00012A, K_LOADX, 8, false, false, true},
    {"lhbrx", 0x7C00062C, K_LOADX, 2},
    {"lwbrx", 0x7C00042C, K_LOADX, 4},
    {"ldbrx", 0x7C000428, K_LOADX, 8},
    {"sthbrx", 0x7C00072C, K_LOADX, 2, false, false, true},
    {"stwbrx", 0x7C00052C, K_LOADX, 4, false, false, true},
    {"stdbrx", 0x7C000528, K_LOADX, 8, false, false, true},
    {"lwarx", 0x7C000028, K_LOADX, 4},
    {"ldarx", 0x7C0000A8, K_LOADX, 8},
    {"stwcx.", 0x7C00012D, K_LOADX, 4, false, false, true},
    {"stdcx.", 0x7C0001AD, K_LOADX, 8, false, false, true},
    {"dcbt", 0x7C00022C, K_TOUCH},
    {"dcbtst", 0x7C0001EC, K_TOUCH},
    {"lbzu", 0x8C000000, K_LOAD_U, 1},
    {"lhzu", 0xA4000000, K_LOAD_U, 2},
    {"lhau", 0xAC000000, K_LOAD_U, 2},
    {"lwzu", 0x84000000, K_LOAD_U, 4},
    {"ldu", 0xE8000001, K_LOAD_U, 8},
    {"stbu", 0x9C000000, K_LOAD_U, 1, false, false, true},
    {"sthu", 0xB4000000, K_LOAD_U, 2, false, false, true},
    {"stwu", 0x94000000, K_LOAD_U, 4, false, false, true},
    {"stdu", 0xF8000001, K_LOAD_U, 8, false, false, true},
    {"lmw", 0xB8000000, K_MULTIPLE, 4},
    {"stmw", 0xBC000000, K_MULTIPLE, 4, false, false, true},
    {"lswi", 0x7C0004AA, K_STRING},
    {"stswi", 0x7C0005AA, K_STRING, 0, false, false, true},
    {"lswx", 0x7C00042A, K_STRINGX},
    {"stswx", 0x7C00052A, K_STRINGX, 0, false, false, true},
};

// The floating-point forms: arithmetic and conversions with and without
// record forms, compares, moves, mffs, and the loads and stores of singles
// and doubles (whose data registers are FPRs).
const Form fp_forms[] = {
    {"fadd", 0xFC00002A, K_FP, F_T | F_A | F_B, false, true},
    {"fadds", 0xEC00002A, K_FP, F_T | F_A | F_B, false, true},
    {"fsub", 0xFC000028, K_FP, F_T | F_A | F_B, false, true},
    {"fsubs", 0xEC000028, K_FP, F_T | F_A | F_B, false, true},
    {"fmul", 0xFC000032, K_FP, F_T | F_A | F_C, false, true},
    {"fmuls", 0xEC000032, K_FP, F_T | F_A | F_C, false, true},
    {"fdiv", 0xFC000024, K_FP, F_T | F_A | F_B, false, true},
    {"fdivs", 0xEC000024, K_FP, F_T | F_A | F_B, false, true},
    {"fsqrt", 0xFC00002C, K_FP, F_T | F_B, false, true},
    {"fsqrts", 0xEC00002C, K_FP, F_T | F_B, false, true},
    {"fmadd", 0xFC00003A, K_FP, F_T | F_A | F_B | F_C, false, true},
    {"fmadds", 0xEC00003A, K_FP, F_T | F_A | F_B | F_C, false, true},
    {"fmsub", 0xFC000038, K_FP, F_T | F_A | F_B | F_C, false, true},
    {"fmsubs", 0xEC000038, K_FP, F_T | F_A | F_B | F_C, false, true},
    {"fnmadd", 0xFC00003E, K_FP, F_T | F_A | F_B | F_C, false, true},
    {"fnmadds", 0xEC00003E, K_FP, F_T | F_A | F_B | F_C, false, true},
    {"fnmsub", 0xFC00003C, K_FP, F_T | F_A | F_B | F_C, false, true},
    {"fnmsubs", 0xEC00003C, K_FP, F_T | F_A | F_B | F_C, false, true},
    {"fsel", 0xFC00002E, K_FP, F_T | F_A | F_B | F_C},
    {"fre", 0xFC000030, K_FP, F_T | F_B},
    {"frsqrte", 0xFC000034, K_FP, F_T | F_B},
    {"fres", 0xEC000030, K_FP, F_T | F_B, false, true},
    {"frsqrtes", 0xEC000034, K_FP, F_T | F_B, false, true},
    {"mtfsf", 0xFC00058E, K_FP, F_B | F_FLM, false, true},
    {"mtfsfi", 0xFC00010C, K_FP, F_BF | F_U, false, true},
    {"frsp", 0xFC000018, K_FP, F_T | F_B, false, true},
    {"fcfid", 0xFC00069C, K_FP, F_T | F_B, false, true},
    {"fcfids", 0xEC00069C, K_FP, F_T | F_B, false, true},
    {"fctid", 0xFC00065C, K_FP, F_T | F_B, false, true},
    {"fctidz", 0xFC00065E, K_FP, F_T | F_B, false, true},
    {"fctiw", 0xFC00001C, K_FP, F_T | F_B, false, true},
    {"fctiwz", 0xFC00001E, K_FP, F_T | F_B, false, true},
    {"fcfidu", 0xFC00079C, K_FP, F_T | F_B, false, true},
    {"fcfidus", 0xEC00079C, K_FP, F_T | F_B, false, true},
    {"fctidu", 0xFC00075C, K_FP, F_T | F_B, false, true},
    {"fctiduz", 0xFC00075E, K_FP, F_T | F_B, false, true},
    {"fctiwu", 0xFC00011C, K_FP, F_T | F_B, false, true},
    {"fctiwuz", 0xFC00011E, K_FP, F_T | F_B, false, true},
    {"fcmpu", 0xFC000000, K_FP, F_BF | F_A | F_B},
    {"fcmpo", 0xFC000040, K_FP, F_BF | F_A | F_B},
    {"fmr", 0xFC000090, K_FP, F_T | F_B, false, true},
    {"fneg", 0xFC000050, K_FP, F_T | F_B, false, true},
    {"fabs", 0xFC000210, K_FP, F_T | F_B, false, true},
    {"fnabs", 0xFC000110, K_FP, F_T | F_B, false, true},
    {"mffs", 0xFC00048E, K_FP, F_T},
    {"mffsce", 0xFC01048E, K_FP, F_T},
    {"mffscdrn", 0xFC14048E, K_FP, F_T | F_B},
    {"mffscdrni", 0xFC15048E, K_FP, F_T | F_IMM5},
    {"mffscrn", 0xFC16048E, K_FP, F_T | F_B},
    {"mffscrni", 0xFC17048E, K_FP, F_T | F_IMM5},
    {"mffsl", 0xFC18048E, K_FP, F_T},
    {"frin", 0xFC000310, K_FP, F_T | F_B, false, true},
    {"friz", 0xFC000350, K_FP, F_T | F_B, false, true},
    {"frip", 0xFC000390, K_FP, F_T | F_B, false, true},
    {"frim", 0xFC0003D0, K_FP, F_T | F_B, false, true},
    {"fcpsgn", 0xFC000010, K_FP, F_T | F_A | F_B, false, true},
    {"mtfsb0", 0xFC00008C, K_FP, F_T, false, true},  // BT where FRT is
    {"mtfsb1", 0xFC00004C, K_FP, F_T, false, true},
    {"lfs", 0xC0000000, K_LOAD, 4},
    {"lfd", 0xC8000000, K_LOAD, 8},
    {"stfs", 0xD0000000, K_LOAD, 4, false, false, true},
    {"stfd", 0xD8000000, K_LOAD, 8, false, false, true},
    {"lfsx", 0x7C00042E, K_LOADX, 4},
    {"lfdx", 0x7C0004AE, K_LOADX, 8},
    {"stfsx", 0x7C00052E, K_LOADX, 4, false, false, true},
    {"stfdx", 0x7C0005AE, K_LOADX, 8, false, false, true},
    {"lfsu", 0xC4000000, K_LOAD_U, 4},
    {"lfdu", 0xCC000000, K_LOAD_U, 8},
    {"stfsu", 0xD4000000, K_LOAD_U, 4, false, false, true},
    {"stfdu", 0xDC000000, K_LOAD_U, 8, false, false, true},
    {"stfiwx", 0x7C0007AE, K_LOADX, 4, false, false, true},
    {"lfiwax", 0x7C0006AE, K_LOADX, 4},
    {"lfiwzx", 0x7C0006EE, K_LOADX, 4},
    // Vector-scalar loads and stores, to and from VSRs 0-31 (the FPRs) and,
    // with TX or SX set, 32-63.
    {"lxvd2x", 0x7C000698, K_LOADX, 16},
    {"lxvd2x", 0x7C000699, K_LOADX, 16},
    {"stxvd2x", 0x7C000798, K_LOADX, 16, false, false, true},
    {"lxvw4x", 0x7C000618, K_LOADX, 16},
    {"stxvw4x", 0x7C000719, K_LOADX, 16, false, false, true},
    {"lxvx", 0x7C000219, K_LOADX, 16},
    {"stxvx", 0x7C000318, K_LOADX, 16, false, false, true},
    {"lxsdx", 0x7C000498, K_LOADX, 8},
    {"stxsdx", 0x7C000598, K_LOADX, 8, false, false, true},
    {"stxsiwx", 0x7C000118, K_LOADX, 4, false, false, true},
    {"stxsiwx", 0x7C000119, K_LOADX, 4, false, false, true},
    {"lxvdsx", 0x7C000298, K_LOADX, 8},
    {"lxv", 0xF4000001, K_LOAD, 16},
    {"lxv", 0xF4000009, K_LOAD, 16},
    {"stxv", 0xF4000005, K_LOAD, 16, false, false, true},
    {"stxv", 0xF400000D, K_LOAD, 16, false, false, true},
    // Vector-scalar moves and bit operations, on all 64 registers.
    {"mtvsrd", 0x7C000166, K_VSX, X_T | X_RA},
    {"mtvsrdd", 0x7C000366, K_VSX, X_T | X_RA | X_RB},
    {"mtvsrws", 0x7C000326, K_VSX, X_T | X_RA},
    {"mfvsrd", 0x7C000066, K_VSX, X_T | X_RA},
    {"mfvsrld", 0x7C000266, K_VSX, X_T | X_RA},
    {"mfvsrwz", 0x7C0000E6, K_VSX, X_T | X_RA},
    {"xxlor", 0xF0000490, K_VSX, X_T | X_A | X_B},
    {"xxlxor", 0xF00004D0, K_VSX, X_T | X_A | X_B},
    {"xxland", 0xF0000410, K_VSX, X_T | X_A | X_B},
    {"xxlandc", 0xF0000450, K_VSX, X_T | X_A | X_B},
    {"xxlnor", 0xF0000510, K_VSX, X_T | X_A | X_B},
    {"xxlorc", 0xF0000550, K_VSX, X_T | X_A | X_B},
    {"xxlnand", 0xF0000590, K_VSX, X_T | X_A | X_B},
    {"xxleqv", 0xF00005D0, K_VSX, X_T | X_A | X_B},
    {"xxsel", 0xF0000030, K_VSX, X_T | X_A | X_B | X_C},
    {"xxpermdi", 0xF0000050, K_VSX, X_T | X_A | X_B | X_IMM2},
    {"xxsldwi", 0xF0000010, K_VSX, X_T | X_A | X_B | X_IMM2},
    {"xxspltw", 0xF0000290, K_VSX, X_T | X_B | X_UIM2},
    {"xxmrghw", 0xF0000090, K_VSX, X_T | X_A | X_B},
    {"xxmrglw", 0xF0000190, K_VSX, X_T | X_A | X_B},
    {"xxspltib", 0xF00002D0, K_VSX, X_T | X_IMM8},
    {"xxextractuw", 0xF0000294, K_VSX, X_T | X_B | X_UIM4},
    {"xxinsertw", 0xF00002D4, K_VSX, X_T | X_B | X_UIM4},
    {"xxperm", 0xF00000D0, K_VSX, X_T | X_A | X_B},
    {"xxpermr", 0xF00001D0, K_VSX, X_T | X_A | X_B},
    {"xxbrh", 0xF007076C, K_VSX, X_T | X_B},
    {"xxbrw", 0xF00F076C, K_VSX, X_T | X_B},
    {"xxbrd", 0xF017076C, K_VSX, X_T | X_B},
    {"xxbrq", 0xF01F076C, K_VSX, X_T | X_B},
    // Vector-scalar arithmetic, on doubleword 0 (xscmpudp's BF is bits 23-25 of T).
    {"xsadddp", 0xF0000100, K_VSX, X_T | X_A | X_B},
    {"xssubdp", 0xF0000140, K_VSX, X_T | X_A | X_B},
    {"xsmuldp", 0xF0000180, K_VSX, X_T | X_A | X_B},
    {"xsdivdp", 0xF00001C0, K_VSX, X_T | X_A | X_B},
    {"xsaddsp", 0xF0000000, K_VSX, X_T | X_A | X_B},
    {"xssubsp", 0xF0000040, K_VSX, X_T | X_A | X_B},
    {"xsmulsp", 0xF0000080, K_VSX, X_T | X_A | X_B},
    {"xsmaddadp", 0xF0000108, K_VSX, X_T | X_A | X_B},
    {"xsmaddmdp", 0xF0000148, K_VSX, X_T | X_A | X_B},
    {"xsmsubadp", 0xF0000188, K_VSX, X_T | X_A | X_B},
    {"xsmsubmdp", 0xF00001C8, K_VSX, X_T | X_A | X_B},
    {"xsnmaddadp", 0xF0000508, K_VSX, X_T | X_A | X_B},
    {"xsnmaddmdp", 0xF0000548, K_VSX, X_T | X_A | X_B},
    {"xsnmsubadp", 0xF0000588, K_VSX, X_T | X_A | X_B},
    {"xsnmsubmdp", 0xF00005C8, K_VSX, X_T | X_A | X_B},
    {"xscmpudp", 0xF0000118, K_VSX, X_T | X_A | X_B},
    {"xscvsxddp", 0xF00005E0, K_VSX, X_T | X_B},
    {"xsabsdp", 0xF0000564, K_VSX, X_T | X_B},
    {"xsnegdp", 0xF00005E4, K_VSX, X_T | X_B},
    {"xvabsdp", 0xF0000764, K_VSX, X_T | X_B},
    {"xvcpsgndp", 0xF0000780, K_VSX, X_T | X_A | X_B},
    {"xsmaxdp", 0xF0000500, K_VSX, X_T | X_A | X_B},
    {"xsmindp", 0xF0000540, K_VSX, X_T | X_A | X_B},
    // Vector arithmetic, lane by lane on both doublewords or all four words.
    {"xvadddp", 0xF0000300, K_VSX, X_T | X_A | X_B},
    {"xvsubdp", 0xF0000340, K_VSX, X_T | X_A | X_B},
    {"xvmuldp", 0xF0000380, K_VSX, X_T | X_A | X_B},
    {"xvaddsp", 0xF0000200, K_VSX, X_T | X_A | X_B},
    {"xvsubsp", 0xF0000240, K_VSX, X_T | X_A | X_B},
    {"xvmulsp", 0xF0000280, K_VSX, X_T | X_A | X_B},
    {"xvmaddadp", 0xF0000308, K_VSX, X_T | X_A | X_B},
    {"xvmaddmdp", 0xF0000348, K_VSX, X_T | X_A | X_B},
    {"xvmsubadp", 0xF0000388, K_VSX, X_T | X_A | X_B},
    {"xvmsubmdp", 0xF00003C8, K_VSX, X_T | X_A | X_B},
    {"xvnmaddadp", 0xF0000708, K_VSX, X_T | X_A | X_B},
    {"xvnmaddmdp", 0xF0000748, K_VSX, X_T | X_A | X_B},
    {"xvnmsubadp", 0xF0000788, K_VSX, X_T | X_A | X_B},
    {"xvnmsubmdp", 0xF00007C8, K_VSX, X_T | X_A | X_B},
    // Single-precision multiply-adds: scalar on doubleword 0, vector on all four words.
    {"xsmaddasp", 0xF0000008, K_VSX, X_T | X_A | X_B},
    {"xsmaddmsp", 0xF0000048, K_VSX, X_T | X_A | X_B},
    {"xsnmaddasp", 0xF0000408, K_VSX, X_T | X_A | X_B},
    {"xsnmaddmsp", 0xF0000448, K_VSX, X_T | X_A | X_B},
    {"xsnmsubasp", 0xF0000488, K_VSX, X_T | X_A | X_B},
    {"xsnmsubmsp", 0xF00004C8, K_VSX, X_T | X_A | X_B},
    {"xvmaddasp", 0xF0000208, K_VSX, X_T | X_A | X_B},
    {"xvmaddmsp", 0xF0000248, K_VSX, X_T | X_A | X_B},
    {"xvmsubasp", 0xF0000288, K_VSX, X_T | X_A | X_B},
    {"xvmsubmsp", 0xF00002C8, K_VSX, X_T | X_A | X_B},
    {"xvnmaddasp", 0xF0000608, K_VSX, X_T | X_A | X_B},
    {"xvnmaddmsp", 0xF0000648, K_VSX, X_T | X_A | X_B},
    {"xvnmsubasp", 0xF0000688, K_VSX, X_T | X_A | X_B},
    {"xvnmsubmsp", 0xF00006C8, K_VSX, X_T | X_A | X_B},
};

// The vector conversions between integers, singles and doubles and the
// moves of a general register's word, with words that make their operands
// and read their results.
const Form convert_forms[] = {
    {"xvcvsxwdp", 0xF00003E0, K_VSX, X_T | X_B},
    {"xvcvuxwdp", 0xF00003A0, K_VSX, X_T | X_B},
    {"xvcvsxddp", 0xF00007E0, K_VSX, X_T | X_B},
    {"xvcvuxddp", 0xF00007A0, K_VSX, X_T | X_B},
    {"xvcvsxwsp", 0xF00002E0, K_VSX, X_T | X_B},
    {"xvcvuxwsp", 0xF00002A0, K_VSX, X_T | X_B},
    {"xvcvspdp", 0xF0000724, K_VSX, X_T | X_B},
    {"xvcvdpsp", 0xF0000624, K_VSX, X_T | X_B},
    {"mtvsrwa", 0x7C0001A6, K_VSX, X_T | X_RA},
    {"mtvsrwz", 0x7C0001E6, K_VSX, X_T | X_RA},
    {"mtvsrd", 0x7C000166, K_VSX, X_T | X_RA},
    {"mfvsrd", 0x7C000066, K_VSX, X_T | X_RA},
    {"xvadddp", 0xF0000300, K_VSX, X_T | X_A | X_B},
    {"xvmulsp", 0xF0000280, K_VSX, X_T | X_A | X_B},
    {"xxlor", 0xF0000490, K_VSX, X_T | X_A | X_B},
    {"lxvd2x", 0x7C000698, K_LOADX, 16},
    {"stxvd2x", 0x7C000798, K_LOADX, 16, false, false, true},
};

// Vector forms: integer, logical, compare (with record forms), merge, splat,
// shift and permute words, the quadword and element loads and stores and the
// permute controls, a few floating-point words and the VSCR moves.
const Form vmx_forms[] = {
    {"vaddubm", 0x10000000, K_VMX, V_T | V_A | V_B},
    {"vadduhm", 0x10000040, K_VMX, V_T | V_A | V_B},
    {"vadduwm", 0x10000080, K_VMX, V_T | V_A | V_B},
    {"vsububm", 0x10000400, K_VMX, V_T | V_A | V_B},
    {"vsubuhm", 0x10000440, K_VMX, V_T | V_A | V_B},
    {"vsubuwm", 0x10000480, K_VMX, V_T | V_A | V_B},
    {"vaddudm", 0x100000C0, K_VMX, V_T | V_A | V_B},
    {"vsubudm", 0x100004C0, K_VMX, V_T | V_A | V_B},
    {"vsld", 0x100005C4, K_VMX, V_T | V_A | V_B},
    {"vsrd", 0x100006C4, K_VMX, V_T | V_A | V_B},
    {"vsrad", 0x100003C4, K_VMX, V_T | V_A | V_B},
    {"vrld", 0x100000C4, K_VMX, V_T | V_A | V_B},
    {"vextuwlx", 0x1000068D, K_VMX, V_GPR_RT | V_B},
    {"vextuwrx", 0x1000078D, K_VMX, V_GPR_RT | V_B},
    {"vextublx", 0x1000060D, K_VMX, V_GPR_RT | V_B},
    {"vextubrx", 0x1000070D, K_VMX, V_GPR_RT | V_B},
    {"vextuhlx", 0x1000064D, K_VMX, V_GPR_RT | V_B},
    {"vextuhrx", 0x1000074D, K_VMX, V_GPR_RT | V_B},
    {"vcmpneb", 0x10000007, K_VMX, V_T | V_A | V_B},
    {"vcmpneh.", 0x10000447, K_VMX, V_T | V_A | V_B},
    {"vcmpnew", 0x10000087, K_VMX, V_T | V_A | V_B},
    {"vcmpnezb", 0x10000107, K_VMX, V_T | V_A | V_B},
    {"vcmpnezb.", 0x10000507, K_VMX, V_T | V_A | V_B},
    {"vcmpnezh", 0x10000147, K_VMX, V_T | V_A | V_B},
    {"vcmpnezw.", 0x10000587, K_VMX, V_T | V_A | V_B},
    {"vand", 0x10000404, K_VMX, V_T | V_A | V_B},
    {"vandc", 0x10000444, K_VMX, V_T | V_A | V_B},
    {"vor", 0x10000484, K_VMX, V_T | V_A | V_B},
    {"vxor", 0x100004C4, K_VMX, V_T | V_A | V_B},
    {"vnor", 0x10000504, K_VMX, V_T | V_A | V_B},
    {"vnand", 0x10000584, K_VMX, V_T | V_A | V_B},
    {"veqv", 0x10000684, K_VMX, V_T | V_A | V_B},
    {"vavgub", 0x10000402, K_VMX, V_T | V_A | V_B},
    {"vavguh", 0x10000442, K_VMX, V_T | V_A | V_B},
    {"vmaxub", 0x10000002, K_VMX, V_T | V_A | V_B},
    {"vminub", 0x10000202, K_VMX, V_T | V_A | V_B},
    {"vmaxsb", 0x10000102, K_VMX, V_T | V_A | V_B},
    {"vminsb", 0x10000302, K_VMX, V_T | V_A | V_B},
    {"vmaxuh", 0x10000042, K_VMX, V_T | V_A | V_B},
    {"vminuh", 0x10000242, K_VMX, V_T | V_A | V_B},
    {"vmaxsh", 0x10000142, K_VMX, V_T | V_A | V_B},
    {"vminsh", 0x10000342, K_VMX, V_T | V_A | V_B},
    {"vmaxuw", 0x10000082, K_VMX, V_T | V_A | V_B},
    {"vminuw", 0x10000282, K_VMX, V_T | V_A | V_B},
    {"vmaxsw", 0x10000182, K_VMX, V_T | V_A | V_B},
    {"vminsw", 0x10000382, K_VMX, V_T | V_A | V_B},
    {"vaddubs", 0x10000200, K_VMX, V_T | V_A | V_B},
    {"vadduhs", 0x10000240, K_VMX, V_T | V_A | V_B},
    {"vaddsbs", 0x10000300, K_VMX, V_T | V_A | V_B},
    {"vaddshs", 0x10000340, K_VMX, V_T | V_A | V_B},
    {"vsububs", 0x10000600, K_VMX, V_T | V_A | V_B},
    {"vsubuhs", 0x10000640, K_VMX, V_T | V_A | V_B},
    {"vsubsbs", 0x10000700, K_VMX, V_T | V_A | V_B},
    {"vsubshs", 0x10000740, K_VMX, V_T | V_A | V_B},
    {"vcmpequb", 0x10000006, K_VMX, V_T | V_A | V_B},
    {"vcmpequh.", 0x10000446, K_VMX, V_T | V_A | V_B},
    {"vcmpequw", 0x10000086, K_VMX, V_T | V_A | V_B},
    {"vcmpequw.", 0x10000486, K_VMX, V_T | V_A | V_B},
    {"vcmpgtsb.", 0x10000706, K_VMX, V_T | V_A | V_B},
    {"vcmpgtsh", 0x10000346, K_VMX, V_T | V_A | V_B},
    {"vcmpgtsw.", 0x10000786, K_VMX, V_T | V_A | V_B},
    {"vcmpgtub", 0x10000206, K_VMX, V_T | V_A | V_B},
    {"vcmpgtub.", 0x10000606, K_VMX, V_T | V_A | V_B},
    {"vcmpgtuh.", 0x10000646, K_VMX, V_T | V_A | V_B},
    {"vcmpgtuw", 0x10000286, K_VMX, V_T | V_A | V_B},
    {"vmladduhm", 0x10000022, K_VMX, V_T | V_A | V_B | V_C},
    {"vmrghb", 0x1000000C, K_VMX, V_T | V_A | V_B},
    {"vmrghh", 0x1000004C, K_VMX, V_T | V_A | V_B},
    {"vmrghw", 0x1000008C, K_VMX, V_T | V_A | V_B},
    {"vmrglb", 0x1000010C, K_VMX, V_T | V_A | V_B},
    {"vmrglh", 0x1000014C, K_VMX, V_T | V_A | V_B},
    {"vmrglw", 0x1000018C, K_VMX, V_T | V_A | V_B},
    {"vpkuhum", 0x1000000E, K_VMX, V_T | V_A | V_B},
    {"vpkuwum", 0x1000004E, K_VMX, V_T | V_A | V_B},
    {"vslw", 0x10000184, K_VMX, V_T | V_A | V_B},
    {"vslh", 0x10000144, K_VMX, V_T | V_A | V_B},
    {"vsrh", 0x10000244, K_VMX, V_T | V_A | V_B},
    {"vsrah", 0x10000344, K_VMX, V_T | V_A | V_B},
    {"vmuluwm", 0x10000089, K_VMX, V_T | V_A | V_B},
    {"vpkudum", 0x1000044E, K_VMX, V_T | V_A | V_B},
    {"vbpermq", 0x1000054C, K_VMX, V_T | V_A | V_B},
    {"vgbbd", 0x1000050C, K_VMX, V_T | V_B},
    {"vslb", 0x10000104, K_VMX, V_T | V_A | V_B},
    {"vsrb", 0x10000204, K_VMX, V_T | V_A | V_B},
    {"vsrab", 0x10000304, K_VMX, V_T | V_A | V_B},
    {"vrlb", 0x10000004, K_VMX, V_T | V_A | V_B},
    {"vsrw", 0x10000284, K_VMX, V_T | V_A | V_B},
    {"vsraw", 0x10000384, K_VMX, V_T | V_A | V_B},
    {"vrlw", 0x10000084, K_VMX, V_T | V_A | V_B},
    {"vspltb", 0x1000020C, K_VMX, V_T | V_B | V_UIM4},
    {"vsplth", 0x1000024C, K_VMX, V_T | V_B | V_UIM3},
    {"vspltw", 0x1000028C, K_VMX, V_T | V_B | V_UIM2},
    {"vspltisb", 0x1000030C, K_VMX, V_T | V_SIMM},
    {"vspltish", 0x1000034C, K_VMX, V_T | V_SIMM},
    {"vspltisw", 0x1000038C, K_VMX, V_T | V_SIMM},
    {"vsel", 0x1000002A, K_VMX, V_T | V_A | V_B | V_C},
    {"vupkhsb", 0x1000020E, K_VMX, V_T | V_B},
    {"vupklsb", 0x1000028E, K_VMX, V_T | V_B},
    {"vupkhsh", 0x1000024E, K_VMX, V_T | V_B},
    {"vupklsh", 0x100002CE, K_VMX, V_T | V_B},
    {"vupkhsw", 0x1000064E, K_VMX, V_T | V_B},
    {"vupklsw", 0x100006CE, K_VMX, V_T | V_B},
    // Extended opcode 1538, told apart by the VRA field.
    {"vnegw", 0x10060602, K_VMX, V_T | V_B},
    {"vnegd", 0x10070602, K_VMX, V_T | V_B},
    {"vprtybw", 0x10080602, K_VMX, V_T | V_B},
    {"vextsb2w", 0x10100602, K_VMX, V_T | V_B},
    {"vextsh2w", 0x10110602, K_VMX, V_T | V_B},
    {"vextsb2d", 0x10180602, K_VMX, V_T | V_B},
    {"vextsh2d", 0x10190602, K_VMX, V_T | V_B},
    {"vextsw2d", 0x101A0602, K_VMX, V_T | V_B},
    {"vctzw", 0x101E0602, K_VMX, V_T | V_B},
    {"vclzlsbb", 0x10000602, K_VMX, V_GPR_T | V_B},
    {"vctzlsbb", 0x10010602, K_VMX, V_GPR_T | V_B},
    {"vperm", 0x1000002B, K_VMX, V_T | V_A | V_B | V_C},
    {"vsldoi", 0x1000002C, K_VMX, V_T | V_A | V_B | V_SH},
    {"lvsl", 0x7C00000C, K_VMX, V_T | V_GPR},
    {"lvsr", 0x7C00004C, K_VMX, V_T | V_GPR},
    {"lvx", 0x7C0000CE, K_LOADX, 16},
    {"lvxl", 0x7C0002CE, K_LOADX, 16},
    {"stvx", 0x7C0001CE, K_LOADX, 16, false, false, true},
    {"stvxl", 0x7C0003CE, K_LOADX, 16, false, false, true},
    {"vaddfp", 0x1000000A, K_VMX, V_T | V_A | V_B},
    {"vmaddfp", 0x1000002E, K_VMX, V_T | V_A | V_B | V_C},
    {"vcmpgtfp", 0x100002C6, K_VMX, V_T | V_A | V_B},
    {"vcmpgtfp.", 0x100006C6, K_VMX, V_T | V_A | V_B},
    {"vsubfp", 0x1000004A, K_VMX, V_T | V_A | V_B},
    {"vnmsubfp", 0x1000002F, K_VMX, V_T | V_A | V_B | V_C},
    {"vcfpuxws", 0x1000038A, K_VMX, V_T | V_B | V_SIMM},
    {"vcfpsxws", 0x100003CA, K_VMX, V_T | V_B | V_SIMM},
    {"vcuxwfp", 0x1000030A, K_VMX, V_T | V_B | V_SIMM},
    {"vcsxwfp", 0x1000034A, K_VMX, V_T | V_B | V_SIMM},
    {"vmaxfp", 0x1000040A, K_VMX, V_T | V_A | V_B},
    {"vminfp", 0x1000044A, K_VMX, V_T | V_A | V_B},
    {"lvewx", 0x7C00008E, K_LOADX, 4},
    {"lvehx", 0x7C00004E, K_LOADX, 2},
    {"stvehx", 0x7C00014E, K_LOADX, 2, false, false, true},
    {"lvebx", 0x7C00000E, K_LOADX, 1},
    {"stvebx", 0x7C00010E, K_LOADX, 1, false, false, true},
    {"stvewx", 0x7C00018E, K_LOADX, 4, false, false, true},
    {"mfvscr", 0x10000604, K_VMX, V_T},
    {"mtvscr", 0x10000644, K_VMX, V_B},
};

// Register values that meet the edges of the arithmetic.
const uint64_t edges[] = {0,
                          1,
                          2,
                          ~0ull,
                          ~0ull - 1,
                          0x7FFFFFFFFFFFFFFFull,
                          0x8000000000000000ull,
                          0x7FFFFFFF,
                          0x80000000,
                          0xFFFFFFFF,
                          0x100000000ull,
                          0xFFFFFFFF80000000ull,
                          0x00000001FFFFFFFFull,
                          31,
                          32,
                          63,
                          64,
                          127,
                          128};

struct Gen {
  std::mt19937_64 rng;
  explicit Gen(uint64_t seed) : rng(seed) {}
  uint64_t bits() { return rng(); }
  uint32_t below(uint32_t n) { return (uint32_t)(rng() % n); }
  bool chance(int percent) { return below(100) < (uint32_t)percent; }
  // A register written by random instructions: never r1, r2 or r30.
  int dest() {
    static const int pool[] = {0,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                               17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31};
    return pool[below(sizeof pool / sizeof pool[0])];
  }
  int src() { return (int)below(32); }
  // A floating-point register value: mostly ordinary doubles and singles,
  // some at the edges (zeros, infinities, NaNs, tiny and huge values).
  uint64_t fp_value() {
    static const uint64_t fp_edges[] = {0,
                                        0x8000000000000000ull,
                                        0x7FF0000000000000ull,
                                        0xFFF0000000000000ull,
                                        0x7FF8000000000000ull,
                                        0x7FF4000000000001ull,
                                        0xFFFC000000000123ull,
                                        0x0000000000000001ull,  // the smallest denormal
                                        0x0010000000000000ull,  // the smallest normal
                                        0x3690000000000000ull,  // a single denormal
                                        0x7FEFFFFFFFFFFFFFull,
                                        0x47EFFFFFE0000000ull,  // the largest double, single
                                        0x3FF0000000000000ull,
                                        0xC008000000000000ull,
                                        0x41E0000000000000ull,   // 1, -3, 2^31
                                        0x43E0000000000000ull};  // 2^63
    switch (below(6)) {
      case 0:
        return fp_edges[below(sizeof fp_edges / sizeof fp_edges[0])];
      case 1: {  // a single
        uint64_t u = bits();
        return (u & 0x8000000000000000ull) | (0x380ull + (u >> 40) % 0xFF) << 52 |
               (u & 0x000FFFFFE0000000ull);
      }
      case 2: {  // a small integer
        double d = (double)((int64_t)below(2001) - 1000);
        uint64_t u;
        memcpy(&u, &d, sizeof u);
        return u;
      }
      default: {  // a double within a few hundred binades of 1
        uint64_t u = bits();
        return (u & 0x800FFFFFFFFFFFFFull) | (0x3FFull - 200 + (u >> 52) % 400) << 52;
      }
    }
  }
  uint64_t value() {
    switch (below(4)) {
      case 0:
        return edges[below(sizeof edges / sizeof edges[0])];
      case 1:
        return bits() & 0xFF;
      case 2:
        return (uint64_t)(int64_t)(int32_t)bits();
      default:
        return bits();
    }
  }
};

uint32_t spr_field(int spr) { return (uint32_t)((spr & 31) << 16 | (spr >> 5) << 11); }

// One instruction of a form with random fields; `no_ctr` forbids writing CTR.
uint32_t encode(Gen& g, const Form& f, bool no_ctr) {
  uint32_t w = f.word;
  if (f.oe && g.chance(25)) w |= 0x400;
  if (f.rc && g.chance(40)) w |= 1;
  auto rt = [&](int r) { w |= (uint32_t)r << 21; };
  auto ra = [&](int r) { w |= (uint32_t)r << 16; };
  auto rb = [&](int r) { w |= (uint32_t)r << 11; };
  auto mb6 = [&](uint32_t m) { w |= (m & 31) << 6 | (m >> 5) << 5; };
  // A source register, now and then the destination itself (forms that
  // work on the register in place).
  auto in_place = [&](int d) { return g.chance(20) ? d : g.src(); };
  switch (f.kind) {
    case K_RT_RA_RB: {
      int d = g.dest();
      rt(d), ra(in_place(d)), rb(in_place(d));
      break;
    }
    case K_RT_RA: {
      int d = g.dest();
      rt(d);
      ra(strcmp(f.name, "setb") == 0 ? (int)(g.below(8) << 2) : in_place(d));
      break;
    }
    case K_RT_RA_RB_RC:
      rt(g.dest()), ra(g.src()), rb(g.src());
      w |= (uint32_t)g.src() << 6;
      break;
    case K_RT_RA_SI: {
      int d = g.dest();
      rt(d), ra(in_place(d));
      w |= (uint32_t)(g.chance(30) ? edges[g.below(4)] : g.bits()) & 0xFFFF;
      break;
    }
    case K_RS_RA_UI: {
      int d = g.dest();
      rt(in_place(d)), ra(d);
      w |= g.chance(20) ? 0x8000u : (uint32_t)g.bits() & 0xFFFF;
      break;
    }
    case K_RS_RA_RB: {
      int d = g.dest();
      rt(in_place(d)), ra(d), rb(in_place(d));
      break;
    }
    case K_RS_RA:
      rt(g.src()), ra(g.dest());
      break;
    case K_CMP:
      w |= g.below(8) << 23 | g.below(2) << 21;
      ra(g.src()), rb(g.src());
      break;
    case K_CMPI:
      w |= g.below(8) << 23 | g.below(2) << 21;
      ra(g.src());
      w |= (uint32_t)g.value() & 0xFFFF;
      break;
    case K_ISEL:
      rt(g.dest()), ra(g.src()), rb(g.src());
      w |= g.below(32) << 6;
      break;
    case K_RLW: {
      int d = g.dest();
      rt(in_place(d)), ra(d);
      uint32_t sh = g.below(32), mb = g.below(32), me = g.below(32), n = 1 + g.below(31);
      // Now and then the shapes that have forms of their own: srwi, slwi,
      // rotlwi and clrlwi.
      switch (g.below(8)) {
        case 0:
          sh = 32 - n, mb = n, me = 31;
          break;
        case 1:
          sh = n, mb = 0, me = 31 - n;
          break;
        case 2:
          mb = 0, me = 31;
          break;
        case 3:
          sh = 0, me = 31;
          break;
        default:
          break;
      }
      w |= sh << 11 | mb << 6 | me << 1;
      break;
    }
    case K_RLWNM:
      rt(g.src()), ra(g.dest()), rb(g.src());
      w |= g.below(32) << 6 | g.below(32) << 1;
      break;
    case K_MD: {
      int d = g.dest();
      rt(in_place(d)), ra(d);
      uint32_t sh = g.below(64), m = g.below(64), n = 1 + g.below(63);
      // Now and then srdi and sldi (under rldicl and rldicr) and clrldi of
      // 32 bits or more.
      switch (g.below(8)) {
        case 0:
          sh = 64 - n, m = n;
          break;
        case 1:
          sh = n, m = 63 - n;
          break;
        case 2:
          sh = 0, m = 32 + g.below(32);
          break;
        default:
          break;
      }
      w |= (sh & 31) << 11 | (sh >> 5) << 1;
      mb6(m);
      break;
    }
    case K_MDS:
      rt(g.src()), ra(g.dest()), rb(g.src());
      mb6(g.below(64));
      break;
    case K_SRADI: {
      rt(g.src()), ra(g.dest());
      uint32_t sh = g.below(64);
      w |= (sh & 31) << 11 | (sh >> 5) << 1;
      break;
    }
    case K_SRAWI:
      rt(g.src()), ra(g.dest());
      w |= g.below(32) << 11;
      break;
    case K_CRLOG:
      w |= g.below(32) << 21 | g.below(32) << 16 | g.below(32) << 11;
      break;
    case K_MCRF:
      w |= g.below(8) << 23 | g.below(8) << 18;
      break;
    case K_BF:
      w |= g.below(8) << 23;
      break;
    case K_MFCR:
      rt(g.dest());
      if (w & (1u << 20)) w |= (0x80u >> g.below(8)) << 12;
      break;
    case K_MTCRF:
      rt(g.src());
      w |= ((w & (1u << 20)) ? 0x80u >> g.below(8) : g.below(256)) << 12;
      break;
    case K_SPR: {
      // XER, LR, the plain thread SPRs (SPRG0-3, SRR0/1, DAR, DSISR,
      // HSPRG0/1), CFAR (the last taken branch), and CTR last: left out of
      // moves to it where CTR counts.
      static const int sprs[] = {1, 8, 272, 273, 274, 275, 26, 27, 19, 18, 304, 305, 28, 9};
      constexpr uint32_t n = sizeof sprs / sizeof sprs[0];
      int spr = sprs[g.below(no_ctr && f.store ? n - 1 : n)];
      w |= spr_field(spr);
      rt(f.store ? g.src() : g.dest());
      break;
    }
    case K_LOAD:
    case K_LOAD_DS: {
      rt(f.store ? g.src() : g.dest());
      ra(1);
      int32_t d =
          ((int32_t)g.below(0x1000) - 0x800) & ~(f.size - 1) & ~(f.kind == K_LOAD_DS ? 3 : 0);
      w |= (uint32_t)d & (f.kind == K_LOAD_DS ? 0xFFFC : 0xFFFF);
      break;
    }
    case K_LOADX:
      rt(f.store ? g.src() : g.dest()), ra(1), rb(2);
      break;
    case K_TOUCH:
      // The data area, whose pages the accesses around find in their cache,
      // or anywhere, mapped or not: a touch raises nothing either way.
      if (g.chance(50))
        ra(1), rb(2);
      else
        ra(g.src()), rb(g.src());
      break;
    case K_FP:
      if (f.size & F_T) rt(g.src());
      if (f.size & F_BF) w |= g.below(8) << 23;
      if (f.size & F_A) ra(g.src());
      if (f.size & F_B) rb(g.src());
      if (f.size & F_C) w |= (uint32_t)g.src() << 6;
      if (f.size & F_FLM) w |= (uint32_t)g.below(256) << 17 | (g.chance(10) ? 1u << 25 : 0);
      if (f.size & F_U) w |= (uint32_t)g.below(16) << 12;
      if (f.size & F_IMM5) w |= (uint32_t)g.below(32) << 11;
      if (f.size & (F_FLM | F_U) && g.chance(10)) w |= 1u << 16;
      break;
    case K_VSX: {
      bool to_gpr = (f.size & X_RA) && strncmp(f.name, "mf", 2) == 0;
      if (f.size & X_T) w |= (uint32_t)g.src() << 21 | g.below(2);
      if (f.size & X_RA) ra(to_gpr ? g.dest() : g.src());
      if (f.size & X_RB) rb(g.src());
      if (f.size & X_A) w |= (uint32_t)g.src() << 16 | g.below(2) << 2;
      if (f.size & X_B) w |= (uint32_t)g.src() << 11 | g.below(2) << 1;
      if (f.size & X_C) w |= (uint32_t)g.src() << 6 | g.below(2) << 3;
      if (f.size & X_IMM2) w |= g.below(4) << 8;
      if (f.size & X_UIM2) w |= g.below(4) << 16;
      if (f.size & X_IMM8) w |= g.below(256) << 11;
      if (f.size & X_UIM4) w |= g.below(16) << 16;
      break;
    }
    case K_VMX:
      if (f.size & V_T) rt(g.src());
      if (f.size & V_GPR_RT) rt(g.dest()), ra(g.src());
      if (f.size & V_GPR_T) rt(g.dest());
      if (f.size & V_GPR) ra(g.src()), rb(g.src());
      if (f.size & V_A) ra(g.src());
      if (f.size & V_B) rb(g.src());
      if (f.size & V_C) w |= (uint32_t)g.src() << 6;
      if (f.size & V_SH) w |= g.below(16) << 6;
      if (f.size & V_SIMM) w |= g.below(32) << 16;
      if (f.size & V_UIM2) w |= g.below(4) << 16;
      if (f.size & V_UIM3) w |= g.below(8) << 16;
      if (f.size & V_UIM4) w |= g.below(16) << 16;
      break;
    case K_MULTIPLE: {
      rt(3 + (int)g.below(29)), ra(1);
      w |= (uint32_t)(((int32_t)g.below(0x1000) - 0x800) & ~3) & 0xFFFF;
      break;
    }
    case K_STRING: {
      int first = 3 + (int)g.below(29);
      uint32_t nb = 1 + g.below(std::min(32u, (uint32_t)(32 - first) * 4));
      rt(first), ra(1);
      w |= (nb & 31) << 11;
      break;
    }
    case K_STRINGX:
      rt(3 + (int)g.below(29)), ra(1), rb(2);
      break;
    case K_LOAD_U: {
      int r = g.dest();
      while (r == 0) r = g.dest();
      rt(f.store ? g.src() : r), ra(UPDATE_BASE);
      int32_t d = ((int32_t)g.below(0x100) - 0x80) & ~(f.size - 1) & ~3;
      w |= (uint32_t)d & 0xFFFF;
      break;
    }
  }
  return w;
}

uint32_t addi(int rt, int ra, int si) { return 0x38000000u | rt << 21 | ra << 16 | (si & 0xFFFF); }
uint32_t bc(int bo, int bi, int disp) {
  return 0x40000000u | bo << 21 | bi << 16 | ((uint32_t)disp & 0xFFFC);
}

// A random program: its words, ending in a branch to itself. Without the
// 32-bit XER flags, mcrxrx is not an instruction of the processor; in
// little-endian mode load and store multiple and string are not either.
std::vector<uint32_t> program(Gen& g, int length, bool xer32, bool le,
                              const std::vector<const Form*>& pool) {
  static const int bos[] = {4, 12, 20, 0, 2, 8, 10, 16, 18};
  std::vector<uint32_t> p;
  auto any = [&]() -> const Form& {
    for (;;) {
      const Form& f = *pool[g.below((uint32_t)pool.size())];
      if (le && (f.kind == K_MULTIPLE || f.kind == K_STRING || f.kind == K_STRINGX)) continue;
      if (xer32 || strcmp(f.name, "mcrxrx") != 0) return f;
    }
  };
  while ((int)p.size() < length) {
    int pick = (int)g.below(100);
    if (pick < 8) {
      // A forward branch over up to three words (or a call that returns nowhere).
      int skip = 1 + (int)g.below(3);
      if (g.chance(80))
        p.push_back(bc(bos[g.below(9)], (int)g.below(32), 4 * (skip + 1)) | (g.chance(20) ? 1 : 0));
      else
        p.push_back(0x48000000u | (uint32_t)(4 * (skip + 1)) | (g.chance(50) ? 1 : 0));
      for (int i = 0; i < skip; i++) p.push_back(encode(g, any(), false));
    } else if (pick < 11) {
      // A counted loop of up to four words: li r29,n ; mtctr r29 ; body ; bdnz body.
      int body = 1 + (int)g.below(4);
      p.push_back(addi(29, 0, 1 + (int)g.below(6)));
      p.push_back(0x7C0003A6u | 29u << 21 | spr_field(9));
      for (int i = 0; i < body; i++) p.push_back(encode(g, any(), true));
      p.push_back(bc(16, 0, -4 * body));
    } else {
      const Form& f = any();
      if (f.kind == K_LOAD_U) p.push_back(addi(UPDATE_BASE, 1, (int)(g.below(0x800)) & ~7));
      p.push_back(encode(g, f, false));
    }
  }
  p.push_back(0x48000000);  // b .
  return p;
}

// The architected state compared at the end.
struct State {
  uint64_t gpr[32];
  uint64_t vsr[64][2];
  uint32_t cr;
  uint64_t xer, lr, ctr, cfar, pc, msr, fpscr, srr0, srr1, hsrr0, hsrr1;
  uint64_t sprg[4], hsprg[2], dar, dsisr;
  uint32_t vscr;
  std::vector<uint8_t> data;
};

State capture(SimMachine& sim) {
  State s;
  for (int i = 0; i < 32; i++) s.gpr[i] = sim.gpr(i);
  for (int i = 0; i < 64; i++) s.vsr[i][0] = sim.vsr_hi(i), s.vsr[i][1] = sim.vsr_lo(i);
  s.cr = sim.cr();
  s.xer = sim.xer();
  s.lr = sim.T->_LR.value;
  s.ctr = sim.T->_CTR.value;
  s.cfar = sim.T->_CFAR.value;
  s.pc = sim.pc();
  s.msr = sim.msr();
  s.fpscr = sim.fpscr();
  s.srr0 = sim.srr0();
  s.srr1 = sim.srr1();
  s.hsrr0 = sim.hsrr0();
  s.hsrr1 = sim.hsrr1();
  ThreadState* T = sim.T;
  const uint64_t sprg[] = {T->_SPRG0.value, T->_SPRG1.value, T->_SPRG2.value, T->_SPRG3.value};
  for (int i = 0; i < 4; i++) s.sprg[i] = sprg[i];
  s.hsprg[0] = T->_HSPRG0.value;
  s.hsprg[1] = T->_HSPRG1.value;
  s.dar = T->_DAR.value;
  s.dsisr = T->_DSISR.value;
  s.vscr = sim.vscr();
  s.data = sim.mem(DATA, DATA_SIZE);
  return s;
}

std::string differences(const State& a, const State& b) {
  std::string out;
  char line[160];
  auto add = [&](const char* what, uint64_t x, uint64_t y) {
    if (x == y) return;
    snprintf(line, sizeof line, "  %-8s simple %016llx turbo %016llx\n", what,
             (unsigned long long)x, (unsigned long long)y);
    out += line;
  };
  for (int i = 0; i < 32; i++) {
    char name[16];
    snprintf(name, sizeof name, "r%d", i);
    add(name, a.gpr[i], b.gpr[i]);
  }
  for (int i = 0; i < 64; i++) {
    char name[16];
    snprintf(name, sizeof name, "vsr%d", i);
    add(name, a.vsr[i][0], b.vsr[i][0]);
    add(name, a.vsr[i][1], b.vsr[i][1]);
  }
  add("cr", a.cr, b.cr);
  add("xer", a.xer, b.xer);
  add("lr", a.lr, b.lr);
  add("ctr", a.ctr, b.ctr);
  add("cfar", a.cfar, b.cfar);
  add("pc", a.pc, b.pc);
  add("msr", a.msr, b.msr);
  add("fpscr", a.fpscr, b.fpscr);
  add("srr0", a.srr0, b.srr0);
  add("srr1", a.srr1, b.srr1);
  add("hsrr0", a.hsrr0, b.hsrr0);
  add("hsrr1", a.hsrr1, b.hsrr1);
  for (int i = 0; i < 4; i++)
    add(i < 2 ? (i ? "sprg1" : "sprg0") : (i == 2 ? "sprg2" : "sprg3"), a.sprg[i], b.sprg[i]);
  add("hsprg0", a.hsprg[0], b.hsprg[0]);
  add("hsprg1", a.hsprg[1], b.hsprg[1]);
  add("dar", a.dar, b.dar);
  add("dsisr", a.dsisr, b.dsisr);
  add("vscr", a.vscr, b.vscr);
  for (size_t i = 0; i < a.data.size(); i++)
    if (a.data[i] != b.data[i]) {
      snprintf(line, sizeof line, "  memory at %llx: simple %02x turbo %02x\n",
               (unsigned long long)(DATA + i), a.data[i], b.data[i]);
      out += line;
      break;
    }
  return out;
}

std::string listing(const std::vector<uint32_t>& p, uint64_t at) {
  std::string out;
  char text[128], line[200];
  for (uint32_t w : p) {
    dis_instruction(w, text, sizeof text, at);
    snprintf(line, sizeof line, "  %llx: %08x  %s\n", (unsigned long long)at, w, text);
    out += line;
    at += 4;
  }
  return out;
}

struct Differential : ::testing::Test {
  SimMachine& sim = SimMachine::get();
  modeTypes saved_mode = MODE_SIMPLE;
  int32_t saved_bit_accurate = 0;
  uint64_t saved_ctrl1 = 0;

  void SetUp() override {
    saved_mode = sim.M->current_mode;
    saved_bit_accurate = sim.M->bit_accurate_mode;
    saved_ctrl1 = sim.T->_SIM_CTRL1.value;
    sim.M->bit_accurate_mode = 1;
  }
  void TearDown() override {
    EMAT_ZAP("differential runs done");
    mode("simple");
    // Once the machine's clock has run, a mode switch waits for the thread's
    // next step. None comes: the thread makes it here, as that step would,
    // or the next test of this program would find it pending (translated
    // code leaves at once while a switch is pending).
    if (sim.M->next_mode != MODE_NULL) Thread_switch_mode(sim.T);
    sim.M->bit_accurate_mode = saved_bit_accurate;
    sim.M->current_mode = saved_mode;
    sim.T->_SIM_CTRL1.value = saved_ctrl1;
    sim.reset(true);
  }
  void mode(const char* name) { sim.tcl(std::string("fixture_sim mode ") + name); }

  // Every run starts on a tick of the time base, with nothing left of an
  // earlier run's wait. A stop leaves the thread waiting in its last chunk
  // (for a fast run's or a translated run's instructions, many cycles),
  // which the next run, whichever test it belongs to, passes first; and the
  // time base ticks every few cycles, so that decrementer and time-base
  // reads depend on where in that period a run begins. No-ops run in this
  // run's mode until the thread's next step falls on a tick: one to pass
  // the wait, then as many as bring the step there, then single ones.
  void settle() {
    const time_domain* tb = sim.P->timebase_domain;
    const time_domain* cpu = sim.P->cpu_time_domain;
    const uint64_t period = tb && tb->ts_td.scale_factor ? tb->ts_td.scale_factor : 1;
    const uint64_t cycle = cpu && cpu->ts_td.scale_factor ? cpu->ts_td.scale_factor : 1;
    for (uint64_t i = 0; i < 0x400; i++) sim.store(CODE + 4 * i, 0x60000000, 4);  // nop
    auto next_step = [&] {
      const job_s* job = sim.T->P_Advance_job;
      return job ? job->proxy.at : 0;
    };
    auto step = [&](uint64_t n) {
      sim.T->_PC.value = CODE;
      Start_The_Simulation();
      ThreadState__Step(sim.T, n);
    };
    step(1);
    uint64_t n = 0;
    while (n < period && (next_step() + n * cycle) % period != 0) n++;
    if (n > 1) step(n);
    for (uint64_t i = 0; i <= period && next_step() % period != 0; i++) step(1);
  }

  // The starting state of one run, the same for both modes.
  void start(uint64_t seed, bool le, bool sf, bool xer32, uint64_t at,
             const std::vector<uint32_t>& p) {
    sim.reset(le);
    settle();
    if (!sf) sim.set_msr(sim.msr() & ~SimMachine::MSR_SF);
    Gen g(seed);
    for (int i = 0; i < 32; i++) sim.set_gpr(i, g.value());
    sim.set_gpr(1, BASE);
    sim.set_gpr(2, INDEX);
    sim.set_gpr(UPDATE_BASE, BASE);
    sim.set_cr((uint32_t)g.bits());
    sim.set_xer(g.bits() & 0xE00C007Full);  // SO OV CA OV32 CA32, the string count
    sim.T->_LR.value = g.value();
    sim.T->_CTR.value = g.chance(50) ? g.below(8) : g.value();
    for (int i = 0; i < 32; i++) sim.set_vsr(i, g.fp_value(), g.bits());
    for (int i = 32; i < 64; i++) sim.set_vsr(i, g.bits(), g.bits());
    // The FPSCR: mostly clear; else status bits, a rounding mode, now and then enables.
    uint64_t fpscr = 0;
    if (g.chance(40)) fpscr = g.bits() & 0xFFFFF703ull & ~0x60000000ull;
    if (g.chance(50)) fpscr &= ~3ull;  // round to nearest
    if (g.chance(10)) fpscr |= g.bits() & 0xF8;
    sim.set_fpscr(fpscr);
    std::vector<uint8_t> data(DATA_SIZE);
    for (auto& b : data) b = (uint8_t)g.bits();
    sim.write_mem(DATA, data.data(), data.size());
    ThreadState* T = sim.T;
    for (Reg* r : {&T->_SPRG0, &T->_SPRG1, &T->_SPRG2, &T->_SPRG3, &T->_HSPRG0, &T->_HSPRG1,
                   &T->_DAR, &T->_SRR0, &T->_SRR1})
      r->value = g.value();
    T->_DSISR.value = (uint32_t)g.bits();
    std::vector<uint8_t> zero(0x2000, 0);
    sim.write_mem(CODE, zero.data(), zero.size());
    for (size_t i = 0; i < p.size(); i++) sim.store(at + 4 * i, p[i], 4);
    // Half the runs keep CA32 and OV32, half leave them alone.
    constexpr uint64_t XER32 = 0x0000100000000000ull;
    uint64_t ctrl1 = sim.T->_SIM_CTRL1.value & ~XER32;
    sim.T->_SIM_CTRL1.value = xer32 ? ctrl1 | XER32 : ctrl1;
    sim.T->_PC.value = at;
    reset_core_reservations(sim.M);  // no reservation left from the last run
    EMAT_ZAP("differential run");
  }

  // Starts the program, lets `setup` change the starting state, runs `steps`
  // steps, first in SIMPLE and then in TURBO, and gives both end states.
  template <class Setup>
  std::pair<State, State> stopped_in_both(const std::vector<uint32_t>& p, bool le, int steps,
                                          const Setup& setup) {
    auto stop_after = [&](const char* how) {
      mode(how);
      start(1, le, true, false, CODE, p);
      setup();
      Start_The_Simulation();
      ThreadState__Step(sim.T, steps);
      return capture(sim);
    };
    State simple = stop_after("simple");
    return {simple, stop_after("turbo")};
  }

  void compare_programs(const std::vector<const Form*>& pool, uint64_t seed_base,
                        bool bit_accurate);

  // Runs `body` once for each way the inline multiply-adds can take FR and
  // FI on this host (the static-rounding forms where it has them, the exact
  // error's sign always), then leaves the host's choice as it was.
  void each_rounding_path(const std::function<void(const char*)>& body) {
    const bool host = turbo_fp_static_rounding;
    for (bool static_rounding : {false, true}) {
      if (static_rounding && !host) continue;
      turbo_fp_static_rounding = static_rounding;
      body(static_rounding ? " (static rounding)" : "");
    }
    turbo_fp_static_rounding = host;
  }

  // The fixed program p (after `setup`) in SIMPLE and in TURBO from seed 1 in
  // 64-bit mode: both end at end_pc in the same architected state.
  void expect_turbo_as_simple(const std::vector<uint32_t>& p, const std::function<void()>& setup,
                              bool le, uint64_t end_pc, const std::string& what) {
    State simple = run("simple", 1, le, true, false, CODE, p, setup);
    State turbo = run("turbo", 1, le, true, false, CODE, p, setup);
    EXPECT_EQ(simple.pc, end_pc) << what;
    std::string diff = differences(simple, turbo);
    EXPECT_TRUE(diff.empty()) << what << "\n" << diff;
  }

  // `setup` adjusts the starting state after the random fill.
  State run(const char* how, uint64_t seed, bool le, bool sf, bool xer32, uint64_t at,
            const std::vector<uint32_t>& p, const std::function<void()>& setup = {}) {
    mode(how);
    start(seed, le, sf, xer32, at, p);
    if (setup) setup();
    Start_The_Simulation();
    ThreadState__Step(sim.T, 1500);
    return capture(sim);
  }
};

// Where translated code may end in another state than the interpreter when
// bit-accurate mode is off: the state each deviation may change, allowed
// when the program holds one of its instructions. Every other difference is
// a fault in either mode.
struct Deviation {
  const char* names;  // the instructions, space-separated
  uint32_t cr;        // CR bits that may differ
  uint64_t xer;       // XER bits that may differ
};
const Deviation deviations[] = {
    // CR0 LT and GT after a signed overflow follow the sign of the exact sum.
    {"add. addic. addme. addze.", 0xC0000000u, 0},
    // CA32 in 64-bit mode is the carry out of the doubleword.
    {"addc addc. adde adde. addic addic. addme addme. addze addze. subfc subfc. subfe subfe. "
     "subfic subfme subfme.",
     0, 0x40000ull},
};

bool holds(const char* names, const char* name) {
  size_t n = strlen(name);
  for (const char* p = names; (p = strstr(p, name)) != nullptr; p += n)
    if ((p == names || p[-1] == ' ') && (p[n] == ' ' || p[n] == 0)) return true;
  return false;
}

// The state with the bits that the deviations of the program's instructions may change cleared.
State without_deviations(State st, const std::vector<uint32_t>& p) {
  for (const Deviation& d : deviations)
    for (uint32_t w : p) {
      const char* name = crack_names[crack_table[crack_slot(w)]];
      if (name && holds(d.names, name)) {
        st.cr &= ~d.cr;
        st.xer &= ~d.xer;
        break;
      }
    }
  return st;
}

// Runs random programs drawn from `pool` in every configuration, compared
// exactly in bit-accurate mode and up to the listed deviations otherwise;
// reports the first few that end differently.
void Differential::compare_programs(const std::vector<const Form*>& pool, uint64_t seed_base,
                                    bool bit_accurate) {
  crack_init();
  // Every form must be an instruction this processor runs.
  for (const Form* f : pool)
    EXPECT_NE(Processor_Decode_Instruction(sim.P, f->word), nullptr) << f->name;
  sim.M->bit_accurate_mode = bit_accurate ? 1 : 0;

  const int PROGRAMS = bit_accurate ? 24 : 8;
  int failures = 0;
  for (int n = 0; n < PROGRAMS && failures < 3; n++) {
    for (int config = 0; config < 4 && failures < 3; config++) {
      bool le = config & 1, sf = !(config & 2);
      uint64_t seed = seed_base + (uint64_t)n;
      Gen g(seed * 7 + 1);
      bool xer32 = (n + config / 2) & 1;
      std::vector<uint32_t> p = program(g, 40 + (int)g.below(60), xer32, le, pool);
      uint64_t at = (n % 3 == 2) ? CODE + 0x1000 - 4 * (p.size() / 2) : CODE;
      uint64_t end = at + 4 * (p.size() - 1);
      State simple = run("simple", seed, le, sf, xer32, at, p);
      State turbo = run("turbo", seed, le, sf, xer32, at, p);
      std::string diff =
          bit_accurate ? differences(simple, turbo)
                       : differences(without_deviations(simple, p), without_deviations(turbo, p));
      bool reached = simple.pc == end;
      if (!reached) {
        char where[120];
        snprintf(where, sizeof where, "simple mode stopped at %llx (srr0 %llx hsrr0 %llx)\n",
                 (unsigned long long)simple.pc, (unsigned long long)simple.srr0,
                 (unsigned long long)simple.hsrr0);
        diff += where;
      }
      if (!diff.empty() || !reached) {
        failures++;
        ADD_FAILURE() << "program " << n << (le ? " little" : " big") << "-endian, "
                      << (sf ? "64" : "32") << "-bit mode" << (xer32 ? ", CA32 kept" : "")
                      << (bit_accurate ? "" : ", not bit-accurate") << "\n"
                      << diff << listing(p, at);
      }
    }
  }
}

template <size_t N>
std::vector<const Form*> pool_of(const Form (&table)[N]) {
  std::vector<const Form*> v;
  for (const Form& f : table) v.push_back(&f);
  return v;
}

TEST_F(Differential, RandomIntegerProgramsEndInTheSameStateInBothModes) {
  compare_programs(pool_of(forms), 0x5EED0000ull, true);
}

TEST_F(Differential, WithoutBitAccuracyOnlyTheListedDeviationsDiffer) {
  compare_programs(pool_of(forms), 0x5EED1000ull, false);
}

// Floating-point words mixed with compares and CR moves, whose CR fields the
// floating-point compares share; the same state in either mode.
TEST_F(Differential, RandomFloatingPointProgramsEndInTheSameStateInBothModes) {
  std::vector<const Form*> pool = pool_of(fp_forms);
  for (const Form& f : forms)
    for (const char* name : {"cmp", "cmpi", "crand", "crxor", "mcrf", "mfcr", "mtcrf"})
      if (strcmp(f.name, name) == 0) pool.push_back(&f);
  compare_programs(pool, 0xF10A0000ull, true);
  compare_programs(pool, 0xF10A1000ull, false);
}

TEST_F(Differential, RandomConversionProgramsEndInTheSameStateInBothModes) {
  std::vector<const Form*> pool = pool_of(convert_forms);
  for (const Form& f : forms)
    for (const char* name : {"addi", "rldicl", "mfcr"})
      if (strcmp(f.name, name) == 0) pool.push_back(&f);
  compare_programs(pool, 0xC0F70000ull, true);
  compare_programs(pool, 0xC0F71000ull, false);
}

// Vector words mixed with mfcr, whose CR field 6 the record-form compares
// set; VSCR (SAT, NJ) is compared too.
TEST_F(Differential, RandomVectorProgramsEndInTheSameStateInBothModes) {
  std::vector<const Form*> pool = pool_of(vmx_forms);
  for (const Form& f : forms)
    if (strcmp(f.name, "mfcr") == 0) pool.push_back(&f);
  compare_programs(pool, 0x7EC0000ull, true);
  compare_programs(pool, 0x7EC1000ull, false);
}

// Vector words on values at the edges of their translation: a saturating
// sum that is exactly the largest value, equal halfwords subtracted, the
// first and last permute and shift positions, permute controls with their
// ignored high bits set, the permute controls of an address at the start
// and end of a quadword, element loads and stores at several offsets in
// their quadword, and the maximum and minimum of signed zeros. VSCR starts
// clear; both modes must agree.
TEST_F(Differential, VectorEdgesMatchTheInterpreter) {
  struct Case {
    const char* what;
    uint32_t word;              // vrt 1, vra 2, vrb 3, vrc 4
    uint64_t a[2], b[2], c[2];  // doublewords 0 and 1
    uint64_t r4;                // RB of lvsl/lvsr (r4); RA is r0 (0)
  };
  const uint64_t ONES = ~0ull;
  const Case cases[] = {
      {"vadduhs to exactly 0xffff", 0x10221A40, {0xFFFE000100000000ull, 0}, {1, 0xFFFF}, {}, 0},
      {"vadduhs clamped", 0x10221A40, {0xFFFE, 0}, {2, 0}, {}, 0},
      {"vsubuhs of equal halfwords", 0x10221E40, {0x1234, 0}, {0x1234, 0}, {}, 0},
      {"vsubuhs clamped", 0x10221E40, {1, 0}, {2, 0}, {}, 0},
      {"vaddshs overflowing", 0x10221B40, {0x7FFF, 0}, {1, 0}, {}, 0},
      {"vsubsbs exact at -128", 0x10221F00, {0x80, 0}, {0, 0}, {}, 0},
      {"vperm controls 0x1f, 0x00 and high bits",
       0x1022192B,
       {0x0011223344556677ull, 0x8899AABBCCDDEEFFull},
       {0x0102030405060708ull, 0x090A0B0C0D0E0F10ull},
       {0x1F00E0FF3F405A7Bull, 0x0C1D2E3F10203040ull},
       0},
      {"vsldoi 15",
       0x10221BEC,
       {0x0011223344556677ull, 0x8899AABBCCDDEEFFull},
       {0x0102030405060708ull, 0x090A0B0C0D0E0F10ull},
       {},
       0},
      {"vsldoi 0 onto a source", 0x1042182C, {0x0011223344556677ull, 1}, {2, 3}, {}, 0},
      {"vmaxuw with the sign bit",
       0x10221882,
       {0x80000000FFFFFFFFull, 1},
       {0x7FFFFFFF00000000ull, 2},
       {},
       0},
      {"vminsw with the sign bit",
       0x10221B82,
       {0x80000000FFFFFFFFull, 1},
       {0x7FFFFFFF00000000ull, 2},
       {},
       0},
      {"vcmpequw. all true", 0x10221C86, {ONES, ONES}, {ONES, ONES}, {}, 0},
      {"vcmpgtsw. none true", 0x10221F86, {0, 0}, {0, 0}, {}, 0},
      {"vsraw by 31 and by 32 (taken mod 32)",
       0x10221B84,
       {0x800000007FFFFFFFull, 0x80000000ull},
       {0x0000001F00000020ull, 0x3Full},
       {},
       0},
      {"lvsl at the start of a quadword", 0x7C20200C, {}, {}, {}, 0x1000},
      {"lvsr at the end of a quadword", 0x7C20204C, {}, {}, {}, 0x100F},
      {"lvsr at the start of a quadword", 0x7C20204C, {}, {}, {}, 0x1000},
      {"vcfpuxws of 2^32, 3e9, -1, -0.5",
       0x10201B8A,
       {},
       {0x4F8000004F32D05Eull, 0xBF800000BF000000ull},
       {},
       0},
      {"vcfpsxws by 2^31 of 1, -1, 0.75, -0.75",
       0x103F1BCA,
       {},
       {0x3F800000BF800000ull, 0x3F400000BF400000ull},
       {},
       0},
      {"vnmsubfp to an exact zero",
       0x1022192F,
       {0x3F80000040000000ull, 0},
       {0x4000000040800000ull, 0},
       {0x4000000040000000ull, 0},
       0},
      {"vmaxfp of signed zeros and equal values",
       0x10221C0A,
       {0x0000000080000000ull, 0x3F800000BF800000ull},
       {0x8000000000000000ull, 0x3F8000003F800000ull},
       {},
       0},
      {"vminfp of signed zeros and equal values",
       0x10221C4A,
       {0x0000000080000000ull, 0x3F800000BF800000ull},
       {0x8000000000000000ull, 0x3F8000003F800000ull},
       {},
       0},
      {"vmaxfp with a denormal lane",
       0x10221C0A,
       {0x00000001C0000000ull, 0},
       {0x800000003F800000ull, 0},
       {},
       0},
      {"lvewx at offset 4", 0x7C20208E, {}, {}, {}, DATA + 0x104},
      {"lvehx at offset 14", 0x7C20204E, {}, {}, {}, DATA + 0x10E},
      {"lvehx at an odd address", 0x7C20204E, {}, {}, {}, DATA + 0x107},
      {"stvehx at offset 0",
       0x7C40214E,
       {0x0011223344556677ull, 0x8899AABBCCDDEEFFull},
       {},
       {},
       DATA + 0x100},
      {"stvehx at offset 6",
       0x7C40214E,
       {0x0011223344556677ull, 0x8899AABBCCDDEEFFull},
       {},
       {},
       DATA + 0x106},
      {"stvehx at an odd address near the end",
       0x7C40214E,
       {0x0011223344556677ull, 0x8899AABBCCDDEEFFull},
       {},
       {},
       DATA + 0x10F},
      {"vmaddfp rounding once",
       0x1022192E,
       {0x3F800001ull, 0},
       {0xBF800002ull, 0},
       {0x3F800001ull, 0},
       0},
      // The counts into r6 at their ends: no byte's low bit set, only the
      // last byte's, only the first byte's.
      {"vclzlsbb of no low bit set", 0x10C01E02, {}, {0xFEFEFEFEFEFEFEFEull, ONES - 1}, {}, 0},
      {"vclzlsbb of the last byte alone", 0x10C01E02, {}, {0, 1}, {}, 0},
      {"vctzlsbb of no low bit set", 0x10C11E02, {}, {0xFEFEFEFEFEFEFEFEull, ONES - 1}, {}, 0},
      {"vctzlsbb of the first byte alone", 0x10C11E02, {}, {0x0100000000000000ull, 0}, {}, 0},
      // Extracts into r6 by r4 = 15 and 0: the halfword at byte 15 wraps to byte 0.
      {"vextuhlx at byte 15",
       0x10C41E4D,
       {},
       {0x0011223344556677ull, 0x8899AABBCCDDEEFFull},
       {},
       15},
      {"vextuhrx ending at byte 0",
       0x10C41F4D,
       {},
       {0x0011223344556677ull, 0x8899AABBCCDDEEFFull},
       {},
       15},
      {"vextubrx of byte 15",
       0x10C41F0D,
       {},
       {0x0011223344556677ull, 0x8899AABBCCDDEEFFull},
       {},
       0},
      {"vextublx of byte 15",
       0x10C41E0D,
       {},
       {0x0011223344556677ull, 0x8899AABBCCDDEEFFull},
       {},
       15},
      // Not equal or zero: equal zero bytes are true, equal nonzero ones false.
      {"vcmpnezb. of equal bytes, some zero",
       0x10221D07,
       {0x0001000200030004ull, 0},
       {0x0001000200030004ull, 0},
       {},
       0},
      {"vcmpnezb. none true",
       0x10221D07,
       {ONES, 0x0101010101010101ull},
       {ONES, 0x0101010101010101ull},
       {},
       0},
      {"vcmpnezh. all true", 0x10221D47, {0, 0}, {0, 0}, {}, 0},
      {"vcmpnew. with one equal word", 0x10221C87, {1, 2}, {3, 2}, {}, 0},
  };
  const uint32_t mfvscr_v5 = 0x10A00604, mfcr_r5 = 0x7CA00026;
  // lbz r5,0(r4) ; stb r5,0(r4): the element's page is then mapped for
  // translated loads and stores (a first access is the interpreter's).
  const uint32_t lbz_r5 = 0x88A40000, stb_r5 = 0x98A40000;
  const auto reverse_vmx = sim.P->options[PO_LE_REVERSE_VMX];
  const auto reverse_reg = sim.P->options[PO_LE_REVERSE_REG];
  for (const Case& k : cases) {
    std::vector<uint32_t> p = {0x60000000, 0x60000000, 0x60000000, lbz_r5,    stb_r5,
                               k.word,     mfvscr_v5,  mfcr_r5,    0x48000000};
    auto setup = [&] {
      sim.set_vsr(34, k.a[0], k.a[1]);
      sim.set_vsr(35, k.b[0], k.b[1]);
      sim.set_vsr(36, k.c[0], k.c[1]);
      sim.set_gpr(4, k.r4);
      sim.T->_VSCR.value = 0;
    };
    // Little-endian also under the rule that reverses vector registers.
    for (int order = 0; order < 3; order++) {
      bool le = order > 0;
      sim.P->options[PO_LE_REVERSE_VMX] = sim.P->options[PO_LE_REVERSE_REG] = order == 2;
      expect_turbo_as_simple(
          p, setup, le, CODE + 32,
          std::string(k.what) + (order == 2 ? " (little-endian, registers reversed)"
                                 : le       ? " (little-endian)"
                                            : ""));
    }
  }
  sim.P->options[PO_LE_REVERSE_VMX] = reverse_vmx;
  sim.P->options[PO_LE_REVERSE_REG] = reverse_reg;
}

// The vector-scalar loads and stores, at an aligned address, an unaligned
// one and one whose bytes cross into the next page (which translated code
// leaves to the interpreter), with the register in either half of the file,
// in big-endian order, little-endian order and little-endian order under
// the rule that reverses registers. A load and a store of a byte first map
// the data page.
TEST_F(Differential, VectorScalarLoadsAndStoresMatchTheInterpreter) {
  enum Addressing { X, DQ, DS };
  struct Word {
    const char* name;
    uint32_t word;  // T or S 1, RA 0 and RB 4; DQ and DS forms RA 4 and offset 16
    Addressing form;
  };
  const Word words[] = {
      {"lxv", 0xF4240011, DQ},
      {"stxv", 0xF4240015, DQ},
      {"lxvx", 0x7C202218, X},
      {"stxvx", 0x7C202318, X},
      {"lxvd2x", 0x7C202698, X},
      {"stxvd2x", 0x7C202798, X},
      {"lxvw4x", 0x7C202618, X},
      {"stxvw4x", 0x7C202718, X},
      {"lxvb16x", 0x7C2026D8, X},
      {"stxvb16x", 0x7C2027D8, X},
      {"lxsdx", 0x7C202498, X},
      {"stxsdx", 0x7C202598, X},
      {"stxsiwx", 0x7C202118, X},
      {"lxvdsx", 0x7C202298, X},
      // VR 1 (VSR 33) always.
      {"lxsd", 0xE4240012, DS},
      {"stxsd", 0xF4240012, DS},
      // Handed to the interpreter, which reads and writes whole doublewords
      // where its translation cache serves the page.
      {"lxvh8x", 0x7C202658, X},
      {"stxvh8x", 0x7C202758, X},
      {"lxvwsx", 0x7C2022D8, X},
      {"lxssp", 0xE4240013, DS},
      {"stxssp", 0xF4240013, DS},
  };
  const struct {
    const char* what;
    uint64_t at;
  } places[] = {
      {"aligned", DATA + 0x100}, {"unaligned", DATA + 0x107}, {"crossing", DATA + 0x1FF9}};
  // lbz r5,0(r4) ; stb r5,0(r4)
  const uint32_t lbz_r5 = 0x88A40000, stb_r5 = 0x98A40000;
  const auto reverse_reg = sim.P->options[PO_LE_REVERSE_REG];
  for (const Word& w : words)
    for (const auto& place : places)
      for (uint32_t high : {0u, 1u}) {
        if (high && w.form == DS) continue;
        uint32_t word = w.word | (high ? (w.form == DQ ? 8u : 1u) : 0u);
        std::vector<uint32_t> p = {0x60000000, 0x60000000, 0x60000000, lbz_r5,
                                   stb_r5,     word,       0x48000000};
        auto setup = [&] {
          sim.set_gpr(4, w.form == X ? place.at : place.at - 16);
          sim.set_vsr(1, 0x0011223344556677ull, 0x8899AABBCCDDEEFFull);
          sim.set_vsr(33, 0xF0E1D2C3B4A59687ull, 0x78695A4B3C2D1E0Full);
        };
        for (int order = 0; order < 3; order++) {
          bool le = order > 0;
          sim.P->options[PO_LE_REVERSE_REG] = order == 2;
          expect_turbo_as_simple(p, setup, le, CODE + 24,
                                 std::string(w.name) +
                                     (high || w.form == DS ? " (VSR 33) " : " (VSR 1) ") +
                                     place.what +
                                     (order == 2 ? ", little-endian, registers reversed"
                                      : le       ? ", little-endian"
                                                 : ""));
        }
      }
  sim.P->options[PO_LE_REVERSE_REG] = reverse_reg;
}

// A word that translated code hands to the interpreter and that cannot
// store (lxvh8x) leaves the code epoch as it is, so that translated pages
// need not compare themselves with memory again after it; one that may
// store (stxvh8x) starts a new epoch each time. The same loop of each
// (the run's other epochs, those of its entries into translated code, are
// the same in both) ends as the interpreter ends.
TEST_F(Differential, OnlyFallBackWordsThatMayStoreStartCodeEpochs) {
  constexpr uint32_t PASSES = 64;
  auto epochs_of = [&](const char* name, uint32_t word) {
    // li r6,64 ; mtctr r6 ; lbz r5,0(r4) ; stb r5,0(r4) ; loop: word ; bdnz loop ; b .
    const std::vector<uint32_t> p = {0x38C00000 | PASSES, 0x7CC903A6, 0x88A40000, 0x98A40000, word,
                                     0x4200FFFC,          0x48000000};
    auto setup = [&] { sim.set_gpr(4, DATA + 0x100); };
    expect_turbo_as_simple(p, setup, false, CODE + 24, name);
    uint64_t before = turbo_next_code_epoch();
    State turbo = run("turbo", 1, false, true, false, CODE, p, setup);
    EXPECT_EQ(turbo.pc, CODE + 24) << name;
    return turbo_next_code_epoch() - before;
  };
  // XT or XS 33, RA 0, RB 4.
  uint64_t loads = epochs_of("lxvh8x", 0x7C202659);
  uint64_t stores = epochs_of("stxvh8x", 0x7C202759);
  EXPECT_GE(stores, loads + PASSES);
  // The moves of VRSAVE (r5) write a register only.
  for (auto [name, word] : {std::pair{"mtvrsave", 0x7CA043A6u}, {"mfvrsave", 0x7CA042A6u}})
    EXPECT_LT(epochs_of(name, word), loads + PASSES) << name;
}

// The vector facilities as translated code checks them: VMX and
// vector-scalar words in problem state with HFSCR's vector bit clear, and
// with MSR[VEC] or MSR[VSX] clear, take the interrupt the interpreter
// takes; allowed, and under a compatibility mode (PCR set), they run.
TEST_F(Differential, VectorFacilityChecksMatchTheInterpreter) {
  struct Case {
    const char* what;
    uint64_t msr_clear, msr_set, hfscr, pcr;
    bool interrupted;
  };
  const uint64_t PR = SimMachine::MSR_PR;
  const Case cases[] = {
      {"problem state, HFSCR vector bit clear", 0, PR, ~2ull, 0, true},
      {"problem state, PCR set (translated code leaves it to the interpreter)", 0, PR, ~0ull, 0x8,
       false},
      {"problem state, all allowed", 0, PR, ~0ull, 0, false},
      {"MSR[VEC] clear", SimMachine::MSR_VEC, 0, ~0ull, 0, true},
      {"MSR[VSX] clear", SimMachine::MSR_VSX, 0, ~0ull, 0, true},
  };
  // vaddubm v1,v2,v3 ; xxlor vs1,vs2,vs3 ; vcmpequw. v4,v2,v3
  const std::vector<uint32_t> p = {0x60000000, 0x60000000, 0x60000000, 0x10221800,
                                   0xF0221C90, 0x10821C86, 0x48000000};
  for (const Case& k : cases) {
    auto setup = [&] {
      // Each interrupt vector the words may reach holds a branch to itself.
      for (uint64_t vector : {0x700, 0xE40, 0xF20, 0xF40, 0xF80}) sim.store(vector, 0x48000000, 4);
      sim.set_msr((sim.msr() & ~k.msr_clear) | k.msr_set);
      sim.T->_HFSCR.value = k.hfscr;
      sim.T->lpar_PS->_PCR.value = k.pcr;
    };
    State simple = run("simple", 2, false, true, false, CODE, p, setup);
    State turbo = run("turbo", 2, false, true, false, CODE, p, setup);
    EXPECT_EQ(simple.pc != CODE + 24, k.interrupted) << k.what;
    std::string diff = differences(simple, turbo);
    EXPECT_TRUE(diff.empty()) << k.what << "\n" << diff;
  }
  sim.T->lpar_PS->_PCR.value = 0;
}

// The later floating-point words that a compatibility mode withdraws (PCR
// bit 2 in problem state): translated code raises the illegal-instruction
// interrupt as the interpreter does, and runs them without PCR. A load
// before them maps the data page, so that lfiwzx runs translated.
TEST_F(Differential, CompatibilityModeWithdrawsTheLaterFloatingPointWords) {
  const struct {
    const char* what;
    uint32_t word;
  } words[] = {
      {"lfiwzx f1,0,r3", 0x7C201EEE}, {"fcfidu f1,f3", 0xFC201F9C},  {"fcfids f1,f3", 0xEC201E9C},
      {"fctiduz f1,f3", 0xFC201F5E},  {"fctiwu. f1,f3", 0xFC20191D},
  };
  for (const auto& w : words)
    for (uint64_t pcr : {0x0ull, 0x2ull}) {
      const std::vector<uint32_t> p = {0x60000000, 0x60000000, 0x60000000,
                                       0x80830000,  // lwz r4,0(r3)
                                       w.word,     0x48000000};
      auto setup = [&] {
        sim.store(0x700, 0x48000000, 4);
        sim.set_msr(sim.msr() | SimMachine::MSR_PR);
        sim.set_gpr(3, BASE);
        sim.set_vsr(3, 0x4045000000000000ull, 0);
        sim.T->lpar_PS->_PCR.value = pcr;
      };
      State simple = run("simple", 6, false, true, false, CODE, p, setup);
      State turbo = run("turbo", 6, false, true, false, CODE, p, setup);
      std::string what = std::string(w.what) + (pcr ? " with PCR bit 2" : "");
      EXPECT_EQ(simple.pc == CODE + 20, pcr == 0) << what;
      std::string diff = differences(simple, turbo);
      EXPECT_TRUE(diff.empty()) << what << "\n" << diff;
    }
  sim.T->lpar_PS->_PCR.value = 0;
}

// The version 3 fixed-point words and moves in problem state, with and
// without the compatibility mode of version 2.07 (PCR bit 0x8), which
// withdraws them, and the CR-field moves with the masks that name no field
// or several (the interpreter's rules): translated code ends as the
// interpreter does, the withdrawn words raising the interrupt.
TEST_F(Differential, VersionThreeWordsAndFieldMovesMatchTheInterpreter) {
  const struct {
    const char* what;
    uint32_t word;
    uint64_t withdrawn_by;  // the PCR bit that withdraws it (0x8 version 3, 0x4 version 2.07)
  } words[] = {
      {"extswsli. r5,r4,35", 0x7C851EF7, 0x8},  {"extswsli r5,r4,0", 0x7C8506F4, 0x8},
      {"maddld r5,r3,r4,r6", 0x10A321B3, 0x8},  {"maddhd r5,r3,r4,r6", 0x10A321B0, 0x8},
      {"maddhdu r5,r3,r4,r6", 0x10A321B1, 0x8}, {"mtvsrdd vs33,r3,r4", 0x7C232367, 0x8},
      {"mtvsrdd vs1,0,r4", 0x7C202366, 0x8},    {"mtvsrws vs33,r3", 0x7C230327, 0x8},
      {"mtocrf 0x10,r4", 0x7C910120, 0},        {"mtocrf 0,r4", 0x7C900120, 0},
      {"mtocrf 0x41,r4", 0x7C941120, 0},        {"mfocrf r5,0x02", 0x7CB02026, 0},
      {"mfocrf r5,0", 0x7CB00026, 0},           {"mfocrf r5,0x81", 0x7CB81026, 0},
      {"stxsiwx vs1,0,r3", 0x7C201918, 0x4},    {"vaddudm v1,v2,v3", 0x102218C0, 0x4},
      {"vrld v1,v2,v3", 0x102218C4, 0x4},       {"vmuluwm v1,v2,v3", 0x10221889, 0x4},
      {"vpkudum v1,v2,v3", 0x10221C4E, 0x4},    {"mtvsrd vs1,r4", 0x7C240166, 0x4},
      {"mtvsrwa vs1,r4", 0x7C2401A6, 0x4},      {"mtvsrwz vs33,r4", 0x7C2401E7, 0x4},
      {"mfvsrwz r5,vs1", 0x7C2500E6, 0x4},
  };
  ProcessorState* L = sim.T->lpar_PS;
  const uint64_t saved_pcr = L->_PCR.value;
  for (const auto& w : words)
    for (uint64_t pcr : {0x0ull, 0x4ull, 0x8ull})
      for (bool le : {false, true}) {
        const std::vector<uint32_t> p = {0x60000000, 0x60000000, 0x60000000,
                                         0x80C30000,  // lwz r6,0(r3)
                                         w.word,     0x48000000};
        auto setup = [&] {
          for (uint64_t vector : {0x700, 0xE40}) sim.store(vector, 0x48000000, 4);
          sim.set_msr(sim.msr() | SimMachine::MSR_PR);
          sim.set_gpr(3, BASE);
          sim.set_gpr(4, 0x80000000F00DCAFEull);
          sim.set_gpr(5, 0x0123456789ABCDEFull);
          L->_PCR.value = pcr;
        };
        State simple = run("simple", 9, le, true, false, CODE, p, setup);
        State turbo = run("turbo", 9, le, true, false, CODE, p, setup);
        L->_PCR.value = saved_pcr;
        std::string what = std::string(w.what) + " with PCR " + std::to_string(pcr) +
                           (le ? ", little-endian" : ", big-endian");
        EXPECT_EQ(simple.pc == CODE + 20, !(pcr & w.withdrawn_by)) << what;
        std::string diff = differences(simple, turbo);
        EXPECT_TRUE(diff.empty()) << what << "\n" << diff;
      }
}

// The vector-scalar byte permutes and byte reversals: permute controls at
// both ends of the 32 bytes with their ignored high bits set, XT also a
// source (of the bytes and of the controls), every element size, and a word
// of the reversals' extended opcode that stays the interpreter's. In
// problem state under each compatibility mode (version 3 withdraws them,
// PCR[VSX] too where the processor lets it withdraw vector words) and with
// MSR[VSX] clear, in either byte order and under the rule that reverses
// registers.
TEST_F(Differential, VectorScalarPermutesAndReversalsMatchTheInterpreter) {
  const uint64_t PCR_VSX = 0x4000000000000000ull;
  const struct {
    const char* what;
    uint32_t word;
  } words[] = {
      {"xxperm vs33,vs34,vs35", 0xF02218D7}, {"xxpermr vs33,vs34,vs35", 0xF02219D7},
      {"xxperm vs33,vs34,vs33", 0xF02208D7}, {"xxpermr vs2,vs2,vs35", 0xF04219D2},
      {"xxbrh vs33,vs35", 0xF0271F6F},       {"xxbrw vs33,vs35", 0xF02F1F6F},
      {"xxbrd vs33,vs35", 0xF0371F6F},       {"xxbrq vs35,vs35", 0xF07F1F6F},
      {"xvxexpdp vs33,vs35", 0xF0201F6F},
  };
  const struct {
    uint64_t pcr;
    bool vsx, pcr_vsx_withdraws;
  } modes[] = {{0, true, true},        {0x4, true, true},     {0x8, true, true},
               {PCR_VSX, true, false}, {PCR_VSX, true, true}, {PCR_VSX, false, true},
               {0, false, true}};
  ProcessorState* L = sim.T->lpar_PS;
  const uint64_t saved_pcr = L->_PCR.value;
  const auto reverse_vmx = sim.P->options[PO_LE_REVERSE_VMX];
  const auto reverse_reg = sim.P->options[PO_LE_REVERSE_REG];
  const auto pcr_keeps = sim.P->options[PO_PCR_DOES_NOT_DISABLE_VMX_VSX_INSTRUCTIONS];
  for (const auto& w : words)
    for (const auto& m : modes)
      for (int order = 0; order < 3; order++) {
        bool le = order > 0;
        sim.P->options[PO_PCR_DOES_NOT_DISABLE_VMX_VSX_INSTRUCTIONS] = !m.pcr_vsx_withdraws;
        sim.P->options[PO_LE_REVERSE_VMX] = sim.P->options[PO_LE_REVERSE_REG] = order == 2;
        const std::vector<uint32_t> p = {0x60000000, 0x60000000, 0x60000000, w.word, 0x48000000};
        auto setup = [&] {
          for (uint64_t vector : {0x700, 0xF40}) sim.store(vector, 0x48000000, 4);
          sim.set_msr((sim.msr() | SimMachine::MSR_PR) & ~(m.vsx ? 0 : SimMachine::MSR_VSX));
          sim.set_vsr(2, 0xA0A1A2A3A4A5A6A7ull, 0xB0B1B2B3B4B5B6B7ull);
          sim.set_vsr(33, 0x0102030405060708ull, 0x090A0B0C0D0E0F10ull);
          sim.set_vsr(34, 0x0011223344556677ull, 0x8899AABBCCDDEEFFull);
          sim.set_vsr(35, 0x1F00E0FF3F405A7Bull, 0x0C1D2E3F10203040ull);
          L->_PCR.value = m.pcr;
        };
        State simple = run("simple", 7, le, true, false, CODE, p, setup);
        State turbo = run("turbo", 7, le, true, false, CODE, p, setup);
        L->_PCR.value = saved_pcr;
        std::string what = std::string(w.what) + " with PCR " + std::to_string(m.pcr) +
                           (m.vsx ? "" : ", MSR[VSX] clear") +
                           (m.pcr_vsx_withdraws ? "" : ", PCR[VSX] withdrawing nothing") +
                           (order == 2 ? ", little-endian, registers reversed"
                            : le       ? ", little-endian"
                                       : ", big-endian");
        uint64_t withdrawn_by = 0x8 | (m.pcr_vsx_withdraws ? PCR_VSX : 0);
        EXPECT_EQ(simple.pc == CODE + 16, m.vsx && !(m.pcr & withdrawn_by)) << what;
        std::string diff = differences(simple, turbo);
        EXPECT_TRUE(diff.empty()) << what << "\n" << diff;
      }
  sim.P->options[PO_LE_REVERSE_VMX] = reverse_vmx;
  sim.P->options[PO_LE_REVERSE_REG] = reverse_reg;
  sim.P->options[PO_PCR_DOES_NOT_DISABLE_VMX_VSX_INSTRUCTIONS] = pcr_keeps;
}

// Every floating-point and vector form of the random programs (record forms
// too) with MSR[FP], MSR[VEC] and MSR[VSX] clear: translated code takes the
// interrupt the interpreter takes, for the translated words as for the rest.
TEST_F(Differential, FacilityUnavailableMatchesTheInterpreterForEveryForm) {
  const uint64_t off = SimMachine::MSR_FP | SimMachine::MSR_VEC | SimMachine::MSR_VSX;
  std::vector<const Form*> pool = pool_of(fp_forms);
  for (const Form& f : vmx_forms) pool.push_back(&f);
  Gen g(0xFAC1);
  for (const Form* f : pool)
    for (uint32_t rc : {0u, 1u}) {
      if (rc && !f->rc) continue;
      uint32_t word = encode(g, *f, true);
      if (f->rc) word = (word & ~1u) | rc;
      const std::vector<uint32_t> p = {0x60000000, 0x60000000, 0x60000000, word, 0x48000000};
      auto setup = [&] {
        for (uint64_t vector : {0x700, 0x800, 0xF20, 0xF40}) sim.store(vector, 0x48000000, 4);
        sim.set_msr(sim.msr() & ~off);
      };
      State simple = run("simple", 5, false, true, false, CODE, p, setup);
      State turbo = run("turbo", 5, false, true, false, CODE, p, setup);
      std::string what = std::string(f->name) + (rc ? "." : "");
      EXPECT_NE(simple.pc, CODE + 16) << what << " ran with its facility off";
      std::string diff = differences(simple, turbo);
      EXPECT_TRUE(diff.empty()) << what << "\n" << diff;
    }
}

// A floating-point word that falls through from another (past a steady
// word) skips the facility check in line; entered through bctr, at itself
// or at the steady word before it, the check is made on the way in. A loop's
// branch back to a floating-point head goes past the head's check only where
// the check holds: not when the loop was entered by a direct branch to its
// middle. With MSR[FP] clear each program takes the interrupt the
// interpreter takes; with it set it runs to its end.
TEST_F(Differential, FloatingPointCheckHoldsOnEntryBetweenFloatingPointWords) {
  const std::vector<uint32_t> pair = {0x60000000, 0x60000000, 0x60000000,
                                      0x7CA903A6,  // mtctr r5
                                      0x4E800420,  // bctr
                                      0xFC22182A,  // fadd f1,f2,f3
                                      0x38C60001,  // addi r6,r6,1
                                      0xFC21182A,  // fadd f1,f1,f3
                                      0x48000000};
  const std::vector<uint32_t> loop = {0x60000000, 0x60000000, 0x60000000,
                                      0x48000008,  // b to the addi
                                      0xFC21182A,  // fadd f1,f1,f3 (the loop's head)
                                      0x38C60001,  // addi r6,r6,1
                                      0x4200FFF8,  // bdnz to the fadd
                                      0x48000000};
  const std::vector<uint32_t> compared = {0x60000000, 0x60000000, 0x60000000,
                                          0x7CA903A6,  // mtctr r5
                                          0x4E800420,  // bctr to the bne
                                          0xFC21182A,  // fadd f1,f1,f3 (the loop's head)
                                          0x38C6FFFF,  // addi r6,r6,-1
                                          0x2C260000,  // cmpdi r6,0
                                          0x4082FFF4,  // bne to the fadd
                                          0x48000000};
  const std::vector<uint32_t> fused = {0x60000000, 0x60000000, 0x60000000,
                                       0x7CA903A6,  // mtctr r5
                                       0x4E800420,  // bctr to the bne
                                       0xFC22182A,  // fadd f1,f2,f3
                                       0x2C260000,  // cmpdi r6,0
                                       0x40820008,  // bne over the next word
                                       0xFC21182A,  // fadd f1,f1,f3
                                       0x48000000};
  const struct {
    const char* what;
    const std::vector<uint32_t>& p;
    uint64_t r5, end;
    uint32_t cr = 0;
  } cases[] = {
      {"bctr to the second fadd", pair, CODE + 28, CODE + 32},
      {"bctr to the addi between the fadds", pair, CODE + 24, CODE + 32},
      {"b into a loop past its fadd", loop, 0, CODE + 28},
      {"bctr to the branch of a compare and branch back", compared, CODE + 32, CODE + 36},
      {"bctr to the branch of a compare, falling through to an fadd", fused, CODE + 28, CODE + 36,
       0x20000000},
  };
  for (const auto& c : cases)
    for (bool fp_on : {false, true})
      for (bool le : {false, true}) {
        auto setup = [&] {
          for (uint64_t vector : {0x700, 0x800}) sim.store(vector, 0x48000000, 4);
          sim.set_gpr(5, c.r5);
          sim.set_gpr(6, 3);
          sim.set_cr(c.cr);
          sim.T->_CTR.value = 3;
          sim.set_vsr(2, 0x3FF0000000000000ull, 0);
          sim.set_vsr(3, 0x3CA8000000000000ull, 0);
          sim.set_fpscr(0);
          uint64_t msr = sim.msr() & ~SimMachine::MSR_FP;
          sim.set_msr(fp_on ? msr | SimMachine::MSR_FP : msr);
        };
        std::string what = std::string(c.what) + (fp_on ? ", MSR[FP] set" : ", MSR[FP] clear") +
                           (le ? " (little-endian)" : "");
        State simple = run("simple", 3, le, true, false, CODE, c.p, setup);
        State turbo = run("turbo", 3, le, true, false, CODE, c.p, setup);
        EXPECT_EQ(simple.pc == c.end, fp_on) << what;
        std::string diff = differences(simple, turbo);
        EXPECT_TRUE(diff.empty()) << what << "\n" << diff;
      }
}

// The floating-point words whose FPSCR effects the host computes, on operands
// at the edges of that computation (ties, round-up, out of range, NaNs, tiny
// results, single-precision double rounding), each followed by mffs so that
// FR and FI are seen: both modes must agree.
TEST_F(Differential, FloatingPointEdgesMatchTheInterpreter) {
  const uint64_t ONE = 0x3FF0000000000000ull, ONE_U = 0x3FF0000000000001ull;  // 1, 1 + 2^-52
  struct Case {
    const char* what;
    uint32_t word;  // frt 1, fra 2, frb 3, frc 4
    uint64_t a, b, c, fpscr;
  };
  const Case cases[] = {
      {"fctiw 2.5 (tie)", 0xFC20181C, 0, 0x4004000000000000ull, 0, 0},
      {"fctiw -1.75 (round up)", 0xFC20181C, 0, 0xBFFC000000000000ull, 0, 0},
      {"fctiwz -1.75", 0xFC20181E, 0, 0xBFFC000000000000ull, 0, 0},
      {"fctiwz 1e10 (out of range)", 0xFC20181E, 0, 0x4202A05F20000000ull, 0, 0},
      {"fctid 2^62 + 0.5", 0xFC201E5C, 0, 0x43D0000000000000ull, 0, 0},
      {"fctidz NaN", 0xFC201E5E, 0, 0x7FF8000000000000ull, 0, 0},
      {"fctiw. 3.5 with XX set", 0xFC20181D, 0, 0x400C000000000000ull, 0, 0x02000000},
      {"fadd 1 + 2^-53 (tie to even)", 0xFC22182A, ONE, 0x3CA0000000000000ull, 0, 0},
      {"fadd 1 + 3*2^-54 (round up)", 0xFC22182A, ONE, 0x3CA8000000000000ull, 0, 0},
      {"fadd to a tiny result", 0xFC22182A, 0x0020000000000001ull, 0x801FFFFFFFFFFFFFull, 0, 0},
      {"fadds of doubles needing one rounding", 0xEC22182A, ONE, 0x3E70000000000001ull, 0, 0},
      {"fmuls to overflow", 0xEC220132, 0x47EFFFFFE0000000ull, 0, 0x4000000000000000ull, 0},
      {"fdiv 1/3 with VXSNAN set", 0xFC221824, ONE, 0x4008000000000000ull, 0, 0x01000000},
      {"fsqrt 2", 0xFC20182C, 0, 0x4000000000000000ull, 0, 0},
      {"fmadd. rounding once", 0xFC22193B, 0x3FF0000000000001ull, 0xBFF0000000000000ull,
       0x3FF0000000000001ull, 0},
      {"fnmsubs", 0xEC22193C, 0x3FF0000000000001ull, 0x3E70000000000000ull, ONE, 0},
      {"frsp rounding up", 0xFC201818, 0, 0x3FF0000030000000ull, 0, 0},
      {"fcfid 2^53 + 1", 0xFC201E9C, 0, 0x0020000000000001ull, 0, 0},
      {"fcmpu with a quiet NaN", 0xFF821800, 0x7FF8000000000000ull, ONE, 0, 0},
      {"fcmpu with a signalling NaN", 0xFF821800, 0x7FF4000000000000ull, ONE, 0, 0},
      {"fadd in round toward zero", 0xFC22182A, ONE, 0x3CA8000000000000ull, 0, 1},
      {"fmul at 2^400 squared", 0xFC220132, 0x58F0000000000001ull, 0, 0x58F0000000000003ull, 0},
      {"fmul at 2^401 squared", 0xFC220132, 0x5900000000000001ull, 0, 0x5900000000000003ull, 0},
      {"fmul at 2^-401 squared", 0xFC220132, 0x26E0000000000001ull, 0, 0x26E0000000000003ull, 0},
      {"fdiv 1 / -3 (negative divisor)", 0xFC221824, ONE, 0xC008000000000000ull, 0, 0},
      {"fdiv -2 / 3", 0xFC221824, 0xC000000000000000ull, 0x4008000000000000ull, 0, 0},
      {"fsqrt 3", 0xFC20182C, 0, 0x4008000000000000ull, 0, 0},
      {"fsqrt -0", 0xFC20182C, 0, 0x8000000000000000ull, 0, 0},
      {"fsqrt -1", 0xFC20182C, 0, 0xBFF0000000000000ull, 0, 0},
      {"fdiv 1 / 0", 0xFC221824, ONE, 0, 0, 0},
      {"fadds just past the single range", 0xEC22182A, 0x47EFFFFFF0000000ull, 0x47EFFFFFF0000000ull,
       0, 0},
      {"fctiw -2.5 (tie to even)", 0xFC20181C, 0, 0xC004000000000000ull, 0, 0},
      {"fctiw 2^31 - 0.5 (rounds out of range)", 0xFC20181C, 0, 0x41DFFFFFFFE00000ull, 0, 0},
      {"fctidz -0", 0xFC201E5E, 0, 0x8000000000000000ull, 0, 0},
      {"fcfids 2^24 + 1", 0xEC201E9C, 0, 0x0000000001000001ull, 0, 0},
      // The unsigned conversions: past 2^53, at and past 2^63, negative
      // operands, the 32-bit range; the single-precision estimates in and
      // out of single range.
      {"fcfidu 2^53 + 1", 0xFC201F9C, 0, 0x0020000000000001ull, 0, 0},
      {"fcfidu 2^64 - 1", 0xFC201F9C, 0, ~0ull, 0, 0},
      {"fcfidu 2^63 + 2^10 + 1 (sticky bit)", 0xFC201F9C, 0, 0x8000000000000401ull, 0, 0},
      {"fcfidus 2^63 + 2^39 (tie)", 0xEC201F9C, 0, 0x8000008000000000ull, 0, 0},
      {"fctidu 2^64 - 2^11", 0xFC201F5C, 0, 0x43EFFFFFFFFFFFFFull, 0, 0},
      {"fctidu 2^63", 0xFC201F5C, 0, 0x43E0000000000000ull, 0, 0},
      {"fctidu 2^51 + 0.5 (tie)", 0xFC201F5C, 0, 0x4320000000000001ull, 0, 0},
      {"fctiduz 1.75", 0xFC201F5E, 0, 0x3FFC000000000000ull, 0, 0},
      {"fctiduz -0.5", 0xFC201F5E, 0, 0xBFE0000000000000ull, 0, 0},
      {"fctidu. -2", 0xFC201F5D, 0, 0xC000000000000000ull, 0, 0},
      {"fctiwu 2^32 - 0.5 (rounds out of range)", 0xFC20191C, 0, 0x41EFFFFFFFF00000ull, 0, 0},
      {"fctiwuz 2^31 + 0.5", 0xFC20191E, 0, 0x41E0000000100000ull, 0, 0},
      {"fres 3", 0xEC201830, 0, 0x4008000000000000ull, 0, 0},
      {"fres 2^127 (estimate below single's normals)", 0xEC201830, 0, 0x47E0000000000000ull, 0, 0},
      {"fres 2^200 (outside single)", 0xEC201830, 0, 0x4C70000000000000ull, 0, 0},
      {"frsqrtes 2", 0xEC201834, 0, 0x4000000000000000ull, 0, 0},
      {"frsqrtes. -4", 0xEC201835, 0, 0xC010000000000000ull, 0, 0},
      // Compares into CR7 and CR0: each outcome, signed zeros, a denormal.
      {"fcmpu 1 < 2", 0xFF821800, ONE, 0x4000000000000000ull, 0, 0},
      {"fcmpu 2 > -1", 0xFF821800, 0x4000000000000000ull, 0xBFF0000000000000ull, 0, 0},
      {"fcmpu -0 = +0", 0xFC021800, 0x8000000000000000ull, 0, 0, 0},
      {"fcmpo denormal > 0", 0xFC021840, 1, 0, 0, 0},
      {"fcmpu with RN set", 0xFF821800, ONE, ONE, 0, 2},
      // Division and conversion from integer at the edges of their paths.
      {"fdiv 6 / 3 (exact)", 0xFC221824, 0x4018000000000000ull, 0x4008000000000000ull, 0, 0},
      {"fdiv 1 / 2^401", 0xFC221824, ONE, 0x5900000000000000ull, 0, 0},
      {"fdiv -1 / 10 (round up in magnitude)", 0xFC221824, 0xBFF0000000000000ull,
       0x4024000000000000ull, 0, 0},
      {"fcfid -2^53", 0xFC201E9C, 0, 0xFFE0000000000000ull, 0, 0},
      {"fcfid -(2^53 + 1)", 0xFC201E9C, 0, 0xFFDFFFFFFFFFFFFFull, 0, 0},
      {"fcfid 0 with XX set", 0xFC201E9C, 0, 0, 0, 0x02000000},
      {"fcfid 2^63 - 1 (rounds up to 2^63)", 0xFC201E9C, 0, 0x7FFFFFFFFFFFFFFFull, 0, 0x02000000},
      {"fcfid -2^63 (exact)", 0xFC201E9C, 0, 0x8000000000000000ull, 0, 0},
      {"fcfid -(2^54 + 3) (rounds up in magnitude)", 0xFC201E9C, 0, 0xFFBFFFFFFFFFFFFDull, 0,
       0x02000000},
      {"fcfid 2^54 + 2 (tie to even, down)", 0xFC201E9C, 0, 0x0040000000000002ull, 0, 0x02000000},
      {"fcfid -1 with FX and XX set", 0xFC201E9C, 0, ~0ull, 0, 0x82000000},
      {"fcfid 2^53 + 1 toward +infinity", 0xFC201E9C, 0, 0x0020000000000001ull, 0, 2},
      {"fcfid 2^53 + 1 with VXSNAN set", 0xFC201E9C, 0, 0x0020000000000001ull, 0, 0x23000000},
      // Single-precision results rounded in translated code: ties at
      // single's last bit, signed zeros, the edges of single's normal range,
      // double operands, NaN payloads, other rounding modes and an enabled
      // inexact exception.
      {"fadds 1 + 2^-24 (tie to even, down)", 0xEC22182A, ONE, 0x3E70000000000000ull, 0, 0},
      {"fadds (1 + 2^-23) + 2^-24 (tie to even, up)", 0xEC22182A, 0x3FF0000020000000ull,
       0x3E70000000000000ull, 0, 0},
      {"fadds -1 - (2^-24 + 2^-52) (past the tie)", 0xEC22182A, 0xBFF0000000000000ull,
       0xBE70000001000000ull, 0, 0},
      {"fsubs -0 - +0", 0xEC221828, 0x8000000000000000ull, 0, 0, 0},
      {"fsubs 1 - 1", 0xEC221828, ONE, ONE, 0, 0},
      {"fmuls to the smallest single normal", 0xEC220132, 0x3C00000000000000ull, 0,
       0x3C00000000000000ull, 0},
      {"fmuls to a single denormal", 0xEC220132, 0x3B90000000000000ull, 0, 0x3B90000000000000ull,
       0},
      {"fmuls of doubles with low bits", 0xEC220132, 0x3FF0000000000001ull, 0,
       0x3FF8000000000001ull, 0},
      {"fdivs 1 / 3 (rounds up)", 0xEC221824, ONE, 0x4008000000000000ull, 0, 0},
      {"fdivs -2 / 3", 0xEC221824, 0xC000000000000000ull, 0x4008000000000000ull, 0, 0},
      {"fdivs by zero", 0xEC221824, ONE, 0x8000000000000000ull, 0, 0},
      {"fmadds rounding once", 0xEC22193A, 0x3FF0000020000000ull, 0x3E70000000000000ull,
       0x3FF0000000000001ull, 0},
      {"fnmadds negative, rounding up", 0xEC22193E, 0x3FF5555560000000ull, 0x3E70000000000000ull,
       0x3FF0000000000000ull, 0},
      {"fmsubs to an exact zero", 0xEC221938, 0x4000000000000000ull, 0x4008000000000000ull,
       0x3FF8000000000000ull, 0},
      {"fadds with a quiet NaN payload", 0xEC22182A, 0x7FF8000012345678ull, ONE, 0, 0},
      {"fadds with a signalling NaN", 0xEC22182A, ONE, 0x7FF4000000000001ull, 0, 0},
      {"fadds toward +infinity", 0xEC22182A, ONE, 0x3E70000000000000ull, 0, 2},
      {"fadds with the inexact exception enabled", 0xEC22182A, ONE, 0x3E70000000000000ull, 0, 0x08},
      {"fmuls with the overflow exception enabled", 0xEC220132, 0x47EFFFFFE0000000ull, 0,
       0x4000000000000000ull, 0x40},
      // A double result on a midpoint between two singles: exact (a tie),
      // or put there by the rounding to double, either way, either sign.
      {"fadds (1 + 2^-24) + 2^-80 (onto the tie from above)", 0xEC22182A, 0x3FF0000010000000ull,
       0x3AF0000000000000ull, 0, 0},
      {"fadds (1 + 2^-24) - 2^-80 (onto the tie from below)", 0xEC22182A, 0x3FF0000010000000ull,
       0xBAF0000000000000ull, 0, 0},
      {"fsubs -(1 + 2^-24) - 2^-80 (onto the tie)", 0xEC221828, 0xBFF0000010000000ull,
       0x3AF0000000000000ull, 0, 0},
      {"fmuls (1 + 2^-24 + 2^-52) * (1 - 2^-53) (onto the tie)", 0xEC220132, 0x3FF0000010000001ull,
       0, 0x3FEFFFFFFFFFFFFFull, 0},
      {"fmadds (1 + 2^-24) * 1 + 2^-80 (onto the tie)", 0xEC22193A, 0x3FF0000010000000ull,
       0x3AF0000000000000ull, ONE, 0},
      {"fnmadds (1 + 2^-24) * 1 + 2^-80 (onto the tie)", 0xEC22193E, 0x3FF0000010000000ull,
       0x3AF0000000000000ull, ONE, 0x02000000},
      {"fmuls (1 + 2^-23) * (1 + 2^-24) (past the tie, exact in double)", 0xEC220132,
       0x3FF0000020000000ull, 0, 0x3FF0000010000000ull, 0x02000000},
      {"frsp 1 + 3 * 2^-24 (tie to even, up)", 0xFC201818, 0, 0x3FF0000030000000ull, 0, 0x02000000},
      {"frsp -(1 + 2^-24) (tie to even, down)", 0xFC201818, 0, 0xBFF0000010000000ull, 0, 0},
      {"frsp 1 + 2^-52 (inexact, down)", 0xFC201818, 0, 0x3FF0000000000001ull, 0, 0x02000000},
      {"frsp -2^-140 (a single denormal)", 0xFC201818, 0, 0xB730000000000000ull, 0, 0},
      {"frsp of the largest double", 0xFC201818, 0, 0x7FEFFFFFFFFFFFFFull, 0, 0},
      {"frsp of a quiet NaN", 0xFC201818, 0, 0xFFF8000000000123ull, 0, 0},
      {"frsp of the largest single (exact)", 0xFC201818, 0, 0x47EFFFFFE0000000ull, 0, 0},
      {"frsp rounding to 2^128 (overflow)", 0xFC201818, 0, 0x47EFFFFFF0000000ull, 0, 0},
      {"frsp 1 + 2^-24 + 2^-52 (past the tie)", 0xFC201818, 0, 0x3FF0000010000001ull, 0, 0},
      {"frsp of a single denormal", 0xFC201818, 0, 0x3800000000000000ull, 0, 0},
      {"frsp just below single's normals", 0xFC201818, 0, 0x380FFFFFF0000000ull, 0, 0},
      {"frsp -0", 0xFC201818, 0, 0x8000000000000000ull, 0, 0},
      {"frsp of a double denormal", 0xFC201818, 0, 0x0000000000000003ull, 0, 0},
      {"frsp of infinity", 0xFC201818, 0, 0xFFF0000000000000ull, 0, 0},
      {"frsp of a signalling NaN", 0xFC201818, 0, 0x7FF0000000000001ull, 0, 0},
      {"frsp in round toward zero", 0xFC201818, 0, 0x3FF0000030000000ull, 0, 1},
      {"frsp with FX and XX set", 0xFC201818, 0, 0x3FF0000030000000ull, 0, 0x82000000},
      {"fcfids -(2^24 + 3) (tie)", 0xEC201E9C, 0, 0xFFFFFFFFFEFFFFFDull, 0, 0},
      {"fcfids 2^53 + 1", 0xEC201E9C, 0, 0x0020000000000001ull, 0, 0},
      {"fcfids 0", 0xEC201E9C, 0, 0, 0, 0},
      // Conversions to integer at the edges of their path: the ends of the
      // 32-bit ranges, 2^52, denormals and negative unsigned operands.
      {"fctiwz -2^31", 0xFC20181E, 0, 0xC1E0000000000000ull, 0, 0},
      {"fctiw -2^31 - 0.5 (tie to even)", 0xFC20181C, 0, 0xC1E0000000100000ull, 0, 0},
      {"fctiw -2^31 - 1", 0xFC20181C, 0, 0xC1E0000000200000ull, 0, 0},
      {"fctiw 2^31 - 1", 0xFC20181C, 0, 0x41DFFFFFFFC00000ull, 0, 0},
      {"fctid 2^52 - 0.5", 0xFC201E5C, 0, 0x432FFFFFFFFFFFFFull, 0, 0},
      {"fctidz 2^52", 0xFC201E5E, 0, 0x4330000000000000ull, 0, 0},
      {"fctidz -3.75 with XX set", 0xFC201E5E, 0, 0xC00E000000000000ull, 0, 0x02000000},
      {"fctiw of a denormal", 0xFC20181C, 0, 0x8000000000000001ull, 0, 0},
      {"fctiw 0.5 toward -infinity", 0xFC20181C, 0, 0x3FE0000000000000ull, 0, 3},
      {"fctiw 0.75 with the inexact exception enabled", 0xFC20181C, 0, 0x3FE8000000000000ull, 0,
       0x08},
      {"fctiwuz 2^32 - 0.25", 0xFC20191E, 0, 0x41EFFFFFFFF80000ull, 0, 0},
      {"fctiwu 2^32 - 0.5 (tie, out of range)", 0xFC20191C, 0, 0x41EFFFFFFFF00000ull, 0, 0},
      {"fctiduz -0", 0xFC201F5E, 0, 0x8000000000000000ull, 0, 0},
      {"fctidu 7.5 (tie to even)", 0xFC201F5C, 0, 0x401E000000000000ull, 0, 0},
      // Past 2^52, where every double is an integer, to the ends of the
      // 64-bit range and past them; infinities.
      {"fctid 2^62 + 2^10", 0xFC201E5C, 0, 0x43D0000000000001ull, 0, 0x02000000},
      {"fctidz 2^63 (out of range)", 0xFC201E5E, 0, 0x43E0000000000000ull, 0, 0},
      {"fctid -2^63 (the lowest)", 0xFC201E5C, 0, 0xC3E0000000000000ull, 0, 0},
      {"fctidz -(2^63 + 2^11) (out of range)", 0xFC201E5E, 0, 0xC3E0000000000001ull, 0, 0},
      {"fctidz -(2^63 - 2^10)", 0xFC201E5E, 0, 0xC3DFFFFFFFFFFFFFull, 0, 0},
      {"fctiduz 2^63 - 2^10", 0xFC201F5E, 0, 0x43DFFFFFFFFFFFFFull, 0, 0},
      {"fctiwz 2^62 (out of the word's range)", 0xFC20181E, 0, 0x43D0000000000000ull, 0, 0},
      {"fctiwuz 2^63 (out of the word's range)", 0xFC20191E, 0, 0x43E0000000000000ull, 0, 0},
      {"fctidz of +infinity", 0xFC201E5E, 0, 0x7FF0000000000000ull, 0, 0},
      {"fctiduz of -infinity", 0xFC201F5E, 0, 0xFFF0000000000000ull, 0, 0},
      {"fctiwuz -2^-1074 (a negative denormal)", 0xFC20191E, 0, 0x8000000000000001ull, 0, 0},
      {"fctiduz -2 (invalid)", 0xFC201F5E, 0, 0xC000000000000000ull, 0, 0},
      {"fctidu -0.75", 0xFC201F5C, 0, 0xBFE8000000000000ull, 0, 0},
      {"fctiwu -1.5", 0xFC20191C, 0, 0xBFF8000000000000ull, 0, 0},
      // The double-precision arithmetic in line: operands at the edges of the
      // one test for all of them (2^-256 to 2^256) and a zero, each taking the
      // check operand by operand; with XX set (the short FPSCR update) results
      // of either sign, rounded either way, and signed zeros; and XX set with
      // an invalid-operation cause (the full update).
      {"fmadd with XX set", 0xFC22193A, 0x3FD5555555555555ull, 0x3CA0000000000000ull,
       0x4008000000000000ull, 0x02000000},
      {"fmadd with XX set, negative", 0xFC22193A, 0xBFD5555555555555ull, 0x3CA0000000000000ull,
       0x400921FB54442D18ull, 0x02000000},
      {"fmul with XX set, negative", 0xFC220132, 0xBFD5555555555555ull, 0, 0x400921FB54442D18ull,
       0x02000000},
      {"fmul with XX set, exact", 0xFC220132, 0x4008000000000000ull, 0, 0xC000000000000000ull,
       0x02000000},
      {"fdiv with XX set, negative divisor", 0xFC221824, ONE, 0xC008000000000000ull, 0, 0x02000000},
      {"fdiv -0 / 3 with XX set", 0xFC221824, 0x8000000000000000ull, 0x4008000000000000ull, 0,
       0x02000000},
      {"fdiv 2 / 3 with XX set (rounds down)", 0xFC221824, 0x4000000000000000ull,
       0x4008000000000000ull, 0, 0x02000000},
      {"fdiv of the largest double by 2^-1 (overflow)", 0xFC221824, 0x7FEFFFFFFFFFFFFFull,
       0x3FE0000000000000ull, 0, 0},
      {"fdiv 0 / 0", 0xFC221824, 0, 0, 0, 0},
      {"fsub to +0 with XX set", 0xFC221828, ONE, ONE, 0, 0x02000000},
      {"fnmsub to -0 with XX set", 0xFC22193C, 0x4000000000000000ull, 0x4018000000000000ull,
       0x4008000000000000ull, 0x02000000},
      {"fmadd of a zero product with XX set", 0xFC22193A, 0, 0x3FD5555555555555ull, ONE,
       0x02000000},
      {"fmadd with a zero addend", 0xFC22193A, 0x3FD5555555555555ull, 0, 0x4008000000000001ull, 0},
      {"fmul at 2^300 by 2^-300", 0xFC220132, 0x52B0000000000001ull, 0, 0x2D30000000000003ull, 0},
      {"fadd 2^-257 + 2^255", 0xFC22182A, 0x2FE0000000000001ull, 0x4FE0000000000000ull, 0, 0},
      {"fadd 2^-256 + 2^255 (inside the window)", 0xFC22182A, 0x2FF0000000000001ull,
       0x4FEFFFFFFFFFFFFFull, 0, 0x02000000},
      {"fmadd at 2^256", 0xFC22193A, 0x5000000000000001ull, ONE, 0x3FD5555555555555ull, 0},
      {"fmul with XX and VXIMZ set", 0xFC220132, 0x3FD5555555555555ull, 0, 0x4008000000000000ull,
       0x02100000},
      {"fmul with XX, VX and VXIMZ set", 0xFC220132, 0x3FD5555555555555ull, 0,
       0x4008000000000000ull, 0x22100000},
      {"fmadds with XX set", 0xEC22193A, 0x3FD5555555555555ull, 0x3E10000000000000ull,
       0x4008000000000000ull, 0x02000000},
      {"fnmsubs to -0 with XX set", 0xEC22193C, 0x4000000000000000ull, 0x4018000000000000ull,
       0x4008000000000000ull, 0x02000000},
      {"fnmadds rounding down with XX set", 0xEC22193E, 0x3FF5555560000000ull,
       0x3E70000000000000ull, 0x3FF0000000000000ull, 0x02000000},
      {"fmuls rounding up to single's smallest normal", 0xEC220132, 0x380FFFFFFFC00000ull, 0, ONE,
       0x02000000},
      {"fdivs 1 / 3 with XX set", 0xEC221824, ONE, 0x4008000000000000ull, 0, 0x02000000},
      // The double multiply-adds in line, each form rounding either way in
      // magnitude, ties to even either way, exact results (a zero among
      // them), and the paths that leave them to the helper: another
      // rounding mode, an enabled inexact exception.
      {"fmadd exact", 0xFC22193A, 0x4000000000000000ull, ONE, 0x4008000000000000ull, 0},
      {"fmadd rounding down", 0xFC22193A, ONE_U, 0x3C30000000000000ull, ONE_U, 0},
      {"fmadd rounding up", 0xFC22193A, ONE_U, 0x3CA8000000000000ull, ONE_U, 0},
      {"fmsub rounding up", 0xFC221938, ONE_U, 0xBCA8000000000000ull, ONE_U, 0},
      {"fmsub rounding down", 0xFC221938, ONE_U, 0x3C30000000000000ull, ONE_U, 0},
      {"fnmadd rounding up (negative)", 0xFC22193E, ONE_U, 0x3CA8000000000000ull, ONE_U, 0},
      {"fnmadd rounding down (negative)", 0xFC22193E, ONE_U, 0x3C30000000000000ull, ONE_U, 0},
      {"fnmsub rounding up (negative)", 0xFC22193C, ONE_U, 0xBCA8000000000000ull, ONE_U, 0},
      {"fnmsub rounding down (negative)", 0xFC22193C, ONE_U, 0xBC30000000000000ull, ONE_U, 0},
      {"fmadd tie to even, up", 0xFC22193A, ONE, 0x3CA0000000000000ull, ONE_U, 0},
      {"fmadd tie to even, down", 0xFC22193A, ONE, 0x3CA0000000000000ull, ONE, 0},
      {"fmsub to an exact +0", 0xFC221938, 0x4000000000000000ull, 0x4018000000000000ull,
       0x4008000000000000ull, 0},
      {"fnmadd to an exact -0", 0xFC22193E, 0x4000000000000000ull, 0xC018000000000000ull,
       0x4008000000000000ull, 0},
      // With XX set, the short update: zeros of either sign (-0 + -0 stays
      // -0 in every rounding), a negated zero, a negated result rounded
      // either way.
      {"fadd -0 + -0 with XX set", 0xFC22182A, 0x8000000000000000ull, 0x8000000000000000ull, 0,
       0x02000000},
      {"fnmadd of -0 * 1 + -0 with XX set", 0xFC22193E, 0x8000000000000000ull,
       0x8000000000000000ull, ONE, 0x02000000},
      {"fnmsub rounding down with XX set", 0xFC22193C, ONE_U, 0xBC30000000000000ull, ONE_U,
       0x02000000},
      {"fnmadd rounding up with XX set", 0xFC22193E, ONE_U, 0x3CA8000000000000ull, ONE_U,
       0x02000000},
      {"fmul rounding down, negative, with XX and FX set", 0xFC220132, 0xBFF0000000000001ull, 0,
       0x3FF0000000000001ull, 0x82000000},
      // Operands outside the one-test window, which the static-rounding path
      // takes as they come: a denormal operand, a product past the largest
      // double that the addend brings back, overflow, tiny results (one
      // rounding up to the smallest normal), infinities and NaNs.
      {"fmadd of a denormal operand", 0xFC22193A, 3, ONE, 0x7E70000000000000ull, 0},
      {"fmadd of a product past the largest double", 0xFC22193A, 0x7FE0000000000000ull,
       0xFFE0000000000000ull, 0x3FF8000000000000ull, 0},
      {"fmadd overflowing", 0xFC22193A, 0x7FE0000000000000ull, 0, 0x4000000000000000ull, 0},
      {"fmadd to a tiny result", 0xFC22193A, 0x1A70000000000000ull, 0, 0x20B0000000000000ull,
       0x02000000},
      {"fmadd rounding up to the smallest normal", 0xFC22193A, 0x3FEFFFFFFFFFFFFFull, 0,
       0x0010000000000000ull, 0},
      {"fmsub with an infinite operand", 0xFC221938, 0x7FF0000000000000ull, ONE, ONE, 0},
      {"fmul of a denormal to a normal result", 0xFC220132, 0x000FFFFFFFFFFFFFull, 0,
       0x4340000000000000ull, 0},
      {"fsub of equal infinities", 0xFC221828, 0x7FF0000000000000ull, 0x7FF0000000000000ull, 0, 0},
      {"fadd rounding to overflow", 0xFC22182A, 0x7FEFFFFFFFFFFFFFull, 0x7CA0000000000000ull, 0, 0},
      {"fmadd of infinity times zero", 0xFC22193A, 0x7FF0000000000000ull, ONE, 0, 0},
      {"fnmadd with a quiet NaN addend", 0xFC22193E, ONE, 0x7FF8000000000001ull, ONE, 0},
      // Rounding to an integral value (frin f1,f3 0xFC201B10, friz 0xFC201B50, frip
      // 0xFC201B90, frim 0xFC201BD0): ties away from zero, the largest value
      // below a half, zeros that keep the operand's sign, denormals, values
      // past 2^52, infinities and NaNs, other rounding modes (which these
      // words ignore), the short and the full FPSCR update.
      {"frin 2.5", 0xFC201B10, 0, 0x4004000000000000ull, 0, 0},
      {"frin -2.5", 0xFC201B10, 0, 0xC004000000000000ull, 0, 0},
      {"frin of the largest double below 0.5", 0xFC201B10, 0, 0x3FDFFFFFFFFFFFFFull, 0, 0},
      {"frin -0.3 (to -0)", 0xFC201B10, 0, 0xBFD3333333333333ull, 0, 0},
      {"frin 2^52 - 0.5 (a tie)", 0xFC201B10, 0, 0x432FFFFFFFFFFFFFull, 0, 0},
      {"frin 2^52 + 1", 0xFC201B10, 0, 0x4330000000000001ull, 0, 0},
      {"frin +infinity", 0xFC201B10, 0, 0x7FF0000000000000ull, 0, 0},
      {"frin 1.5 toward zero with XX set", 0xFC201B10, 0, 0x3FF8000000000000ull, 0, 0x02000001},
      {"frin of a signalling NaN with VE", 0xFC201B10, 0, 0x7FF4000000000001ull, 0, 0x80},
      {"friz -0.75 (to -0)", 0xFC201B50, 0, 0xBFE8000000000000ull, 0, 0},
      {"friz 1e300", 0xFC201B50, 0, 0x7E37E43C8800759Cull, 0, 0},
      {"friz -7.999", 0xFC201B50, 0, 0xC01FFDF3B645A1CBull, 0, 2},
      {"frip of the smallest denormal", 0xFC201B90, 0, 1, 0, 0},
      {"frip -0.5 (to -0)", 0xFC201B90, 0, 0xBFE0000000000000ull, 0, 0},
      {"frip 0.25 toward -infinity", 0xFC201B90, 0, 0x3FD0000000000000ull, 0, 3},
      {"frip of a quiet NaN", 0xFC201B90, 0, 0xFFF8000000000123ull, 0, 0},
      {"frim of a negative denormal", 0xFC201BD0, 0, 0x8000000000000001ull, 0, 0},
      {"frim -0", 0xFC201BD0, 0, 0x8000000000000000ull, 0, 0},
      {"frim -infinity", 0xFC201BD0, 0, 0xFFF0000000000000ull, 0, 0},
      {"frim of a signalling NaN", 0xFC201BD0, 0, 0x7FF4000000000001ull, 0, 0},
      {"frim 3.75 with VXSNAN set", 0xFC201BD0, 0, 0x400E000000000000ull, 0, 0xA1000000},
      {"frim. -1.5", 0xFC201BD1, 0, 0xBFF8000000000000ull, 0, 0},
      // fcpsgn f1,f2,f3: FRA's sign on FRB, NaNs and infinities as they are.
      {"fcpsgn -1, 2", 0xFC221810, 0xBFF0000000000000ull, 0x4000000000000000ull, 0, 0},
      {"fcpsgn +0, -NaN", 0xFC221810, 0, 0xFFF8000000000001ull, 0, 0},
      {"fcpsgn -NaN, +infinity", 0xFC221810, 0xFFF4000000000000ull, 0x7FF0000000000000ull, 0, 0},
      // The forms of mffs that set FPSCR fields (FRT f1, FRB f3): the new
      // rounding mode or DRN, enables cleared, the lightweight fields.
      {"mffsce with the status bits set", 0xFC21048E, 0, 0, 0, 0xE2081003ull},
      {"mffscrn to toward -infinity", 0xFC361C8E, 0, 0x3ull, 0, 0x82000001ull},
      {"mffscrn keeping nearest", 0xFC361C8E, 0, 0xFFFFFFFFFFFFFFFCull, 0, 0x300000000ull},
      {"mffscrni 2", 0xFC37148E, 0, 0, 0, 0x02004000ull},
      {"mffscdrn", 0xFC341C8E, 0, 0x0000000500000003ull, 0, 0x200000002ull},
      {"mffscdrni 5", 0xFC352C8E, 0, 0, 0, 0x100000003ull},
      {"mffsl", 0xFC38048E, 0, 0, 0, 0x7FFFF703ull},
      // mtfsb0, mtfsb1: FX with a new exception bit, the rounding mode, VX
      // and FEX recomputed, the bits they leave alone, the record form.
      {"mtfsb1 OX (sets FX)", 0xFC60004C, 0, 0, 0, 0},
      {"mtfsb1 31 (toward zero)", 0xFFE0004C, 0, 0, 0, 0},
      {"mtfsb0 30 (from toward -infinity)", 0xFFC0008C, 0, 0, 0, 3},
      {"mtfsb0 VXSNAN (VX clear again)", 0xFCE0008C, 0, 0, 0, 0xA1000000},
      {"mtfsb1 VE with VXSNAN set (FEX)", 0xFF00004C, 0, 0, 0, 0xA1000000},
      {"mtfsb1 FEX (left alone)", 0xFC20004C, 0, 0, 0, 0},
      {"mtfsb0. FX", 0xFC00008D, 0, 0, 0, 0x82000000},
      {"fcmpu toward +infinity", 0xFC821800, 0, ONE, ONE_U, 2},
      {"fcmpu of a quiet NaN toward zero", 0xFC821800, 0, 0x7FF8000000000000ull, ONE, 1},
      // The other rounding modes, which the helper computes on the host in
      // that mode: FR as the magnitude went up, the sign of an exact zero,
      // a negation after the rounding, single precision, overflow.
      {"fadd 1 + 2^-60 toward +infinity", 0xFC22182A, ONE, 0x3C30000000000000ull, 0, 2},
      {"fadd -1 - 2^-60 toward -infinity", 0xFC22182A, 0xBFF0000000000000ull, 0xBC30000000000000ull,
       0, 3},
      {"fadd -1 - 2^-60 toward +infinity", 0xFC22182A, 0xBFF0000000000000ull, 0xBC30000000000000ull,
       0, 2},
      {"fsub x - x toward -infinity (-0)", 0xFC221828, ONE_U, ONE_U, 0, 3},
      {"fsubs x - x toward -infinity (-0)", 0xEC221828, ONE, ONE, 0, 3},
      {"fmsubs 1 * 1 - 1 toward -infinity (-0)", 0xEC221938, ONE, ONE, ONE, 3},
      {"fdiv 1 / 3 toward zero", 0xFC221824, ONE, 0x4008000000000000ull, 0, 1},
      {"fsqrt 2 toward +infinity", 0xFC20182C, 0, 0x4000000000000000ull, 0, 2},
      {"fnmadd toward +infinity", 0xFC22193E, ONE_U, 0x3CA8000000000000ull, ONE_U, 2},
      {"fmuls (1 + 2^-23)^2 toward -infinity", 0xEC220132, 0x3FF0000020000000ull, 0,
       0x3FF0000020000000ull, 3},
      {"fadds -(1 + 2^-30) toward -infinity", 0xEC22182A, 0xBFF0000000000000ull,
       0xBE10000000000000ull, 0, 3},
      {"fcfid 2^53 + 1 toward zero", 0xFC201E9C, 0, 0x0020000000000001ull, 0, 1},
      {"fctid -0.5 toward -infinity", 0xFC201E5C, 0, 0xBFE0000000000000ull, 0, 3},
      {"fctid -0.5 toward +infinity", 0xFC201E5C, 0, 0xBFE0000000000000ull, 0, 2},
      {"fctiw 2.7 toward zero", 0xFC20181C, 0, 0x400599999999999Aull, 0, 1},
      {"fctidu 0.25 toward +infinity", 0xFC201F5C, 0, 0x3FD0000000000000ull, 0, 2},
      {"fctiwz 3.9 toward +infinity", 0xFC20181E, 0, 0x400F333333333333ull, 0, 2},
      {"fadd to overflow toward zero", 0xFC22182A, 0x7FEFFFFFFFFFFFFFull, 0x7CA0000000000000ull, 0,
       1},
      {"fmadd toward -infinity", 0xFC22193A, ONE_U, 0x3CA8000000000000ull, ONE_U, 3},
      {"fmadd with the inexact exception enabled", 0xFC22193A, ONE_U, 0x3CA8000000000000ull, ONE_U,
       0x08},
  };
  const uint32_t mffs_f5 = 0xFCA0048E;
  const char* with_static_rounding =
      "fadd fsub fmul fdiv fmadd fmsub fnmadd fnmsub fadds fsubs fmuls fdivs fmadds fmsubs fnmadds "
      "fnmsubs frsp fcfid fctid fctidz fctiw fctiwz fctidu fctiduz fctiwu fctiwuz";
  each_rounding_path([&](const char* path) {
    for (const Case& k : cases) {
      // The other path differs only for the words that have one.
      const char* name = crack_names[crack_table[crack_slot(k.word)]];
      if (*path && (!name || !holds(with_static_rounding, name))) continue;
      // A few no-ops first: the run loop interprets the word it starts at.
      // fmr and addi before the word leave their steps pending in it (the
      // floating-point check held), so its paths to the helper and the
      // interpreter take them.
      std::vector<uint32_t> p = {0x60000000,
                                 0x60000000,
                                 0x60000000,
                                 0xFCC03090 /* fmr f6,f6 */,
                                 0x38C60001 /* addi r6,r6,1 */,
                                 k.word,
                                 mffs_f5,
                                 0x48000000};
      for (bool le : {false, true}) {
        auto setup = [&] {
          // The unused operand fields name f0: zero there, so that a word that
          // wrongly reads it (or its checks clobber a register) ends otherwise.
          sim.set_vsr(0, 0, 0);
          sim.set_vsr(2, k.a, 0);
          sim.set_vsr(3, k.b, 0);
          sim.set_vsr(4, k.c, 0);
          sim.set_fpscr(k.fpscr);
          // An enabled exception interrupts at once (precise mode): SRR0 is
          // the word's own address, the steps before it taken. Interrupts
          // run big-endian here.
          if (k.fpscr & 0xf8) {
            sim.store_ordered(0x700, 0x48000000, 4, false);
            sim.set_msr(sim.msr() | SimMachine::MSR_FE0 | SimMachine::MSR_FE1);
          }
        };
        bool traps = k.fpscr & 0xf8;
        expect_turbo_as_simple(p, setup, le, traps ? 0x700 : CODE + 28,
                               std::string(k.what) + (le ? " (little-endian)" : "") + path);
      }
    }
  });
}

// The multiply-adds in every rounding mode: the negative forms round the
// sum and then negate it, so toward +infinity their result is the negated
// sum rounded up, not the negated sum's upward rounding. Single precision
// (one rounding of the exact sum to single, no double rounding), the
// double forms and the vector-scalar single forms (XT := XA * XB + XT
// there), on sums of either sign that are inexact in single or exact.
TEST_F(Differential, MultiplyAddsRoundAsTheInterpreterInEveryMode) {
  struct Word {
    const char* name;
    uint32_t word;  // frt 1, fra 2, frb 3, frc 4; xt 1, xa 2, xb 4 (XT holds FRB's value)
  };
  const Word words[] = {
      {"fmadds", 0xEC22193A},     {"fmsubs", 0xEC221938},     {"fnmadds", 0xEC22193E},
      {"fnmsubs", 0xEC22193C},    {"fmadd", 0xFC22193A},      {"fmsub", 0xFC221938},
      {"fnmadd", 0xFC22193E},     {"fnmsub", 0xFC22193C},     {"xsmaddasp", 0xF0222008},
      {"xsnmaddasp", 0xF0222408}, {"xsnmsubasp", 0xF0222488}, {"xsmaddadp", 0xF0222108},
      {"xsnmaddadp", 0xF0222508},
  };
  struct Operands {
    const char* what;
    uint64_t a, b, c;  // FRA * FRC + FRB
  };
  const uint64_t S1 = 0x3FF0000020000000ull;  // 1 + 2^-23, a single
  const Operands operands[] = {
      {"(1 + 2^-23)^2 + 2^-30", S1, 0x3E10000000000000ull, S1},
      {"(1 + 2^-23)^2 - 2^-30", S1, 0xBE10000000000000ull, S1},
      {"-(1 + 2^-23) * (1 + 2^-23) + 2^-30", 0xBFF0000020000000ull, 0x3E10000000000000ull, S1},
      {"3 * (1/3 single) - 1 (exact)", 0x4008000000000000ull, 0xBFF0000000000000ull,
       0x3FD5555560000000ull},
      {"2 * 3 - 6 (an exact zero)", 0x4000000000000000ull, 0xC018000000000000ull,
       0x4008000000000000ull},
      {"1.1 * 1.3 + 0.7 (doubles with low bits)", 0x3FF199999999999Aull, 0x3FE6666666666666ull,
       0x3FF4CCCCCCCCCCCDull},
  };
  const uint32_t mffs_f5 = 0xFCA0048E;
  // Register arithmetic: one byte order. The vector-scalar forms have no
  // static-rounding path of their own.
  each_rounding_path([&](const char* path) {
    for (const Word& w : words)
      for (const Operands& k : operands)
        for (uint64_t rn : {0, 1, 2, 3}) {
          if (*path && w.name[0] == 'x') continue;
          std::vector<uint32_t> p = {0x60000000, 0x60000000, 0x60000000,
                                     w.word,     mffs_f5,    0x48000000};
          auto setup = [&] {
            sim.set_vsr(0, 0, 0);
            sim.set_vsr(1, k.b, 0);
            sim.set_vsr(2, k.a, 0);
            sim.set_vsr(3, k.b, 0);
            sim.set_vsr(4, k.c, 0);
            sim.set_fpscr(rn);
          };
          expect_turbo_as_simple(
              p, setup, false, CODE + 20,
              std::string(w.name) + " " + k.what + ", RN " + std::to_string(rn) + path);
        }
  });
}

// A floating-point word right after another takes the FPSCR and the other's
// result from the host registers that stored them, and its entry from
// elsewhere (through CTR) loads them first. Pairs whose second word reads the
// first's result (as FRA, FRB or FRC, or not at all), where the first word
// rounds in line, leaves for the helper (a tiny, infinite or NaN result,
// another rounding mode, a zero divisor, an enabled exception), takes the
// full FPSCR update (an invalid-operation cause already set), is a negated
// multiply-add or single precision; runs of three such words, and a divide
// left to the interpreter by the invalid map; each run from before the pair and from
// the second (and third) word: both modes must agree, FR and FI included
// (mffs).
TEST_F(Differential, ConsecutiveFloatingPointWordsMatchTheInterpreter) {
  const uint64_t ONE = 0x3FF0000000000000ull, ONE_U = 0x3FF0000000000001ull;
  const uint64_t XX = 0x02000000;
  auto a_form = [](uint32_t base, int t, int a, int b, int c) {
    return base | (uint32_t)t << 21 | (uint32_t)a << 16 | (uint32_t)b << 11 | (uint32_t)c << 6;
  };
  const uint32_t FMADD = 0xFC00003A, FNMADD = 0xFC00003E, FMUL = 0xFC000032, FADD = 0xFC00002A,
                 FSUB = 0xFC000028, FDIV = 0xFC000024, FMADDS = 0xEC00003A, FADDS = 0xEC00002A,
                 FRSP = 0xFC000018, FCFID = 0xFC00069C;
  const uint32_t NOP = 0x60000000;
  struct Case {
    const char* what;
    uint32_t first, second;  // first: frt 1 from f2, f3, f4; second: frt 7
    uint64_t a, b, c, fpscr;
    uint32_t third = NOP;  // frt 9
    uint64_t map = ~0ull;  // the invalid map (a clear bit marks a register)
  };
  const Case cases[] = {
      {"fmadd, then fmadd of its result as FRA and FRB", a_form(FMADD, 1, 2, 3, 4),
       a_form(FMADD, 7, 1, 1, 8), ONE_U, 0x3CA8000000000000ull, ONE_U, XX},
      {"fmul, then fmul of its result as FRC", a_form(FMUL, 1, 2, 0, 4), a_form(FMUL, 7, 8, 0, 1),
       0x3FD5555555555555ull, 0, 0x4008000000000001ull, XX},
      {"fadd, then fsub of its result (FX and XX clear)", a_form(FADD, 1, 2, 3, 0),
       a_form(FSUB, 7, 8, 1, 0), ONE, 0x3CA8000000000000ull, 0, 0},
      {"fmul, then fmadd that reads other registers", a_form(FMUL, 1, 2, 0, 4),
       a_form(FMADD, 7, 8, 8, 8), 0xBFD5555555555555ull, 0, 0x400921FB54442D18ull, XX},
      {"fdiv, then fdiv by its result", a_form(FDIV, 1, 2, 3, 0), a_form(FDIV, 7, 8, 1, 0), ONE,
       0x4008000000000000ull, 0, XX},
      {"fmul to a tiny result, then fadd of it", a_form(FMUL, 1, 2, 0, 4), a_form(FADD, 7, 1, 8, 0),
       0x1A70000000000000ull, 0, 0x20B0000000000000ull, XX},
      {"fmul to a denormal, then fmul of it", a_form(FMUL, 1, 2, 0, 4), a_form(FMUL, 7, 1, 0, 8),
       0x0010000000000001ull, 0, 0x3FE0000000000000ull, XX},
      {"fadd overflowing, then fmul of the infinity", a_form(FADD, 1, 2, 3, 0),
       a_form(FMUL, 7, 1, 0, 8), 0x7FEFFFFFFFFFFFFFull, 0x7CA0000000000000ull, 0, XX},
      {"fadd of a signalling NaN, then fmadd of the result", a_form(FADD, 1, 2, 3, 0),
       a_form(FMADD, 7, 1, 8, 8), ONE, 0x7FF4000000000001ull, 0, XX},
      {"fmul of a zero, then fdiv by it", a_form(FMUL, 1, 2, 0, 4), a_form(FDIV, 7, 8, 1, 0), 0, 0,
       ONE, XX},
      {"fmadd with VXIMZ set (the full update), then fadd", a_form(FMADD, 1, 2, 3, 4),
       a_form(FADD, 7, 1, 8, 0), ONE_U, 0x3CA8000000000000ull, ONE_U, XX | 0x20100000},
      {"fmadd in round toward zero, then fmul", a_form(FMADD, 1, 2, 3, 4), a_form(FMUL, 7, 1, 0, 1),
       ONE_U, 0x3CA8000000000000ull, ONE_U, XX | 1},
      {"fmul with the inexact exception enabled, then fadd", a_form(FMUL, 1, 2, 0, 4),
       a_form(FADD, 7, 1, 8, 0), 0x3FD5555555555555ull, 0, 0x4008000000000000ull, XX | 0x08},
      {"fnmadd, then fadd of its negated result", a_form(FNMADD, 1, 2, 3, 4),
       a_form(FADD, 7, 1, 1, 0), ONE_U, 0x3CA8000000000000ull, ONE_U, XX},
      {"fmadds, then fadds of its result", a_form(FMADDS, 1, 2, 3, 4), a_form(FADDS, 7, 1, 8, 0),
       0x3FD5555555555555ull, 0x3E10000000000000ull, 0x4008000000000000ull, XX},
      {"fmul, then frsp of its result", a_form(FMUL, 1, 2, 0, 4), a_form(FRSP, 7, 0, 1, 0),
       0x3FD5555555555555ull, 0, 0x4008000000000001ull, XX},
      {"frsp, then fadds of its result", a_form(FRSP, 1, 0, 3, 0), a_form(FADDS, 7, 1, 8, 0), 0,
       0x3FD5555555555555ull, 0, XX},
      {"fmul, then frsp of its result to a single denormal", a_form(FMUL, 1, 2, 0, 4),
       a_form(FRSP, 7, 0, 1, 0), 0x3810000000000001ull, 0, 0x3FD5555555555555ull, XX},
      {"fmul, then fcfid of its result's bits", a_form(FMUL, 1, 2, 0, 4), a_form(FCFID, 7, 0, 1, 0),
       0x3FD5555555555555ull, 0, 0x4008000000000001ull, XX},
      {"fcfid, then fmadd of its result", a_form(FCFID, 1, 0, 3, 0), a_form(FMADD, 7, 1, 8, 1), 0,
       0x0020000000000003ull, 0, XX},
      // Runs of three: the first two words' FR, FI and FPRF are overwritten
      // by the word after them, which must still set its own on every path.
      {"fmadd, fmadd, fmadd accumulating", a_form(FMADD, 1, 2, 3, 4), a_form(FMADD, 7, 1, 8, 1),
       ONE_U, 0x3CA8000000000000ull, ONE_U, XX, a_form(FMADD, 9, 7, 1, 7)},
      {"fmul, fmul, then fmul to a tiny result", a_form(FMUL, 1, 2, 0, 4), a_form(FMUL, 7, 1, 0, 1),
       0x2800000000000001ull, 0, 0x3FD5555555555555ull, XX, a_form(FMUL, 9, 7, 0, 7)},
      {"fadd, fsub to a zero, then fdiv by it", a_form(FADD, 1, 2, 3, 0), a_form(FSUB, 7, 1, 1, 0),
       ONE, 0x3CA8000000000000ull, 0, XX, a_form(FDIV, 9, 8, 7, 0)},
      {"fmul, fdiv of its result by itself, then fmadds", a_form(FMUL, 1, 2, 0, 4),
       a_form(FDIV, 7, 1, 1, 0), 0x3FD5555555555555ull, 0, 0x4008000000000001ull, XX,
       a_form(FMADDS, 9, 7, 8, 1)},
      {"fmul, mffs of its FPSCR, then fadd", a_form(FMUL, 1, 2, 0, 4), 0xFCE0048E /* mffs f7 */,
       0x3FD5555555555555ull, 0, 0x4008000000000001ull, XX, a_form(FADD, 9, 1, 8, 0)},
      // Exactly one operand of the divide marked in the invalid map: the
      // interpreter divides.
      {"fmul, then fdiv by its result that the invalid map marks", a_form(FMUL, 1, 2, 0, 4),
       a_form(FDIV, 7, 2, 1, 0), 0x76F0000000000001ull, 0, 0x3FD5555555555555ull, XX, NOP,
       ~(0x8000000000000000ull >> 1)},
  };
  const uint32_t mffs_f5 = 0xFCA0048E;
  each_rounding_path([&](const char* path) {
    for (const Case& k : cases) {
      // bctr into the program: CTR names the word to start at. fmr and addi
      // leave their steps pending in the pair.
      std::vector<uint32_t> p = {0x4E800420 /* bctr */,
                                 NOP,
                                 0xFCC03090 /* fmr f6,f6 */,
                                 0x38C60001 /* addi r6,r6,1 */,
                                 k.first,
                                 k.second,
                                 k.third,
                                 mffs_f5,
                                 0x48000000};
      bool traps = k.fpscr & 0xf8;
      uint64_t end = traps ? 0x700 : CODE + 32;
      std::vector<uint64_t> entries = {1, 5};
      if (k.third != NOP) entries.push_back(6);
      for (uint64_t entry : entries) {
        for (bool le : {false, true}) {
          auto setup = [&] {
            sim.T->_CTR.value = CODE + 4 * entry;
            sim.set_vsr(0, 0, 0);
            sim.set_vsr(1, 0x4008000000000001ull, 0);  // what the second word finds when entered
            sim.set_vsr(2, k.a, 0);
            sim.set_vsr(3, k.b, 0);
            sim.set_vsr(4, k.c, 0);
            sim.set_vsr(8, 0x3FF8000000000001ull, 0);
            sim.set_fpscr(k.fpscr);
            sim.T->_FPR_INVALID_MAP.value = k.map;
            if (traps) {
              sim.store_ordered(0x700, 0x48000000, 4, false);
              sim.set_msr(sim.msr() | SimMachine::MSR_FE0 | SimMachine::MSR_FE1);
            }
          };
          expect_turbo_as_simple(p, setup, le, end,
                                 std::string(k.what) + (le ? " (little-endian)" : "") +
                                     ", entered at word " + std::to_string(entry) + path);
        }
      }
    }
  });
  sim.T->_FPR_INVALID_MAP.value = ~0ull;  // as the other tests expect it
}

// A chain of floating-point words each reading the last one's result, longer
// than the budget check's interval: the word after a budget check still
// takes the FPSCR and the result from the word before. Entered at words on
// either side of the check and stopped after every step count.
TEST_F(Differential, FloatingPointChainsPassTheirResultsOnAcrossBudgetChecks) {
  auto a_form = [](uint32_t base, int t, int a, int b, int c) {
    return base | (uint32_t)t << 21 | (uint32_t)a << 16 | (uint32_t)b << 11 | (uint32_t)c << 6;
  };
  const uint32_t chain[] = {
      a_form(0xFC000032, 1, 1, 0, 2),  // fmul f1,f1,f2
      a_form(0xFC00002A, 1, 1, 3, 0),  // fadd f1,f1,f3
      a_form(0xFC00003A, 1, 1, 3, 2),  // fmadd f1,f1,f2,f3
      a_form(0xFC000028, 1, 1, 4, 0),  // fsub f1,f1,f4
  };
  std::vector<uint32_t> p = {0x4E800420 /* bctr */, 0x60000000};
  const int words = 3 * (int)sim.M->mach_conf.turbo_minimum / 2;
  for (int k = 0; k < words; k++) p.push_back(chain[k % 4]);
  p.push_back(0xFCA0048E);  // mffs f5
  p.push_back(0x48000000);
  // Every count to the chain's end, then enough to pass each budget check.
  std::vector<int> stops;
  for (int n = 1; n <= (int)p.size(); n++) stops.push_back(n);
  stops.push_back(200);
  each_rounding_path([&](const char* path) {
    for (uint64_t entry : {1, 2 + words / 2, 2 + words * 2 / 3, 1 + words})
      for (bool le : {false, true})
        for (int n : stops) {
          auto [simple, turbo] = stopped_in_both(p, le, n, [&] {
            sim.T->_CTR.value = CODE + 4 * entry;
            sim.set_vsr(1, 0x3FF0000000000001ull, 0);  // 1 + 2^-52
            sim.set_vsr(2, 0x3FF0000001AD7F2Aull, 0);  // 1.0000001
            sim.set_vsr(3, 0x3FD3333333333333ull, 0);  // 0.3
            sim.set_vsr(4, 0x3FD5555555555555ull, 0);  // 1/3
            sim.set_fpscr(n % 3 ? 0x02000000 : 0);     // XX set (steady), or all clear
          });
          std::string diff = differences(simple, turbo);
          EXPECT_TRUE(diff.empty()) << "entered at word " << entry << ", " << n << " steps"
                                    << (le ? " (little-endian)" : "") << path << "\n"
                                    << diff;
          if (!diff.empty()) return;
        }
  });
}

// A word with static rounding whose FPSCR stays steady leaves FR, FI and
// FPRF to be built where they are observed. After such words (fmul of f2
// and f4 into f1, inexact): words that read or change part of those bits
// (fcmpu, fctiwz, mcrfs, mtfsf through the helper), words that replace them
// (fcfid, fnmadd), a word that leaves them alone, a trap, and a loop that
// the run's instruction count stops between its words; mffs at the end
// where the run goes on. Both modes must agree in every register.
TEST_F(Differential, PendingRoundingBitsAreBuiltWhereObserved) {
  auto a_form = [](uint32_t base, int t, int a, int b, int c) {
    return base | (uint32_t)t << 21 | (uint32_t)a << 16 | (uint32_t)b << 11 | (uint32_t)c << 6;
  };
  const uint32_t FMUL = 0xFC000032, FMADD = 0xFC00003A, FNMADD = 0xFC00003E;
  const uint32_t fmul_1 = a_form(FMUL, 1, 2, 0, 4), mffs_f5 = 0xFCA0048E, BACK = 0x48000000;
  const uint64_t XX = 0x02000000;
  struct Case {
    const char* what;
    std::vector<uint32_t> words;  // after three no-ops, fmr and addi; then b .
    uint64_t fpscr;
    uint64_t end;  // 0: the last word (b .)
  };
  const Case cases[] = {
      {"fcmpu of the result", {fmul_1, 0xFC814000 /* fcmpu cr1,f1,f8 */, mffs_f5}, XX, 0},
      {"fctiwz of the result", {fmul_1, 0xFD20081E /* fctiwz f9,f1 */, mffs_f5}, XX, 0},
      {"fcfid after it", {fmul_1, 0xFD204E9C /* fcfid f9,f9 */, mffs_f5}, XX, 0},
      {"fnmadd of the result", {fmul_1, a_form(FNMADD, 9, 1, 8, 4), mffs_f5}, XX, 0},
      {"mcrfs of FR, FI and C", {fmul_1, 0xFF8C0080 /* mcrfs cr7,3 */, mffs_f5}, XX, 0},
      {"mtfsf of the whole FPSCR", {fmul_1, 0xFDFE458E /* mtfsf 0xff,f8 */, mffs_f5}, XX, 0},
      {"fmr of the result", {fmul_1, 0xFD200890 /* fmr f9,f1 */, mffs_f5}, XX, 0},
      {"fmul, fmadd, then the end of the run", {fmul_1, a_form(FMADD, 7, 1, 8, 1)}, XX, 0},
      {"fmul with FX and XX clear, then the end of the run", {fmul_1}, 0, 0},
      {"a trap after it", {fmul_1, 0x7C800008 /* tw 4,r0,r0 */}, XX, 0x700},
      // 5 words, then 498 rounds of 3 and one fmul: the count ends before fmadd.
      {"a loop stopped between its words",
       {a_form(FMUL, 1, 1, 0, 4), a_form(FMADD, 7, 1, 8, 7), 0x4200FFF8 /* bdnz -8 */},
       XX,
       CODE + 24},
  };
  each_rounding_path([&](const char* path) {
    for (const Case& k : cases) {
      std::vector<uint32_t> p = {0x60000000, 0x60000000, 0x60000000, 0xFCC03090 /* fmr f6,f6 */,
                                 0x38C60001 /* addi r6,r6,1 */};
      p.insert(p.end(), k.words.begin(), k.words.end());
      p.push_back(BACK);
      uint64_t end = k.end ? k.end : CODE + 4 * (p.size() - 1);
      for (bool le : {false, true}) {
        auto setup = [&] {
          sim.set_vsr(1, 0x4008000000000001ull, 0);
          sim.set_vsr(2, 0x3FD5555555555555ull, 0);
          sim.set_vsr(4, 0x3FF0000000000003ull, 0);
          sim.set_vsr(7, 0x3FF8000000000001ull, 0);
          sim.set_vsr(8, 0x3FF8000000000001ull, 0);
          sim.set_vsr(9, 12345, 0);
          sim.set_fpscr(k.fpscr);
          sim.T->_CTR.value = 10000;
          sim.store_ordered(0x700, BACK, 4, false);
        };
        expect_turbo_as_simple(p, setup, le, end,
                               std::string(k.what) + (le ? " (little-endian)" : "") + path);
      }
    }
  });
}

// Vector-scalar words on lanes at the edges of their exact computation:
// ties and roundings in one lane only, a lane the host cannot take (NaN,
// denormal single, a value far out) that leaves the whole word to the
// interpreter, signed zeros, XX already set, an enabled exception; and the
// maximum and minimum of signed zeros and of a NaN. VSRs 2, 3 and 1 hold the
// operands and the A-form addend; doubleword 1 of the target starts at 7.
TEST_F(Differential, VectorScalarArithmeticEdgesMatchTheInterpreter) {
  const uint64_t ONE = 0x3FF0000000000000ull, NAN_D = 0x7FF8000000000000ull;
  struct Case {
    const char* what;
    uint32_t word;  // xt 1, xa 2, xb 3
    uint64_t a[2], b[2], t[2];
    uint64_t fpscr;
  };
  const Case cases[] = {
      {"xvadddp ties in both lanes",
       0xF0221B00,
       {ONE, 0xBFF0000000000000ull},
       {0x3CA0000000000000ull, 0xBCA0000000000000ull},
       {0, 7},
       0},
      {"xvadddp exact lanes", 0xF0221B00, {ONE, 0x4000000000000000ull}, {ONE, ONE}, {0, 7}, 0},
      {"xvsubdp rounding in lane 1 only, XX set",
       0xF0221B40,
       {ONE, ONE},
       {ONE, 0x3CA8000000000000ull},
       {0, 7},
       0x02000000},
      {"xvmuldp with a NaN in lane 0", 0xF0221B80, {NAN_D, ONE}, {ONE, ONE}, {0, 7}, 0},
      {"xvmuldp with 2^401 in lane 1",
       0xF0221B80,
       {ONE, 0x5900000000000000ull},
       {ONE, 0x5900000000000001ull},
       {0, 7},
       0},
      {"xvadddp with VE enabled", 0xF0221B00, {ONE, ONE}, {ONE, ONE}, {0, 7}, 0x80},
      {"xvaddsp tie, round up, exact, signed zero",
       0xF0221A00,
       {0x3F8000003F800000ull, 0x4040000080000000ull},
       {0x3380000033C00000ull, 0x3F80000080000000ull},
       {0, 7},
       0},
      {"xvmulsp with a denormal single",
       0xF0221A80,
       {0x000000013F800000ull, 0x3F8000003F800000ull},
       {0x3F8000003F800000ull, 0x3F8000003F800000ull},
       {0, 7},
       0},
      {"xvsubsp near halfway points",
       0xF0221A40,
       {0x4B8000004B800000ull, 0x3F8000003F800000ull},
       {0xBF000001BF7FFFFFull, 0x3F8000003F800000ull},
       {0, 7},
       0},
      {"xvmaddadp cancelling",
       0xF0221B08,
       {0x3FF0000000000001ull, 0x3FF0000000000001ull},
       {0x3FF0000000000001ull, 0xBFF0000000000001ull},
       {0xBFF0000000000000ull, ONE},
       0},
      {"xvnmsubmdp to a negative zero",
       0xF0221FC8,
       {ONE, ONE},
       {ONE, 0x4000000000000000ull},
       {ONE, 0x4000000000000000ull},
       0},
      {"xvnmaddadp",
       0xF0221F08,
       {0x3FF8000000000000ull, 0xC000000000000000ull},
       {0x3FD5555555555555ull, 0x3FD5555555555555ull},
       {0x3CA0000000000000ull, ONE},
       0},
      {"xvmaddasp on ordinary singles, one lane rounding up",
       0xF0221A08,
       {0x3F8000013FC00000ull, 0x40400000BF800000ull},
       {0x3F800001C0000000ull, 0x3E800000BF800000ull},
       {0x3400000040000000ull, 0x3F0000003F800000ull},
       0},
      {"xvnmsubmsp to a signed zero",
       0xF0221EC8,
       {0x3F8000003F800000ull, 0x4000000040000000ull},
       {0x3F80000040000000ull, 0x4080000000000000ull},
       {0x3F8000003F800000ull, 0x4000000000000000ull},
       0},
      {"xsmaddasp rounding once to single",
       0xF0221808,
       {0x3FF0000020000000ull, 5},
       {0x3FF0000020000000ull, 6},
       {0xBFF0000000000000ull, 7},
       0},
      {"xsmaxdp of +0 and -0", 0xF0221D00, {0, 5}, {0x8000000000000000ull, 6}, {0, 7}, 0},
      {"xsmindp of +0 and -0", 0xF0221D40, {0, 5}, {0x8000000000000000ull, 6}, {0, 7}, 0},
      {"xsmaxdp of -1 and -2",
       0xF0221D00,
       {0xBFF0000000000000ull, 5},
       {0xC000000000000000ull, 6},
       {0, 7},
       0},
      {"xsmindp with a signalling NaN",
       0xF0221D40,
       {0x7FF4000000000000ull, 5},
       {ONE, 6},
       {0, 7},
       0},
      // The conversions (xt 1, xb 3): lanes the host converts and lanes it leaves.
      {"xvcvdpsp a tie to even and a third, to nearest",
       0xF0201E24,
       {0, 0},
       {0x3FF0000010000000ull, 0x3FD5555555555555ull},
       {0, 7},
       0},
      {"xvcvdpsp rounding down, XX already set",
       0xF0201E24,
       {0, 0},
       {0xBFD5555555555555ull, 0x3FD5555555555555ull},
       {0, 7},
       0x02000003},
      {"xvcvdpsp an overflow and a tiny lane",
       0xF0201E24,
       {0, 0},
       {0x47F0000000000000ull, 0x3800000000000000ull},
       {0, 7},
       0},
      {"xvcvdpsp a NaN and an exact lane",
       0xF0201E24,
       {0, 0},
       {0x7FF4000000000000ull, 0xC008000000000000ull},
       {0, 7},
       0},
      {"xvcvsxddp beyond 2^53, rounding up",
       0xF0201FE0,
       {0, 0},
       {0x0020000000000001ull, 0xFFFFFFFFFFFFFFFFull},
       {0, 7},
       2},
      {"xvcvuxddp at and below 2^63",
       0xF0201FA0,
       {0, 0},
       {0x8000000000000001ull, 0x7FFFFFFFFFFFFFFFull},
       {0, 7},
       0},
      {"xvcvspdp a denormal and a signalling NaN",
       0xF0201F24,
       {0, 0},
       {0x000000013F800000ull, 0x7F80000100000000ull},
       {0, 7},
       0},
      {"xvcvspdp ordinary singles and -0",
       0xF0201F24,
       {0, 0},
       {0xC0490FDB12345678ull, 0x8000000000000000ull},
       {0, 7},
       0},
      {"xvcvsxwsp past 2^24, toward zero",
       0xF0201AE0,
       {0, 0},
       {0x01000001FFFFFFF9ull, 0x7FFFFFFF80000000ull},
       {0, 7},
       1},
      {"xvcvuxwdp the largest words",
       0xF0201BA0,
       {0, 0},
       {0xFFFFFFFF00000001ull, 0x8000000000000000ull},
       {0, 7},
       0},
  };
  const uint32_t mffs_f5 = 0xFCA0048E;
  for (const Case& k : cases) {
    std::vector<uint32_t> p = {0x60000000, 0x60000000, 0x60000000, k.word, mffs_f5, 0x48000000};
    auto setup = [&] {
      sim.set_vsr(2, k.a[0], k.a[1]);
      sim.set_vsr(3, k.b[0], k.b[1]);
      sim.set_vsr(1, k.t[0], k.t[1]);
      sim.set_fpscr(k.fpscr);
    };
    for (bool le : {false, true}) {
      expect_turbo_as_simple(p, setup, le, CODE + 20,
                             std::string(k.what) + (le ? " (little-endian)" : ""));
    }
  }
}

// or 1,1,1 under the machine settings turbo/nop and turbo/delay_on_priority_low:
// translated code leaves at it as the idle halt (simulator-call code 126)
// and the run goes on after it; with turbo/nop alone it is a plain no-op.
// Either way the program ends where the interpreter's run ends.
TEST_F(Differential, IdleHaltLeavesTranslatedCodeAndRunsOn) {
  const std::vector<uint32_t> p = {0x60000000, 0x60000000, 0x60000000, 0x7C210B78,  // or 1,1,1
                                   0x38600005,                                      // li r3,5
                                   0x48000000};
  for (bool delay : {true, false}) {
    State simple = run("simple", 3, false, true, false, CODE, p);
    sim.M->mach_conf.turbo_nop = 1;
    sim.M->mach_conf.turbo_delay_on_priority_low = delay;
    sim.T->turbo.bogus = 0;
    State turbo = run("turbo", 3, false, true, false, CODE, p);
    uint64_t code = sim.T->turbo.bogus;
    sim.M->mach_conf.turbo_nop = 0;
    sim.M->mach_conf.turbo_delay_on_priority_low = 0;
    EXPECT_EQ(turbo.pc, CODE + 20);
    EXPECT_EQ(turbo.gpr[3], 5u);
    EXPECT_EQ(code, delay ? 126u : 0u);
    // The priority the interpreter's or 1,1,1 sets is not architected state here.
    EXPECT_TRUE(differences(simple, turbo).empty()) << differences(simple, turbo);
  }
}

// Turbo-performance mode: translated code writes the records the
// interpreter writes for the same run, a type word for each register word
// and a branch's two words (the word, its address and 1 more when it fell
// through) for b, bl, bc taken and not, bdnz, bcl, bclr and bcctr, within a
// page and to the next, in both byte orders. The reference run keeps every
// word in the interpreter (no budget reaches the turbo minimum).
TEST_F(Differential, TurboPerformanceRecordsAreTheInterpreters) {
  std::vector<uint32_t> p(1032, 0x60000000);
  const std::pair<int, uint32_t> words[] = {
      {0, 0x38600003},    {1, 0x7C6903A6},     // li r3,3; mtctr r3
      {2, 0x38840001},    {3, 0x4200FFFC},     // loop: addi r4,r4,1; bdnz loop
      {4, 0x48000021},                         // bl 12
      {5, 0x2C030004},    {6, 0x4182000C},     // cmpwi r3,4; beq 9 (falls through)
      {7, 0x4E800420},                         // bctr (to 9)
      {9, 0x48000FDC},                         // b 1024 (the next page)
      {12, 0x7CE802A6},   {13, 0x38E70010},    // mflr r7; addi r7,r7,16
      {14, 0x7CE903A6},   {15, 0x4E800020},    // mtctr r7; blr
      {1024, 0x2C030003}, {1025, 0x41820008},  // cmpwi r3,3; beq 1027 (taken)
      {1027, 0x39080001}, {1028, 0x429F0005},  // addi r8,r8,1; bcl 20,31,1029
      {1029, 0x4C820020}, {1030, 0x39290001},  // bnelr (falls through); addi r9,r9,1
      {1031, 0x48000000},
  };
  for (auto [i, w] : words) p[(size_t)i] = w;
  constexpr int STEPS = 23;
  const uint64_t saved_minimum = sim.M->mach_conf.turbo_minimum;
  for (bool le : {false, true}) {
    std::vector<uint64_t> records[2];
    for (int translated : {0, 1}) {
      mode("turbo_perf");
      start(1, le, true, false, CODE, p);
      sim.M->mach_conf.turbo_minimum = translated ? 2 : 0x7FFFFFFF;
      ThreadState* T = sim.T;
      T->exec_record_head = T->exec_record_ptr = T->my_exec_record;
      const uint64_t before = T->turbo.total_instructions;
      Start_The_Simulation();
      ThreadState__Step(T, STEPS);
      sim.M->mach_conf.turbo_minimum = saved_minimum;
      EXPECT_EQ(sim.T->_PC.value, CODE + 4 * 1031) << (le ? "little-endian" : "big-endian");
      // Nearly every word ran in translated code (the first of each page in
      // the interpreter), or none.
      const uint64_t ran = T->turbo.total_instructions - before;
      if (translated)
        EXPECT_GE(ran, STEPS - 3u);
      else
        EXPECT_EQ(ran, 0u);
      records[translated].assign(T->my_exec_record, T->exec_record_ptr);
    }
    auto text = [](const std::vector<uint64_t>& r) {
      std::string out;
      char line[64];
      for (uint64_t v : r) {
        snprintf(line, sizeof line, "%llx\n", (unsigned long long)v);
        out += line;
      }
      return out;
    };
    const size_t branches = std::count_if(records[0].begin(), records[0].end(), [](uint64_t v) {
      return (v >> 32) != 0 && (uint32_t)v == 10;
    });
    EXPECT_EQ(branches, 11u);
    EXPECT_EQ(text(records[0]), text(records[1])) << (le ? "little-endian" : "big-endian");
  }
}

// The machine's turbo/fmadd setting: off, every fused multiply-add (scalar,
// vector, vector-scalar, record form or not) leaves translated code for the
// interpreter, which computes it; on, none leaves. Both end as the
// interpreter ends.
TEST_F(Differential, FusedMultiplyAddsLeaveForTheInterpreterWhileTheSettingIsOff) {
  auto a_form = [](uint32_t base, int t, int a, int b, int c) {
    return base | t << 21 | a << 16 | b << 11 | c << 6;
  };
  auto xx3 = [](uint32_t base, int t, int a, int b) { return base | t << 21 | a << 16 | b << 11; };
  // The first word runs in the interpreter (the page is not mapped for
  // fetching yet); the rest in translated code.
  const std::vector<uint32_t> p = {
      0x60000000,
      a_form(0xFC00003A, 1, 2, 4, 3),   // fmadd f1,f2,f3,f4
      a_form(0xFC00002A, 9, 1, 2, 0),   // fadd f9,f1,f2
      a_form(0xEC00003C, 5, 6, 7, 8),   // fnmsubs f5,f6,f8,f7
      a_form(0xFC000039, 10, 1, 5, 6),  // fmsub. f10,f1,f6,f5
      xx3(0xF0000108, 11, 12, 13),      // xsmaddadp vs11,vs12,vs13
      a_form(0x1000002E, 1, 2, 3, 4),   // vmaddfp v1,v2,v4,v3
      0x48000000,
  };
  const uint32_t fused = 5;
  for (int on : {0, 1}) {
    SCOPED_TRACE(on ? "turbo/fmadd on" : "turbo/fmadd off");
    State simple = run("simple", 9, false, true, false, CODE, p);
    const int32_t saved = sim.M->mach_conf.turbo_fmadd;
    sim.M->mach_conf.turbo_fmadd = on;
    EMAT_ZAP("turbo/fmadd changed");
    const uint32_t before = turbo_exit_counts[WHY_FP];
    State turbo = run("turbo", 9, false, true, false, CODE, p);
    const uint32_t exits = turbo_exit_counts[WHY_FP] - before;
    sim.M->mach_conf.turbo_fmadd = saved;
    EMAT_ZAP("turbo/fmadd restored");
    EXPECT_EQ(turbo.pc, CODE + 4 * (p.size() - 1));
    EXPECT_EQ(exits, on ? 0u : fused);
    EXPECT_TRUE(differences(simple, turbo).empty()) << differences(simple, turbo);
  }
}

// The system-call handler of the supervisor tests, written at `vector`
// big-endian (the interrupt leaves MSR[LE] clear): reads SRR0 and SRR1 into
// r10 and r11, counts the call in r4 and returns with rfid.
void write_sc_handler(SimMachine& sim, uint64_t vector) {
  auto mfspr = [](int rt, int spr) { return 0x7C0002A6u | rt << 21 | spr_field(spr); };
  const uint32_t handler[] = {mfspr(10, 26), addi(4, 4, 1), mfspr(11, 27), 0x4C000024};
  uint8_t bytes[sizeof handler];
  for (size_t i = 0; i < sizeof handler / 4; i++)
    for (int b = 0; b < 4; b++) bytes[4 * i + b] = (uint8_t)(handler[i] >> (24 - 8 * b));
  sim.write_mem(vector, bytes, sizeof bytes);
}

// Supervisor words: a system call whose handler returns with rfid, MSR
// writes into 32-bit mode and back (mtmsrd, mtmsr, the L=1 form), the SLB
// moves and invalidations, tlbiel, mfmsr and the idle xori. Translated code
// goes on through each of them in the new state and must end as the
// interpreter ends, in both byte orders.
TEST_F(Differential, SupervisorWordsMatchTheInterpreter) {
  constexpr uint64_t VECTOR = 0xC00;
  auto x_form = [](uint32_t op, int rs, int ra, int rb) {
    return op | (uint32_t)rs << 21 | (uint32_t)ra << 16 | (uint32_t)rb << 11;
  };
  const uint32_t sc = 0x44000002, mtmsr = 0x7C000124, mtmsrd = 0x7C000164;
  const std::vector<uint32_t> p = {addi(3, 0, 0x55),
                                   sc,
                                   addi(3, 3, 1),
                                   x_form(mtmsrd, 20, 0, 0),  // into 32-bit mode
                                   addi(3, 3, 1),
                                   x_form(mtmsrd, 21, 1, 0),  // RI only
                                   x_form(mtmsr, 22, 0, 0),
                                   x_form(mtmsrd, 23, 0, 0),       // back to 64-bit mode
                                   x_form(0x7C000324, 24, 0, 25),  // slbmte r24,r25
                                   x_form(0x7C0006A6, 26, 0, 25),  // slbmfev r26,r25
                                   x_form(0x7C000726, 27, 0, 25),  // slbmfee r27,r25
                                   x_form(0x7C000364, 0, 0, 25),   // slbie r25
                                   0x7C0003E4,                     // slbia
                                   x_form(0x7C000224, 0, 0, 25),   // tlbiel r25
                                   0x7C0000A6u | 28u << 21,        // mfmsr r28
                                   0x68000000,                     // xori 0,0,0
                                   0x48000000};
  auto setup = [&] {
    write_sc_handler(sim, VECTOR);
    uint64_t msr = sim.msr();
    sim.set_gpr(20, msr & ~SimMachine::MSR_SF);
    sim.set_gpr(21, 2);
    sim.set_gpr(22, msr & ~SimMachine::MSR_SF);
    sim.set_gpr(23, msr);
    sim.set_gpr(24, 0x0000000123456000ull);
    sim.set_gpr(25, 0x0000000008000001ull);  // ESID 0, valid, entry 1
  };
  for (bool le : {false, true}) {
    SCOPED_TRACE(le ? "little-endian" : "big-endian");
    State simple = run("simple", 1, le, true, false, CODE, p, setup);
    State turbo = run("turbo", 1, le, true, false, CODE, p, setup);
    EXPECT_EQ(simple.pc, CODE + 4 * (p.size() - 1));
    EXPECT_EQ(simple.gpr[10], CODE + 8) << "the handler saw the return address";
    std::string diff = differences(simple, turbo);
    EXPECT_TRUE(diff.empty()) << diff;
  }
}

// Words that are no instruction (a zero word, a reserved primary opcode)
// between steady words: translated code leaves at each for the interpreter,
// which raises the hypervisor emulation assistance interrupt there; the
// handler records HSRR0 and HSRR1 and returns past the word. The run ends as the
// interpreter's, the saved address included, in both byte orders.
TEST_F(Differential, WordsThatAreNoInstructionRaiseWhatTheInterpreterRaises) {
  constexpr uint64_t VECTOR = 0xE40;
  constexpr int HSRR0 = 314, HSRR1 = 315;
  auto mfspr = [](int rt, int spr) { return 0x7C0002A6u | rt << 21 | spr_field(spr); };
  auto mtspr = [](int spr, int rs) { return 0x7C0003A6u | rs << 21 | spr_field(spr); };
  const uint32_t handler[] = {mfspr(10, HSRR0), addi(4, 4, 1),    mfspr(11, HSRR1),
                              addi(12, 10, 4),  mtspr(HSRR0, 12), 0x4C000224};  // hrfid
  const std::vector<uint32_t> p = {addi(3, 0, 1), addi(3, 3, 1), 0x00000000,    addi(3, 3, 2),
                                   addi(5, 3, 0), 0x04000000,    addi(3, 3, 4), 0x48000000};
  auto setup = [&] {
    uint8_t bytes[sizeof handler];
    for (size_t i = 0; i < sizeof handler / 4; i++)
      for (int b = 0; b < 4; b++) bytes[4 * i + b] = (uint8_t)(handler[i] >> (24 - 8 * b));
    sim.write_mem(VECTOR, bytes, sizeof bytes);
    sim.set_gpr(4, 0);
  };
  for (bool le : {false, true}) {
    SCOPED_TRACE(le ? "little-endian" : "big-endian");
    State simple = run("simple", 1, le, true, false, CODE, p, setup);
    State turbo = run("turbo", 1, le, true, false, CODE, p, setup);
    EXPECT_EQ(simple.pc, CODE + 4 * (p.size() - 1));
    EXPECT_EQ(simple.gpr[3], 8u) << "every addi ran once";
    EXPECT_EQ(simple.gpr[4], 2u) << "two interrupts";
    EXPECT_EQ(simple.gpr[10], CODE + 20) << "the second one saved its word's address";
    std::string diff = differences(simple, turbo);
    EXPECT_TRUE(diff.empty()) << diff;
  }
}

// A small supervisor loop as an operating system's would run it: a system
// call to a handler that returns with rfid, MSR[EE] switched off and on
// with mtmsrd L=1, the decrementer read, AMR, CTRL and PPR written and read
// back, an SLB entry written, read back and its translations dropped with
// tlbiel. Stopped after any number of instructions (in the handler, between
// the MSR writes, at the end), translated code ends in the interpreter's
// state, SPRs and SLB entry included, in both byte orders: it ran the same
// number of instructions.
TEST_F(Differential, SupervisorLoopMatchesTheInterpreterAtEveryStop) {
  constexpr uint64_t VECTOR = 0xC00;
  constexpr int LOOPS = 12, DEC = 22, AMR = 29, CTRL = 152, CTRL_RO = 136, PPR = 896;
  auto mfspr = [](int rt, int spr) { return 0x7C0002A6u | rt << 21 | spr_field(spr); };
  auto mtspr = [](int spr, int rs) { return 0x7C0003A6u | rs << 21 | spr_field(spr); };
  auto x_form = [](uint32_t op, int rs, int ra, int rb) {
    return op | (uint32_t)rs << 21 | (uint32_t)ra << 16 | (uint32_t)rb << 11;
  };
  const uint32_t sc = 0x44000002, mtmsrd = 0x7C000164;
  std::vector<uint32_t> p = {addi(3, 0, 0), addi(29, 0, LOOPS), 0x7FA903A6};  // mtctr r29
  const std::vector<uint32_t> body = {sc,                                     //
                                      addi(3, 3, 1),                          //
                                      x_form(mtmsrd, 20, 1, 0),               // EE off
                                      mfspr(5, DEC),                          //
                                      x_form(mtmsrd, 21, 1, 0),               // EE on
                                      mtspr(AMR, 15),                         //
                                      mfspr(16, AMR),                         //
                                      mtspr(CTRL, 17),                        //
                                      mfspr(18, CTRL_RO),                     //
                                      mtspr(PPR, 19),                         //
                                      mfspr(22, PPR),                         //
                                      x_form(0x7C000324, 24, 0, 25),          // slbmte r24,r25
                                      x_form(0x7C0006A6, 26, 0, 25),          // slbmfev r26,r25
                                      x_form(0x7C000726, 27, 0, 25),          // slbmfee r27,r25
                                      x_form(0x7C000224, 0, 0, 28),  // tlbiel r28 (a 4 KiB page)
                                      addi(24, 24, 0x1000),          //
                                      bc(16, 0, -4 * 16)};           // bdnz to the sc
  p.insert(p.end(), body.begin(), body.end());
  p.push_back(0x48000000);
  auto setup = [&] {
    write_sc_handler(sim, VECTOR);
    ThreadState__SetDEC(sim.T, 0x10000000);
    sim.set_msr(sim.msr() & ~0x8000ull);  // EE off
    sim.set_gpr(4, 0);
    sim.set_gpr(20, 0x2);     // RI
    sim.set_gpr(21, 0x8002);  // EE, RI
    sim.set_gpr(15, 0x5A5A0000F0F0000Full);
    sim.set_gpr(17, 1);                      // run latch set
    sim.set_gpr(19, 0x000C000000000000ull);  // priority 3
    sim.set_gpr(24, 0x0000000123456000ull);
    sim.set_gpr(25, 0x0000000008000001ull);  // ESID 0, valid, entry 1
    sim.set_gpr(28, 0x1000);
    sim.T->_AMR.value = 0;
    sim.T->x_smt_internal_priority = sim.T->x_smt_priority = 4;
  };
  struct Extra {
    uint64_t amr, tsrl, dec, slbv, slbe;
    int32_t run_latch;
  };
  auto extra = [&] {
    ThreadState* T = sim.T;
    return Extra{T->_AMR.value,
                 T->_TSRL.value,
                 ThreadState__GetDEC(T),
                 micro_slbmfev(T, 1, nullptr),
                 micro_slbmfee(T, 1, nullptr),
                 T->x_smt_run_latch};
  };
  const int per_loop = (int)body.size() + 4;
  const int total = 3 + LOOPS * per_loop;
  for (bool le : {false, true}) {
    for (int steps :
         {5, 6, 8, 9, 11, 12, 3 + per_loop + 3, 3 + 5 * per_loop - 1, total - 2, total + 1}) {
      SCOPED_TRACE(std::string(le ? "little-endian" : "big-endian") + ", steps " +
                   std::to_string(steps));
      // Exits of translated code that hand a word or an MSR change to the interpreter.
      auto handed_over = [] {
        return turbo_exit_counts[WHY_UNKNOWN] + turbo_exit_counts[WHY_MSR_NOTDONE] +
               turbo_exit_counts[WHY_MSR_DONE] + turbo_exit_counts[WHY_INTERRUPT];
      };
      uint32_t exits = 0;
      auto stop_after = [&](const char* how, Extra& e) {
        mode(how);
        start(1, le, true, false, CODE, p);
        setup();
        Start_The_Simulation();
        exits = handed_over();
        ThreadState__Step(sim.T, steps);
        exits = handed_over() - exits;
        e = extra();
        State st = capture(sim);
        micro_slbia(sim.T, 0);  // no SLB entry left for the next test's relocated runs
        return st;
      };
      Extra es, et;
      State simple = stop_after("simple", es);
      State turbo = stop_after("turbo", et);
      if (steps > total) {
        EXPECT_EQ(simple.pc, CODE + 4 * (p.size() - 1));
        EXPECT_EQ(simple.gpr[3], (uint64_t)LOOPS);
        EXPECT_EQ(simple.gpr[4], (uint64_t)LOOPS) << "handler runs";
        EXPECT_EQ(exits, 0u) << "the system words run in place";
      }
      // The time base ticks at a fraction of the instruction rate and each
      // run starts at another phase of it: decrementer reads may differ by one.
      EXPECT_LE(std::max(simple.gpr[5], turbo.gpr[5]) - std::min(simple.gpr[5], turbo.gpr[5]), 1u);
      EXPECT_LE(std::max(es.dec, et.dec) - std::min(es.dec, et.dec), 1u);
      simple.gpr[5] = turbo.gpr[5];
      std::string diff = differences(simple, turbo);
      EXPECT_TRUE(diff.empty()) << diff;
      EXPECT_EQ(es.amr, et.amr);
      EXPECT_EQ(es.tsrl, et.tsrl);
      EXPECT_EQ(es.slbv, et.slbv);
      EXPECT_EQ(es.slbe, et.slbe);
      EXPECT_EQ(es.run_latch, et.run_latch);
    }
  }
}

// The system words where they are not allowed: in problem state (the
// dispatch's check leaves for the slb, tlb and MSR words; the interpreter
// raises the privileged-instruction interrupt), and tlbie outside
// hypervisor state (the interpreter's routine raises an interrupt to
// 0xE40 inside the callout, and translated code goes on at the vector).
// Both modes end alike.
TEST_F(Differential, RefusedSystemWordsRaiseWhatTheInterpreterRaises) {
  constexpr uint64_t PR = SimMachine::MSR_PR, HV = 0x1000000000000000ull;
  constexpr uint64_t PROGRAM = 0x700, EMULATION = 0xE40;
  auto x_form = [](uint32_t op, int rs, int ra, int rb) {
    return op | (uint32_t)rs << 21 | (uint32_t)ra << 16 | (uint32_t)rb << 11;
  };
  const struct {
    const char* what;
    uint32_t word;
    uint64_t msr_set, msr_clear, vector;
  } cases[] = {
      {"slbmte", x_form(0x7C000324, 24, 0, 25), PR, 0, PROGRAM},
      {"slbmfev", x_form(0x7C0006A6, 26, 0, 25), PR, 0, PROGRAM},
      {"slbie", x_form(0x7C000364, 0, 0, 25), PR, 0, PROGRAM},
      {"slbia", 0x7C0003E4, PR, 0, PROGRAM},
      {"tlbiel", x_form(0x7C000224, 0, 0, 28), PR, 0, PROGRAM},
      {"mtmsrd", x_form(0x7C000164, 20, 1, 0), PR, 0, PROGRAM},
      {"rfid", 0x4C000024, PR, 0, PROGRAM},
      {"mtspr CTRL", 0x7C0003A6u | 17u << 21 | spr_field(152), PR, 0, PROGRAM},
      {"tlbie outside hypervisor state", x_form(0x7C000264, 0, 0, 28), 0, HV, EMULATION},
  };
  for (const auto& c : cases) {
    const std::vector<uint32_t> p = {addi(3, 0, 1), addi(3, 3, 1), addi(3, 3, 1),
                                     c.word,        addi(3, 3, 1), 0x48000000};
    auto setup = [&] {
      const uint8_t branch_self[] = {0x48, 0, 0, 0};  // at the vectors, big-endian
      sim.write_mem(PROGRAM, branch_self, sizeof branch_self);
      sim.write_mem(EMULATION, branch_self, sizeof branch_self);
      sim.set_gpr(20, 2);
      sim.set_gpr(17, 0);
      sim.set_gpr(24, 0x0000000123456000ull);
      sim.set_gpr(25, 0x0000000008000001ull);
      sim.set_gpr(28, 0x1000);
      sim.set_msr((sim.msr() | c.msr_set) & ~c.msr_clear);
    };
    for (bool le : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (le ? ", little-endian" : ", big-endian"));
      State simple = run("simple", 1, le, true, false, CODE, p, setup);
      State turbo = run("turbo", 1, le, true, false, CODE, p, setup);
      EXPECT_EQ(simple.pc, c.vector);
      if (c.vector == PROGRAM) {
        EXPECT_EQ(simple.srr0, CODE + 12);
      }
      std::string diff = differences(simple, turbo);
      EXPECT_TRUE(diff.empty()) << diff;
    }
  }
}

// System SPR moves: DEC and PURR read after long passes (the values as of
// the reading instruction), DEC written and read back, SRR1 written and read
// through its mask, PPR and AMR (and UAMR) read, written and read, CTRL_ro
// read; in both byte orders.
TEST_F(Differential, SystemSprMovesMatchTheInterpreter) {
  auto mfspr = [](int rt, int spr) { return 0x7C0002A6u | rt << 21 | spr_field(spr); };
  auto mtspr = [](int spr, int rs) { return 0x7C0003A6u | rs << 21 | spr_field(spr); };
  auto loop = [&](std::vector<uint32_t>& p, int n) {
    for (uint32_t w : {addi(29, 0, n), mtspr(9, 29), addi(3, 3, 1), bc(16, 0, -4)}) p.push_back(w);
  };
  constexpr int DEC = 22, SRR1 = 27, PPR = 896, CTRL_RO = 136, AMR = 29, UAMR = 13, PURR = 309,
                VRSAVE = 256;
  std::vector<uint32_t> p;
  loop(p, 150);
  p.push_back(mfspr(5, DEC));
  p.push_back(mfspr(18, PURR));
  loop(p, 70);
  for (uint32_t w :
       {mfspr(6, DEC),    mtspr(SRR1, 7),     mfspr(8, SRR1),    mfspr(9, PPR),     mtspr(PPR, 10),
        mfspr(11, PPR),   mfspr(12, CTRL_RO), mtspr(DEC, 13),    addi(3, 3, 1),     mfspr(14, DEC),
        mtspr(AMR, 15),   mfspr(16, AMR),     mtspr(UAMR, 17),   mfspr(19, UAMR),   mfspr(20, PURR),
        mtspr(VRSAVE, 7), mfspr(21, VRSAVE),  mtspr(VRSAVE, 10), mfspr(22, VRSAVE), 0x48000000u})
    p.push_back(w);
  auto setup = [&] {
    ThreadState__SetDEC(sim.T, 0x10000000);
    sim.T->x_smt_internal_priority = sim.T->x_smt_priority = 4;
    sim.set_gpr(7, ~0ull);
    sim.set_gpr(10, 0x000C000000000000ull);  // priority 3
    sim.set_gpr(13, 0x20000000);
    sim.T->_AMR.value = 0;
    RAW_SET_PURR(sim.T, 0);
  };
  for (bool le : {false, true})
    expect_turbo_as_simple(p, setup, le, CODE + 4 * (p.size() - 1),
                           le ? "little-endian" : "big-endian");

  // In problem state with the partition at version 2.05 (PCR bit 0x2),
  // UAMR moves raise the illegal-instruction interrupt (the hypervisor
  // emulation assistance one, at 0xE40): translated code leaves before
  // anything changes, and the interpreter raises it.
  ProcessorState* L = sim.T->lpar_PS;
  uint64_t pcr = L->_PCR.value;
  auto problem_state = [&] {
    setup();
    const uint8_t branch_self[] = {0x48, 0, 0, 0};  // at the interrupt's vector
    sim.write_mem(0xE40, branch_self, sizeof branch_self);
    sim.set_msr(sim.msr() | SimMachine::MSR_PR);
    L->_PCR.value = pcr | 0x2;
  };
  for (uint32_t w : {mfspr(5, UAMR), mtspr(UAMR, 6)}) {
    std::vector<uint32_t> q;
    loop(q, 3);  // the move runs in translated code
    q.push_back(w);
    q.push_back(0x48000000);
    State simple = run("simple", 1, false, true, false, CODE, q, problem_state);
    State turbo = run("turbo", 1, false, true, false, CODE, q, problem_state);
    L->_PCR.value = pcr;
    EXPECT_EQ(simple.hsrr0, CODE + 16) << "the interrupt was taken at the move";
    EXPECT_TRUE(differences(simple, turbo).empty()) << differences(simple, turbo);
  }

  // VRSAVE's moves in problem state: withdrawn (the illegal instruction)
  // only with both PCR bits 0x2 and vectors disabled; with one of them, or
  // none, they move the register (read back into r5).
  constexpr uint64_t VEC_DIS = 0x8000000000000000ull;
  for (uint64_t bits : std::initializer_list<uint64_t>{0x2 | VEC_DIS, 0x2, VEC_DIS, 0})
    for (uint32_t w : {mfspr(5, VRSAVE), mtspr(VRSAVE, 7)}) {
      auto in_problem_state = [&] {
        problem_state();
        L->_PCR.value = (pcr & ~(0x2 | VEC_DIS)) | bits;
        sim.T->_VRSAVE.value = 0x12345678;
      };
      std::vector<uint32_t> q;
      loop(q, 3);
      q.push_back(w);
      q.push_back(mfspr(5, VRSAVE));
      q.push_back(0x48000000);
      State simple = run("simple", 1, false, true, false, CODE, q, in_problem_state);
      State turbo = run("turbo", 1, false, true, false, CODE, q, in_problem_state);
      L->_PCR.value = pcr;
      std::string what = "PCR bits " + std::to_string(bits >> 32) + ":" +
                         std::to_string((uint32_t)bits) + (w == mtspr(VRSAVE, 7) ? " mt" : " mf");
      if (bits == (0x2 | VEC_DIS))
        EXPECT_EQ(simple.hsrr0, CODE + 16) << what << ": the interrupt was taken at the move";
      else
        EXPECT_EQ(simple.pc, CODE + 24) << what;
      EXPECT_TRUE(differences(simple, turbo).empty()) << what << "\n" << differences(simple, turbo);
    }
}

// dcbz on the first, a middle and the last block of a page and on an
// address inside a block, twice in a counted loop that writes each block
// again after its dcbz: the page's first and last blocks and any block of
// a page not yet known plain go to the interpreter, the rest are zeroed by
// translated code; in both byte orders.
TEST_F(Differential, DcbzMatchesTheInterpreter) {
  auto dcbz = [](int ra, int rb) { return 0x7C0007ECu | ra << 16 | rb << 11; };
  auto stdx = [](int rs, int ra, int rb) { return 0x7C00012Au | rs << 21 | ra << 16 | rb << 11; };
  // Each block gets data at its start and end again before the next round's dcbz.
  std::vector<uint32_t> p = {addi(29, 0, 2), 0x7FA903A6};  // mtctr r29
  for (auto [ra, rb] : {std::pair{4, 6}, {4, 5}, {4, 7}, {4, 8}, {0, 10}})
    for (uint32_t w :
         {dcbz(ra, rb), stdx(3, ra, rb), addi(rb, rb, 0x70), stdx(3, ra, rb), addi(rb, rb, -0x70)})
      p.push_back(w);
  p.push_back(bc(16, 0, -4 * (int)(p.size() - 2)));
  p.push_back(0x48000000);
  auto setup = [&] {
    sim.set_gpr(3, 0x0123456789ABCDEFull);
    sim.set_gpr(4, DATA + 0x1000);
    sim.set_gpr(5, 0);
    sim.set_gpr(6, 0x80 + 5);
    sim.set_gpr(7, 0x800);
    sim.set_gpr(8, 0xF80);
    sim.set_gpr(10, DATA + 0x2000 + 0x300);
  };
  for (bool le : {false, true})
    expect_turbo_as_simple(p, setup, le, CODE + 4 * (p.size() - 1),
                           le ? "little-endian" : "big-endian");
}

// Chunks whose budget only the turbo maximum bounds end where translated
// code runs out of it, and the next chunk runs on from there in translated
// code: with small maximums, which leave a part of a block over at nearly
// every chunk's end, a counted loop (with a store) ends in the interpreter's
// state after as many instructions, and no chunk but the last hands its rest
// to the interpreter for being below the turbo minimum. A maximum below the
// minimum still runs (in the interpreter).
TEST_F(Differential, ChunksThatRunOutOfTheirBudgetResumeInTheNextChunk) {
  const uint64_t saved_maximum = sim.M->mach_conf.turbo_maximum;
  std::vector<uint32_t> p = {addi(29, 0, 40), 0x7FA903A6};  // mtctr r29
  for (int i = 0; i < 29; i++) p.push_back(addi(3 + i % 20, 3 + (i * 7) % 20, i + 1));
  p.push_back(0x90000000u | 5u << 21 | 1u << 16 | 8);  // stw r5,8(r1)
  p.push_back(bc(16, 0, -4 * 30));                     // bdnz to the loop's head
  p.push_back(0x48000000);
  // Far more steps than the program has: the stop point bounds no chunk
  // before the thread waits at its end.
  constexpr uint64_t STEPS = 5000;
  struct Run {
    State st;
    uint64_t instructions;
    uint32_t too_small;
  };
  auto run_with = [&](const char* how, bool le) {
    mode(how);
    start(1, le, true, false, CODE, p);
    Start_The_Simulation();
    uint64_t n0 = sim.T->Instruction_Number;
    uint32_t small0 = turbo_exit_counts[WHY_AMOUNT_TOO_SMALL];
    ThreadState__Step(sim.T, STEPS);
    return Run{capture(sim), sim.T->Instruction_Number - n0,
               turbo_exit_counts[WHY_AMOUNT_TOO_SMALL] - small0};
  };
  for (uint64_t maximum : {10, 21, 45, 64, 100})
    for (bool le : {false, true}) {
      std::string what =
          "maximum " + std::to_string(maximum) + (le ? ", little-endian" : ", big-endian");
      sim.M->mach_conf.turbo_maximum = maximum;
      Run simple = run_with("simple", le);
      Run turbo = run_with("turbo", le);
      sim.M->mach_conf.turbo_maximum = saved_maximum;
      EXPECT_EQ(simple.st.pc, CODE + 4 * (p.size() - 1)) << what;
      std::string diff = differences(simple.st, turbo.st);
      EXPECT_TRUE(diff.empty()) << what << "\n" << diff;
      EXPECT_EQ(simple.instructions, turbo.instructions) << what;
      // Only where the stop point bounds the chunks (at the program's end)
      // do they hand their rest over word by word: fewer than the minimum.
      if (maximum >= sim.M->mach_conf.turbo_minimum) {
        EXPECT_LE(turbo.too_small, sim.M->mach_conf.turbo_minimum) << what;
      }
    }
}

// The divides at their edges, each run twice in a counted loop in both byte
// orders: divisors of -1 (as a doubleword and as a low word only), 0 and 1,
// and dividends of the most negative doubleword and word, their neighbours,
// 0 and small values. Translated code divides by -1 itself and leaves for
// the interpreter only on the overflowing quotient and on a divisor of 0.
TEST_F(Differential, DividesAtTheirEdgesMatchTheInterpreter) {
  auto x_form = [](int xo, int rt, int ra, int rb, int rc) {
    return 0x7C000000u | rt << 21 | ra << 16 | rb << 11 | xo << 1 | rc;
  };
  const std::vector<uint32_t> p = {addi(29, 0, 2),           0x7FA903A6,  // mtctr r29
                                   x_form(491, 6, 4, 5, 0),               // divw r6,r4,r5
                                   x_form(459, 7, 4, 5, 0),               // divwu r7,r4,r5
                                   x_form(489, 8, 4, 5, 0),               // divd r8,r4,r5
                                   x_form(457, 9, 4, 5, 0),               // divdu r9,r4,r5
                                   x_form(489, 10, 4, 5, 1),              // divd. r10,r4,r5
                                   x_form(779, 11, 4, 5, 0),              // modsw r11,r4,r5
                                   x_form(267, 12, 4, 5, 0),              // moduw r12,r4,r5
                                   x_form(777, 13, 4, 5, 0),              // modsd r13,r4,r5
                                   x_form(265, 14, 4, 5, 0),              // modud r14,r4,r5
                                   bc(16, 0, -4 * 9),        0x48000000};
  const uint64_t MIN64 = 0x8000000000000000ull;
  const struct {
    const char* what;
    uint64_t dividend, divisor;
    bool left;  // some divide leaves for the interpreter
  } cases[] = {
      {"7 / -1", 7, ~0ull, false},
      {"-5 / -1", (uint64_t)-5, ~0ull, false},
      {"0 / -1", 0, ~0ull, false},
      {"0x123456789 / -1 (low word 0x23456789)", 0x123456789ull, ~0ull, false},
      {"most negative doubleword + 1 / -1", MIN64 + 1, ~0ull, false},
      {"most negative doubleword / -1 (word 0 / -1)", MIN64, ~0ull, true},
      {"most negative word / low word -1", 0x80000000ull, 0xFFFFFFFFull, true},
      {"most negative word + 1 / low word -1", 0x80000001ull, 0xFFFFFFFFull, false},
      {"high word set, most negative low word / -1", 0x1234567880000000ull, ~0ull, true},
      {"most negative doubleword / 1", MIN64, 1, false},
      {"-7 / 0", (uint64_t)-7, 0, true},
      {"-7 / 3 (a negative remainder)", (uint64_t)-7, 3, false},
      {"7 / -3, the words' high halves set", 0xFFFF000000000007ull, 0x12345678FFFFFFFDull, false},
      {"low word 0 / 5", 0x1234567800000000ull, 5, false},
  };
  for (const auto& c : cases)
    for (bool le : {false, true}) {
      auto setup = [&] {
        sim.set_gpr(4, c.dividend);
        sim.set_gpr(5, c.divisor);
      };
      std::string what = std::string(c.what) + (le ? ", little-endian" : ", big-endian");
      State simple = run("simple", 1, le, true, false, CODE, p, setup);
      uint32_t invalid = turbo_exit_counts[WHY_INVALID];
      State turbo = run("turbo", 1, le, true, false, CODE, p, setup);
      invalid = turbo_exit_counts[WHY_INVALID] - invalid;
      EXPECT_EQ(simple.pc, CODE + 4 * (p.size() - 1)) << what;
      std::string diff = differences(simple, turbo);
      EXPECT_TRUE(diff.empty()) << what << "\n" << diff;
      if (!c.left) {
        EXPECT_EQ(invalid, 0u) << what << ": translated code divides by -1 itself";
      }
    }
}

// Load and store multiple and string at their edges, big-endian, each run
// twice in a counted loop: a string
// wrapping from r31 to r0, the 32 bytes of NB = 0, strings and ranges ending
// at a page's end and a misaligned lmw (both left to the interpreter), and
// lmw r30 zero-extending its two words; the indexed strings with XER's
// count: at and past a page's end, count 0 and the invalid form reaching RB
// (those left to the interpreter).
TEST_F(Differential, MultipleAndStringEdgesMatchTheInterpreter) {
  auto lswi = [](int rt, int ra, int nb) { return 0x7C0004AAu | rt << 21 | ra << 16 | nb << 11; };
  auto stswi = [](int rs, int ra, int nb) { return 0x7C0005AAu | rs << 21 | ra << 16 | nb << 11; };
  auto lmw = [](int rt, int ra, int d) { return 0xB8000000u | rt << 21 | ra << 16 | (d & 0xFFFF); };
  auto stmw = [](int rs, int ra, int d) {
    return 0xBC000000u | rs << 21 | ra << 16 | (d & 0xFFFF);
  };
  const uint64_t page_end = DATA + 0x3000;
  auto lswx = [](int rt, int rb) { return 0x7C00042Au | rt << 21 | rb << 11; };
  auto stswx = [](int rs, int rb) { return 0x7C00052Au | rs << 21 | rb << 11; };
  const struct {
    const char* what;
    uint32_t word;
    uint64_t r4;
    uint32_t count = 0;  // XER's byte count
  } cases[] = {
      {"lswi r31,5 wraps to r0", lswi(31, 4, 5), BASE},
      {"lswi NB=0 moves 32 bytes", lswi(8, 4, 0), BASE + 1},
      {"stswi r31,5 wraps to r0", stswi(31, 4, 5), BASE + 3},
      {"stswi NB=0", stswi(8, 4, 0), BASE},
      {"lswi 6 bytes ending at a page end", lswi(8, 4, 6), page_end - 6},
      {"stswi 7 bytes ending at a page end", stswi(8, 4, 7), page_end - 7},
      {"lmw r30", lmw(30, 4, 8), BASE},
      {"lmw ending at a page end", lmw(24, 4, 0), page_end - 32},
      {"stmw ending at a page end", stmw(24, 4, 0), page_end - 32},
      {"misaligned lmw", lmw(28, 4, 0), BASE + 2},
      {"lswx 11 bytes", lswx(8, 4), BASE + 1, 11},
      {"lswx 127 bytes wrapping to r0", lswx(5, 4), BASE, 127},
      {"lswx words ending at a page end", lswx(8, 4), page_end - 12, 10},
      {"lswx words one byte past a page end", lswx(8, 4), page_end - 11, 10},
      {"lswx count 0", lswx(8, 4), BASE, 0},
      {"lswx reaching RB (invalid form)", lswx(2, 4), BASE, 9},
      {"stswx 13 bytes wrapping to r0", stswx(30, 4), BASE + 3, 13},
      {"stswx ending at a page end", stswx(8, 4), page_end - 7, 7},
      {"stswx count 0", stswx(8, 4), BASE, 0},
  };
  for (const auto& c : cases) {
    auto setup = [&] {
      sim.set_gpr(4, c.r4);
      sim.set_xer((sim.xer() & ~0x7Full) | c.count);
    };
    // Twice: the first access of a data page is the interpreter's.
    expect_turbo_as_simple({addi(29, 0, 2), 0x7FA903A6, c.word, bc(16, 0, -4), 0x48000000}, setup,
                           false, CODE + 16, c.what);
  }
}

// CFAR after each kind of branch, taken and not, read back with mfspr.
TEST_F(Differential, BranchesLeaveCfarAsTheInterpreterDoes) {
  auto mfcfar = [](int rt) { return 0x7C0002A6u | rt << 21 | spr_field(28); };
  const std::vector<uint32_t> p = {0x48000008,        // b +8
                                   0x60000000,        //
                                   mfcfar(5),         //
                                   bc(12, 2, 8),      // beq +8 (CR0 EQ clear: not taken)
                                   mfcfar(6),         //
                                   bc(4, 2, 8),       // bne +8 (taken)
                                   0x60000000,        //
                                   mfcfar(7),         //
                                   0x48000005,        // bl +4
                                   mfcfar(8),         //
                                   0x7D6802A6,        // mflr r11
                                   addi(11, 11, 24),  //
                                   0x7D6803A6,        // mtlr r11
                                   0x4E800020,        // blr (to the mfspr after the next word)
                                   0x60000000,        //
                                   mfcfar(9),         //
                                   0x48000000};
  auto setup = [&] {
    sim.set_cr(0);
    sim.T->_CFAR.value = 0;
  };
  for (bool le : {false, true})
    expect_turbo_as_simple(p, setup, le, CODE + 4 * (p.size() - 1),
                           le ? "little-endian" : "big-endian");
}

// Conditional branches back to a loop head jump to their taken path placed
// just before the head's code: a counted loop and a compare loop, each head
// reached by falling through, by its branch and (entered there) from
// elsewhere, with CFAR read inside and after the loops.
TEST_F(Differential, LoopsBackToTheirHeadSetCfarAsTheInterpreterDoes) {
  auto mfcfar = [](int rt) { return 0x7C0002A6u | rt << 21 | spr_field(28); };
  const std::vector<uint32_t> p = {addi(3, 0, 5),  //
                                   0x7C6903A6,     // mtctr r3
                                   addi(4, 4, 1),  // first head
                                   mfcfar(5),      //
                                   bc(16, 0, -8),  // bdnz to the first head
                                   mfcfar(6),      //
                                   addi(7, 7, 1),  // second head
                                   0x2C070003,     // cmpwi r7,3
                                   bc(4, 2, -8),   // bne to the second head
                                   mfcfar(8),      //
                                   0x48000000};
  for (uint64_t entry : {0, 2, 6})
    for (bool le : {false, true})
      expect_turbo_as_simple(
          p,
          [&] {
            sim.T->_CFAR.value = 0;
            sim.set_gpr(7, 0);
            sim.T->_CTR.value = 2;
            sim.T->_PC.value = CODE + 4 * entry;
          },
          le, CODE + 4 * (p.size() - 1),
          std::string(le ? "little-endian" : "big-endian") + ", entered at word " +
              std::to_string(entry));
}

// Conditional branches to LR and CTR after register-only words, right after
// a compare of the field they test: taken and not taken, entered at the
// compare or at the branch itself.
TEST_F(Differential, ConditionalRegisterBranchesAfterComparesMatchTheInterpreter) {
  const std::vector<uint32_t> p = {addi(3, 3, 1),  //
                                   addi(4, 4, 1),  //
                                   0x2C030005,     // cmpwi r3,5
                                   0x4D820020,     // beqlr
                                   addi(5, 5, 1),  //
                                   0x2C040002,     // cmpwi r4,2
                                   0x4C820420,     // bnectr
                                   addi(6, 6, 1),  //
                                   0x48000000};
  for (uint64_t r3 : {4, 0})
    for (uint64_t r4 : {1, 7})
      for (uint64_t entry : {0, 2, 3, 6})
        for (bool le : {false, true})
          expect_turbo_as_simple(
              p,
              [&] {
                sim.set_gpr(3, r3);
                sim.set_gpr(4, r4);
                sim.T->_LR.value = CODE + 4 * 7;
                sim.T->_CTR.value = CODE + 4 * 8;
                sim.T->_CFAR.value = 0;
                sim.T->_PC.value = CODE + 4 * entry;
              },
              le, CODE + 4 * (p.size() - 1),
              std::string(le ? "little-endian" : "big-endian") + ", r3 " + std::to_string(r3) +
                  ", r4 " + std::to_string(r4) + ", entered at word " + std::to_string(entry));
}

// Compares and record forms followed by a conditional branch on the field
// they set (the branch taken, not taken, or its word entered directly), loops
// back to earlier words, some pairs split by the page boundary, the runs
// entered at any word and stopped
// after any number of instructions (also between a compare and its branch):
// the same state as the interpreter, CR, XER's compare field and CFAR, read
// back on the way, included.
// A word that uses the register the word before it wrote takes the value
// from the host register that wrote it; entered from elsewhere (a branch
// through CTR) it must load the register itself: a compare and a subtract,
// each right after the add that writes its operand.
TEST_F(Differential, WordsEnteredFromElsewhereLoadTheRegisterTheWordBeforeWrote) {
  const std::vector<uint32_t> p = {0x4E800420,  // bctr
                                   0x7CA63A14,  // add r5,r6,r7
                                   0x7C254000,  // cmpd r5,r8
                                   0x60000000,  //
                                   0x7D2A5A14,  // add r9,r10,r11
                                   0x7D8D4850,  // subf r12,r13,r9
                                   0x48000000};
  auto setup = [&](uint64_t entry) {
    sim.T->_CTR.value = CODE + 4 * entry;
    sim.set_gpr(5, 0x123456789ull);  // equal: any other value in RAX compares unequal
    sim.set_gpr(8, 0x123456789ull);
  };
  for (uint64_t entry : {2, 5})
    for (bool le : {false, true})
      expect_turbo_as_simple(
          p, [&] { setup(entry); }, le, CODE + 4 * (p.size() - 1),
          std::string(le ? "little-endian" : "big-endian") + ", entered at word " +
              std::to_string(entry));
}

// Pages 1 MiB apart share a slot of translated code's page cache. Loads and
// stores that alternate between two such pages miss it each time, and each
// miss must translate the access's own address, not one derived from the
// page the slot held: the update forms (which fill the slot through another
// path) leave the other page in the slot before each access without update,
// and the page 1 MiB below the upper one is mapped too, with other data.
// Displacement and indexed forms of several sizes, in a counted loop, in
// both byte orders.
TEST_F(Differential, AccessesMissingTheirPageCacheSlotMatchTheInterpreter) {
  auto d_form = [](int op, int rt, int ra, int d) {
    return (uint32_t)op << 26 | rt << 21 | ra << 16 | (d & 0xFFFF);
  };
  auto x_form = [](int xo, int rt, int ra, int rb) {
    return 0x7C000000u | rt << 21 | ra << 16 | rb << 11 | xo << 1;
  };
  auto add = [](int rt, int ra, int rb) { return 0x7C000214u | rt << 21 | ra << 16 | rb << 11; };
  const uint64_t lower = DATA + 0xE0000, upper = DATA + 0x100000;
  std::vector<uint32_t> p = {
      d_form(33, 20, 13, 0),  // lwzu r20,0(r13): the lower page, mapped
      d_form(37, 20, 19, 0),  // stwu r20,0(r19)
      addi(29, 0, 3),
      0x7FA903A6,               // mtctr r29
      d_form(33, 21, 18, 0),    // lwzu r21,0(r18): the data page in the read slot
      d_form(32, 5, 4, 0x10),   // lwz r5,0x10(r4): the upper page
      d_form(37, 21, 22, 0),    // stwu r21,0(r22): the data page in the write slot
      d_form(36, 5, 4, 0x30),   // stw r5,0x30(r4)
      d_form(33, 23, 24, 0),    // lwzu r23,0(r24): the upper page in the read slot
      d_form(34, 6, 7, 0x10),   // lbz r6,0x10(r7)
      d_form(37, 6, 25, 0),     // stwu r6,0(r25): the upper page in the write slot
      d_form(44, 6, 7, 0x48),   // sth r6,0x48(r7)
      d_form(33, 21, 18, 0),    // lwzu r21,0(r18)
      x_form(279, 8, 4, 10),    // lhzx r8,r4,r10
      d_form(37, 21, 22, 0),    // stwu r21,0(r22)
      x_form(149, 8, 4, 14),    // stdx r8,r4,r14
      d_form(58, 11, 4, 0x48),  // ld r11,0x48(r4)
      add(15, 15, 5),
      add(15, 15, 23),
      add(15, 15, 8),
      add(15, 15, 11),
  };
  p.push_back(bc(16, 0, -4 * (int)(p.size() - 4)));
  p.push_back(0x48000000);
  auto setup = [&] {
    sim.set_gpr(4, upper);
    sim.set_gpr(7, DATA);
    sim.set_gpr(13, lower + 0x10);
    sim.set_gpr(19, lower + 0x40);
    sim.set_gpr(18, DATA + 0x10);
    sim.set_gpr(22, DATA + 0x50);
    sim.set_gpr(24, upper + 0x30);
    sim.set_gpr(25, upper + 0x60);
    sim.set_gpr(10, 0x30);
    sim.set_gpr(14, 0x48);
    sim.set_gpr(15, 0);
    sim.store(upper + 0x10, 0x1122334455667788ull, 8);
    sim.store(upper + 0x48, 0x0203040506070809ull, 8);
    for (uint64_t at : {0x10ull, 0x30ull, 0x48ull})
      sim.store(lower + at, 0xF0E0D0C0B0A09080ull + at, 8);
  };
  for (bool le : {false, true})
    expect_turbo_as_simple(p, setup, le, CODE + 4 * (p.size() - 1),
                           le ? "little-endian" : "big-endian");
}

// Rotate-and-mask words whose result lands in their source work on the
// register's cell itself: every shape, from a source with its high word and
// bit 31 set, each once between other words (so no value stays in a host
// register), in both byte orders; the record forms and the rotates that are
// no plain shape take the usual path.
TEST_F(Differential, RotatesInPlaceMatchTheInterpreter) {
  auto rlwinm = [](int sh, int mb, int me, bool rc = false) {
    return 0x54A50000u | sh << 11 | mb << 6 | me << 1 | rc;  // rlwinm r5,r5,...
  };
  auto rldicl = [](int sh, int mb) {  // rldicl r5,r5,sh,mb
    return 0x78A50000u | (sh & 31) << 11 | (mb & 31) << 6 | (mb >> 5) << 5 | (sh >> 5) << 1;
  };
  const struct {
    const char* what;
    uint32_t word;
  } cases[] = {
      {"clrlwi 1 (mask below bit 31)", rlwinm(0, 1, 31)},
      {"clrlwi 24", rlwinm(0, 24, 31)},
      {"mask with bit 31", rlwinm(0, 0, 27)},
      {"mask of the whole low word", rlwinm(0, 0, 31)},
      {"mask in the middle", rlwinm(0, 4, 20)},
      {"srwi 1", rlwinm(31, 1, 31)},
      {"srwi 31", rlwinm(1, 31, 31)},
      {"slwi 1", rlwinm(1, 0, 30)},
      {"slwi 12", rlwinm(12, 0, 19)},
      {"rotate and mask", rlwinm(7, 3, 29)},
      {"wrapping mask", rlwinm(5, 28, 3)},
      {"clrlwi. (record form)", rlwinm(0, 16, 31, true)},
      {"srwi. (record form)", rlwinm(28, 4, 31, true)},
      {"clrldi 32", rldicl(0, 32)},
      {"clrldi 33", rldicl(0, 33)},
      {"clrldi 56", rldicl(0, 56)},
      {"clrldi 63", rldicl(0, 63)},
      {"clrldi 8 (mask above bit 31)", rldicl(0, 8)},
      {"srdi 4", rldicl(60, 4)},
  };
  for (const auto& c : cases)
    for (bool le : {false, true}) {
      const std::vector<uint32_t> p = {addi(6, 6, 1), c.word, addi(7, 5, 0), 0x48000000};
      auto setup = [&] { sim.set_gpr(5, 0xDEADBEEF87654321ull); };
      expect_turbo_as_simple(p, setup, le, CODE + 12,
                             std::string(c.what) + (le ? ", little-endian" : ", big-endian"));
    }
}

TEST_F(Differential, CompareBranchPairsMatchTheInterpreter) {
  auto mfspr = [](int rt, int spr) { return 0x7C0002A6u | rt << 21 | spr_field(spr); };
  auto x_form = [](int xo, int rt, int ra, int rb, int rc) {
    return 0x7C000000u | rt << 21 | ra << 16 | rb << 11 | xo << 1 | rc;
  };
  const uint64_t values[] = {0, 1, ~0ull, 0x100000000ull, 0x80000000ull, 0x7FFFFFFFFFFFFFFFull};
  const auto fxcc_in_xer = sim.P->options[PO_FXCC_FIELD_IN_XER];
  const auto fxcc_always = sim.P->options[PO_FXCC_ALWAYS_SET];
  int failures = 0;
  for (uint64_t n = 0; n < 24 && failures < 3; n++) {
    Gen g(0xC0B0 + n);
    std::vector<uint32_t> p;
    while (p.size() < 48) {
      int bf = (int)g.below(8), l = (int)g.below(2) << 21;
      int ra = 10 + (int)g.below(4), rb = 10 + (int)g.below(4);
      switch (g.below(7)) {
        case 0:
          p.push_back(x_form(0, bf << 2, ra, rb, 0) | l);  // cmp
          break;
        case 1:
          p.push_back(x_form(32, bf << 2, ra, rb, 0) | l);  // cmpl
          break;
        case 2:  // cmpi with -1, 0 or 1
          p.push_back(11u << 26 | bf << 23 | l | ra << 16 | ((g.below(3) - 1) & 0xFFFF));
          break;
        case 3:  // cmpli with 0 or 1
          p.push_back(10u << 26 | bf << 23 | l | ra << 16 | g.below(2));
          break;
        case 4:  // and.
          bf = 0;
          p.push_back(x_form(28, ra, 14, rb, 1));
          break;
        case 5:  // extsw.
          bf = 0;
          p.push_back(x_form(986, ra, 14, 0, 1));
          break;
        default:  // andi. with 1
          bf = 0;
          p.push_back(28u << 26 | ra << 21 | 14 << 16 | 1);
          break;
      }
      // beq/bgt/blt or their negations over the next word
      p.push_back(bc(g.chance(50) ? 12 : 4, 4 * bf + (int)g.below(3), 8));
      p.push_back(addi(3, 3, 1));
      if (g.chance(25)) p.push_back(mfspr(4, 28)), p.push_back(x_form(266, 5, 5, 4, 0));
      if (g.chance(15)) p.push_back(mfspr(6, 1)), p.push_back(x_form(316, 7, 7, 6, 0));
      if (g.chance(20)) {
        // A loop back to an earlier word (often an SPR read, whose step the
        // jumps reaching it add), on a CR bit or on CTR.
        int back = 1 + (int)g.below((uint32_t)std::min<size_t>(p.size(), 24));
        int bo = g.chance(30) ? 16 : g.chance(50) ? 12 : 4;
        p.push_back(bc(bo, (int)g.below(32), -4 * back));
      }
    }
    p.push_back(0x48000000);  // b .
    bool le = n & 1, sf = !(n & 2), fxcc = n & 4;
    uint64_t at = CODE + 0x1000 - 4 * g.below((uint32_t)p.size());
    uint64_t entry = at + 4 * g.below((uint32_t)p.size());
    int steps = g.chance(25) ? 1500 : 1 + (int)g.below((uint32_t)p.size());
    uint64_t regs[4];
    for (auto& r : regs) r = values[g.below(6)];
    // The compare field and the bit below it, and sometimes SO, which every
    // compare copies into its field.
    uint64_t xer_field = (g.bits() & 0x0F000000) | (g.chance(40) ? 0x80000000 : 0);
    auto one = [&](const char* how) {
      sim.P->options[PO_FXCC_FIELD_IN_XER] = sim.P->options[PO_FXCC_ALWAYS_SET] = fxcc;
      mode(how);
      start(n, le, sf, false, at, p);
      for (int i = 0; i < 4; i++) sim.set_gpr(10 + i, regs[i]);
      sim.set_xer(sim.xer() | xer_field);
      sim.T->_CFAR.value = 0x4000;
      sim.T->_PC.value = entry;
      Start_The_Simulation();
      ThreadState__Step(sim.T, steps);
      return capture(sim);
    };
    State simple = one("simple");
    State turbo = one("turbo");
    std::string diff = differences(simple, turbo);
    if (!diff.empty()) {
      failures++;
      ADD_FAILURE() << "program " << n << (le ? " little" : " big") << "-endian, "
                    << (sf ? "64" : "32") << "-bit mode" << (fxcc ? ", compare field kept" : "")
                    << ", entered at " << std::hex << entry << std::dec << ", " << steps
                    << " steps\n"
                    << diff << listing(p, at);
    }
  }
  sim.P->options[PO_FXCC_FIELD_IN_XER] = fxcc_in_xer;
  sim.P->options[PO_FXCC_ALWAYS_SET] = fxcc_always;
}

// A branch right after a compare of the field it tests stores the compare's
// field on each of its paths (a loop's branch on its taken path in the room
// before the loop's head, read there on every pass). Entered from elsewhere
// (a register branch to it), the branch must keep the field as it finds it,
// also a value no compare gives (two bits, none, SO other than XER's):
// forward, to LR, to CTR and back to a loop head, with the tested bit set
// and clear.
TEST_F(Differential, ComparedBranchesEnteredFromElsewhereKeepTheField) {
  auto mfcr = [](int rt) { return 0x7C000026u | rt << 21; };
  auto add = [](int rt, int ra, int rb) { return 0x7C000214u | rt << 21 | ra << 16 | rb << 11; };
  const uint32_t bctr = 0x4E800420, blr = 0x4E800020, cmpwi_r4_3 = 0x2C040003;
  const uint32_t cmpld_cr6_r4_r8 = 0x7F244040;
  // Entered at the branch (word `entry`) by the first word; LR or CTR leads
  // there and the other one to the word after the program's end.
  const struct {
    const char* what;
    std::vector<uint32_t> p;
    uint32_t entry;
  } programs[] = {
      {"beq forward", {bctr, cmpwi_r4_3, bc(12, 2, 8), addi(3, 3, 1), mfcr(5), 0x48000000}, 2},
      {"bgt forward on cr6",
       {bctr, cmpld_cr6_r4_r8, bc(12, 25, 8), addi(3, 3, 1), mfcr(5), 0x48000000},
       2},
      {"bnelr", {bctr, cmpwi_r4_3, 0x4C820020, addi(3, 3, 1), mfcr(5), 0x48000000}, 2},
      {"bltctr", {blr, cmpwi_r4_3, 0x4D800420, addi(3, 3, 1), mfcr(5), 0x48000000}, 2},
      {"bge back to a loop head",
       {bctr, mfcr(5), add(7, 7, 5), addi(4, 4, 1), cmpwi_r4_3, bc(4, 0, -16), mfcr(6), 0x48000000},
       5},
      {"bne back to a loop head",
       {bctr, mfcr(5), add(7, 7, 5), addi(4, 4, 1), cmpwi_r4_3, bc(4, 2, -16), mfcr(6), 0x48000000},
       5},
  };
  // CR0 and CR6: LT and EQ, GT and SO (XER[SO] clear), none, all.
  const uint32_t fields[] = {0xA, 0x5, 0x0, 0xF};
  for (const auto& c : programs)
    for (uint32_t f : fields)
      for (bool le : {false, true}) {
        uint64_t end = CODE + 4 * (c.p.size() - 1);
        auto setup = [&] {
          sim.set_cr(f << 28 | f << 4);
          sim.set_xer(sim.xer() & ~(1ull << 31));
          sim.set_gpr(4, 0);
          sim.set_gpr(8, 0);
          sim.set_gpr(7, 0);
          uint64_t entry = CODE + 4 * c.entry, after = end;
          sim.T->_CTR.value = c.p[0] == bctr ? entry : after;
          sim.T->_LR.value = c.p[0] == bctr ? after : entry;
        };
        expect_turbo_as_simple(c.p, setup, le, end,
                               std::string(c.what) + ", field " + std::to_string(f) +
                                   (le ? ", little-endian" : ", big-endian"));
      }
}

// A counted loop of straight register and memory words whose count is set
// from an immediate just before it runs a copy without budget checks when
// CTR holds that count and the budget covers every pass and the words after
// the loop up to the next check; a loop of register words alone takes no
// steps and sets no CFAR in its passes and makes up for them after its
// last. Run three times by an outer loop that sets the count again, or
// that comes back after it with another count in CTR (2, or 0: 2^64
// passes); a body of register words alone, one that loads and stores, and
// one that writes CTR itself; the first two also with the no-ops that align
// a loop's head (nop, nop, ori r2,r2,0) between the mtctr and the head, as
// compilers place them. Stopped after
// any number of instructions, CFAR read after the loop: the same state and
// instruction count as the interpreter.
TEST_F(Differential, CountedLoopsStopWhereTheInterpreterStops) {
  auto add = [](int rt, int ra, int rb) { return 0x7C000214u | rt << 21 | ra << 16 | rb << 11; };
  auto d_form = [](int op, int rt, int ra, int d) {
    return (uint32_t)op << 26 | rt << 21 | ra << 16 | (d & 0xFFFF);
  };
  const uint32_t mtctr_r27 = 0x7F6903A6, mtctr_r29 = 0x7FA903A6, mtctr_r30 = 0x7FC903A6;
  const uint32_t cmpwi_r28_0 = 0x2C1C0000, mfcfar_r26 = 0x7F4002A6u | spr_field(28);
  const std::vector<uint32_t> registers_only = {
      addi(4, 4, 1), add(6, 6, 4), 0x7CC62278 /* xor r6,r6,r4 */, 0x54C6083C /* slwi r6,r6,1 */};
  const std::vector<uint32_t> loads_and_stores = {addi(4, 4, 1),
                                                  d_form(35, 5, 7, 2048) /* lbzu r5,2048(r7) */,
                                                  add(6, 6, 5), d_form(36, 6, 1, 16)};
  const struct {
    const char* what;
    std::vector<uint32_t> body;  // the loop's words before its bdnz
    bool aligned;                // no-ops between the mtctr and the head
  } loops[] = {
      {"registers only", registers_only, false},
      {"loads and stores", loads_and_stores, false},
      {"CTR written in the body",
       {addi(4, 4, 1), addi(30, 30, -1), mtctr_r30, add(6, 6, 4)},
       false},
      {"registers only, head aligned", registers_only, true},
      {"loads and stores, head aligned", loads_and_stores, true},
  };
  constexpr int OUTER = 3;
  for (const auto& l : loops)
    for (int count : {3, 40})
      for (int again : {-1, 2, 0}) {  // the next passes: count set again, or CTR `again`
        std::vector<uint32_t> p = {addi(29, 0, count), mtctr_r29, addi(31, 31, 1)};
        if (l.aligned) p.insert(p.end(), {0x60000000u, 0x60000000u, 0x60420000u});
        p.insert(p.end(), l.body.begin(), l.body.end());
        p.push_back(bc(16, 0, -4 * (int)l.body.size()));  // bdnz to the loop's head
        p.push_back(mfcfar_r26);
        for (int i = 0; i < 8; i++) p.push_back(addi(8 + i % 4, 8 + i % 4, i + 1));
        p.push_back(again < 0 ? addi(12, 12, 1) : mtctr_r27);
        p.push_back(addi(28, 28, -1));
        p.push_back(cmpwi_r28_0);
        int back = again < 0 ? 0 : 2;
        p.push_back(bc(4, 2, -4 * ((int)p.size() - back)));  // bne to the loop's start
        p.push_back(0x48000000);
        std::vector<int> stops = {1500};
        for (int n = 1; n < 260; n += count == 3 ? 11 : 23) stops.push_back(n);
        for (int steps : stops)
          for (bool le : {false, true}) {
            std::string what = std::string(l.what) + ", count " + std::to_string(count) +
                               (again < 0 ? "" : ", then CTR " + std::to_string(again)) + ", " +
                               std::to_string(steps) + " steps" +
                               (le ? ", little-endian" : ", big-endian");
            auto one = [&](const char* how, uint64_t& instructions) {
              mode(how);
              start(7, le, true, false, CODE, p);
              sim.set_gpr(7, DATA);
              sim.set_gpr(27, (uint64_t)again);
              sim.set_gpr(28, OUTER);
              sim.set_gpr(30, 20);
              sim.T->_CFAR.value = 0;
              Start_The_Simulation();
              uint64_t n0 = sim.T->Instruction_Number;
              ThreadState__Step(sim.T, steps);
              instructions = sim.T->Instruction_Number - n0;
              return capture(sim);
            };
            uint64_t ns = 0, nt = 0;
            State simple = one("simple", ns);
            State turbo = one("turbo", nt);
            EXPECT_EQ(ns, nt) << what;
            std::string diff = differences(simple, turbo);
            EXPECT_TRUE(diff.empty()) << what << "\n" << diff;
          }
      }
}

// Pages get code part by part as their words are reached. A part that
// begins at a word reached only through a register branch (or the run loop)
// is entered from a branch of another part, whose budget check covered that
// branch and not the words after it; the part that falls into a part made
// earlier enters it the same way, and a forward branch that needs no check
// of its own may reach the first word of another run of words in its part.
// Straight runs longer than the check interval after each such entry, a
// loop whose head is such a word (a byte-scan loop's shape), and two
// budget-check intervals: every stop, and every instruction count, are the
// interpreter's.
TEST_F(Differential, PartsEnteredFromOtherPartsStopWhereTheInterpreterStops) {
  const uint32_t bctr = 0x4E800420, blr = 0x4E800020, nop = 0x60000000, self = 0x48000000;
  const uint32_t cmpdi_r20_0 = 0x2C340000, xor_r10_r9_r20 = 0x7D2AA278;
  const uint64_t saved_minimum = sim.M->mach_conf.turbo_minimum;
  auto straight = [](std::vector<uint32_t>& p, int n) {
    for (int k = 0; k < n; k++) p.push_back(addi(3 + k % 8, 3 + (k * 5) % 8, k + 1));
  };
  struct part_case {
    const char* what;
    std::vector<uint32_t> p;  // entered through bctr at word 0, CTR and LR set to words
    int ctr, lr;
  };
  for (uint64_t minimum : {saved_minimum, (uint64_t)5}) {
    const int run = 3 * (int)minimum / 2 + 2;  // words in a straight run
    std::vector<part_case> cases;
    {
      // 0: bctr to 2, whose part ends in blr to 8: a part of its own.
      part_case c{"a return into a word without code",
                  {bctr, nop, addi(3, 3, 1), addi(4, 4, 3), blr, nop, nop, nop},
                  2,
                  8};
      straight(c.p, run);
      c.p.push_back(self);
      cases.push_back(c);
    }
    {
      // 0: bctr to the loop's head at 4, the first word of its part: six
      // passes, then a straight run.
      part_case c{"a loop whose head starts a part",
                  {bctr, nop, nop, nop, addi(9, 9, 1), addi(20, 20, -1), xor_r10_r9_r20,
                   cmpdi_r20_0, bc(4, 2, -4 * 4) /* bne to the head */},
                  4,
                  0};
      straight(c.p, run);
      c.p.push_back(self);
      cases.push_back(c);
    }
    {
      // 0: bctr to 2, a straight run, then b over words never reached to
      // another straight run: the first word of a run of its own in the
      // same part, reached by a branch that needs no check of its own.
      part_case c{"a forward branch into a run of its own", {bctr, nop}, 2, 0};
      straight(c.p, run);
      c.p.push_back(0x48000000u | 4 * 4);  // b 4 words on
      c.p.insert(c.p.end(), {nop, nop, nop});
      straight(c.p, run);
      c.p.push_back(self);
      cases.push_back(c);
    }
    {
      // 0: bctr to 12, whose part runs straight to blr to 6; 6 to 11 fall
      // into the part made first, and on round again.
      part_case c{"a part falling into one made earlier", {bctr, nop, nop, nop, nop, nop}, 12, 6};
      for (int k = 0; k < 6; k++) c.p.push_back(addi(11, 11, k + 1));
      straight(c.p, run);
      c.p.push_back(blr);
      cases.push_back(c);
    }
    sim.M->mach_conf.turbo_minimum = minimum;
    for (const part_case& c : cases) {
      std::vector<int> stops;
      for (int n = 1; n <= (int)c.p.size() + 40; n++) stops.push_back(n);
      stops.push_back(1000);
      int failures = 0;
      for (bool le : {false, true})
        for (int steps : stops) {
          auto one = [&](const char* how, uint64_t& instructions) {
            mode(how);
            start(3, le, true, false, CODE, c.p);
            sim.T->_CTR.value = CODE + 4 * c.ctr;
            sim.T->_LR.value = CODE + 4 * c.lr;
            sim.set_gpr(20, 6);
            Start_The_Simulation();
            uint64_t n0 = sim.T->Instruction_Number;
            ThreadState__Step(sim.T, steps);
            instructions = sim.T->Instruction_Number - n0;
            return capture(sim);
          };
          uint64_t ns = 0, nt = 0;
          State simple = one("simple", ns);
          State turbo = one("turbo", nt);
          std::string diff = differences(simple, turbo);
          if ((ns != nt || !diff.empty()) && failures++ < 3)
            ADD_FAILURE() << c.what << ", interval " << minimum << ", " << steps << " steps, "
                          << (le ? "little" : "big") << "-endian: " << ns << " instructions, " << nt
                          << " translated\n"
                          << diff;
        }
    }
    sim.M->mach_conf.turbo_minimum = saved_minimum;
  }
}

// A page's budget checks count on every entry bringing at least the check
// interval it was made with (turbo/minimum then). The setting lowered
// through the embedding interface after the page was made: runs entered
// at words of the page with budgets below the old interval stop where the
// interpreter stops (translations made with the old interval would run
// past the budget).
TEST_F(Differential, ALoweredMinimumStopsRunsWhereTheInterpreterStops) {
  const uint64_t saved_minimum = sim.M->mach_conf.turbo_minimum;
  ASSERT_GT(saved_minimum, 2u);
  std::vector<uint32_t> p = {0x4E800420, 0x60000000};  // bctr to 2
  const int words = 2 * (int)saved_minimum;
  for (int k = 0; k < words; k++) p.push_back(addi(3 + k % 8, 3 + (k * 5) % 8, k + 1));
  p.push_back(0x48000000u | (uint32_t)(-4 * words & 0x3FFFFFC));  // b back to 2
  int failures = 0;
  for (int entry : {2, 2 + words / 3, 1 + words})
    for (int steps = 1; steps <= 2 * (int)saved_minimum; steps++) {
      uint64_t n[2];
      State st[2];
      for (int m = 0; m < 2; m++) {
        sim.M->mach_conf.turbo_minimum = saved_minimum;
        mode(m ? "turbo" : "simple");
        start(3, false, true, false, CODE, p);
        sim.T->_CTR.value = CODE + 8;
        Start_The_Simulation();
        ThreadState__Step(sim.T, 300);  // the page made with the setting as it was
        set_minimum_as_embedded(sim.M, 2);
        sim.T->_PC.value = CODE + 4 * entry;
        uint64_t n0 = sim.T->Instruction_Number;
        ThreadState__Step(sim.T, steps);
        n[m] = sim.T->Instruction_Number - n0;
        st[m] = capture(sim);
      }
      sim.M->mach_conf.turbo_minimum = saved_minimum;
      std::string diff = differences(st[0], st[1]);
      if ((n[0] != n[1] || !diff.empty()) && failures++ < 3)
        ADD_FAILURE() << "entered at word " << entry << ", " << steps << " steps: " << n[0]
                      << " instructions, " << n[1] << " translated\n"
                      << diff;
    }
}

// Branches to LR and CTR whose targets lie in the same page or the next one,
// some of them entered after register-only words, in 64-bit and 32-bit mode.
TEST_F(Differential, RegisterBranchesReachTargetsInAndAcrossPages) {
  auto mflr = [](int rt) { return 0x7C0802A6u | rt << 21; };
  auto mtctr = [](int rs) { return 0x7C0903A6u | rs << 21; };
  const std::vector<uint32_t> p = {
      0x4800000D,      // 0xff0: bl to 0xffc
      addi(4, 4, 1),   // 0xff4: the return point, after a register-only word
      0x48000010,      // 0xff8: b to 0x1008
      addi(3, 3, 1),   // 0xffc: the function, running into the next page
      addi(3, 3, 2),   // 0x1000
      0x4E800020,      // 0x1004: blr, back to the first page
      0x48000005,      // 0x1008: bl to the next word
      mflr(6),         // 0x100c
      addi(6, 6, 20),  // 0x1010: the target 0x1020
      mtctr(6),        // 0x1014
      0x4E800420,      // 0x1018: bctr, within the page
      addi(7, 7, 1),   // 0x101c: skipped
      addi(8, 8, 1),   // 0x1020: entered after a register-only word
      0x48000000};     // 0x1024
  const uint64_t at = CODE + 0xFF0;
  for (bool sf : {true, false})
    for (bool le : {false, true}) {
      State simple = run("simple", 2, le, sf, false, at, p);
      State turbo = run("turbo", 2, le, sf, false, at, p);
      EXPECT_EQ(simple.pc, at + 4 * (p.size() - 1)) << sf << le;
      EXPECT_TRUE(differences(simple, turbo).empty()) << sf << le << "\n"
                                                      << differences(simple, turbo);
    }
}

// Words of a page entered from the page before at a word other than its
// first, through the ways translated code enters pages (the first time in a
// run of the run loop through the page's comparison on entry, later past
// it, as in the calls made three times): bctr past
// register-only words (the target's pad takes back their steps), a return
// into the page before, rfid, the fall-through from a page's last word, bctr
// between two fadds (the check of MSR[FP] made in the target's pad) with
// MSR[FP] clear and set, and bctr into a loop that holds a GPR in a register.
TEST_F(Differential, WordsEnteredFromAnotherPageMatchTheInterpreter) {
  auto mtspr = [](int spr, int rs) { return 0x7C0003A6u | rs << 21 | spr_field(spr); };
  const uint32_t mtctr5 = mtspr(9, 5), bctr = 0x4E800420, nop = 0x60000000, self = 0x48000000;
  const uint32_t fadd_f1_f2_f3 = 0xFC22182A, fadd_f1_f1_f3 = 0xFC21182A;
  // Every program starts 16 bytes before the page boundary (NEXT).
  const uint64_t at = CODE + 0xFF0, NEXT = CODE + 0x1000;
  const std::vector<uint32_t> past_register_words = {
      mtctr5,        bctr,          addi(7, 7, 1), addi(7, 7, 2), addi(3, 3, 1),
      addi(3, 3, 2), addi(4, 4, 3), addi(4, 4, 4), addi(4, 4, 5), self};
  const std::vector<uint32_t> call_and_return = {0x48000011,  // bl to NEXT
                                                 addi(4, 4, 1), addi(4, 4, 2), self,
                                                 addi(3, 3, 1), addi(3, 3, 1), 0x4E800020};  // blr
  const std::vector<uint32_t> calls_and_returns = {
      0x4800001D,  // bl to NEXT + 12
      addi(4, 4, 1),
      0x4200FFF8,  // bdnz to the bl
      self,          addi(3, 3, 1), addi(3, 3, 2), addi(3, 3, 3),
      addi(5, 5, 1), addi(5, 5, 1),  // NEXT + 12: the function, past register-only words
      0x4E800020};                   // blr
  const std::vector<uint32_t> interrupt_return = {0x7CC000A6,  // mfmsr r6
                                                  mtspr(27, 6),  mtspr(26, 5),
                                                  0x4C000024,  // rfid
                                                  addi(3, 3, 1), addi(3, 3, 1), addi(4, 4, 1),
                                                  addi(4, 4, 1), self};
  const std::vector<uint32_t> fall_through = {addi(3, 3, 1), addi(3, 3, 2), addi(3, 3, 3),
                                              addi(3, 3, 4), addi(4, 4, 1), self};
  const std::vector<uint32_t> between_fadds = {mtctr5,        bctr,          nop,           nop,
                                               fadd_f1_f2_f3, addi(6, 6, 1), fadd_f1_f1_f3, self};
  const std::vector<uint32_t> into_loop = {mtctr5,     bctr,           nop,
                                           nop,        addi(6, 6, -1),  // NEXT: the loop's head
                                           0x7C633214,                  // add r3,r3,r6
                                           0x7C633214,                  // add r3,r3,r6
                                           0x2C260000,                  // cmpdi r6,0
                                           0x4082FFF0,                  // bne to the head
                                           self};
  const struct {
    const char* what;
    const std::vector<uint32_t>& p;
    uint64_t r5, end;
    bool fp_off = false;
  } cases[] = {
      {"bctr past register-only words", past_register_words, NEXT + 12, NEXT + 20},
      {"bctr to the word after them", past_register_words, NEXT + 16, NEXT + 20},
      {"a return into the page before", call_and_return, 0, at + 12},
      {"calls past register-only words and returns, three times", calls_and_returns, 0, at + 12},
      {"rfid to a word past register-only words", interrupt_return, NEXT + 12, NEXT + 16},
      {"the fall-through from the last word", fall_through, 0, NEXT + 4},
      {"bctr to the addi between the fadds", between_fadds, NEXT + 4, NEXT + 12},
      {"bctr to the second fadd", between_fadds, NEXT + 8, NEXT + 12},
      {"bctr to the addi between the fadds, MSR[FP] clear", between_fadds, NEXT + 4, NEXT + 12,
       true},
      {"bctr to the second fadd, MSR[FP] clear", between_fadds, NEXT + 8, NEXT + 12, true},
      {"bctr into a loop", into_loop, NEXT + 4, NEXT + 20},
      {"bctr to a loop's compare", into_loop, NEXT + 12, NEXT + 20},
  };
  for (const auto& c : cases)
    for (bool le : {false, true}) {
      auto setup = [&] {
        for (uint64_t vector : {0x700, 0x800}) sim.store(vector, 0x48000000, 4);
        sim.set_gpr(5, c.r5);
        sim.set_gpr(6, 4);
        sim.T->_CTR.value = 3;
        sim.set_vsr(2, 0x3FF0000000000000ull, 0);
        sim.set_vsr(3, 0x3CA8000000000000ull, 0);
        sim.set_fpscr(0);
        uint64_t msr = sim.msr() | SimMachine::MSR_FP;
        sim.set_msr(c.fp_off ? msr & ~SimMachine::MSR_FP : msr);
      };
      std::string what = std::string(c.what) + (le ? " (little-endian)" : "");
      State simple = run("simple", 4, le, true, false, at, c.p, setup);
      State turbo = run("turbo", 4, le, true, false, at, c.p, setup);
      EXPECT_EQ(simple.pc == c.end, !c.fp_off) << what;
      std::string diff = differences(simple, turbo);
      EXPECT_TRUE(diff.empty()) << what << "\n" << diff;
    }
}

// or X,X,X without turbo/nop: the priority hints set the thread's
// priority field in TSRL as the interpreter does, and every other form is a
// no-op; each runs between two no-ops.
TEST_F(Differential, PriorityNoOpsSetTheSamePriorityInBothModes) {
  for (uint32_t r : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 27u, 31u}) {
    const std::vector<uint32_t> p = {0x60000000, 0x60000000,
                                     0x60000000, 0x7C000378u | r << 21 | r << 16 | r << 11,
                                     0x60000000, 0x48000000};
    uint64_t tsrl[2];
    State st[2];
    int i = 0;
    for (const char* how : {"simple", "turbo"}) {
      auto setup = [&] { sim.T->_TSRL.value = 0; };
      st[i] = run(how, 4, false, true, false, CODE, p, setup);
      tsrl[i++] = sim.T->_TSRL.value;
    }
    EXPECT_EQ(st[0].pc, CODE + 20) << "or " << r;
    EXPECT_EQ(tsrl[0], tsrl[1]) << "or " << r;
    EXPECT_TRUE(differences(st[0], st[1]).empty()) << "or " << r << "\n"
                                                   << differences(st[0], st[1]);
  }
}

// The fused multiply-adds where the result nearly cancels: the addend is
// minus the product rounded, moved by a few units in the last place, so that
// the result's rounding error takes either sign and sometimes vanishes. All
// eight double and single forms run on each triple, each followed by mffs.
TEST_F(Differential, CancellingMultiplyAddsMatchTheInterpreter) {
  const uint32_t fused[] = {0xFC00003A, 0xFC000038, 0xFC00003E, 0xFC00003C,
                            0xEC00003A, 0xEC000038, 0xEC00003E, 0xEC00003C};
  std::vector<uint32_t> p = {0x60000000, 0x60000000, 0x60000000};
  for (int i = 0; i < 8; i++) {
    // frt 6 + 2i := f2 * f4 +- f3; mffs 7 + 2i.
    p.push_back(fused[i] | (uint32_t)(6 + 2 * i) << 21 | 2u << 16 | 3u << 11 | 4u << 6);
    p.push_back(0xFC00048Eu | (uint32_t)(7 + 2 * i) << 21);
  }
  p.push_back(0x48000000);
  each_rounding_path([&](const char* path) {
    std::mt19937_64 rng(0xFADDull);
    for (int n = 0; n < 12; n++) {
      uint64_t a = (rng() & 0x800FFFFFFFFFFFFFull) | (0x3FFull - 20 + rng() % 40) << 52;
      uint64_t c = (rng() & 0x800FFFFFFFFFFFFFull) | (0x3FFull - 20 + rng() % 40) << 52;
      if (n % 3 == 0) c &= 0xFFFFFFFFE0000000ull;  // exact single products now and then
      double prod;
      double da, dc;
      memcpy(&da, &a, 8);
      memcpy(&dc, &c, 8);
      prod = -(da * dc);
      uint64_t b;
      memcpy(&b, &prod, 8);
      b += (uint64_t)((int64_t)(rng() % 5) - 2);
      if (n % 4 == 1) b ^= 0x8000000000000000ull;  // the sum instead of the difference
      auto setup = [&] {
        sim.set_vsr(2, a, 0);
        sim.set_vsr(3, b, 0);
        sim.set_vsr(4, c, 0);
        sim.set_fpscr(0);
      };
      for (bool le : {false, true}) {
        std::ostringstream what;
        what << std::hex << "a " << a << " b " << b << " c " << c << (le ? " (little-endian)" : "")
             << path;
        expect_turbo_as_simple(p, setup, le, CODE + 4 * (p.size() - 1), what.str());
      }
    }
  });
}

// Loops whose most-named GPRs live in host registers while their cells stay
// exact. In the first, the registers are written by every kind of path of
// its words (adds in place, a multiply into its source, a negate, a rotate
// and a doubleword rotate in place, an addi in place, a word the
// interpreter runs from translated code), a helper callout comes between,
// its loads reach a new data page every few passes (the first touch leaves
// and the interpreter resumes) and its first word reads them at once. In
// the second, loads, shifts, rotates, extends and multiplies compute into
// them, some reading the register they write after they began, a byte is
// stored from one, and mfmsr writes a cell alone. Each is entered before its loop, at its head, in
// its middle through a direct branch of the page and at several words through the page's entry
// table, and stopped after every count of steps of its first passes and at later ones: both modes
// end in the same state each time.
TEST_F(Differential, LoopsHoldingGprsInRegistersMatchTheInterpreterAtEveryStop) {
  auto x = [](int xo, int rt, int ra, int rb) {
    return 0x7C000000u | rt << 21 | ra << 16 | rb << 11 | xo << 1;
  };
  struct loop_case {
    const char* what;
    std::vector<uint32_t> p;  // entered through bctr at word 0, ending in b . at `end`
    int per_pass, end;
    std::vector<uint64_t> entries;
    std::vector<std::pair<int, uint64_t>> gprs;
  };
  const loop_case cases[] = {
      {"updates in place and callouts",
       {
           0x4E800420,          // 0: bctr
           0x48000030,          // 1: b to word 13, the loop's middle
           addi(9, 9, 0x10),    // 2: falls into the loop
           x(266, 9, 9, 11),    // 3: add r9,r9,r11 (the loop's head)
           x(87, 8, 15, 9),     // 4: lbzx r8,r15,r9
           x(266, 10, 10, 8),   // 5: add r10,r10,r8
           0x1D4A0003u,         // 6: mulli r10,r10,3
           x(149, 10, 16, 9),   // 7: stdx r10,r16,r9
           x(104, 10, 10, 0),   // 8: neg r10,r10
           0x554A013Eu,         // 9: clrlwi r10,r10,4
           x(508, 11, 11, 11),  // 10: cmpb r11,r11,r11 (the interpreter's)
           0x796B0620u,         // 11: clrldi r11,r11,56
           addi(11, 11, 1),     // 12
           0x7C421378u,         // 13: or 2,2,2 (a priority callout)
           0x7C297040u,         // 14: cmpld r9,r14
           bc(4, 1, -4 * 12),   // 15: ble to the head
           0xF9500000u,         // 16: std r10,0(r16)
           0x48000000,          // 17: b .
       },
       13,
       17,
       {1, 2, 3, 5, 7, 9, 10, 12, 14, 15},
       // A new data page every 16 passes.
       {{9, 0}, {11, 0x100}, {14, 0x3F00}, {15, DATA}, {16, DATA + 8}}},
      {"results computed in the registers",
       {
           0x4E800420,              // 0: bctr
           0x48000018,              // 1: b to word 7, the loop's middle
           addi(9, 9, 8),           // 2: falls into the loop
           x(21, 10, 15, 9),        // 3: ldx r10,r15,r9 (the loop's head)
           x(40, 11, 11, 10),       // 4: subf r11,r11,r10
           x(539, 11, 10, 10),      // 5: srd r10,r11,r10
           0x5D4B583Eu,             // 6: rlwnm r11,r10,r11,0,31
           x(986, 10, 10, 0),       // 7: extsw r10,r10
           x(316, 10, 11, 11) | 1,  // 8: xor. r11,r10,r11
           x(233, 10, 11, 10),      // 9: mulld r10,r11,r10
           x(215, 10, 16, 9),       // 10: stbx r10,r16,r9
           0x7D6000A6u,             // 11: mfmsr r11 (its cell alone)
           x(266, 10, 10, 11),      // 12: add r10,r10,r11
           x(215, 10, 16, 9),       // 13: stbx r10,r16,r9
           x(23, 10, 15, 9),        // 14: lwzx r10,r15,r9
           addi(9, 9, 8),           // 15
           0x7C297040u,             // 16: cmpld r9,r14
           bc(4, 1, -4 * 14),       // 17: ble to the head
           0x48000000,              // 18: b .
       },
       15,
       18,
       {1, 2, 3, 6, 9, 11, 12, 14, 17},
       {{9, 0}, {14, 0x400}, {15, DATA + 0x800}, {16, DATA + 0x1000}}},
  };
  for (const loop_case& c : cases) {
    auto setup = [&](uint64_t entry) {
      sim.T->_CTR.value = CODE + 4 * entry;
      for (auto [n, v] : c.gprs) sim.set_gpr(n, v);
    };
    std::vector<int> stops;
    for (int n = 1; n <= 2 * c.per_pass + 3; n++) stops.push_back(n);
    for (int n :
         {5 * c.per_pass + 4, 9 * c.per_pass + 7, 16 * c.per_pass + 1, 40 * c.per_pass + 5, 2000})
      stops.push_back(n);
    int failures = 0;
    for (uint64_t entry : c.entries)
      for (bool le : {false, true})
        for (int steps : stops) {
          if (failures >= 3) break;
          auto [simple, turbo] = stopped_in_both(c.p, le, steps, [&] { setup(entry); });
          if (steps == 2000) {
            EXPECT_EQ(simple.pc, CODE + 4 * c.end) << c.what << ", entered at word " << entry;
          }
          std::string diff = differences(simple, turbo);
          if (!diff.empty()) {
            failures++;
            ADD_FAILURE() << c.what << ", " << (le ? "little" : "big")
                          << "-endian, entered at word " << entry << ", " << steps << " steps\n"
                          << diff;
          }
        }
  }
}

// Outside loops, blocks of words hold the GPRs they name most in host
// registers too (turbo/block_registers), in the registers their base
// groups leave. The program's first block has a group of loads through r4
// and holds r0 and r4 while `li` writes r0's cell alone, an illegal word in
// its middle raises an interrupt whose handler moves r4 on and writes r10 to
// r12, a word run by the interpreter's routine (cmpb), mfmsr and ldu write
// GPRs' cells, a priority callout runs and a conditional branch jumps into
// the middle of the next block; a call's subroutine, a block of its own,
// changes r3, r5 and r6 before returning into that block. Entered at many
// words through the page's entry table and stopped after every count of
// steps, in both byte orders: both modes end in the same state.
TEST_F(Differential, BlocksHoldingGprsInRegistersMatchTheInterpreterAtEveryStop) {
  constexpr uint64_t VECTOR = 0xE40;
  constexpr int HSRR0 = 314, HSRR1 = 315;
  auto mfspr = [](int rt, int spr) { return 0x7C0002A6u | rt << 21 | spr_field(spr); };
  auto mtspr = [](int spr, int rs) { return 0x7C0003A6u | rs << 21 | spr_field(spr); };
  auto x = [](int xo, int rt, int ra, int rb) {
    return 0x7C000000u | rt << 21 | ra << 16 | rb << 11 | xo << 1;
  };
  auto d_form = [](int op, int rt, int ra, int d) {
    return (uint32_t)op << 26 | rt << 21 | ra << 16 | (d & 0xFFFF);
  };
  const uint32_t handler[] = {mfspr(10, HSRR0), addi(4, 4, 8),    mfspr(11, HSRR1),
                              addi(12, 10, 4),  mtspr(HSRR0, 12), 0x4C000224};  // hrfid
  const std::vector<uint32_t> p = {
      0x4E800420,               // 0: bctr
      addi(5, 5, 3),            // 1: the first block
      x(266, 6, 6, 5),          // 2: add r6,r6,r5
      d_form(58, 7, 4, 0),      // 3: ld r7,0(r4): a group's first load
      d_form(58, 8, 4, 24),     // 4: ld r8,24(r4)
      addi(0, 0, 7),            // 5: li r0,7 (its cell alone)
      x(266, 6, 6, 0),          // 6: add r6,r6,r0
      x(266, 0, 0, 7),          // 7: add r0,r0,r7
      d_form(62, 0, 4, 8),      // 8: std r0,8(r4)
      0x00000000,               // 9: no instruction: the handler adds 8 to r4
      d_form(58, 8, 4, 16),     // 10: ld r8,16(r4)
      x(266, 0, 0, 8),          // 11: add r0,r0,r8
      x(508, 5, 6, 7),          // 12: cmpb r6,r5,r7 (the interpreter's)
      x(266, 0, 0, 6),          // 13: add r0,r0,r6
      0x7CC000A6u,              // 14: mfmsr r6 (its cell alone)
      d_form(58, 9, 4, 8) | 1,  // 15: ldu r9,8(r4)
      x(266, 0, 0, 9),          // 16: add r0,r0,r9
      0x7C203040u,              // 17: cmpld r0,r6
      bc(12, 0, 4 * 5),         // 18: blt into the second block's middle
      0x7C421378u,              // 19: or 2,2,2 (a priority callout)
      0x48000029u,              // 20: bl to word 30
      x(266, 5, 5, 3),          // 21: the second block
      addi(6, 6, 5),            // 22
      d_form(62, 6, 4, 0),      // 23: std r6,0(r4) (the branch's target)
      x(266, 6, 6, 5),          // 24: add r6,r6,r5
      x(266, 5, 5, 6),          // 25: add r5,r5,r6
      d_form(62, 5, 4, 16),     // 26: std r5,16(r4)
      d_form(62, 6, 4, 24),     // 27: std r6,24(r4)
      x(266, 3, 3, 5),          // 28: add r3,r3,r5
      0x48000000,               // 29: b .
      addi(5, 5, 100),          // 30: the subroutine
      x(266, 6, 6, 5),          // 31: add r6,r6,r5
      x(266, 3, 5, 6),          // 32: add r3,r5,r6
      d_form(62, 3, 4, 32),     // 33: std r3,32(r4)
      d_form(58, 5, 4, 0),      // 34: ld r5,0(r4)
      0x4E800020,               // 35: blr
  };
  constexpr int END = 29;
  auto setup = [&](uint64_t entry) {
    uint8_t bytes[sizeof handler];
    for (size_t i = 0; i < sizeof handler / 4; i++)
      for (int b = 0; b < 4; b++) bytes[4 * i + b] = (uint8_t)(handler[i] >> (24 - 8 * b));
    sim.write_mem(VECTOR, bytes, sizeof bytes);
    sim.T->_CTR.value = CODE + 4 * entry;
    sim.T->_LR.value = CODE + 4 * END;
    sim.set_gpr(0, 5);
    sim.set_gpr(3, 0);
    sim.set_gpr(4, DATA + 0x100);
    sim.set_gpr(5, 1);
    sim.set_gpr(6, 2);
    for (uint64_t at = DATA + 0x100; at < DATA + 0x200; at += 8)
      sim.store(at, 0x0102030405060708ull * (at & 0xFF), 8);
  };
  std::vector<int> stops;
  for (int n = 1; n <= 30; n++) stops.push_back(n);
  stops.push_back(2000);
  const int32_t saved = sim.M->mach_conf.turbo_block_registers;
  sim.M->mach_conf.turbo_block_registers = 1;
  EMAT_ZAP("turbo/block_registers on");
  int failures = 0;
  for (uint64_t entry : {1, 3, 5, 6, 10, 12, 14, 16, 19, 21, 23, 25, 30, 33})
    for (bool le : {false, true})
      for (int steps : stops) {
        if (failures >= 3) break;
        auto [simple, turbo] = stopped_in_both(p, le, steps, [&] { setup(entry); });
        if (steps == 2000) EXPECT_EQ(simple.pc, CODE + 4 * END) << "entered at word " << entry;
        std::string diff = differences(simple, turbo);
        if (!diff.empty()) {
          failures++;
          ADD_FAILURE() << (le ? "little" : "big") << "-endian, entered at word " << entry << ", "
                        << steps << " steps\n"
                        << diff;
        }
      }
  sim.M->mach_conf.turbo_block_registers = saved;
  EMAT_ZAP("turbo/block_registers restored");
}

// Loads, and stores, through one base register in a run of words share one
// look-up of the page of their whole byte range. Each run is entered at its
// first access and in its middle through the page's entry table, and
// stopped after every count of steps; the bases put the ranges inside a
// page, across a page's end (each access then finds its own page) and next
// to it. In the loop, the base moves over a page's end pass by pass while
// the loop holds other GPRs in registers. A loop of more than 128 words
// holds the GPR its words name most while its groups take the other
// registers. Both byte orders.
TEST_F(Differential, AccessesSharingABaseRegisterMatchTheInterpreterAtEveryStop) {
  auto d_form = [](int op, int rt, int ra, int d) {
    return (uint32_t)op << 26 | rt << 21 | ra << 16 | (d & 0xFFFF);
  };
  auto add = [](int rt, int ra, int rb) { return 0x7C000214u | rt << 21 | ra << 16 | rb << 11; };
  struct group_case {
    const char* what;
    std::vector<uint32_t> p;  // entered through bctr at word 0, ending in b . at its last word
    std::vector<uint64_t> entries;
    std::vector<std::pair<int, uint64_t>> gprs;
  };
  const std::vector<uint32_t> straight = {
      0x4E800420,                 // 0: bctr
      d_form(58, 5, 4, 0),        // 1: ld r5,0(r4): the loads' first
      d_form(62, 5, 3, 8),        // 2: std r5,8(r3): the stores' first
      d_form(32, 6, 4, 12),       // 3: lwz r6,12(r4)
      d_form(40, 7, 4, 22),       // 4: lhz r7,22(r4)
      add(8, 5, 6),               // 5
      d_form(36, 8, 3, 16),       // 6: stw r8,16(r3)
      d_form(34, 9, 4, 31),       // 7: lbz r9,31(r4)
      d_form(44, 9, 3, 2),        // 8: sth r9,2(r3)
      d_form(42, 10, 4, 16),      // 9: lha r10,16(r4)
      d_form(38, 10, 3, 0),       // 10: stb r10,0(r3)
      d_form(58, 11, 4, -4) | 2,  // 11: lwa r11,-4(r4)
      d_form(62, 11, 3, 24),      // 12: std r11,24(r3)
      d_form(32, 4, 4, 8),        // 13: lwz r4,8(r4): the base's last use
      d_form(36, 4, 3, 32),       // 14: stw r4,32(r3)
      0x48000000,                 // 15: b .
  };
  const std::vector<uint64_t> straight_entries = {1, 2, 3, 5, 8, 11, 13};
  std::vector<group_case> cases = {
      {"inside a page", straight, straight_entries, {{4, DATA + 0x100}, {3, DATA + 0x800}}},
      {"across a page's end", straight, straight_entries, {{4, DATA + 0xFF0}, {3, DATA + 0x2FF0}}},
      {"at a page's end", straight, straight_entries, {{4, DATA + 0xFE4}, {3, DATA + 0x2FD8}}},
      {"a loop over a page's end",
       {
           0x4E800420,           // 0: bctr
           d_form(32, 5, 4, 0),  // 1: lwz r5,0(r4) (the loop's head)
           d_form(32, 6, 4, 4),  // 2: lwz r6,4(r4)
           d_form(32, 7, 4, 8),  // 3: lwz r7,8(r4)
           add(15, 15, 5),       // 4
           add(15, 15, 6),       // 5
           add(15, 15, 7),       // 6
           addi(4, 4, 16),       // 7
           0x7C247040u,          // 8: cmpld r4,r14
           bc(4, 1, -4 * 8),     // 9: ble to the head
           0x48000000,           // 10: b .
       },
       {1, 2, 3, 5},
       {{4, DATA + 0xF08}, {14, DATA + 0x1100}, {15, 0}}},
  };
  // A loop longer than 128 words, as a table cipher's round: each step
  // turns a byte of r5 into an index (in one of r16 to r21) of the table at
  // r9, the GPR named most, adds r9 to it, loads from the table and folds
  // the value into one of r7 to r10, while r4's loads, every third step,
  // form base groups.
  auto rlwinm = [](int ra, int rs, int sh, int mb, int me) {
    return 0x54000000u | rs << 21 | ra << 16 | sh << 11 | mb << 6 | me << 1;
  };
  auto xor_ = [](int ra, int rs, int rb) { return 0x7C000278u | rs << 21 | ra << 16 | rb << 11; };
  std::vector<uint32_t> long_loop = {0x4E800420};  // 0: bctr; 1: the loop's head
  for (int k = 0; k < 27; k++) {
    int index = 16 + k % 6, value = 22 + k % 6, sum = 7 + k % 4;
    long_loop.push_back(rlwinm(index, 5, (2 + 8 * k) & 31, 22, 29));
    long_loop.push_back(add(index, index, 9));
    long_loop.push_back(d_form(32, value, index, 0));  // lwz value,0(index)
    long_loop.push_back(xor_(sum, sum, value));
    if (k % 3 == 0)
      long_loop.push_back(d_form(32, 12 + k % 2, 4, 4 * (k % 8)));  // lwz r12/r13,d(r4)
    else
      long_loop.push_back(k % 3 == 1 ? addi(15, 15, 1) : 0x60000000);  // nop
  }
  long_loop.push_back(addi(5, 5, 0x101));
  long_loop.push_back(0x7C257040u);                                 // cmpld r5,r14
  long_loop.push_back(bc(4, 1, -4 * (int)(long_loop.size() - 1)));  // ble to the head
  long_loop.push_back(0x48000000);                                  // b .
  cases.push_back({"a loop of more than 128 words",
                   long_loop,
                   {1, 2, 68, 134, 136},
                   {{4, DATA + 0xF08},
                    {5, 0x01020304},
                    {9, DATA + 0xE00},
                    {14, 0x01020304 + 3 * 0x101},
                    {16, 0},
                    {17, 0},
                    {18, 0},
                    {19, 0},
                    {20, 0},
                    {21, 0}}});
  for (const group_case& c : cases) {
    auto setup = [&](uint64_t entry) {
      sim.T->_CTR.value = CODE + 4 * entry;
      for (auto [n, v] : c.gprs) sim.set_gpr(n, v);
      for (uint64_t at = DATA + 0xE00; at < DATA + 0x1200; at += 8)
        sim.store(at, 0x8182838485868788ull ^ at * 0x0101010101010101ull, 8);
    };
    std::vector<int> stops;
    for (int n = 1; n <= 20; n++) stops.push_back(n);
    for (int n : {37, 101, 170, 333, 2000}) stops.push_back(n);
    int failures = 0;
    for (uint64_t entry : c.entries)
      for (bool le : {false, true})
        for (int steps : stops) {
          if (failures >= 3) break;
          auto [simple, turbo] = stopped_in_both(c.p, le, steps, [&] { setup(entry); });
          if (steps == 2000) {
            EXPECT_EQ(simple.pc, CODE + 4 * (c.p.size() - 1))
                << c.what << ", entered at word " << entry;
          }
          std::string diff = differences(simple, turbo);
          if (!diff.empty()) {
            failures++;
            ADD_FAILURE() << c.what << ", " << (le ? "little" : "big")
                          << "-endian, entered at word " << entry << ", " << steps << " steps\n"
                          << diff;
          }
        }
  }
}

// Loops whose most-named FPRs live in host registers while their cells stay
// exact. Every run first goes twice round a small loop that leaves other
// FPRs' values in those registers, then jumps through CTR to where the loop
// under test is entered. In the first, the registers are written by every
// kind of path of its words: a multiply-add reading three of them at once,
// an indexed load, a multiply whose operand now and then is a denormal (the
// interpreter's routine, out of line) or far from 1 (the helper, out of
// line, where the rounding is not static), fabs, fsqrt (the helper in line),
// fcpsgn (the interpreter's routine run from translated code), a record
// form and xsnegdp (its cell alone), with a priority callout between; its
// loads reach a new data page every few passes. In the second, multiply-adds
// pass their results on to the next word, a negated one writes through a
// GPR, lfdu, fsel, a divide (by zero once), mffs and a compare follow, and
// one of its FPRs is not held. In the third, results are computed in their
// registers, each observed by mffs. In the fourth, held FPRs are loaded and
// stored by the displacement, indexed and update forms (their data crossing
// into the next page), compared with each other and with an FPR that is
// not held, every outcome reached (a NaN once), and converted to integers. Each is entered before
// its loop, at its head, in its middle through a direct branch of the page and at several words
// through the page's entry table, on both rounding paths, and stopped after every count of steps of
// its first passes and at later ones: both modes end in the same state each time.
TEST_F(Differential, LoopsHoldingFprsInRegistersMatchTheInterpreterAtEveryStop) {
  auto fa = [](int xo, int t, int a, int b, int c) {
    return 0xFC000000u | t << 21 | a << 16 | b << 11 | c << 6 | xo << 1;
  };
  auto x = [](int xo, int rt, int ra, int rb) {
    return 0x7C000000u | rt << 21 | ra << 16 | rb << 11 | xo << 1;
  };
  auto dbl = [](double d) {
    uint64_t u;
    memcpy(&u, &d, 8);
    return u;
  };
  // Twice round a loop holding f20 to f23, then to the entry.
  const std::vector<uint32_t> warm_up = {
      fa(29, 20, 21, 22, 23),  // fmadd f20,f21,f23,f22
      fa(21, 21, 20, 22, 0),   // fadd f21,f20,f22
      0x3694FFFFu,             // addic. r20,r20,-1
      bc(4, 2, -12),           // bne to the first word
      0x4E800420,              // bctr
  };
  const int warm_steps = 9, at = (int)warm_up.size();
  struct loop_case {
    const char* what;
    std::vector<uint32_t> p;  // after the warm-up, ending in b . at word `end`
    int per_pass, end;
    std::vector<uint64_t> entries;
    std::vector<std::pair<int, uint64_t>> gprs;
    std::vector<std::pair<int, double>> fprs;
    uint64_t table, stride;  // the doubles the loop loads: where, how far apart
    std::function<double(int)> entry;
  };
  const loop_case cases[] = {
      {"every kind of write",
       {
           0x60000000,              // 0: nop
           0x4800001C,              // 1: b to word 8, the loop's middle
           fa(21, 1, 1, 2, 0),      // 2: fadd f1,f1,f2 (falls into the loop)
           fa(29, 1, 2, 1, 3),      // 3: fmadd f1,f2,f3,f1 (the loop's head)
           x(599, 2, 15, 9),        // 4: lfdx f2,r15,r9
           fa(25, 3, 2, 0, 1),      // 5: fmul f3,f2,f1
           fa(264, 3, 0, 3, 0),     // 6: fabs f3,f3
           fa(22, 3, 0, 3, 0),      // 7: fsqrt f3,f3
           fa(8, 2, 1, 2, 0),       // 8: fcpsgn f2,f1,f2 (the interpreter's)
           fa(21, 1, 1, 2, 0) | 1,  // 9: fadd. f1,f1,f2
           0x7C421378u,             // 10: or 2,2,2 (a priority callout)
           x(727, 1, 16, 9),        // 11: stfdx f1,r16,r9
           0xF0601DE4u,             // 12: xsnegdp vs3,vs3
           addi(9, 9, 0x108),       // 13
           0x7C297040u,             // 14: cmpld r9,r14
           bc(4, 1, -4 * 12),       // 15: ble to the head
           0xD8300000u,             // 16: stfd f1,0(r16)
           0x48000000,              // 17: b .
       },
       13,
       17,
       {1, 2, 3, 5, 7, 8, 9, 10, 12, 15},
       {{9, 0}, {14, 0x3F00}, {15, DATA}, {16, DATA + 8}},
       {{1, 0.75}, {2, -0.5}, {3, 0.375}},
       DATA,
       0x108,
       [](int k) {
         double sign = k & 8 ? -1 : 1;
         if (k % 7 == 3) return sign * 0x1.8p-1050;  // a denormal
         if (k % 5 == 1) return sign * 0x1.4p-500;
         return sign * (0.25 + 0.7 * ((k * 37) % 64) / 64.0);
       }},
      {"results passed on",
       {
           0x60000000,             // 0: nop
           0x48000018,             // 1: b to word 7, the loop's middle
           fa(72, 5, 0, 7, 0),     // 2: fmr f5,f7 (falls into the loop)
           fa(29, 5, 5, 7, 6),     // 3: fmadd f5,f5,f6,f7 (the loop's head)
           fa(28, 8, 5, 8, 6),     // 4: fmsub f8,f5,f6,f8
           fa(31, 9, 8, 5, 6),     // 5: fnmadd f9,f8,f6,f5
           0xCCEF0008u,            // 6: lfdu f7,8(r15)
           fa(23, 8, 9, 7, 8),     // 7: fsel f8,f9,f8,f7
           fa(18, 9, 5, 7, 0),     // 8: fdiv f9,f5,f7
           0xFD40048Eu,            // 9: mffs f10
           0xFC850000u | 9 << 11,  // 10: fcmpu cr1,f5,f9
           0xD9100000u,            // 11: stfd f8,0(r16)
           0x7C2F7040u,            // 12: cmpld r15,r14
           bc(4, 1, -4 * 10),      // 13: ble to the head
           0x48000000,             // 14: b .
       },
       11,
       14,
       {1, 2, 3, 4, 6, 8, 10, 13},
       {{14, DATA + 0x800 + 8 * 40}, {15, DATA + 0x800 - 8}, {16, DATA + 0x1000}},
       {{5, 1.5}, {6, 0.5}, {7, 1.25}, {8, 0.75}, {9, 3.0}, {10, 0.0}},
       DATA + 0x800,
       8,
       [](int k) { return k == 20 ? 0.0 : 1.0 + ((k * 29) % 64) / 64.0; }},
      {"results computed in their registers, each observed",
       {
           0x60000000,          // 0: nop
           0x48000020,          // 1: b to word 9, the loop's middle
           fa(25, 1, 4, 0, 2),  // 2: fmul f1,f4,f2 (falls into the loop)
           fa(21, 1, 1, 2, 0),  // 3: fadd f1,f1,f2 (the loop's head)
           0xFCC0048Eu,         // 4: mffs f6
           fa(28, 2, 3, 1, 2),  // 5: fmsub f2,f3,f2,f1
           0xFCE0048Eu,         // 6: mffs f7
           fa(29, 3, 1, 4, 2),  // 7: fmadd f3,f1,f2,f4
           0xFD00048Eu,         // 8: mffs f8
           0xCC8F0008u,         // 9: lfdu f4,8(r15)
           fa(25, 1, 1, 0, 4),  // 10: fmul f1,f1,f4
           0xFD20048Eu,         // 11: mffs f9
           fa(18, 2, 2, 5, 0),  // 12: fdiv f2,f2,f5
           0x7C2F7040u,         // 13: cmpld r15,r14
           bc(4, 1, -4 * 11),   // 14: ble to the head
           0x48000000,          // 15: b .
       },
       12,
       15,
       {1, 2, 3, 5, 7, 9, 10, 12, 14},
       {{14, DATA + 0x800 + 8 * 40}, {15, DATA + 0x800 - 8}},
       {{1, 0.5}, {2, -0.3}, {3, 0.75}, {4, 1.25}, {5, 1.5}},
       DATA + 0x800,
       8,
       [](int k) {
         // Every few passes fmul's result is a denormal: the helper's path.
         return k % 9 == 4 ? 0x1p-1060 : 1.0 + ((k * 29) % 64) / 63.0;
       }},
      {"loads, stores and compares of held registers",
       {
           0x60000000,          // 0: nop
           0x48000018,          // 1: b to word 7, the loop's middle
           fa(21, 1, 1, 2, 0),  // 2: fadd f1,f1,f2 (falls into the loop)
           0xC84F0000u,         // 3: lfd f2,0(r15) (the loop's head)
           0xFC820800u,         // 4: fcmpu cr1,f2,f1
           0xCC6F0008u,         // 5: lfdu f3,8(r15)
           0xFD033800u,         // 6: fcmpu cr2,f3,f7 (f7 not held)
           fa(29, 1, 2, 1, 3),  // 7: fmadd f1,f2,f3,f1
           0xD8300000u,         // 8: stfd f1,0(r16)
           x(631, 5, 17, 9),    // 9: lfdux f5,r17,r9
           x(759, 5, 16, 18),   // 10: stfdux f5,r16,r18
           0xFD872800u,         // 11: fcmpu cr3,f7,f5
           0xDC530008u,         // 12: stfdu f2,8(r19)
           0xFCC0165Eu,         // 13: fctidz f6,f2
           0xFD00181Eu,         // 14: fctiwz f8,f3
           0x7C2F7040u,         // 15: cmpld r15,r14
           bc(4, 1, -4 * 13),   // 16: ble to the head
           0x48000000,          // 17: b .
       },
       14,
       17,
       {1, 2, 3, 5, 7, 9, 10, 12, 13, 14, 16},
       {{9, 8},
        {14, DATA + 0xF00 + 8 * 40},
        {15, DATA + 0xF00},
        {16, DATA + 0x2FA0},
        {17, DATA + 0xF00 + 8 * 7},
        {18, 8},
        {19, DATA + 0x3FB8}},
       {{1, 0.25}, {2, 0.5}, {3, 0.75}, {5, 1.5}, {7, 1.0}},
       DATA + 0xF00,
       8,
       [](int k) {
         // Only lfdux reaches the NaN (f5: compared, stored).
         if (k == 45) return std::numeric_limits<double>::quiet_NaN();
         return k % 4 == 0 ? 1.0 : 0.5 + ((k * 29) % 64) / 64.0;
       }},
  };
  for (const loop_case& c : cases) {
    std::vector<uint32_t> p = warm_up;
    p.insert(p.end(), c.p.begin(), c.p.end());
    auto setup = [&](uint64_t entry) {
      sim.T->_CTR.value = CODE + 4 * (at + entry);
      sim.set_gpr(20, 2);
      for (auto [n, v] : c.gprs) sim.set_gpr(n, v);
      for (int n = 20; n < 24; n++) sim.set_fpr(n, dbl(1.0 / (n - 18)));
      for (auto [n, v] : c.fprs) sim.set_fpr(n, dbl(v));
      sim.set_fpscr(0);
      for (int k = 0; k < 64 && c.table + c.stride * (uint64_t)k + 8 <= DATA + DATA_SIZE; k++)
        sim.store(c.table + c.stride * (uint64_t)k, dbl(c.entry(k)), 8);
    };
    std::vector<int> stops;
    for (int n = 1; n <= 2 * c.per_pass + 3; n++) stops.push_back(warm_steps + n);
    for (int n :
         {5 * c.per_pass + 4, 9 * c.per_pass + 7, 16 * c.per_pass + 1, 21 * c.per_pass + 6, 2000})
      stops.push_back(warm_steps + n);
    int failures = 0;
    each_rounding_path([&](const char* path) {
      for (uint64_t entry : c.entries)
        for (bool le : {false, true})
          for (int steps : stops) {
            if (failures >= 3) return;
            auto [simple, turbo] = stopped_in_both(p, le, steps, [&] { setup(entry); });
            if (steps == warm_steps + 2000) {
              EXPECT_EQ(simple.pc, CODE + 4 * (at + c.end))
                  << c.what << ", entered at word " << entry;
            }
            std::string diff = differences(simple, turbo);
            if (!diff.empty()) {
              failures++;
              ADD_FAILURE() << c.what << path << ", " << (le ? "little" : "big")
                            << "-endian, entered at word " << entry << ", " << steps << " steps\n"
                            << diff;
            }
          }
    });
  }
}

// A real-mode access's EMAT fill enters the other pages of its 64 KiB block
// too. Those pages keep every check their own first access would meet: a
// memory trigger and the data watchpoint on such a page, and a store into
// translated code on one. Each program first stores to the middle of the
// data area (r1, the miss that fills the block), then reaches another page
// of it; it runs in SIMPLE and in TURBO from the same state, in both byte
// orders, and must end the same way.
TEST_F(Differential, PagesEnteredBesideAMissKeepTheirChecks) {
  auto d_form = [](int op, int rt, int ra, int d) {
    return (uint32_t)op << 26 | rt << 21 | ra << 16 | (d & 0xFFFF);
  };
  auto stw = [&](int rs, int ra, int d) { return d_form(36, rs, ra, d); };
  constexpr uint64_t WATCHED = DATA + 0x3000;  // BASE - 0x5000, in BASE's block
  constexpr int TO_WATCHED = (int)(WATCHED - BASE);
  constexpr uint32_t MTCTR_R5 = 0x7CA903A6, BDNZ_BACK_8 = 0x4200FFF8, SPIN = 0x48000000;
  // Three stores to the watched page after the miss, in translated code.
  const std::vector<uint32_t> watched_stores = {
      addi(5, 0, 3),         MTCTR_R5,      stw(3, 1, 0),  // the miss: BASE's block entered
      stw(3, 1, TO_WATCHED), addi(3, 3, 1), BDNZ_BACK_8,  SPIN};
  // A store to the code's block beside the code (the miss), then one that
  // rewrites a word ahead (addi r7,r7,1 into addi r7,r7,100) with nothing
  // between: the interpreter runs the new word, and so must translated code.
  const uint32_t patched = addi(7, 7, 100);
  constexpr uint32_t NOP = 0x60000000;
  const std::vector<uint32_t> store_into_code = {
      stw(3, 9, 0x1800),                          // 0: the code's block entered
      d_form(15, 5, 0, (int)(patched >> 16)),     // 4: lis r5
      d_form(24, 5, 5, (int)(patched & 0xFFFF)),  // 8: ori r5,r5
      addi(7, 0, 0),                              // c
      stw(5, 9, 0x20),                            // 10: into translated code
      NOP,
      NOP,
      NOP,            // 14
      addi(7, 7, 1),  // 20: rewritten
      SPIN};          // 24
  static int stores_seen = 0;
  sim.count_calls("neighbour_store_seen", &stores_seen);
  char range[64];
  snprintf(range, sizeof range, "0x%llx 0x%llx", (unsigned long long)WATCHED,
           (unsigned long long)WATCHED + 7);
  ThreadState* T = sim.T;
  // The interrupt's vector holds a branch to itself (read big-endian: the
  // interrupt clears MSR[LE]).
  const uint8_t spin[] = {0x48, 0, 0, 0}, zero[4] = {};
  for (bool le : {false, true}) {
    const char* order = le ? " (little-endian)" : " (big-endian)";
    // A memory trigger on the watched page sees all three stores.
    int seen[2];
    State trig[2];
    for (int m = 0; m < 2; m++) {
      stores_seen = 0;
      trig[m] = run(m ? "turbo" : "simple", 1, le, true, false, CODE, watched_stores, [&] {
        sim.tcl(std::string("fixture_sim trigger set memory system w ") + range +
                " 1 neighbour_store_seen");
      });
      sim.tcl(std::string("fixture_sim trigger clear memory system w ") + range);
      seen[m] = stores_seen;
    }
    EXPECT_EQ(seen[0], 3) << order;
    EXPECT_EQ(seen[1], seen[0]) << "memory trigger" << order;
    EXPECT_TRUE(differences(trig[0], trig[1]).empty()) << "memory trigger" << order << "\n"
                                                       << differences(trig[0], trig[1]);

    // The data watchpoint on it (stores, hypervisor state) raises its data
    // storage interrupt at the first of them.
    auto watchpoint = [&] {
      T->_DAWR0.value = WATCHED;
      T->_DAWRX0.value = 0x40 | 0x04;
      sim.write_mem(0x300, spin, 4);
    };
    State simple = run("simple", 1, le, true, false, CODE, watched_stores, watchpoint);
    State turbo = run("turbo", 1, le, true, false, CODE, watched_stores, watchpoint);
    T->_DAWR0.value = T->_DAWRX0.value = 0;
    sim.write_mem(0x300, zero, 4);
    EXPECT_EQ(simple.pc, 0x300u) << order;
    EXPECT_EQ(simple.srr0, CODE + 12) << order;
    EXPECT_TRUE(differences(simple, turbo).empty()) << "data watchpoint" << order << "\n"
                                                    << differences(simple, turbo);

    // The rewritten word runs.
    auto bases = [&] { sim.set_gpr(9, CODE); };
    simple = run("simple", 1, le, true, false, CODE, store_into_code, bases);
    turbo = run("turbo", 1, le, true, false, CODE, store_into_code, bases);
    EXPECT_EQ(simple.gpr[7], 100u) << order;
    EXPECT_TRUE(differences(simple, turbo).empty()) << "store into code" << order << "\n"
                                                    << differences(simple, turbo);
  }
}

// Relocated accesses enter only their own page: the first access to each
// page sets the reference bit (and a store the change bit) of its page
// table entry, which an entry made beside another page's miss would skip.
// Data relocated through a hashed page table (code in real mode): two loads
// and two stores, each pair to two pages of one block, where translated
// code misses the first page of each pair; the entries end alike in SIMPLE
// and TURBO, in both byte orders.
TEST_F(Differential, RelocatedAccessesSetTheReferenceBitsOfEveryPage) {
  constexpr uint64_t HTABORG = 0x100000, VSID = 0x123;
  constexpr uint64_t MSR_DR = 0x10;
  // BASE (r1), then the loads' and the stores' pages.
  constexpr uint64_t PAGES[] = {BASE, DATA + 0x3000, DATA + 0x4000, DATA + 0x5000, DATA + 0x6000};
  constexpr bool STORED[] = {false, false, false, true, true};
  auto pte_of = [&](uint64_t ea) {
    return HTABORG + (((VSID ^ ((ea >> 12) & 0xFFFF)) & 0x7FF) << 7);
  };
  auto d_form = [](int op, int rt, int ra, uint64_t at) {
    return (uint32_t)op << 26 | rt << 21 | ra << 16 | ((uint32_t)(at - BASE) & 0xFFFF);
  };
  const std::vector<uint32_t> p = {
      d_form(32, 3, 1, PAGES[0]),  // lwz r3: may run before translated code does
      d_form(32, 4, 1, PAGES[1]),  // lwz r4: a miss
      d_form(32, 5, 1, PAGES[2]),  // lwz r5
      d_form(36, 4, 1, PAGES[3]),  // stw r4: a miss
      d_form(36, 5, 1, PAGES[4]),  // stw r5
      0x48000000};
  ThreadState* T = sim.T;
  uint64_t saved_sdr1 = sim.P->_SDR1.value;
  auto relocated = [&] {
    // Translations another test left in the SLB, the TLB or the ERAT would
    // answer before the page table does, and a key mask left in AMR would
    // refuse the loads.
    T->_AMR.value = 0;
    SLB_Reset(T);
    ERAT_InvalidateAll(T, ERAT_TLBIA, "test");
    if (sim.P->tlb) TLB_Clear_All(sim.P->tlb);
    sim.use_hashed_page_table(HTABORG);
    micro_slbmte(T, VSID << 12, 0x8000000);  // segment 0, valid, entry 0
    for (uint64_t ea : PAGES) {              // identity-mapped, read and write, R and C clear
      sim.store_ordered(pte_of(ea), (VSID << 12) | ((ea >> 16) & 0xF80) | 1, 8, false);
      sim.store_ordered(pte_of(ea) + 8, ea | 0x2, 8, false);
    }
    Xlate_Cache_Invalidate_Thread(T, XLATE_EVENT_TABLE_WRITTEN);
    sim.set_msr(sim.msr() | MSR_DR);
  };
  for (bool le : {false, true}) {
    const char* order = le ? " (little-endian)" : " (big-endian)";
    std::vector<uint8_t> entries[2];
    State end[2];
    for (int m = 0; m < 2; m++) {
      end[m] = run(m ? "turbo" : "simple", 1, le, true, false, CODE, p, relocated);
      for (uint64_t ea : PAGES) {
        std::vector<uint8_t> e = sim.mem(pte_of(ea) + 8, 8);
        entries[m].insert(entries[m].end(), e.begin(), e.end());
      }
    }
    EXPECT_EQ(end[0].pc, CODE + 20) << order;
    // The second doubleword's R (0x100) and C (0x80) bits, big-endian.
    for (int i = 0; i < 5; i++) {
      EXPECT_EQ(entries[0][8 * i + 6] & 0x01, 1) << "R of page " << i << order;
      EXPECT_EQ(entries[0][8 * i + 7] & 0x80, STORED[i] ? 0x80 : 0) << "C of page " << i << order;
    }
    EXPECT_EQ(entries[1], entries[0]) << order;
    EXPECT_TRUE(differences(end[0], end[1]).empty()) << order << "\n"
                                                     << differences(end[0], end[1]);
  }
  SLB_Reset(T);
  ERAT_InvalidateAll(T, ERAT_TLBIA, "test");
  if (sim.P->tlb) TLB_Clear_All(sim.P->tlb);
  sim.P->_SDR1.value = saved_sdr1;
}

// What the message formatter writes while it lives: its file becomes a
// memory stream, its settings stay as they are.
struct Printed {
  FILE* saved = Pelko_Output_File;
  char* buffer = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&buffer, &size);
  Printed() {
    RepeatCountFlush();
    Pelko_Output_File = stream;
  }
  ~Printed() {
    RepeatCountFlush();
    Pelko_Output_File = saved;
    fclose(stream);
    free(buffer);
  }
  std::string text() {
    RepeatCountFlush();
    fflush(stream);
    return std::string(buffer, size);
  }
};

// A store to the ROM is refused with a fatal error that stops the
// simulation: what a run printed holds that refusal, and no other error or
// warning (information, such as a mode change, may come with it). Gives the
// number of refusals.
int expect_only_rom_refusals(const std::string& text, const std::string& what) {
  int refusals = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("INFO: ", 0) == 0) continue;
    bool refusal = line.rfind("FATAL ERROR: ", 0) == 0 &&
                   line.find("ROM_Write: unsupported operation") != std::string::npos;
    EXPECT_TRUE(refusal) << what << ": " << line;
    refusals += refusal;
  }
  EXPECT_GT(refusals, 0) << what << ": the refusal was printed";
  return refusals;
}

// The ROM takes no stores: the interpreter refuses one with an error that
// stops the simulation and a machine check, and leaves the ROM as it was.
// Real mode, in both byte orders: a load enters the ROM's page, then a store
// to it; the machine check's handler returns to the store, which is refused
// again when the simulation goes on. Both modes must end alike, with the ROM
// unchanged.
TEST_F(Differential, StoresToRomAreRefusedAsTheInterpreterRefusesThem) {
  constexpr uint64_t ROM = 0xF0000000;  // the machine's ROM, 128 bytes
  auto d_form = [](int op, int rt, int ra, int d) {
    return (uint32_t)op << 26 | rt << 21 | ra << 16 | (d & 0xFFFF);
  };
  const std::vector<uint32_t> p = {d_form(32, 3, 9, 0),  // lwz: the ROM's page entered
                                   d_form(36, 4, 9, 8),  // stw: refused
                                   0x48000000};
  // The machine check's vector returns to the store (read big-endian: the
  // interrupt clears MSR[LE]).
  const uint8_t rfid[] = {0x4C, 0x00, 0x00, 0x24}, zero[4] = {};
  const std::vector<uint8_t> rom = sim.mem(ROM, 16);
  ASSERT_EQ(rom[0], 0x7C) << "the machine's ROM holds its built-in image";
  // The ROM refuses writes: a run that wrote it anyway is undone through
  // its host memory.
  auto* host = static_cast<uint8_t*>(Resolve_Mapped_Memory(sim.T->memclient, ROM));
  ASSERT_NE(host, nullptr);
  for (bool le : {false, true}) {
    const char* order = le ? " (little-endian)" : " (big-endian)";
    State end[2];
    std::vector<uint8_t> after[2];
    int refusals[2];
    for (int m = 0; m < 2; m++) {
      Printed out;
      run(m ? "turbo" : "simple", 1, le, true, false, CODE, p, [&] {
        sim.set_gpr(9, ROM);
        sim.set_gpr(4, 0x11223344);
        sim.write_mem(0x200, rfid, 4);
        memcpy(host, rom.data(), rom.size());
      });
      Start_The_Simulation();
      ThreadState__Step(sim.T, 100);
      end[m] = capture(sim);
      after[m] = sim.mem(ROM, 16);
      refusals[m] =
          expect_only_rom_refusals(out.text(), std::string(m ? "turbo" : "simple") + order);
    }
    sim.write_mem(0x200, zero, 4);
    EXPECT_EQ(end[0].pc, 0x200u) << order;
    EXPECT_EQ(end[0].srr0, CODE + 4) << order;
    EXPECT_EQ(after[0], rom) << order;
    EXPECT_EQ(after[1], rom) << order;
    EXPECT_EQ(refusals[1], refusals[0]) << order << ": every store refused in both modes";
    EXPECT_TRUE(differences(end[0], end[1]).empty()) << order << "\n"
                                                     << differences(end[0], end[1]);
  }
}

// Registers that the translator's EMAT bookkeeping reads for itself (the key
// of a new segment: AMR, LPIDR, SDR1) while no instruction of the program
// reads them: a read trigger on each fires as often in TURBO as in SIMPLE,
// over loads and stores that fill the EMAT in real mode, in both byte
// orders.
TEST_F(Differential, BookkeepingReadsFireNoRegisterReadTriggers) {
  static int fired = 0;
  sim.count_calls("bookkeeping_read_seen", &fired);
  auto d_form = [](int op, int rt, int ra, int d) {
    return (uint32_t)op << 26 | rt << 21 | ra << 16 | (d & 0xFFFF);
  };
  constexpr uint32_t MTCTR_R5 = 0x7CA903A6, BDNZ_BACK_16 = 0x4200FFF0, SPIN = 0x48000000;
  // Four rounds of a load, two stores and an add; the data area's pages and
  // a page beyond its block miss first.
  const std::vector<uint32_t> p = {d_form(14, 5, 0, 4),
                                   MTCTR_R5,
                                   d_form(32, 3, 1, 0),
                                   d_form(36, 3, 1, 0x800),
                                   d_form(36, 3, 1, 0x7000),
                                   d_form(14, 3, 3, 1),
                                   BDNZ_BACK_16,
                                   SPIN};
  ProcessorState* L = sim.T->lpar_PS;
  const struct {
    const char* name;
    Reg_Trigger_Desc** anchor;
  } regs[] = {{"AMR", &sim.T->_AMR.trig}, {"LPIDR", &L->_LPIDR.trig}, {"SDR1", &L->_SDR1.trig}};
  const char* const set[] = {"trig", "read", "bookkeeping_read_seen"};
  for (const auto& r : regs)
    for (bool le : {false, true}) {
      int counts[2];
      for (int m = 0; m < 2; m++) {
        fired = 0;
        run(m ? "turbo" : "simple", 1, le, true, false, CODE, p,
            [&] { Reg_Trigger_Command(sim.interp, r.name, r.anchor, 3, set, 1); });
        counts[m] = fired;
        Reg_Trigger_Desc_Free(r.anchor);
      }
      EXPECT_EQ(counts[1], counts[0]) << r.name << (le ? " (little-endian)" : " (big-endian)");
    }
}

// With the machine's turbo/debug setting and the instruction debug flag on,
// translated words print their debug lines as the interpreter prints them,
// once each, in order, with the same instruction numbers: those that run in
// translated code when they complete, those that go back to the interpreter
// (here the first store and load of the loop, whose pages the data EMAT
// lacks) from the interpreter. Translated code adds the reason in brackets.
TEST_F(Differential, TranslatedWordsPrintTheirDebugLinesAsTheInterpreterDoes) {
  const std::vector<uint32_t> p = {
      0x3880001E,  // li r4,30
      0x7C8903A6,  // mtctr r4
      0x38A50001,  // addi r5,r5,1
      0x90A10000,  // stw r5,0(r1)
      0x80C10000,  // lwz r6,0(r1)
      0x4200FFF4,  // bdnz -12
      0x38E70001,  // addi r7,r7,1
      0x48000000,  // b .
  };
  constexpr uint64_t RAN = 2 + 30 * 4 + 1;
  // The lines without translated code's reasons, numbered from the run's
  // first instruction.
  auto lines = [](const std::string& text, uint64_t first) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
      unsigned long n = 0;
      int at = 0;
      if (sscanf(l.c_str(), "DEBUG: (%lu): %n", &n, &at) != 1 || at == 0) continue;
      if (l.back() == ']') l.erase(l.rfind(" ["));
      v.push_back(std::to_string(n - first) + ": " + l.substr((size_t)at));
    }
    return v;
  };
  const uint32_t saved_flags = pelko_common.print_flags, saved_silent = silent_mode;
  const int32_t saved_debug = sim.M->mach_conf.turbo_debug;
  pelko_common.print_flags = PRINT_HEADER_INSTR_NUM;
  silent_mode = 0;  // the test machine's runs are quiet
  sim.M->mach_conf.turbo_debug = 1;
  for (bool le : {false, true}) {
    SCOPED_TRACE(le ? "little-endian" : "big-endian");
    std::vector<std::string> printed[2];
    const char* modes[] = {"simple", "turbo"};
    for (int m = 0; m < 2; m++) {
      mode(modes[m]);
      EMAT_ZAP("debug lines");
      start(4, le, true, false, CODE, p);
      Printed out;
      const uint64_t first = sim.M->Instruction_Number;
      debug_state[DEBUG_INSTRUCTION] = 1;
      Start_The_Simulation();
      ThreadState__Step(sim.T, RAN);
      debug_state[DEBUG_INSTRUCTION] = 0;
      EXPECT_EQ(sim.pc(), CODE + 4 * (p.size() - 1)) << modes[m];
      printed[m] = lines(out.text(), first);
    }
    EXPECT_EQ(printed[0].size(), RAN);
    EXPECT_EQ(printed[1], printed[0]);
  }
  sim.M->mach_conf.turbo_debug = saved_debug;
  pelko_common.print_flags = saved_flags;
  silent_mode = saved_silent;
  EMAT_ZAP("debug lines done");
}

// A run that stops inside a chunk (here at the ROM's refusal of a store)
// leaves the thread waiting in that chunk. A step asked for afterwards runs
// exactly its count, in every mode, and ends in the same state: three words
// of the machine check's handler, not the rest of the chunk that the
// stopped run began (translated code ran on to the handler's end).
TEST_F(Differential, AStepAfterAStoppedRunRunsExactlyItsCount) {
  constexpr uint64_t ROM = 0xF0000000;
  const std::vector<uint32_t> p = {(36u << 26) | 4 << 21 | 9 << 16 | 8,  // stw r4,8(r9)
                                   0x48000000};
  // The machine check's handler, big-endian (the interrupt clears MSR[LE]):
  // eight times addi r3,r3,1, then b .
  std::vector<uint8_t> handler;
  for (int i = 0; i < 9; i++) {
    uint32_t w = i < 8 ? 0x38630001u : 0x48000000u;
    for (int b = 24; b >= 0; b -= 8) handler.push_back((uint8_t)(w >> b));
  }
  const std::vector<uint8_t> zero(handler.size(), 0);
  for (bool le : {false, true}) {
    const char* order = le ? " (little-endian)" : " (big-endian)";
    State end[3];
    const char* modes[] = {"simple", "turbo", "fast"};
    for (int m = 0; m < 3; m++) {
      Printed out;
      run(modes[m], 1, le, true, false, CODE, p, [&] {
        sim.set_gpr(9, ROM);
        sim.set_gpr(3, 0);
        sim.write_mem(0x200, handler.data(), handler.size());
      });
      ASSERT_EQ(sim.pc(), 0x200u) << modes[m] << order << ": the store's machine check";
      Start_The_Simulation();
      EXPECT_EQ(ThreadState__Step(sim.T, 3), 3u) << modes[m] << order;
      end[m] = capture(sim);
      expect_only_rom_refusals(out.text(), modes[m] + std::string(order));
    }
    sim.write_mem(0x200, zero.data(), zero.size());
    EXPECT_EQ(end[0].pc, 0x20Cu) << order;
    EXPECT_EQ(end[0].gpr[3], 3u) << order;
    for (int m = 1; m < 3; m++)
      EXPECT_TRUE(differences(end[0], end[m]).empty()) << modes[m] << order << "\n"
                                                       << differences(end[0], end[m]);
  }
}

// A stop point set while a run is going (here by a callback of a support
// call the guest makes, as an embedding host's library call would set it)
// counts from that word in every mode, and the run stops there: translated
// code ran on to the end of the budget it had been given.
struct Stop_Setter {
  static constexpr uint64_t CODE = 300;  // a pass-through support code
  static inline std::function<void(ThreadState*)> set;
  static int claim(void* iop, uint64_t code) {
    if (code != CODE || !set) return 0;
    set(static_cast<IOPDesc*>(iop)->T);
    return 1;
  }
};

TEST_F(Differential, AStopPointSetDuringARunStopsItThere) {
  static bool registered = false;
  if (!registered) {
    registered = true;
    Callback_register_callthru(0, "stop point test",
                               reinterpret_cast<Callback_Fn>(Stop_Setter::claim), 0);
  }
  constexpr uint32_t ADD5 = 0x38A50001;  // addi r5,r5,1
  std::vector<uint32_t> p(4, ADD5);
  p.push_back(0x38600000 | Stop_Setter::CODE);  // li r3,300
  p.push_back(0x000006B0);                      // support
  p.insert(p.end(), 60, ADD5);
  p.push_back(0x48000000);                   // b .
  constexpr uint64_t AFTER = 7, BEFORE = 5;  // words before the support call
  struct Case {
    const char* name;
    std::function<void(ThreadState*)> set;
  } cases[] = {
      {"thread", [](ThreadState* T) { StopAfterThreadInstructions(T, AFTER); }},
      {"machine", [](ThreadState* T) { StopAfterInstructions(T->M, AFTER); }},
  };
  for (const Case& c : cases)
    for (bool le : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (le ? " (little-endian)" : " (big-endian)"));
      State end[3];
      const char* modes[] = {"simple", "turbo", "fast"};
      for (int m = 0; m < 3; m++) {
        Stop_Setter::set = c.set;
        uint64_t first = 0;
        end[m] = run(modes[m], 1, le, true, false, CODE, p, [&] {
          sim.set_gpr(5, 0);
          first = sim.T->Instruction_Number;
        });
        Stop_Setter::set = nullptr;
        sim.T->Desired_Instruction_Number = sim.M->Desired_Instruction_Number = ~0ull;
        EXPECT_EQ(sim.T->Instruction_Number - first, BEFORE + AFTER) << modes[m];
        EXPECT_EQ(end[m].pc, CODE + 4 * (BEFORE + AFTER)) << modes[m];
        EXPECT_EQ(end[m].gpr[5], 4 + AFTER - 1) << modes[m];
      }
      for (int m = 1; m < 3; m++)
        EXPECT_TRUE(differences(end[0], end[m]).empty()) << modes[m] << "\n"
                                                         << differences(end[0], end[m]);
    }
}

// The same for a stop point that a job of the machine's kernel (a device's,
// say) sets while the thread waits at the idle no-op: the run stops that many
// words after it, though translated code entered again after the wait had a
// budget of its own.
void set_stop_after_a_while(void* thread) {
  auto* T = static_cast<ThreadState*>(thread);
  uint64_t scale =
      T->processor->cpu_time_domain && T->processor->cpu_time_domain->ts_td.scale_factor
          ? T->processor->cpu_time_domain->ts_td.scale_factor
          : 1;
  current_delay_ticks(74 * scale);  // inside the no-op's wait of 1000 cycles
  StopAfterThreadInstructions(T, 5);
}

TEST_F(Differential, AStopPointSetDuringAWaitStopsTheRunThere) {
  constexpr uint32_t ADD5 = 0x38A50001;  // addi r5,r5,1
  constexpr int BEFORE = 24;
  std::vector<uint32_t> p(BEFORE, ADD5);
  p.push_back(0x68000000);  // xori 0,0,0
  p.insert(p.end(), 60, ADD5);
  p.push_back(0x48000000);  // b .
  for (bool le : {false, true}) {
    SCOPED_TRACE(le ? "little-endian" : "big-endian");
    State end[2];
    const char* modes[] = {"simple", "turbo"};
    for (int m = 0; m < 2; m++) {
      mode(modes[m]);
      start(1, le, true, false, CODE, p);
      sim.set_gpr(5, 0);
      const uint64_t first = sim.T->Instruction_Number;
      job_detach(job_new(sim.M->sim, "stop point setter", set_stop_after_a_while, sim.T));
      Start_The_Simulation();
      ThreadState__Step(sim.T, 1500);
      sim.T->Desired_Instruction_Number = ~0ull;
      end[m] = capture(sim);
      EXPECT_EQ(sim.T->Instruction_Number - first, (uint64_t)BEFORE + 5) << modes[m];
      EXPECT_EQ(end[m].pc, CODE + 4 * (BEFORE + 5)) << modes[m];
    }
    EXPECT_TRUE(differences(end[0], end[1]).empty()) << differences(end[0], end[1]);
  }
}

// A job of the kernel that stops the run after the ticks it is given, waiting
// on its counter as a cycle count's step job does. It is no stop point of
// the run loop: it bounds the chunk that translated code runs as any timed
// event does, and its stop falls inside the wait of a word that waits out
// the rest of the chunk (the wait reaches the job's tick, and the job, due
// there first, runs before the thread comes back).
void Stop_After_Ticks_Body(void* ticks) {
  job_p self = tsim_active_job;
  job_set(self, 1);
  job_wait(self, *static_cast<Tick*>(ticks));
  Stop_The_Simulation(STOP_SIM_CYCLECOUNT);
}

// A word that waits in translated code (the idle no-op xori 0,0,0 for the
// machine's no-op delay, or the rest of the chunk's budget when that is
// shorter) waits inside the run loop's call. A run that stops inside that
// wait (here by a job of the kernel) finds PC at the word and the word not
// counted yet, and a step asked for afterwards runs exactly its count: the
// call that the stopped run began ends when the wait does, instead of
// running on in translated code with the earlier run's budget (a step of 3
// ran on to the branch at the end). The end state is the interpreter's
// after as many words from the start. (mftb waits only for the time of the
// words before it, which a timed stop, bounding the chunk, never falls in.)
TEST_F(Differential, AStepAfterARunStoppedInsideAWaitRunsExactlyItsCount) {
  constexpr uint32_t ADD5 = 0x38A50001, ADD3 = 0x38630001;  // addi r5,r5,1; addi r3,r3,1
  struct Case {
    const char* name;
    uint32_t word;
    uint32_t reason;
  } cases[] = {
      {"idle no-op", 0x68000000u, WHY_DELAY_1000},  // xori 0,0,0
  };
  constexpr int BEFORE = 24, STEP = 3;
  for (const Case& c : cases) {
    std::vector<uint32_t> p(BEFORE, ADD5);
    p.push_back(c.word);
    p.insert(p.end(), 8, ADD3);
    p.push_back(0x48000000);  // b .
    for (bool le : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (le ? " (little-endian)" : " (big-endian)"));
      auto setup = [&] {
        sim.set_gpr(3, 0);
        sim.set_gpr(4, 0);
        sim.set_gpr(5, 0);
      };
      mode("turbo");
      start(1, le, true, false, CODE, p);
      setup();
      uint64_t first = sim.T->Instruction_Number;
      Start_The_Simulation();
      // Well inside the waiting word's wait, in the cycles of the machine's
      // step time domain.
      const time_domain* td = sim.M->step_cyc_domain;
      static Tick stop_after;
      stop_after = (BEFORE + 100) * (td && td->ts_td.scale_factor ? td->ts_td.scale_factor : 1);
      job_detach(job_new(sim.M->sim, "stopper", Stop_After_Ticks_Body, &stop_after));
      GenericMachine__Run(sim.M);
      ASSERT_EQ(sim.T->turbo.reason, c.reason) << "the run stopped inside the word's wait";
      ASSERT_EQ(sim.pc(), CODE + 4 * BEFORE);
      uint64_t counted = sim.T->Instruction_Number - first;
      EXPECT_EQ(counted, (uint64_t)BEFORE) << "the waiting word counts when it ends";
      Start_The_Simulation();
      EXPECT_EQ(ThreadState__Step(sim.T, STEP), (uint64_t)STEP);
      State turbo = capture(sim);

      mode("simple");
      start(1, le, true, false, CODE, p);
      setup();
      Start_The_Simulation();
      ThreadState__Step(sim.T, counted + STEP);
      State simple = capture(sim);
      EXPECT_EQ(simple.pc, CODE + 4 * (BEFORE + STEP));
      EXPECT_TRUE(differences(simple, turbo).empty()) << differences(simple, turbo);
    }
  }
}

}  // namespace
