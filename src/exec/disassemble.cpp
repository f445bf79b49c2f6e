// The disassembler: one line of assembler text for an instruction record,
// driven by the print template of the word's instruction-table record.
#include <cstdio>
#include <cstring>

#include "exec/exec_internal.h"
#include "processor/iop_desc.h"
#include "foundation/processor_options.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "registers/registers.h"

namespace {

// The tables are indexed from a BI value: BI / 4 picks the field and BI & 3 the bit within it. BI
// 6 gives cr1 and "eq", or "ne" when the branch wants the bit clear, so cond_true and cond_false
// must stay in step entry by entry.
const char* const cr_field_names[8] = {"cr0", "cr1", "cr2", "cr3", "cr4", "cr5", "cr6", "cr7"};
const char* const cond_true[4] = {"lt", "gt", "eq", "so"};
const char* const cond_false[4] = {"ge", "le", "ne", "ns"};

// Bits first..first+width-1 of the word, bit 0 the most significant.
inline uint32_t bits(Inst w, int first, int width) {
  // A width of 32 is masked apart because 1u << 32 is undefined. bits(w, 6, 5) shifts right by 21
  // and keeps five bits. first + width must not exceed 32.
  return (w >> (32 - first - width)) & ((width == 32) ? 0xFFFFFFFFu : ((1u << width) - 1));
}
// Moves the field's sign bit up to the top of the word and shifts it back arithmetically, so
// anything in v above width drops out. sext(0xFFFC, 16) is -4.
inline int32_t sext(uint32_t v, int width) { return (int32_t)(v << (32 - width)) >> (32 - width); }

// Sets bits mb through me, both included and bit 0 the most significant, wrapping past 31 when mb
// > me: mask32(30, 1) is 0xC0000003. Both arguments must lie in 0..31, since an me outside that
// range would never end the loop; the five-bit fields passed in guarantee it.
uint32_t mask32(int mb, int me) {
  uint32_t m = 0;
  for (int b = mb;; b = (b + 1) & 31) {
    m |= 0x80000000u >> b;
    if (b == me) break;
  }
  return m;
}
// The 64-bit counterpart of mask32, for arguments in 0..63. The callers fix one end: mask64(48,
// 63) is 0xFFFF.
uint64_t mask64(int mb, int me) {
  uint64_t m = 0;
  for (int b = mb;; b = (b + 1) & 63) {
    m |= 0x8000000000000000ull >> b;
    if (b == me) break;
  }
  return m;
}

// The fields shared by the conditional branch printers. Each is extracted whatever the form, so a
// printer must use only those its form has: in the B form the bh bits lie inside the displacement,
// and the register forms leave aa alone.
struct BranchFields {
  uint32_t bo, bi, bh, aa, lk;
};
BranchFields branch_fields(Inst w) {
  return {bits(w, 6, 5), bits(w, 11, 5), bits(w, 19, 2), bits(w, 30, 1), bits(w, 31, 1)};
}

// With is64 zero the target is cut to its low 32 bits, so a sign-extended -4 prints as 0xFFFFFFFC
// rather than with sixteen digits.
void absolute_target(char* out, size_t size, uint64_t target, int is64) {
  if (is64)
    snprintf(out, size, "0x%016lX", (unsigned long)target);
  else
    snprintf(out, size, "0x%08X", (uint32_t)target);
}

void print_i_form(TextBuf& t, Inst w, int is64) {
  // The 24-bit field counts words; shifting it by 2 makes a 26-bit signed byte offset. The word
  // 0x4BFFFFFC holds 0xFFFFFF there, which becomes -4 and prints as $-0x4.
  int64_t target = sext(bits(w, 6, 24) << 2, 26);
  char text[24];
  if (!bits(w, 30, 1)) {
    format_relative_target(text, sizeof text, target);
    t.addf("%s     %s", bits(w, 31, 1) ? "bl " : "b  ", text);
  } else {
    // With the AA bit set the sign-extended field is itself the address, not a distance from the
    // instruction.
    absolute_target(text, sizeof text, (uint64_t)target, is64);
    t.addf("%s     %s", bits(w, 31, 1) ? "bla" : "ba ", text);
  }
}

void print_b_form(TextBuf& t, Inst w, int is64) {
  BranchFields f = branch_fields(w);
  // Clearing the two low bits removes AA and LK and leaves the displacement already multiplied by
  // 4, so it is sign-extended at 16 bits with no further shift.
  uint32_t low = w & 0xFFFC;
  int64_t disp = sext(low, 16);
  char target[24], raw[48], mn[12];
  if (f.aa)
    absolute_target(target, sizeof target, (uint64_t)disp, is64);
  else
    format_relative_target(target, sizeof target, disp);
  // The longest result, "bc 0x1F,0x1F,0xFFFC,1,1", is exactly 23 characters, so the cut below
  // drops nothing from this form.
  snprintf(raw, sizeof raw, "bc 0x%X,0x%X,0x%X,%d,%d", f.bo, f.bi, low, f.aa, f.lk);
  raw[23] = 0;
  const char* cond = (f.bo & 8) ? cond_true[f.bi & 3] : cond_false[f.bi & 3];
  const char* crf = cr_field_names[f.bi / 4];
  const char* l = f.lk ? "l" : "";
  const char* a = f.aa ? "a" : "";
  // BO bit 16 means the condition is not tested and bit 4 that CTR is not decremented, which gives
  // the four cases here. BO 20 prints plain "b", BO 12 with BI 2 prints "beq", and BO 16 prints
  // "bdnz"; bit 2 turns "nz" into "z".
  if ((f.bo & 4) && (f.bo & 16)) {
    snprintf(mn, sizeof mn, "b%s%s", l, a);
    t.addf("%-7s %s  (%s)", mn, target, raw);
  } else if (f.bo & 4) {
    snprintf(mn, sizeof mn, "b%s%s%s", cond, l, a);
    t.addf("%-7s %s,%s  (%s)", mn, crf, target, raw);
  } else if (f.bo & 16) {
    snprintf(mn, sizeof mn, "bd%s%s%s", (f.bo & 2) ? "z" : "nz", l, a);
    t.addf("%-7s %s  (%s)", mn, target, raw);
  } else {
    snprintf(mn, sizeof mn, "bd%s%s%s%s", (f.bo & 2) ? "z" : "nz", (f.bo & 8) ? "t" : "f", l, a);
    t.addf("%-7s %s,%s,%s  (%s)", mn, cond, crf, target, raw);
  }
}

void print_bcctr(TextBuf& t, IOPDesc* iop, Inst w) {
  BranchFields f = branch_fields(w);
  char raw[48];
  snprintf(raw, sizeof raw, "bcctr 0x%X,0x%X,0x%X", f.bo, f.bi, f.bh);
  raw[23] = 0;
  const char* cond = (f.bo & 8) ? cond_true[f.bi & 3] : cond_false[f.bi & 3];
  const char* crf = cr_field_names[f.bi / 4];
  const char* l = f.lk ? "l" : "";
  if ((f.bo & 4) && (f.bo & 16)) {
    t.addf("bctr%s  (%s)", l, raw);
  } else if (f.bo & 4) {
    t.addf("b%sctr%s %s  (%s)", cond, l, crf, raw);
  } else {
    // The remaining BO values ask to decrement CTR, which is also the branch target here. Whether
    // that is accepted depends on a processor option; with no processor to ask, the decrementing
    // form is printed.
    ProcessorState* P = (iop && iop->T) ? iop->T->processor : nullptr;
    if (P && !P->options[PO_BCCTR_CAN_DECREMENT_CTR])
      t.addf("INVALID bcctr (cannot decrement ctr) (0x%08X)", w);
    else if (f.bo & 16)
      t.addf("bdctr%s (%s)", l, raw);
    else
      t.addf("bd%sctr%s %s  (%s)", cond, l, crf, raw);
  }
}

// Handles templates that are names of whole formats rather than operand patterns. disassemble
// sends every template starting with 'P' here, so an ordinary template must not start with that
// letter: a name not matched below prints INVALID.
void print_special(TextBuf& t, IOPDesc* iop, InstrInfo* ii, Inst w, int is64) {
  const char* p = ii->print_format;
  if (strcmp(p, "PRINT_I_FORM") == 0) {
    print_i_form(t, w, is64);
  } else if (strcmp(p, "PRINT_B_FORM") == 0) {
    print_b_form(t, w, is64);
  } else if (strcmp(p, "PRINT_BCLR") == 0) {
    // print_bclr_form writes into the unused tail of the buffer through a TextBuf of its own, so
    // t.len knows nothing of the new text and has to be advanced by measuring it.
    print_bclr_form(t.buf + t.len, t.size - t.len, iop, "lr");
    t.len += strlen(t.buf + t.len);
  } else if (strcmp(p, "PRINT_BCTAR") == 0) {
    print_bclr_form(t.buf + t.len, t.size - t.len, iop, "tar");
    t.len += strlen(t.buf + t.len);
  } else if (strcmp(p, "PRINT_BCCTR") == 0) {
    print_bcctr(t, iop, w);
  } else if (strcmp(p, "PRINT_LM") == 0 || strcmp(p, "PRINT_STM") == 0) {
    bool load = strcmp(p, "PRINT_LM") == 0;
    // The record covers several opcodes, so the mnemonic comes from the word itself. Opcodes 58
    // and 62 use the two low bits as a sub-opcode, which must be 3; their displacement is
    // therefore 14 bits scaled by 4, while the others use all 16 bits.
    uint32_t op = bits(w, 0, 6), rt = bits(w, 6, 5), ra = bits(w, 11, 5);
    int32_t d = sext(bits(w, 16, 16), 16), ds = sext(bits(w, 16, 14), 14) * 4;
    if (op == (load ? 58u : 62u) && bits(w, 30, 2) == 3)
      t.addf(load ? "lmd     r%d,%d(r%d)" : "stmd    r%d,%d(r%d)", rt, ds, ra);
    else if (op == (load ? 46u : 47u))
      t.addf(load ? "lmw     r%d,%d(r%d)" : "stmw    r%d,%d(r%d)", rt, d, ra);
    else if (op == (load ? 50u : 54u))
      t.addf(load ? "lfd     f%d,%d(r%d)" : "stfd    f%d,%d(r%d)", rt, d, ra);
    else
      t.addf("*unrecognized* 0x%08X", w);
  } else if (strcmp(p, "PRINT_EMASK") == 0) {
    t.addf("emask   %d,0x%x,cr%d", bits(w, 6, 4), bits(w, 10, 16), bits(w, 27, 5) / 4);
  } else if (strcmp(p, "PRINT_BAIH_FORM") == 0) {
    // A signed 12-bit word count turned into bytes and printed as sign and magnitude: 0xFFF gives
    // -4, shown as $-0x0004.
    int32_t disp = sext(bits(w, 9, 12), 12) * 4;
    t.addf("%s    %d,$%c0x%04x", ii->name ? ii->name : "no instruction", bits(w, 6, 1),
           disp < 0 ? '-' : '+', (unsigned)(disp < 0 ? -disp : disp));
  } else {
    t.add("INVALID");
  }
}

void print_imm(TextBuf& t, int32_t v) {
  char text[20];
  format_immediate(text, sizeof text, v);
  t.add(text);
}

// strncmp stops at the end of the template, so a token longer than what is left simply does not
// match.
bool starts(const char* p, const char* token) { return strncmp(p, token, strlen(token)) == 0; }

// Copies the template to the output, replacing each token with a field of the word. The first
// matching test wins, so a token must be tested before any shorter token it begins with: SH64,
// SH6, SH, then S. In "rT" the r is copied and T becomes the number. Lower-case a, s and t are
// tokens too, so literal text cannot contain them; a mnemonic that does must come through M.
void interpret_template(TextBuf& t, IOPDesc* iop, InstrInfo* ii, const char* tmpl, Inst w) {
  const char* p = tmpl;
  // Stops when only the terminator's byte is left, so a long line is cut short.
  while (*p && t.len + 1 < t.size) {
    if (*p == '\t') {
      t.pad_to(8);
      p++;
    } else if (starts(p, "rA|0")) {
      // A base register whose field 0 means the value 0, not GPR 0.
      uint32_t ra = bits(w, 11, 5);
      if (ra)
        t.addf("r%u", ra);
      else
        t.add("0");
      p += 4;
    } else if (starts(p, "MBME")) {
      int mb = bits(w, 21, 5), me = bits(w, 26, 5);
      // The mask is shown beside its bounds: 24 and 31 print as "24,31 (0x000000FF)".
      t.addf("%d,%d (0x%08X)", mb, me, mask32(mb, me));
      p += 4;
    } else if (starts(p, "MB64")) {
      // One operand, the mask's first bit, with the mask it gives.
      int mb = bits(w, 26, 1) << 5 | bits(w, 21, 5);
      // The six-bit number is split in the word, with its high bit at bit 26, after the low five.
      // A field of 16 with bit 26 set is 48, giving the mask 0xFFFF.
      t.addf("%d (0x%016lX)", mb, (unsigned long)mask64(mb, 63));
      p += 4;
    } else if (starts(p, "ME64")) {
      // Split like MB64, but this is the mask's last bit and the mask starts at bit 0: 47 gives
      // 0xFFFFFFFFFFFF0000.
      int me = bits(w, 26, 1) << 5 | bits(w, 21, 5);
      t.addf("%d (0x%016lX)", me, (unsigned long)mask64(0, me));
      p += 4;
    } else if (*p == 'M') {
      t.add(ii->name ? ii->name : "");
      p++;
    } else if (*p == 'A') {
      t.addf("%d", bits(w, 11, 5)), p++;
    } else if (starts(p, "BFA")) {
      t.addf("%d", bits(w, 11, 3)), p += 3;
    } else if (starts(p, "BF")) {
      t.addf("%d", bits(w, 6, 3)), p += 2;
    } else if (starts(p, "BHR")) {
      t.addf("%d", bits(w, 11, 10));
      // Skips the token and up to two characters after it without printing them; strnlen keeps p
      // from passing the template's end. The ta and s tokens skip one following character in the
      // same way.
      p += strnlen(p, 5);
    } else if (*p == 'B') {
      t.addf("%d", bits(w, 16, 5)), p++;
    } else if (*p == 'C') {
      t.addf("%d", bits(w, 21, 5)), p++;
    } else if (starts(p, "DS")) {
      // The field counts words, so 0x3FFF is -4. DQ below counts units of 16 bytes.
      print_imm(t, sext(bits(w, 16, 14), 14) * 4), p += 2;
    } else if (starts(p, "DCMXv")) {
      // Seven bits gathered from three places: bit 25 weighs 64, bit 29 weighs 32, and bits 11-15
      // are the low five.
      print_imm(t, (int32_t)(bits(w, 25, 1) << 6 | bits(w, 29, 1) << 5 | bits(w, 11, 5))), p += 5;
    } else if (starts(p, "DCMX")) {
      print_imm(t, (int32_t)bits(w, 9, 7)), p += 4;
    } else if (starts(p, "DCM")) {
      t.addf("%d", bits(w, 16, 6)), p += 3;
    } else if (starts(p, "DRM")) {
      print_imm(t, (int32_t)bits(w, 18, 3)), p += 3;
    } else if (starts(p, "DM")) {
      print_imm(t, (int32_t)bits(w, 22, 2)), p += 2;
    } else if (starts(p, "DQ")) {
      print_imm(t, sext(bits(w, 16, 12), 12) * 16), p += 2;
    } else if (*p == 'D') {
      print_imm(t, sext(bits(w, 16, 16), 16)), p++;
    } else if (starts(p, "FLM")) {
      t.addf("0x%02X", bits(w, 7, 8)), p += 3;
    } else if (starts(p, "FC")) {
      t.addf("0x%02X", bits(w, 16, 5)), p += 2;
    } else if (starts(p, "FXM")) {
      t.addf("0x%02X", bits(w, 12, 8)), p += 3;
    } else if (*p == 'F') {
      t.addf("%d", bits(w, 14, 2)), p++;
    } else if (starts(p, "Ih")) {
      t.addf("%d", bits(w, 8, 3)), p += 2;
    } else if (*p == 'I') {
      t.addf("%d", bits(w, 6, 15)), p++;
    } else if (starts(p, "LEV")) {
      t.addf("%d", bits(w, 20, 7)), p += 3;
    } else if (starts(p, "L10")) {
      t.addf("%d", bits(w, 10, 1)), p += 3;
    } else if (starts(p, "L6")) {
      t.addf("%d", bits(w, 6, 1)), p += 2;
    } else if (starts(p, "L15")) {
      t.add(bits(w, 15, 1) ? "1" : "0"), p += 3;
    } else if (starts(p, "L2")) {
      t.addf("%d", bits(w, 9, 2)), p += 2;
    } else if (*p == 'L') {
      t.add(bits(w, 10, 1) ? "d" : "w"), p++;
    } else if (starts(p, "PRS")) {
      t.addf("%d", bits(w, 14, 1)), p += 3;
    } else if (starts(p, "PS")) {
      t.addf("%d", bits(w, 22, 1)), p += 2;
    } else if (starts(p, "RIC")) {
      t.addf("%d", bits(w, 12, 2)), p += 3;
    } else if (starts(p, "RMC")) {
      t.addf("%d", bits(w, 21, 2)), p += 3;
    } else if (starts(p, "R15")) {
      t.addf("%d", bits(w, 15, 1)), p += 3;
    } else if (starts(p, "RM")) {
      t.addf("%d", bits(w, 19, 2)), p += 2;
    } else if (starts(p, "SH64")) {
      // The shift's high bit sits apart at bit 30: with it set and 3 in the five-bit field the
      // amount is 35.
      t.addf("%d", bits(w, 30, 1) << 5 | bits(w, 16, 5)), p += 4;
    } else if (starts(p, "SH6")) {
      t.addf("%d", bits(w, 16, 6)), p += 3;
    } else if (starts(p, "SHW")) {
      t.addf("%d", bits(w, 22, 2)), p += 3;
    } else if (starts(p, "SH")) {
      t.addf("%d", bits(w, 16, 5)), p += 2;
    } else if (starts(p, "SIM")) {
      t.addf("%d", sext(bits(w, 11, 5), 5)), p += 3;
    } else if (starts(p, "SIX")) {
      t.addf("%d", bits(w, 17, 4)), p += 3;
    } else if (starts(p, "SI16")) {
      // The field is a signed immediate (addpcis adds it shifted left by 16).
      t.addf("%d", sext(bits(w, 16, 10) << 6 | bits(w, 11, 5) << 1 | bits(w, 31, 1), 16)), p += 4;
    } else if (starts(p, "S11")) {
      t.addf("%d", bits(w, 11, 1)), p += 3;
    } else if (starts(p, "SI5")) {
      t.addf("%d", sext(bits(w, 16, 5), 5)), p += 3;
    } else if (starts(p, "SI")) {
      print_imm(t, sext(bits(w, 16, 16), 16)), p += 2;
    } else if (starts(p, "SPR") || starts(p, "TBR")) {
      char name[32];
      format_spr_name(name, sizeof name, iop);
      t.add(name);
      p += 3;
    } else if (starts(p, "SP")) {
      t.addf("%d", bits(w, 11, 2)), p += 2;
    } else if (starts(p, "ST")) {
      t.addf("%d", bits(w, 16, 1)), p += 2;
    } else if (*p == 'S') {
      t.addf("%d", bits(w, 6, 5)), p++;
    } else if (starts(p, "TH")) {
      t.addf("%d", bits(w, 6, 5)), p += 2;
    } else if (starts(p, "TO")) {
      uint32_t to = bits(w, 6, 5);
      if (to == 0) {
        t.add("[never]");
      } else if (to == 31) {
        t.add("[always]");
      } else {
        // Each set bit adds its own sign, so TO 20 prints "<=" and TO 5 prints "=u>".
        if (to & 16) t.add("<");
        if (to & 8) t.add(">");
        if (to & 4) t.add("=");
        if (to & 2) t.add("u<");
        if (to & 1) t.add("u>");
      }
      p += 2;
    } else if (*p == 'T') {
      t.addf("%d", bits(w, 6, 5)), p++;
    } else if (starts(p, "UIM6")) {
      t.addf("%d", bits(w, 10, 6)), p += 4;
    } else if (starts(p, "UIM")) {
      print_imm(t, (int32_t)bits(w, 11, 5)), p += 3;
    } else if (starts(p, "UI2")) {
      print_imm(t, (int32_t)bits(w, 14, 2)), p += 3;
    } else if (starts(p, "UI4")) {
      print_imm(t, (int32_t)bits(w, 12, 4)), p += 3;
    } else if (starts(p, "UI8")) {
      print_imm(t, (int32_t)bits(w, 13, 8)), p += 3;
    } else if (starts(p, "UI")) {
      print_imm(t, (int32_t)bits(w, 16, 16)), p += 2;
    } else if (*p == 'U') {
      print_imm(t, (int32_t)bits(w, 16, 4)), p++;
    } else if (*p == 'a') {
      if (bits(w, 6, 1)) t.add("all");
      p++;
    } else if (starts(p, "ta")) {
      t.addf("%d", bits(w, 9, 2));
      p += strnlen(p, 3);
    } else if (*p == 't') {
      if (bits(w, 6, 1)) t.add("t");
      p++;
    } else if (starts(p, "sh")) {
      t.addf("%d", bits(w, 22, 4)), p += 2;
    } else if (*p == 's') {
      t.addf("%d", bits(w, 11, 1));
      p += p[1] ? 2 : 1;
    } else if (starts(p, "xA")) {
      // The x registers are numbered 0-63 by six bits, the high one kept near the end of the word
      // at a place that differs per operand. For xA, bit 29 set with a field of 2 gives x34.
      t.addf("x%d", bits(w, 29, 1) << 5 | bits(w, 11, 5)), p += 2;
    } else if (starts(p, "xB")) {
      t.addf("x%d", bits(w, 30, 1) << 5 | bits(w, 16, 5)), p += 2;
    } else if (starts(p, "xC")) {
      t.addf("x%d", bits(w, 28, 1) << 5 | bits(w, 21, 5)), p += 2;
    } else if (starts(p, "xQ")) {
      t.addf("x%d", bits(w, 28, 1) << 5 | bits(w, 6, 5)), p += 2;
    } else if (starts(p, "xS") || starts(p, "xT")) {
      t.addf("x%d", bits(w, 31, 1) << 5 | bits(w, 6, 5)), p += 2;
    } else {
      // Anything that is no token is literal text, such as commas, parentheses and the r before a
      // register number.
      char c[2] = {*p, 0};
      t.add(c);
      p++;
    }
  }
}

}  // namespace

void format_relative_target(char* buffer, size_t size, int64_t value) {
  char digits[20];
  // Negating in unsigned arithmetic keeps the most negative value well defined, where -value would
  // overflow.
  uint64_t magnitude = value < 0 ? (uint64_t)0 - (uint64_t)value : (uint64_t)value;
  snprintf(digits, sizeof digits, "%lX", (unsigned long)magnitude);
  snprintf(buffer, size, "$%c0x%s", value < 0 ? '-' : '+', digits);
}

void format_immediate(char* buffer, size_t size, int32_t value) {
  // Hexadecimal is left for positive values above 30 that are not multiples of 10: 255 prints as
  // 0xFF, while 100 and -255 stay decimal.
  if ((value >= -30 && value <= 30) || value % 10 == 0 || value <= 0)
    snprintf(buffer, size, "%d", value);
  else
    snprintf(buffer, size, "0x%X", (uint32_t)value);
}

void format_spr_name(char* buffer, size_t size, IOPDesc* iop) {
  if (iop == nullptr) {
    snprintf(buffer, size, "spr%d", -1);
    return;
  }
  // The two five-bit halves of the register number are stored swapped, the high half at bits
  // 16-20. For SPR 268 that half holds 8 and bits 11-15 hold 12.
  int n = (int)(bits(iop->instbody, 16, 5) << 5 | bits(iop->instbody, 11, 5));
  ProcessorState* P = iop->T ? iop->T->processor : nullptr;
  // Names are looked up through the processor, so without one, or for a number it has no name for,
  // the text falls back to "spr" and the number.
  const char* name = P ? Find_SPR_Name(P, n) : nullptr;
  if (name)
    snprintf(buffer, size, "%s", name);
  else
    snprintf(buffer, size, "spr%d", n);
}

// Prints conditional branches to a register, with suffix naming it: BO 20 and "lr" give "blr", BO
// 12 with BI 2 gives "beqlr". The raw form takes its mnemonic from iop->instinfo, so the caller
// must have the right record there. A null iop is printed as the word 0.
void print_bclr_form(char* buffer, size_t size, IOPDesc* iop, const char* suffix) {
  TextBuf t(buffer, size);
  Inst w = iop ? iop->instbody : 0;
  BranchFields f = branch_fields(w);
  char raw[64], mn[32];
  const char* name =
      (iop && iop->instinfo && iop->instinfo->name) ? iop->instinfo->name : "no instruction";
  snprintf(raw, sizeof raw, "%s 0x%X,0x%X,0x%X", name, f.bo, f.bi, f.bh);
  raw[23] = 0;  // the raw form is cut to 23 characters
  const char* cond = (f.bo & 8) ? cond_true[f.bi & 3] : cond_false[f.bi & 3];
  const char* crf = cr_field_names[f.bi / 4];
  const char* l = f.lk ? "l" : "";
  if ((f.bo & 4) && (f.bo & 16)) {
    snprintf(mn, sizeof mn, "b%s%s", suffix, l);
    t.addf("%-7s (%s)", mn, raw);
  } else if (f.bo & 4) {
    snprintf(mn, sizeof mn, "b%s%s%s", cond, suffix, l);
    t.addf("%-7s %s  (%s)", mn, crf, raw);
  } else if (f.bo & 16) {
    snprintf(mn, sizeof mn, "bd%s%s%s", (f.bo & 2) ? "z" : "nz", suffix, l);
    t.addf("%-7s (%s)", mn, raw);
  } else {
    snprintf(mn, sizeof mn, "bd%s%s%s%s%s", (f.bo & 2) ? "z" : "nz", (f.bo & 8) ? "t" : "f", suffix,
             l, cond);
    t.addf("%-7s %s  (%s)", mn, crf, raw);
  }
}

// Returns the length of the text, or 0 with nothing written when there is no buffer. flags is
// passed on as the is64 argument, so nonzero selects 64-bit absolute targets. The aliases are
// tested before the general template, which would otherwise print the underlying instruction.
extern "C" int disassemble(char* buffer, int size, IOPDesc* iop, int flags) {
  if (buffer == nullptr || size <= 0) return 0;
  TextBuf t(buffer, (size_t)size);
  if (iop == nullptr) {
    t.add("INVALID");
    return (int)t.len;
  }
  Inst w = iop->instbody;
  InstrInfo* ii = iop->instinfo;
  // An instruction not yet decoded, or whose record is not marked is_iop, is decoded here from its
  // word. A null processor is accepted by the decoder, which then uses the default table.
  if (ii == nullptr || !ii->is_iop) {
    ProcessorState* P = iop->T ? iop->T->processor : nullptr;
    ii = Processor_Decode_Instruction(P, w);
  }
  if (ii == nullptr || ii->print_format == nullptr) {
    t.add("INVALID");
    return (int)t.len;
  }
  // This word is ori r0,r0,0, the standard no-op, so it is caught before its record's template is
  // used.
  if (w == 0x60000000) {
    t.add("nop");
  } else if (ii->print_format[0] == 'P') {
    // The special forms read the record's name through the instruction record.
    InstrInfo* saved = iop->instinfo;
    iop->instinfo = ii;
    print_special(t, iop, ii, w, flags);
    // Puts the caller's record back, so disassembling leaves the instruction as it was. A return
    // added between the two assignments would leave the substituted record behind.
    iop->instinfo = saved;
  } else if (ii->idx == II_addi && bits(w, 11, 5) == 0) {
    // With base field 0, addi adds to the value 0 and so just loads the immediate: addi r3,0,5 is
    // shown as li r3,5.
    interpret_template(t, iop, ii, "li\trT,SI", w);
  } else if ((ii->idx == II_or || ii->idx == II_or_dot) && bits(w, 6, 5) == bits(w, 16, 5)) {
    // OR of a register with itself is a copy: or r3,r4,r4 is shown as mr r3,r4, and the recording
    // form as mr. with the dot kept.
    interpret_template(t, iop, ii, ii->idx == II_or ? "mr\trA,rB" : "mr.\trA,rB", w);
  } else {
    interpret_template(t, iop, ii, ii->print_format, w);
  }
  return (int)t.len;
}
