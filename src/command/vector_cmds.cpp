// Display and set commands of a thread's 128-bit vector registers (the 32 VMX
// registers and the 64 vector-scalar registers) and the display of the
// registers that the thread's transaction checkpointed. The stores write the
// register cells directly, so no register trigger fires.
#include <strings.h>
#include <tcl.h>

#include <cstdio>
#include <cstring>

#include "command/object_cmds.h"
#include "foundation/utils.h"
#include "fp/fp160.h"
#include "machine/generic_machine.h"
#include "processor/htm.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "registers/registers.h"

namespace {

// Each command receives its Selector as untyped Tcl client data; select_thread then turns it into
// the thread to act on, and a null thread makes the command return 1.
Selector* sel(void* s) { return static_cast<Selector*>(s); }

// A register number: text that is not a number reads as 0, negative numbers
// become large unsigned values and fail the range checks.
uint32_t reg_number(const char* text) {
  int ok = 0;
  return (uint32_t)STRING2INT_rc(text ? text : "", &ok);
}

// Result of a rejected "display tm" request: 1, which Tcl treats as an error, only when the
// machine is configured as strict, otherwise 0, so that a script carries on after the printed
// message.
int strict_result(ThreadState* t) { return t->M && t->M->mach_conf.do_strict ? 1 : 0; }

// Only the powers of two that divide 16 pass, so 16 / size elements always fill the register
// exactly. The test takes all 64 bits, which makes the later narrowing to int lossless.
bool valid_size(uint64_t size) {
  return size == 1 || size == 2 || size == 4 || size == 8 || size == 16;
}

// The element format into a caller's buffer of at least 128 bytes.
void format_elements(char* out, const QuadWord& value, int size) {
  // The longest text comes from size 1: 16 elements of 4 characters plus 15 separators of 2 give
  // 94 characters and the terminator, which fits the 128 bytes.
  static const char digits[] = "0123456789ABCDEF";
  char* p = out;
  for (int e = 0; e < 16 / size; e++) {
    // The comma operator keeps both stores under the condition, so the separator goes before each
    // element except the first.
    if (e) *p++ = ',', *p++ = ' ';
    *p++ = '0', *p++ = 'x';
    for (int j = 0; j < size; j++) {
      // The cell holds its most significant byte at index 15, so counting down prints in ISA
      // order. With size 4, element 1 starts at byte 4, which is q_uval8[11].
      uint8_t b = value.q_uval8[15 - (e * size + j)];  // ISA byte e*size+j
      *p++ = digits[b >> 4];
      *p++ = digits[b & 15];
    }
  }
  *p = 0;
}

// The vector-scalar displays keep their text apart from the VMX displays.
const char* Prepare_vsxr(const QuadWord& value, int size) {
  // The returned pointer refers to this one buffer: the next call overwrites the text, and callers
  // must not free it.
  static char text[128];
  format_elements(text, value, size);
  return text;
}

// The VMX registers are the upper half of the VSRs: VMX register 0 is xx_vsxr[32] and 31 is
// xx_vsxr[63]. A store through this pointer therefore shows up in the VSR displays too. The caller
// must have checked that n is at most 31.
QuadWord* live_vmx(ThreadState* t, uint32_t n) { return &t->xx_vsxr[32 + n].value; }

// The checkpointed copy of a VSR; a thread without a checkpoint shows zeros.
const QuadWord& checkpointed_vsr(ThreadState* t, uint32_t n) {
  // Static because a reference to it is returned and has to outlive the call.
  static const QuadWord zero{};
  return t->htm_user_state ? t->htm_user_state->vsr[n] : zero;
}

// One word of a QuadWord (element 0 most significant) as a host double.
double word_as_double(const QuadWord& q, int e) {
  // Words are stored least significant first, so element 0 is at index 3.
  uint32_t bits = q.q_uval32[3 - e];
  float f;
  // Copies the bit pattern without a numeric conversion: 0x3F800000 becomes 1.0. The widening to
  // double afterwards keeps the value of every finite float.
  memcpy(&f, &bits, sizeof f);
  return (double)f;
}

// The same reinterpretation for the two doublewords: element 0 is q_uval64[1], and
// 0x3FF0000000000000 there reads as 1.0.
double doubleword_as_double(const QuadWord& q, int e) {
  uint64_t bits = q.q_uval64[1 - e];
  double d;
  memcpy(&d, &bits, sizeof d);
  return d;
}

void print_floats(Tcl_Interp* interp, const QuadWord& q) {
  // Each element needs its own buffer because all four texts are used by the single print below.
  char t[4][64];
  for (int e = 0; e < 4; e++) Prepare_FPDouble(t[e], sizeof t[e], word_as_double(q, e));
  SIM_TCLPRINT(interp, "%s, %s, %s, %s", t[0], t[1], t[2], t[3]);
}

void print_doubles(Tcl_Interp* interp, const QuadWord& q) {
  char t[2][64];
  for (int e = 0; e < 2; e++) Prepare_FPDouble(t[e], sizeof t[e], doubleword_as_double(q, e));
  SIM_TCLPRINT(interp, "%s, %s", t[0], t[1]);
}

// How a VSR view shows its register.
enum VsrView {
  // The integer views carry their element size in bytes as their value, and show_vsr passes it
  // straight to the formatter. A new integer view must follow this rule.
  VIEW_INT128 = 16,
  VIEW_INT32 = 4,
  VIEW_INT16 = 2,
  VIEW_INT8 = 1,
  // Negative values cannot be mistaken for an element size, and 0 stays free because
  // PPC_DisplayTMCmd uses it for "no view found".
  VIEW_DOUBLE = -1,
  VIEW_FLOAT = -2
};

// Shows register `number` (text) of the live or the checkpointed VSRs.
int show_vsr(Tcl_Interp* interp, ThreadState* t, const char* number, bool checkpointed,
             VsrView view) {
  uint32_t n = reg_number(number);
  // This check must come before the read below, since n indexes the register arrays directly.
  if (n > 63) {
    SIM_TCLPRINT(interp, "Error: Invalid vsr number found:%s", number);
    return 1;
  }
  const QuadWord& q = checkpointed ? checkpointed_vsr(t, n) : t->xx_vsxr[n].value;
  switch (view) {
    case VIEW_DOUBLE:
      print_doubles(interp, q);
      break;
    case VIEW_FLOAT:
      print_floats(interp, q);
      break;
    // All integer views end here, with the enumerator itself as the element size.
    default:
      SIM_TCLPRINT(interp, "%s", Prepare_vsxr(q, (int)view));
      break;
  }
  return 0;
}

// The VSR displays take (command, number) for the live register or
// (command, "TM", number) for the checkpointed one.
int vsr_view_cmd(void* s, Tcl_Interp* interp, int argc, const char** argv, VsrView view) {
  ThreadState* t = select_thread(sel(s));
  if (!t) return 1;
  // With two arguments the second is always the register number. Only the exact, case-sensitive
  // word "TM" selects the checkpoint; another first word shows the live register.
  if (argc >= 3) return show_vsr(interp, t, argv[2], strcmp(argv[1], "TM") == 0, view);
  // A missing number is passed on as empty text, which reg_number turns into register 0.
  return show_vsr(interp, t, argc > 1 ? argv[1] : "", false, view);
}

int show_vmx(void* s, Tcl_Interp* interp, const char* number, int size) {
  ThreadState* t = select_thread(sel(s));
  if (!t) return 1;
  uint32_t n = reg_number(number);
  if (n > 31) {
    SIM_TCLPRINT(interp, "Error: Invalid vmxr number found:%s", number);
    return 1;
  }
  SIM_TCLPRINT(interp, "%s", Prepare_vmxr(*live_vmx(t, n), size));
  return 0;
}

int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Uses its own static buffer, so the text lasts only until the next call of this function but
// survives a call of Prepare_vsxr.
const char* Prepare_vmxr(const QuadWord& value, int size) {
  static char text[128];
  format_elements(text, value, size);
  return text;
}

// Reads up to 32 hex digits with an optional 0x prefix. Null, empty text and a bare "0x" all give
// zero and succeed. On failure *value is left untouched, so callers may pass an uninitialised
// QuadWord as long as they test the result.
bool Read_Hex128(const char* text, QuadWord* value) {
  QuadWord v{};
  if (text && (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))) text += 2;
  size_t n = text ? strlen(text) : 0;
  // Leading zeros count as digits, so 33 digits are refused even when the value would fit.
  if (n > 32) return false;
  // Checking every digit first means that hexval cannot return -1 in the assembly loop below.
  for (size_t i = 0; i < n; i++)
    if (hexval(text[i]) < 0) return false;
  // From the last digit backwards, two digits a byte, least significant first.
  for (size_t k = 0; 2 * k < n; k++) {
    // For "1A2", k = 0 gives lo = 2 and byte 0xA2, then k = 1 gives lo = 0 and byte 0x01.
    size_t lo = n - 1 - 2 * k;
    int b = hexval(text[lo]);
    // With an odd number of digits the leading one has no partner, and its byte keeps a zero upper
    // half.
    if (lo > 0) b |= hexval(text[lo - 1]) << 4;
    v.q_uval8[k] = (uint8_t)b;
  }
  *value = v;
  return true;
}

// Stores the low size bytes of v as element index, counted from the most significant end, and
// drops higher bits of v. Size must be at most 8, since a larger one would shift a 64-bit value
// too far, and index must be below 16 / size to stay inside the array. With size 2, index 1 and v
// 0xABCD, byte 13 becomes 0xAB and byte 12 becomes 0xCD.
void Set_QuadWord_Element(QuadWord* value, int size, unsigned index, uint64_t v) {
  for (int j = 0; j < size; j++)
    value->q_uval8[15 - (index * size + j)] = (uint8_t)(v >> (8 * (size - 1 - j)));
}

// ---------------------------------------------------------------------------
// VMX registers

int VMX_DisplayVMXRCmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  return show_vmx(s, interp, argv[1], 16);
}

int VMX_DisplayVMXCmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  // Tested before the size, so without a thread the command fails with no complaint about its
  // arguments; show_vmx selects the thread again for itself.
  if (!select_thread(sel(s))) return 1;
  int ok = 0;
  uint64_t size = STRING2INT_rc(argv[2], &ok);
  if (!valid_size(size)) {
    SIM_TCLPRINT(interp, "Error: Invalid vmxr size found:%s", argv[2]);
    return 1;
  }
  return show_vmx(s, interp, argv[1], (int)size);
}

int VMX_DisplayVMXRasInt32Cmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  return show_vmx(s, interp, argv[1], 4);
}

int VMX_DisplayVMXRasInt16Cmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  return show_vmx(s, interp, argv[1], 2);
}

int VMX_DisplayVMXRasInt8Cmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  return show_vmx(s, interp, argv[1], 1);
}

int VMX_DisplayVMXRasFloatCmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  ThreadState* t = select_thread(sel(s));
  if (!t) return 1;
  uint32_t n = reg_number(argv[1]);
  if (n > 31) {
    SIM_TCLPRINT(interp, "Error: Invalid vmxr number found:%s", argv[1]);
    return 1;
  }
  // show_vmx prints hex elements only, which is why this command repeats its selection and range
  // check before printing floats.
  print_floats(interp, *live_vmx(t, n));
  return 0;
}

int VMX_SetVMXRCmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  ThreadState* t = select_thread(sel(s));
  if (!t) return 1;
  uint32_t n = reg_number(argv[1]);
  if (n > 31) {
    SIM_TCLPRINT(interp, "Error: Invalid vmxr number found:%s", argv[1]);
    return 1;
  }
  QuadWord v;
  // A missing value is read as empty text, which counts as zero and clears the register. Bad
  // digits or too many of them return before the store, leaving the register as it was.
  if (!Read_Hex128(argc > 2 ? argv[2] : "", &v)) {
    SIM_TCLPRINT(interp, "usage: set vmxr [reg-num] [128-bit hex value]");
    return 1;
  }
  *live_vmx(t, n) = v;
  SIM_TCLPRINT(interp, "%s", Prepare_vmxr(v, 16));
  return 0;
}

// Replaces one element and leaves the rest of the register alone. All checks that return an error
// come before the write-back, so a refused command changes nothing.
int VMX_SetVMXCmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  ThreadState* t = select_thread(sel(s));
  if (!t) return 1;
  if (argc < 5) {
    SIM_TCLPRINT(interp, "usage: set vmx [reg-num] [size] [index] [value]");
    return 1;
  }
  uint32_t n = reg_number(argv[1]);
  if (n > 31) {
    SIM_TCLPRINT(interp, "Error: Invalid vmxr number found:%s", argv[1]);
    return 1;
  }
  int ok = 0;
  uint64_t size = STRING2INT_rc(argv[2], &ok);
  if (!valid_size(size)) {
    SIM_TCLPRINT(interp, "Error: Invalid vmxr size found:%s", argv[2]);
    return 1;
  }
  uint32_t index = reg_number(argv[3]);
  if (index >= 16) {
    SIM_TCLPRINT(interp, "Error: Invalid vmxr index found:%s", argv[3]);
    return 1;
  }
  // Works on a copy, so that the elements not addressed keep their contents when the whole
  // register is written back.
  QuadWord v = *live_vmx(t, n);
  // A 16-byte value does not fit the 64-bit integer used for smaller sizes, so it is parsed as hex
  // digits instead.
  if (size < 16) {
    uint64_t value = STRING2INT_rc(argv[4], &ok);
    // The limit of 16 above does not depend on the size; this one does. With size 4 and index 5, 5
    // < 4 fails, so the unchanged register is written back and shown, with result 0.
    if (index < 16 / size) Set_QuadWord_Element(&v, (int)size, index, value);
  } else if (index == 0 && !Read_Hex128(argv[4], &v)) {
    SIM_TCLPRINT(interp, "usage: set vmx [reg-num] [size] [index] [value]");
    return 1;
  }
  *live_vmx(t, n) = v;
  SIM_TCLPRINT(interp, "%s", Prepare_vmxr(v, (int)size));
  return 0;
}

// ---------------------------------------------------------------------------
// Vector-scalar registers

int VSX_DisplayVSXRCmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  return vsr_view_cmd(s, interp, argc, argv, VIEW_INT128);
}

int VSX_DisplayVSXRasInt32Cmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  return vsr_view_cmd(s, interp, argc, argv, VIEW_INT32);
}

int VSX_DisplayVSXRasInt16Cmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  return vsr_view_cmd(s, interp, argc, argv, VIEW_INT16);
}

int VSX_DisplayVSXRasInt8Cmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  return vsr_view_cmd(s, interp, argc, argv, VIEW_INT8);
}

int VSX_DisplayVSXRasDoubleCmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  return vsr_view_cmd(s, interp, argc, argv, VIEW_DOUBLE);
}

int VSX_DisplayVSXRasFloatCmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  return vsr_view_cmd(s, interp, argc, argv, VIEW_FLOAT);
}

int VSX_SetVSXRCmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  ThreadState* t = select_thread(sel(s));
  if (!t) return 1;
  uint32_t n = reg_number(argv[1]);
  if (n > 63) {
    SIM_TCLPRINT(interp, "Error: Invalid vsxr number found:%s", argv[1]);
    return 1;
  }
  QuadWord v;
  if (!Read_Hex128(argc > 2 ? argv[2] : "", &v)) {
    SIM_TCLPRINT(interp, "usage: set vsxr [reg-num] [128-bit hex value]");
    return 1;
  }
  Reg128& cell = t->xx_vsxr[n];
  cell.value = v;
  // The rti pointer may be null. Assigning cell.value does not touch the reason, so it is set
  // separately here.
  if (cell.rti) cell.rti->reason = RAR_TCL;
  SIM_TCLPRINT(interp, "%s", Prepare_vsxr(v, 16));
  return 0;
}

// ---------------------------------------------------------------------------
// The transactional checkpoint

namespace {

// Gives the tm displays something to read in every case: without a checkpoint all fields are zero,
// matching checkpointed_vsr, and callers need no null test.
const htm_user_state_s& checkpoint_of(ThreadState* t) {
  static const htm_user_state_s zero{};
  return t->htm_user_state ? *t->htm_user_state : zero;
}

// The checkpoint's PC is shown from the TFHAR register, not from the checkpoint structure. The
// ordinary SPR display command does the printing, called with an argument list built here and
// closed by a null as Tcl does.
void show_tfhar(void* s, Tcl_Interp* interp, const char* command) {
  const char* words[] = {command, "TFHAR", nullptr};
  PPC_DisplaySPRCmd(s, interp, 2, words);
}

// display tm spr {name|list|values}
int tm_spr(void* s, Tcl_Interp* interp, ThreadState* t, int argc, const char** argv) {
  const htm_user_state_s& cp = checkpoint_of(t);
  ProcessorState* p = t->processor;
  if (argc < 3) {
    SIM_TCLPRINT(interp, "Error: must specify SPR name|list|values\n");
    SIM_TCLPRINT(interp, "Usage: %s %s {name|list|values}", argv[0], argv[1]);
    return 0;
  }
  const char* word = argv[2];
  // The words list and values are matched before any register name, in either case.
  if (strcasecmp(word, "list") == 0) {
    SIM_TCLPRINT(interp, "PC\nCR\nXER\nLR\nCTR\n");
    return 0;
  }
  if (strcasecmp(word, "values") == 0) {
    SIM_TCLPRINT(interp, "PC = ");
    show_tfhar(s, interp, argv[0]);
    SIM_TCLPRINT(interp, "\nCR = 0x%08X", cp.cr);
    SIM_TCLPRINT(interp, "\n%d. XER = 0x%016lX", Find_SPR_Number(p, "xer"), (unsigned long)cp.xer);
    SIM_TCLPRINT(interp, "\n%d. LR = 0x%016lX", Find_SPR_Number(p, "lr"), (unsigned long)cp.lr);
    SIM_TCLPRINT(interp, "\n%d. CTR = 0x%016lX", Find_SPR_Number(p, "ctr"), (unsigned long)cp.ctr);
    return 0;
  }
  // A name, or the number of a named SPR.
  const char* name = word;
  // These spellings are replaced for the table lookups only; the error message further down still
  // prints the word as typed.
  if (strcasecmp(word, "dma_u") == 0)
    name = "dmau";
  else if (strcasecmp(word, "dma_l") == 0)
    name = "dmal";
  else if (strcasecmp(word, "hid_g") == 0)
    name = "HID2";
  // A name counts as known when either lookup finds it. Both can report a miss as a negative
  // number or as NO_SPR_NUMBER, so both are tested.
  int spr = Find_SPR_Number(p, name);
  int named = Convert_ex_SPR_Name_To_Enum(p, name);
  bool known = (spr >= 0 && spr != NO_SPR_NUMBER) || (named >= 0 && named != NO_SPR_NUMBER);
  // Only a word that is not a known name is tried as a number. For example, 8 is the link register
  // in the Power ISA, so it shows LR if the table names it so.
  if (!known) {
    int ok = 0;
    // Unlike in reg_number, the success flag matters here: without it, text that is no number
    // could be taken for SPR 0. The range test comes before the cast, so a huge number cannot wrap
    // into a valid one.
    uint64_t n = STRING2INT_rc_silent(word, &ok);
    const char* by_number = nullptr;
    if (ok && n < (uint64_t)p->number_in_spr_table && valid_spr_number(p, (int)n))
      by_number = Find_SPR_Name(p, (int)n);
    // Without a name for the number the word itself stays, which lets "pc" and "cr" match below
    // even if the SPR tables do not know them.
    name = by_number && *by_number ? by_number : word;
  }
  // Only these five registers can be shown; a name that the SPR tables know but that is not among
  // them ends in the error branch.
  if (strcasecmp(name, "lr") == 0) {
    SIM_TCLPRINT(interp, "0x%016lX", (unsigned long)cp.lr);
  } else if (strcasecmp(name, "ctr") == 0) {
    SIM_TCLPRINT(interp, "0x%016lX", (unsigned long)cp.ctr);
  } else if (strcasecmp(name, "xer") == 0) {
    SIM_TCLPRINT(interp, "0x%016lX", (unsigned long)cp.xer);
  } else if (strcasecmp(name, "pc") == 0) {
    show_tfhar(s, interp, argv[0]);
  } else if (strcasecmp(name, "cr") == 0) {
    SIM_TCLPRINT(interp, "0x%08X", cp.cr);
  } else {
    SIM_TCLPRINT(interp, "Display Error: Unknown tm spr name: %s\n", word);
    SIM_TCLPRINT(interp, "Use '%s spr [list|values]' to see the supported sprs.", argv[0]);
    return strict_result(t);
  }
  return 0;
}

// The VSR views of display tm, by the leading characters of their names.
struct TmView {
  const char* prefix;
  // Must equal the length of prefix, as it limits the comparison in PPC_DisplayTMCmd.
  size_t length;
  VsrView view;
};
// Each prefix is just long enough to be unique: v4 needs the letter after the underscore to tell
// float from int32, the others differ in their first digit. Anything after the prefix is ignored,
// so "vsxr.v16_int8" and "vsxr.v1" select the same view.
constexpr TmView tm_views[] = {
    {"vsxr.v1", 7, VIEW_INT8},    {"vsxr.v2", 7, VIEW_DOUBLE}, {"vsxr.v4_f", 9, VIEW_FLOAT},
    {"vsxr.v4_i", 9, VIEW_INT32}, {"vsxr.v8", 7, VIEW_INT16},
};

}  // namespace

// Dispatches on the first argument, ignoring case. Most usage errors return strict_result, while a
// call without arguments lists the subcommands and returns 0.
int PPC_DisplayTMCmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  ThreadState* t = select_thread(sel(s));
  if (!t) return 1;
  if (argc < 2) {
    SIM_TCLPRINT(interp, "%s: Available Commands\n", argv[0]);
    SIM_TCLPRINT(
        interp,
        "   gpr {number}\n   gprs\n   spr {name|list|values}\n   vsxr {number}\n"
        "   vsxr.v16_int8 {number}\n   vsxr.v2_double {number}\n   vsxr.v4_float {number}\n"
        "   vsxr.v4_int32 {number}\n   vsxr.v8_int16 {number}\n");
    return 0;
  }
  if (argc > 3) {
    SIM_TCLPRINT(interp, "Error: too many arguments\n");
    SIM_TCLPRINT(interp, "Usage: %s %s", argv[0], "[{name} [{name|number|list|values}]]");
    return strict_result(t);
  }
  const htm_user_state_s& cp = checkpoint_of(t);
  const char* what = argv[1];
  if (strcasecmp(what, "gpr") == 0) {
    if (argc < 3) {
      SIM_TCLPRINT(interp, "Error: must specify GPR number\n");
      SIM_TCLPRINT(interp, "Usage: %s %s {number}", argv[0], argv[1]);
      return strict_result(t);
    }
    uint32_t n = reg_number(argv[2]);
    if (n > 31) {
      SIM_TCLPRINT(interp, "Error: (%s) : Invalid gpr number found:%s", argv[0], argv[2]);
      return strict_result(t);
    }
    SIM_TCLPRINT(interp, "0x%016lX", (unsigned long)cp.gpr[n]);
    return 0;
  }
  if (strcasecmp(what, "spr") == 0) return tm_spr(s, interp, t, argc, argv);
  if (strcasecmp(what, "gprs") == 0) {
    if (argc > 2) {
      SIM_TCLPRINT(interp, "Error: too many arguments\n");
      SIM_TCLPRINT(interp, "Usage: %s %s", argv[0], "gprs");
      return strict_result(t);
    }
    for (int i = 0; i < 32; i++)
      SIM_TCLPRINT(interp, "   %2d: %016lx\n", i, (unsigned long)cp.gpr[i]);
    return 0;
  }
  // Zero is no enumerator of VsrView and marks that no view has matched yet.
  VsrView view = (VsrView)0;
  // The plain name needs its own test, since it is shorter than every prefix in the table and
  // matches none of them.
  if (strcasecmp(what, "vsxr") == 0) {
    view = VIEW_INT128;
  } else {
    for (const TmView& v : tm_views)
      if (strncasecmp(what, v.prefix, v.length) == 0) {
        view = v.view;
        break;
      }
  }
  if (view != (VsrView)0) {
    if (argc < 3) {
      SIM_TCLPRINT(interp, "Usage: %s %s {number}", argv[0], argv[1]);
      return strict_result(t);
    }
    // A register number out of range returns 1 from show_vsr whether or not the machine is strict.
    return show_vsr(interp, t, argv[2], true, view);
  }
  SIM_TCLPRINT(interp, "Display Error: Unknown tm name: %s\n", what);
  SIM_TCLPRINT(interp, "Use '%s' to see the supported names.", argv[0]);
  return strict_result(t);
}
