// The translator's guest instruction disassembler: one line of compact
// debugging text per instruction word, laid out by the word's crack id.
#include <cstdio>
#include <cstring>

#include "turbo/crack.h"

// Turns one instruction word into text by finding its crack id, looking up that id's layout, and
// printing the word's fields in the operand order of the layout. dis_instruction is the entry. It
// fills the shared table layout_of from the name lists in layouts on its first call, then cuts out
// the common register and immediate fields before a switch on the layout picks the format. Branch
// targets are worked out from pc, and rotate masks are expanded by isa_mask. A word with id 0 or
// an id without a layout still yields a line, marked with asterisks.
const char* const cond_names[4] = {"lt", "gt", "eq", "so"};
const char* const negative_cond_names[4] = {"ge", "le", "ne", "nso"};
// Indexed by the 5-bit TO field. Each name joins the signs of the set bits from the lowest up: 1
// is >u, 2 is <u, 4 is =, 8 is > and 16 is <. So TO 5 gives ">u=" and TO 24 gives "><". The order
// of the entries must stay that of the bit values.
const char* const trap_names[32] = {
    "0",  ">u",   "<u",   ">u<u",   "=",   ">u=",   "<u=",   ">u<u=",
    ">",  ">u>",  "<u>",  ">u<u>",  "=>",  ">u=>",  "<u=>",  ">u<u=>",
    "<",  ">u<",  "<u<",  ">u<u<",  "=<",  ">u=<",  "<u=<",  ">u<u=<",
    "><", ">u><", "<u><", ">u<u><", "=><", ">u=><", "<u=><", ">u<u=><"};

namespace {

// The layouts of the text, and the crack names that use each.
enum layout_e {
  // Must stay the first value, zero: layout_of is zero-initialized, so an id that no row names
  // falls to this layout and prints its name with the raw word.
  L_OTHER,
  L_TAB,    // t, a, b
  L_TA_SI,  // t, a, si
  L_TA,     // t, a
  L_ATB,    // a, t, b
  L_AT_UI,  // a, t, ui
  L_AT,     // a, t
  L_SRADI,
  L_SRAWI,
  L_STRI,  // lswi stswi
  L_ISEL,
  L_CMP,
  L_CMPI,
  L_CMPLI,
  L_CR,
  L_CACHE,
  L_D,     // t, si(a)
  L_DS,    // t, ds(a)
  L_FD,    // f t, si(a)
  L_FX,    // f t, a, b
  L_F2,    // f t, f b
  L_F3,    // f t, f a, f b
  L_FMUL,  // f t, f a, f c
  L_F4,    // f t, f a, f c, f b
  L_FCMP,
  L_BARE,
  L_MCRF,
  L_MCRFS,
  L_MFFS,
  L_MTFSB,
  L_MTFSF,
  L_MTFSFI,
  L_MFCR,
  L_MTCRF,
  L_MFTB,
  L_MFSPR,
  L_MTSPR,
  L_RLW,
  L_RLWNM,
  L_RLDCL,
  L_RLDCR,
  L_RLDIC,
  L_RLDICL,
  L_RLDICR,
  L_SC,
  L_SYNC,
  L_TW,
  L_TWI,
  L_VX,  // v t, a, b (indexed vector access)
  L_V3,  // v t, v a, v b
  L_V4,  // v t, v a, v b, v c
  L_VSPLT,
  L_VSPLTI,
  L_XX,  // x T, a, b (indexed VSX access)
  L_LXV,
  L_MFVSR,
  L_MTVSR,
  L_XX2,
  L_XX3,
  L_XXPERMDI,
  L_BRANCH,
  L_BC,
  L_BCREG,
};

struct layout_row {
  layout_e layout;
  const char* names;
};

// Names are separated by blanks, and adjacent literals are joined by the compiler, so a literal
// that continues on the next line must end in a blank or two names would merge. A record form with
// its dot is a name of its own and needs its own entry.
constexpr layout_row layouts[] = {
    {L_TAB,
     "add add. addc adde divd divdu divw divw. divwu divwu. divwuo divwuo. lbzux lbzx ldarx ldx "
     "lbzcix lhzcix lwzcix ldcix lhax lhzx lwax lsdx lswx lwarx lhbrx lwbrx ldbrx lwzx mulhd "
     "mulhd. mulhdu mulhdu. mulhw mulhw. mulhwu mulhwu. mulld mulld. mullw mullw. mullwo mullwo. "
     "stbux stbx stdcx. stdux stdx stbcix sthcix stwcix stdcix sthx stsdx stswx sthbrx stwbrx "
     "stdbrx subf subf. subfe subfe. stwcx. stwux stwx subfc subfc."},
    {L_TA_SI, "addi addic addic. addis mulli subfic"},
    {L_TA,
     "addme addme. addmeo addmeo. addze addze. addzeo addzeo. neg neg. nego nego. subfme subfme. "
     "subfmeo subfmeo. subfze subfze. subfzeo subfzeo."},
    {L_ATB,
     "and and. andc andc. eqv eqv. cmpb nand nand. nor nor. or or. orc orc. sld sld. slw slw. "
     "srad srad. sraw sraw. srd srd. srw srw. xor xor."},
    {L_AT_UI, "andi. andis. ori oris xori xoris"},
    {L_AT, "cntlzd cntlzd. cntlzw cntlzw. extsb extsb. extsh extsh. extsw extsw. popcntw popcntd"},
    {L_SRADI, "sradi sradi."},
    {L_SRAWI, "srawi srawi."},
    {L_STRI, "lswi stswi"},
    {L_ISEL, "isel"},
    {L_CMP, "cmp cmpl"},
    {L_CMPI, "cmpi"},
    {L_CMPLI, "cmpli"},
    {L_CR, "crand crandc creqv crnand crnor cror crorc crxor"},
    {L_CACHE, "dcbst dcbf dcbt dcbtst dcbz icbi"},
    {L_D, "lbz lbzu lha lhau lhz lhzu lmw lwz lwzu stb stbu sth sthu stmw stw stwu"},
    {L_DS, "ld ldu lmd lwa std stdu stmd"},
    {L_FD, "lfd lfdu lfsu lfs stfd stfdu stfs stfsu"},
    {L_FX, "lfdux lfdx lfsx stfiwx stfdx stfdux stfsux stfsx"},
    {L_F2, "fabs fabs. fnabs fnabs. fneg fneg. fcfid fmr fmr. frsp"},
    {L_F3, "fadd fadds fdiv fdivs fsub fsubs"},
    {L_FMUL, "fmul fmuls"},
    {L_F4,
     "fmadd fmadd. fmadds fmadds. fnmadd fnmadd. fnmadds fnmadds. fmsub fmsub. fmsubs fmsubs. "
     "fnmsub fnmsub. fnmsubs fnmsubs. fsel"},
    {L_FCMP, "fcmpo fcmpu"},
    {L_BARE, "isync"},
    {L_MCRF, "mcrf"},
    {L_MCRFS, "mcrfs"},
    {L_MFFS, "mffs mffs."},
    {L_MTFSB, "mtfsb0 mtfsb0. mtfsb1 mtfsb1."},
    {L_MTFSF, "mtfsf mtfsf."},
    {L_MTFSFI, "mtfsfi mtfsfi."},
    {L_MFCR, "mfcr"},
    {L_MTCRF, "mtcrf"},
    {L_MFTB, "mftb"},
    {L_MFSPR, "mfspr"},
    {L_MTSPR, "mtspr"},
    {L_RLW, "rlwimi rlwimi. rlwinm rlwinm."},
    {L_RLWNM, "rlwnm rlwnm."},
    {L_RLDCL, "rldcl rldcl."},
    {L_RLDCR, "rldcr rldcr."},
    {L_RLDIC, "rldic rldimi"},
    {L_RLDICL, "rldicl rldicl."},
    {L_RLDICR, "rldicr rldicr."},
    {L_SC, "sc"},
    {L_SYNC, "sync"},
    {L_TW, "tw"},
    {L_TWI, "twi"},
    {L_VX, "stvx lvx lvsr lvsl"},
    {L_V3,
     "vand vandc veqv vnand vcmpequb vcmpequb. vcmpequh vcmpequh. vcmpequw vcmpequw. vcmpgtsb "
     "vcmpgtsb. vcmpgtsh vcmpgtsh. vcmpgtsw vcmpgtsw. vcmpgtub vcmpgtub. vcmpgtuh vcmpgtuh. "
     "vcmpgtuw vcmpgtuw."},
    {L_V4, "vperm vsel vmladduhm"},
    {L_VSPLT, "vspltb vsplth vspltw"},
    {L_VSPLTI, "vspltisb vspltish vspltisw"},
    {L_XX, "lxsdx lxvdsx lxvd2x lxvw4x stxsdx stxsiwx stxvd2x stxvw4x stxvx"},
    {L_LXV, "lxv"},
    {L_MFVSR, "mfvsrd"},
    {L_MTVSR, "mtvsrd mfvsrwz"},
    {L_XX2,
     "xsabsdp xscvdpsp xscvdpspn xscvdpsxws xscvsxddp xscvspdp xscvspdpn xvabsdp xvcvdpsxws "
     "xvcvspdp xvcvsxwsp xsnegdp xsrdpim xsrdpip xsrdpiz xvcvspsxws xvcvsxwdp xxspltw "
     "xvcvuxwdp xvcvsxddp xvcvuxddp xvcvuxwsp xvcvdpsp"},
    {L_XX3,
     "xsadddp xscmpudp xsdivdp xsmaddadp xsmaddmdp xsmsubadp xsmsubmdp xsnmaddadp xsnmaddmdp "
     "xsnmsubadp xsnmsubmdp xsmuldp xssubdp xvadddp xvaddsp xvcpsgndp xvmaddadp xvmaddmdp "
     "xvmsubadp xvmsubmdp xvnmaddadp xvnmaddmdp xvmuldp xvmulsp xvnmsubadp xvnmsubmdp xvsubdp "
     "xxland xxlandc xxlor xxlxor xxmrghw xxmrglw xxperm xxpermr"},
    {L_XXPERMDI, "xxpermdi"},
    {L_BRANCH, "b ba bl bla"},
    {L_BC, "bc bcl bca bcla"},
    {L_BCREG, "bclr bclrl bcctr bcctrl"},
};

layout_e layout_of[CRACK_ID_COUNT];

// Runs its loop on the first call only. Should a name stand in two rows, the later row would win,
// since each store overwrites the last.
void build_layouts() {
  static bool built = false;
  if (built) return;
  built = true;
  for (const layout_row& row : layouts)
    crack_each_named(row.names, [&](uint32_t id, const char*, size_t) {
      // Id 0 marks an unknown word, so entry 0 is never written.
      if (id) layout_of[id] = row.layout;
    });
}

// MASK(mb, me) of the Power ISA on n bits, bit 0 the most significant.
uint64_t isa_mask(unsigned mb, unsigned me, unsigned n) {
  // A shift by 64 is undefined in C++, so the full doubleword mask is written out instead of
  // computed.
  uint64_t all = n == 64 ? ~0ull : ((1ull << n) - 1);
  auto ones_from = [&](unsigned b) { return all >> b; };  // bits b..n-1
  // The test of e + 1 against n avoids the same undefined shift when the mask runs to the last
  // bit, as with e = 63 and n = 64.
  auto ones_to = [&](unsigned e) { return e + 1 >= n ? all : (all & ~(all >> (e + 1))); };
  // A mask whose start lies after its end wraps around and joins both ends. On 32 bits, mb 24 and
  // me 31 give 0x000000FF, while mb 30 and me 1 give 0xC0000003.
  if (mb <= me) return ones_from(mb) & ones_to(me);
  return ones_to(me) | ones_from(mb);
}

int64_t sext16(uint32_t v) { return (int16_t)(v & 0xFFFF); }

}  // namespace

// Returns what snprintf returns: the length of the whole text without its terminator, which is
// size or more when the text was cut to fit. pc is the address of the word itself and matters only
// for relative branches.
int dis_instruction(uint32_t w, char* buf, size_t size, uint64_t pc) {
  dis_init();
  build_layouts();
  uint32_t id = turbo_id(w);
  const char* s = crack_names[id < CRACK_ID_COUNT ? id : 0];
  // The same five bits serve several roles: t is also the source of stores and logical words, the
  // BO or TO field, or a CR or FPSCR bit number.
  unsigned t = (w >> 21) & 31, a = (w >> 16) & 31, b = (w >> 11) & 31, c = (w >> 6) & 31;
  int32_t si = (int16_t)(w & 0xFFFF);
  unsigned ui = w & 0xFFFF;
  unsigned BF = (w >> 23) & 7, BFA = (w >> 18) & 7, L = (w >> 21) & 1;
  // The SPR number is stored with its two 5-bit halves swapped, the low half in the higher bits of
  // the word. SPR 268 is 8 * 32 + 12, so the a field holds 12 and the b field 8.
  unsigned spr = ((w >> 6) & 0x3E0) | ((w >> 16) & 31);
  // Six-bit shift and mask fields are split: five bits stand together and the top bit, worth 32,
  // stands apart, at value 2 of the word for the shift and value 32 for the mask. A shift of 40
  // has b = 8 and that bit set.
  unsigned sh6 = ((w & 2) << 4) | b, mb6 = (w & 32) | ((w >> 6) & 31);
  // VSX register numbers run to 63: each takes its sixth bit from the low end of the word, so t =
  // 3 with the last bit set is x35.
  unsigned XT = t + 32 * (w & 1), XA = a + 32 * ((w >> 2) & 1), XB = b + 32 * ((w >> 1) & 1);
  const char* dw = L ? "d" : "w";
  if (id == 0)
    return snprintf(buf, size, "**** unknown 0x%x, op = %d, xop = %d", w, (int)(w >> 26),
                    (int)((w >> 1) & 0x3FF));
  layout_e layout = id > 648 ? L_OTHER : layout_of[id];
  switch (layout) {
    case L_TAB:
      return snprintf(buf, size, "%s r%d,r%d,r%d", s, t, a, b);
    // The immediate is sign-extended to 32 bits before printing in hex, so addi with -1 shows
    // 0xFFFFFFFF.
    case L_TA_SI:
      return snprintf(buf, size, "%s r%d,r%d,0x%X", s, t, a, (uint32_t)si);
    case L_TA:
      return snprintf(buf, size, "%s r%d,r%d", s, t, a);
    // Logical and shift words keep their destination in the a field and the source in t, so a is
    // printed first.
    case L_ATB:
      return snprintf(buf, size, "%s r%d,r%d,r%d", s, a, t, b);
    case L_AT_UI:
      return snprintf(buf, size, "%s r%d,r%d,0x%X", s, a, t, ui);
    case L_AT:
      return snprintf(buf, size, "%s r%d,r%d", s, a, t);
    case L_SRADI:
      return snprintf(buf, size, "%s r%d,r%d,%d", s, a, t, sh6);
    case L_SRAWI:
      return snprintf(buf, size, "%s r%d,r%d,%d", s, a, t, b);
    case L_STRI:
      return snprintf(buf, size, "%s r%d,r%d,%d", s, t, a, b);
    case L_ISEL:
      return snprintf(buf, size, "%s r%d,r%d,r%d,%d", s, t, a, b, c);
    // The L bit completes the mnemonic: cmp becomes cmpd or cmpw, and cmpl becomes cmpld or cmplw.
    // The immediate forms below need the letter before their final i, so they spell the name out
    // instead of using s.
    case L_CMP:
      return snprintf(buf, size, "%s%s cr%d,r%d,r%d", s, dw, BF, a, b);
    case L_CMPI:
      return snprintf(buf, size, "cmp%si cr%d,r%d,0x%lx", dw, BF, a, (unsigned long)(int64_t)si);
    case L_CMPLI:
      return snprintf(buf, size, "cmpl%si cr%d,r%d,0x%lx", dw, BF, a, (unsigned long)ui);
    case L_CR:
      return snprintf(buf, size, "%s %d,%d,%d", s, t, a, b);
    case L_CACHE:
      return snprintf(buf, size, "%s r%d,r%d", s, a, b);
    case L_D:
      return snprintf(buf, size, "%s r%d,%ld(r%d)", s, t, (long)si, a);
    // The low two bits of a DS-form word belong to the opcode, so they are cleared before the
    // displacement is extended: a low halfword of 0xFFF9 gives -8.
    case L_DS:
      return snprintf(buf, size, "%s r%d,%ld(r%d)", s, t, (long)sext16(w & 0xFFFC), a);
    case L_FD:
      return snprintf(buf, size, "%s f%d,%ld(r%d)", s, t, (long)si, a);
    case L_FX:
      return snprintf(buf, size, "%s f%d,r%d,r%d", s, t, a, b);
    case L_F2:
      return snprintf(buf, size, "%s f%d,f%d", s, t, b);
    case L_F3:
      return snprintf(buf, size, "%s f%d,f%d,f%d", s, t, a, b);
    case L_FMUL:
      return snprintf(buf, size, "%s f%d,f%d,f%d", s, t, a, c);
    // The factors a and c are printed before the addend b, although b comes before c in the word.
    case L_F4:
      return snprintf(buf, size, "%s f%d,f%d,f%d,f%d", s, t, a, c, b);
    case L_FCMP:
      return snprintf(buf, size, "%s %d,f%d,f%d", s, BF, a, b);
    case L_BARE:
      return snprintf(buf, size, "%s", s);
    case L_MCRF:
      return snprintf(buf, size, "mcrf %d,%d", BF, BFA);
    case L_MCRFS:
      return snprintf(buf, size, "%s %d,%d", s, BF, BFA);
    case L_MFFS:
      return snprintf(buf, size, (w & 1) ? "mffs. f%d" : "mffs f%d", t);
    case L_MTFSB:
      return snprintf(buf, size, "%s %d", s, t);
    case L_MTFSF:
      return snprintf(buf, size, "%s 0x%X,f%d", s, (w >> 17) & 0xFF, b);
    case L_MTFSFI:
      return snprintf(buf, size, "%s 0x%x,0x%X", s, BF, (w >> 12) & 0xF);
    case L_MFCR:
      // This bit tells the one-field form from mfcr, which share a crack name here. The number
      // printed is the field mask, not a field number: 128 stands for CR field 0.
      if (w & (1u << 20)) return snprintf(buf, size, "mfocrf r%d,%d", t, (w >> 12) & 0xFF);
      return snprintf(buf, size, "mfcr r%d", t);
    case L_MTCRF:
      return snprintf(buf, size, "mtcrf 0x%X,r%d", (w >> 12) & 0xFF, t);
    case L_MFTB:
      // 268 and 269 are the time base and its upper half.
      if (spr == 268) return snprintf(buf, size, "mftb r%d", t);
      if (spr == 269) return snprintf(buf, size, "mftbu r%d", t);
      return snprintf(buf, size, "mftb,r%d,%d", t, spr);
    case L_MFSPR:
    case L_MTSPR: {
      const char* dir = layout == L_MFSPR ? "mf" : "mt";
      if (spr == 8) return snprintf(buf, size, "%slr r%d", dir, t);
      if (spr == 9) return snprintf(buf, size, "%sctr r%d", dir, t);
      if (spr == 1) return snprintf(buf, size, "%sxer r%d", dir, t);
      // The SPR number is printed before the general register in both directions, so "mfspr
      // 256,r3" reads SPR 256 into r3.
      return snprintf(buf, size, "%sspr %d,r%d", dir, spr, t);
    }
    // c holds the mask's first bit and the five bits above the record bit its last. The expanded
    // mask is printed in place of the two numbers.
    case L_RLW:
      return snprintf(buf, size, "%s r%d,r%d,%d,0x%08X", s, a, t, b,
                      (uint32_t)isa_mask(c, (w >> 1) & 31, 32));
    case L_RLWNM:
      return snprintf(buf, size, "%s r%d,r%d,r%d,0x%08X", s, a, t, b,
                      (uint32_t)isa_mask(c, (w >> 1) & 31, 32));
    case L_RLDCL:
      return snprintf(buf, size, "%s r%d,r%d,r%d,%d(0x%016llx)", s, a, t, b, mb6,
                      (unsigned long long)isa_mask(mb6, 63, 64));
    case L_RLDCR:
      return snprintf(buf, size, "%s r%d,r%d,%d,%d(0x%016llx)", s, a, t, b, mb6,
                      (unsigned long long)isa_mask(0, mb6, 64));
    // The mask ends where the shifted-in zeros begin, at bit 63 - sh. With sh 8 and mb 48 it
    // covers bits 48 to 55, which is 0xFF00.
    case L_RLDIC:
      return snprintf(buf, size, "%s r%d,r%d,%d,%d(0x%016llx)", s, a, t, sh6, mb6,
                      (unsigned long long)isa_mask(mb6, 63 - sh6, 64));
    case L_RLDICL:
      return snprintf(buf, size, "%s r%d,r%d,%d,%d(0x%016llx)", s, a, t, sh6, mb6,
                      (unsigned long long)isa_mask(mb6, 63, 64));
    // Here the six-bit mask field holds the last bit of the mask, not the first, so the mask
    // starts at bit 0.
    case L_RLDICR:
      return snprintf(buf, size, "%s r%d,r%d,%d,%d(0x%016llx)", s, a, t, sh6, mb6,
                      (unsigned long long)isa_mask(0, mb6, 64));
    case L_SC:
      return snprintf(buf, size, "sc %d", (w >> 5) & 0x7F);
    case L_SYNC: {
      unsigned l2 = (w >> 21) & 3;
      if (l2 == 0) return snprintf(buf, size, "sync");
      if (l2 == 1) return snprintf(buf, size, "lwsync");
      return snprintf(buf, size, "sync %d", l2);
    }
    case L_TW:
      return snprintf(buf, size, "%s %s,r%d,r%d", s, trap_names[t], a, b);
    case L_TWI:
      return snprintf(buf, size, "%s %s,r%d,%d", s, trap_names[t], a, (int32_t)si);
    case L_VX:
      return snprintf(buf, size, "%s v%d,r%d,r%d", s, t, a, b);
    case L_V3:
      return snprintf(buf, size, "%s v%d,v%d,v%d", s, t, a, b);
    case L_V4:
      return snprintf(buf, size, "%s v%d,v%d,v%d,v%d", s, t, a, b, c);
    case L_VSPLT: {
      // Only as many bits of the a field count as are needed to number the elements: 16 bytes, 8
      // halfwords or 4 words. A vspltw with a = 6 shows element 2.
      unsigned idx = strcmp(s, "vspltb") == 0   ? (a & 15)
                     : strcmp(s, "vsplth") == 0 ? (a & 7)
                                                : (a & 3);
      return snprintf(buf, size, "%s v%d,v%d,%d", s, t, b, idx);
    }
    case L_VSPLTI:
      return snprintf(buf, size, "%s v%d,%d", s, t, a);
    case L_XX:
      return snprintf(buf, size, "%s x%d,r%d,r%d", s, XT, a, b);
    // The low four bits of this word hold opcode bits and the sixth bit of the target register, so
    // the displacement leaves them out, and the register takes its high bit from value 8 rather
    // than from the last bit as XT does.
    case L_LXV:
      return snprintf(buf, size, "%s x%d,%ld(r%d)", s, t + 32 * ((w >> 3) & 1),
                      (long)sext16(w & 0xFFF0), a);
    case L_MFVSR:
      return snprintf(buf, size, "%s r%d,x%d", s, a, XT);
    case L_MTVSR:
      return snprintf(buf, size, "%s x%d,r%d", s, XT, a);
    case L_XX2:
      return snprintf(buf, size, "%s x%d,x%d", s, XT, XB);
    case L_XX3:
      return snprintf(buf, size, "%s x%d,x%d,x%d", s, XT, XA, XB);
    case L_XXPERMDI:
      return snprintf(buf, size, "%s x%d,x%d,x%d,0x%x", s, XT, XA, XB, (w >> 8) & 3);
    case L_BRANCH: {
      uint64_t li = w & 0x3FFFFFC;
      // Sign-extends the 26-bit offset, relying on unsigned wraparound: 0x3FFFFFC becomes -4
      // modulo 2^64, so adding it to pc gives the word before.
      if (li & 0x2000000) li -= 0x4000000;
      uint64_t target = (w & 2) ? li : pc + li;
      return snprintf(buf, size, "b%s%s <0x%lx>", (w & 1) ? "l" : "", (w & 2) ? "a" : "",
                      (unsigned long)target);
    }
    case L_BC: {
      const char* aa = (w & 2) ? "a" : "";
      const char* lk = (w & 1) ? "l" : "";
      uint64_t target = (w & 2) ? (uint64_t)(w & 0xFFFC) : pc + (uint64_t)sext16(w & 0xFFFC);
      unsigned long tp = (unsigned long)target;
      unsigned bo = t, bi = a;
      // BO of the form 011xx branches when the CR bit is true, whatever the two low bits say. BI
      // splits into a CR field and a bit in it: BI 6 is field 1, bit 2, and prints as beq cr1.
      if ((bo & 28) == 12)
        return snprintf(buf, size, "b%s%s%s cr%d,<0x%lx>", cond_names[bi & 3], aa, lk, bi >> 2, tp);
      // BO of the form 001xx branches when the bit is false, hence the opposite names: BI 2 prints
      // as bne cr0.
      if ((bo & 28) == 4)
        return snprintf(buf, size, "b%s%s%s cr%d,<0x%lx>", negative_cond_names[bi & 3], aa, lk,
                        bi >> 2, tp);
      // With both of these bits set, neither CTR nor a condition is tested, so the branch is
      // unconditional. Forms that count CTR down, such as BO 16, fall through to the raw numbers.
      if ((bo & 20) == 20) return snprintf(buf, size, "b%s%s <0x%lx>", aa, lk, tp);
      return snprintf(buf, size, "bc%s%s %d,%d,<0x%lx>", aa, lk, bo, bi, tp);
    }
    case L_BCREG: {
      // Comparing four characters lets bclr and bclrl both match. The other two names of this
      // layout go through CTR.
      const char* reg = strncmp(s, "bclr", 4) == 0 ? "lr" : "ctr";
      const char* lk = (w & 1) ? "l" : "";
      unsigned bo = t, bi = a;
      if ((bo & 28) == 12)
        return snprintf(buf, size, "b%s%s%s cr%d", cond_names[bi & 3], reg, lk, bi >> 2);
      if ((bo & 28) == 4)
        return snprintf(buf, size, "b%s%s%s cr%d", negative_cond_names[bi & 3], reg, lk, bi >> 2);
      // Gives the usual short names: blr, blrl, bctr and bctrl.
      if ((bo & 20) == 20) return snprintf(buf, size, "b%s%s", reg, lk);
      return snprintf(buf, size, "bc%s%s %d,%d", reg, lk, bo, bi);
    }
    case L_OTHER:
      break;
  }
  // Reached only through L_OTHER, for a word that has a crack name but no row in layouts. The raw
  // word is shown so that its fields can be decoded by hand.
  return snprintf(buf, size, "**** %s (0x%08x)", s, w);
}
