// Architectural coverage records: for each executed instruction, one line per
// operand field naming the instruction, the field and its value.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "exec/exec_internal.h"
#include "processor/iop_desc.h"
#include "foundation/processor_options.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"

// Turns one instruction word into text lines of mnemonic, field name and value.
// PrintArchitecturalCoverage takes the print format from the instruction's descriptor: formats
// starting with PR have their own branches, and the others are split into tokens that token_line
// maps to bit fields. A Lines object carries the buffer, the mnemonic and a count of lines through
// these steps, so that an instruction without fields can still get a NoFields line. While this
// file pointer is set and the coverage option is on, Exec_Attention_Compute raises ATTN_RECORDING.
FILE* Pelko_Architectural_Coverage_File = nullptr;

namespace {

// Bit 0 is the most significant bit, so bits(w, 6, 5) shifts right by 21 and masks with 0x1F. The
// width must stay below 32 and first + width must not exceed 32, or a shift count becomes invalid.
inline uint32_t bits(Inst w, int first, int width) {
  return (w >> (32 - first - width)) & ((1u << width) - 1);
}
// The left shift puts the field's sign bit at the top and the arithmetic right shift spreads it:
// sext(0x1F, 5) is -1.
inline int32_t sext(uint32_t v, int width) { return (int32_t)(v << (32 - width)) >> (32 - width); }

struct Lines {
  TextBuf t;
  // Only the pointer is kept, so a mnemonic built in a local array must outlive the Lines object.
  const char* mn;
  int added = 0;
  Lines(char* b, size_t s, const char* m) : t(b, s), mn(m) {}
  void field(const char* name, long value) {
    t.addf("%s, %s, %ld\n", mn, name, value);
    added++;
  }
  void text(const char* name, const char* value) {
    t.addf("%s, %s, %s\n", mn, name, value);
    added++;
  }
  void none() {
    t.addf("%s, NoFields, 0\n", mn);
    added++;
  }
};

void branch_lines(Lines& L, Inst w, bool with_bd) {
  uint32_t bo = bits(w, 6, 5), bi = bits(w, 11, 5);
  // With bo bit 16 set the branch tests no condition bit, so no cr line is written. Otherwise each
  // CR field has four bits: bi 10 lies in field 2.
  if (!(bo & 16)) L.field("cr", bi / 4);
  L.field("bo", bo);
  L.field("bi", bi);
  if (with_bd) {
    // The mask drops the aa and lk bits and the high part of the displacement, which keeps the
    // value at 1020 or less.
    L.field("bd", w & 0x3FC);
    L.field("aa", bits(w, 30, 1));
    L.field("lk", bits(w, 31, 1));
  } else {
    L.field("bh", bits(w, 19, 2));
  }
}

void print_bclr_coverage(char* buffer, int size, Inst w, const char* suffix) {
  char mn[16];
  snprintf(mn, sizeof mn, "bc%s%s", suffix, bits(w, 31, 1) ? "l" : "");
  Lines L(buffer, (size_t)size, mn);
  branch_lines(L, w, false);
}

// One template token.
void token_line(Lines& L, const char* tok, Inst w) {
  // This is a prefix match, so order matters: a longer token must be tested before any shorter one
  // that begins it, as BFA before BF before B. A new token placed after its own prefix would never
  // be reached.
  auto is = [&](const char* p) { return strncmp(tok, p, strlen(p)) == 0; };
  char imm[20];
  // Neighbouring separators, such as a closing parenthesis followed by a comma, produce empty
  // tokens.
  if (*tok == 0) return;
  if (is("BFA")) return L.field("bfa", bits(w, 11, 3));
  if (is("BF")) return L.field("bf", bits(w, 6, 3));
  if (is("BHR")) return L.field("bhrbe", bits(w, 11, 10));
  // Only whether the field is nonzero is recorded, not its value.
  if (is("B")) return L.field("b", bits(w, 16, 5) ? 1 : 0);
  // The field counts words, so it is scaled to bytes, and the sign and high part are dropped to
  // limit the distinct values: 0x3FFF is -1, then -4, and is recorded as 4.
  if (is("DS")) return L.field("ds", labs((long)(sext(bits(w, 16, 14), 14) * 4) % 1024));
  if (is("DP")) {
    format_immediate(imm, sizeof imm, (int32_t)bits(w, 20, 1));
    return L.text("dp", imm);
  }
  if (is("DRM")) return L.field("DRM", bits(w, 18, 3));
  // The value is gathered from three places: bit 25 weighs 64, bit 29 weighs 32, and bits 11 to 15
  // give the low five bits.
  if (is("DCMXv"))
    return L.field("DCMXv", bits(w, 25, 1) << 6 | bits(w, 29, 1) << 5 | bits(w, 11, 5));
  if (is("DCMX")) return L.field("DCMX", bits(w, 9, 7));
  if (is("DM")) {
    format_immediate(imm, sizeof imm, (int32_t)bits(w, 22, 2));
    return L.text("dm", imm);
  }
  if (is("E")) return L.field("e", bits(w, 16, 1));
  if (is("FL")) return L.field("flm", bits(w, 7, 8));
  if (is("FC")) return L.field("fc", bits(w, 16, 5));
  if (is("FXM")) return L.field("fxm", bits(w, 12, 8));
  if (is("F")) return L.field("f", bits(w, 14, 2));
  if (is("IB")) return L.field("ib", bits(w, 16, 5));
  if (is("IS")) return L.field("is", bits(w, 6, 5));
  if (is("I")) return L.field("i", bits(w, 6, 15));
  if (is("L15")) return L.field("l15", bits(w, 15, 1));
  if (is("L")) return L.field("l", bits(w, 10, 1));
  if (is("MBME")) {
    L.field("mb", bits(w, 21, 5));
    return L.field("me", bits(w, 26, 5));
  }
  // The high bit of this six-bit value is stored after its low five, in bit 26.
  if (is("MB64")) return L.field("mb64", bits(w, 26, 1) << 5 | bits(w, 21, 5));
  if (is("ME64")) return L.field("me64", bits(w, 26, 1) << 5 | bits(w, 21, 5));
  if (is("PS")) return L.field("ps", bits(w, 22, 1));
  if (is("SH6")) return L.field("sh", bits(w, 30, 1) << 5 | bits(w, 16, 5));
  if (is("SHW")) return L.field("shw", bits(w, 22, 2));
  if (is("SH")) return L.field("sh", bits(w, 16, 5));
  if (is("SIM")) return L.field("sim", labs(sext(bits(w, 11, 5), 5)));
  if (is("SIX")) return L.field("six", bits(w, 17, 4));
  if (is("SI16"))
    return L.field("si16", bits(w, 16, 10) << 6 | bits(w, 11, 5) << 1 | bits(w, 31, 1));
  if (is("SI")) return L.field("si", labs((long)sext(bits(w, 16, 16), 16) % 1024));
  // The two halves of the register number are stored swapped: 12 in bits 11 to 15 and 8 in bits 16
  // to 20 make 8 * 32 + 12 = 268.
  if (is("SP") || is("TB")) return L.field("spr", bits(w, 16, 5) << 5 | bits(w, 11, 5));
  if (is("SR")) return L.field("sr", bits(w, 12, 4));
  if (is("ST")) return L.field("st", bits(w, 16, 1));
  if (is("TO")) return L.field("to", bits(w, 6, 5));
  if (is("T")) return L.field("th", bits(w, 6, 5));
  if (is("UIM")) return L.field("uim", bits(w, 11, 5));
  if (is("UI2")) return L.field("uim", bits(w, 14, 2));
  if (is("UI4")) return L.field("uim", bits(w, 12, 4));
  if (is("UI5")) return L.field("uim", bits(w, 11, 5));
  if (is("UI8")) return L.field("uim", bits(w, 13, 8));
  if (is("UI")) return L.field("ui", bits(w, 22, 10));
  if (is("U")) return L.field("u", bits(w, 16, 4));
  if (is("WS")) return L.field("ws", bits(w, 16, 5));
  if (is("XBI")) return L.field("xbi", bits(w, 21, 4));
  // A line appears only when bit 6 is set; otherwise the token adds nothing and may leave the
  // count at zero.
  if (is("a")) {
    if (bits(w, 6, 1)) L.field("a", 0);
    return;
  }
  if (is("crb")) return L.field("crb", bits(w, 21, 5));
  if (is("crBF")) return L.field("crbf", bits(w, 6, 3));
  if (is("crB")) return L.field("crb", bits(w, 16, 5));
  if (is("crT")) return L.field("crt", bits(w, 6, 5));
  if (is("crA")) return L.field("cra", bits(w, 11, 5));
  if (is("dcm")) return L.field("dcm", bits(w, 16, 6));
  if (is("fA")) return L.field("fra", bits(w, 11, 5));
  if (is("fB")) return L.field("frb", bits(w, 16, 5));
  if (is("fC")) return L.field("frc", bits(w, 21, 5));
  if (is("fS")) return L.field("frs", bits(w, 6, 5));
  if (is("fT")) return L.field("frt", bits(w, 6, 5));
  if (is("rA")) return L.field("ra", bits(w, 11, 5));
  if (is("rB")) return L.field("rb", bits(w, 16, 5));
  if (is("rS")) return L.field("rs", bits(w, 6, 5));
  if (is("rT")) return L.field("rt", bits(w, 6, 5));
  if (is("rm")) return L.field("rmc", bits(w, 21, 2));
  if (is("r")) return L.field("r", bits(w, 15, 1));
  if (is("shv")) return L.field("sh", bits(w, 22, 4));
  if (is("sh")) return L.field("sh", bits(w, 16, 6));
  if (is("sp")) return L.field("sp", bits(w, 11, 2));
  if (is("s")) return L.field("s", bits(w, 11, 1));
  if (is("ta")) return L.field("tag", bits(w, 9, 2));
  if (is("te")) return L.field("te", bits(w, 11, 5));
  if (is("t")) {
    if (bits(w, 6, 1)) L.field("t", 0);
    return;
  }
  // Vector registers are numbered as the upper half of the 64 vector-scalar registers, so field
  // value 3 is recorded as 35.
  if (is("vA")) return L.field("va", bits(w, 11, 5) + 32);
  if (is("vB")) return L.field("vb", bits(w, 16, 5) + 32);
  if (is("vC")) return L.field("vc", bits(w, 21, 5) + 32);
  if (is("vS")) return L.field("vs", bits(w, 6, 5) + 32);
  if (is("vT")) return L.field("vt", bits(w, 6, 5) + 32);
  if (is("vc")) return L.field("vc", bits(w, 21, 5));
  // The sixth register bit sits apart from the other five: bit 29 set with a field of 2 gives 34.
  if (is("xA")) return L.field("xa", bits(w, 29, 1) << 5 | bits(w, 11, 5));
  if (is("xB")) return L.field("xb", bits(w, 30, 1) << 5 | bits(w, 16, 5));
  if (is("xC")) return L.field("xc", bits(w, 28, 1) << 5 | bits(w, 21, 5));
  if (is("xS")) return L.field("xs", bits(w, 31, 1) << 5 | bits(w, 6, 5));
  if (is("xT")) return L.field("xt", bits(w, 31, 1) << 5 | bits(w, 6, 5));
  // Unmatched tokens starting with one of these letters, or with C, are dropped silently; any
  // other unknown token yields a NoFields line.
  if (strchr("DMPSWXcdfvx", *tok)) return;
  if (*tok == 'C') return;
  L.none();
}

}  // namespace

int PrintArchitecturalCoverage(char* buffer, int size, IOPDesc* iop, int is64) {
  if (buffer == nullptr || size <= 0) return 0;
  // Emptying the buffer first means that the later early returns leave an empty string behind.
  buffer[0] = 0;
  if (iop == nullptr) return 0;
  Inst w = iop->instbody;
  InstrInfo* ii = iop->instinfo;
  // Without usable descriptor data the word is decoded afresh, with a null processor if the
  // instruction has no thread.
  if (ii == nullptr || !ii->is_iop)
    ii = Processor_Decode_Instruction(iop->T ? iop->T->processor : nullptr, w);
  if (ii == nullptr || ii->print_format == nullptr) return 0;
  // This word is ori 0,0,0, the preferred no-op, which would otherwise be recorded with the fields
  // of an ordinary ori.
  if (w == 0x60000000) {
    snprintf(buffer, (size_t)size, "nop, NoFields, 0\n");
    return (int)strlen(buffer);
  }
  const char* tmpl = ii->print_format;
  // A PR format that matches none of the branches leaves the buffer empty, so the result is 0.
  if (strncmp(tmpl, "PR", 2) == 0) {
    if (strcmp(tmpl, "PRINT_B_FORM") == 0) {
      char mn[8];
      snprintf(mn, sizeof mn, "b%s%s", bits(w, 31, 1) ? "l" : "", bits(w, 30, 1) ? "a" : "");
      Lines L(buffer, (size_t)size, mn);
      branch_lines(L, w, true);
    } else if (strcmp(tmpl, "PRINT_I_FORM") == 0) {
      static const char* const names[4] = {"b", "bl", "ba", "bla"};
      // The absolute bit weighs 2 and the link bit 1, so both set select entry 3, bla.
      snprintf(buffer, (size_t)size, "%s, NoFields, 0\n",
               names[bits(w, 30, 1) * 2 + bits(w, 31, 1)]);
    } else if (strcmp(tmpl, "PRINT_BCLR") == 0 || strcmp(tmpl, "PRINT_BCTAR") == 0) {
      print_bclr_coverage(buffer, size, w, strcmp(tmpl, "PRINT_BCLR") == 0 ? "lr" : "tar");
    } else if (strcmp(tmpl, "PRINT_BCCTR") == 0) {
      uint32_t bo = bits(w, 6, 5);
      ProcessorState* P = iop->T ? iop->T->processor : nullptr;
      if ((bo & 4) && (bo & 16)) {
        Lines L(buffer, (size_t)size, "bcctr");
        // A clear bo bit 4 asks for a CTR decrement; where the processor's option rules that out,
        // the fields are not recorded.
        branch_lines(L, w, false);
      } else if (!(bo & 4) && P && !P->options[PO_BCCTR_CAN_DECREMENT_CTR]) {
        snprintf(buffer, (size_t)size, "bcctr, NoFields, 0\n");
      } else {
        Lines L(buffer, (size_t)size, bits(w, 31, 1) ? "bcctrl" : "bcctr");
        branch_lines(L, w, false);
      }
    } else if (strcmp(tmpl, "PRINT_LM") == 0 || strcmp(tmpl, "PRINT_STM") == 0 ||
               strcmp(tmpl, "PRINT_EMASK") == 0 || strcmp(tmpl, "PRINT_BAIH_FORM") == 0) {
      disassemble(buffer, size, iop, is64);
    }
    return (int)strlen(buffer);
  }
  // Tokens of the template, split at commas, tabs and parentheses; the first is the mnemonic part.
  char copy[64];
  // The loop below writes terminators into the text, so it works on a copy and leaves the
  // descriptor's format intact. A format longer than 63 characters is cut.
  snprintf(copy, sizeof copy, "%s", tmpl);
  Lines L(buffer, (size_t)size, ii->name ? ii->name : "");
  bool first = true;
  char* p = copy;
  for (;;) {
    size_t n = strcspn(p, ",\t()");
    // The separator is saved before it is overwritten, since a zero here is what ends the loop.
    char sep = p[n];
    p[n] = 0;
    if (!first) token_line(L, p, w);
    first = false;
    if (sep == 0) break;
    p += n + 1;
  }
  // All tokens may have been dropped silently, so a NoFields line stands in for them, except for
  // the INVALID mnemonic.
  if (L.added == 0 && strcmp(L.mn, "INVALID") != 0) L.none();
  return (int)L.t.len;
}
