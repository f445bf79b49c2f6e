// The translation debug record: each step of the translations of the
// current instruction, as text in one of three slots (the fetch and up to two
// data pages), printed after the instruction as the "EXXLATE" summary.
#include "memory/xlate_debug.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "memory/mem_env.h"
#include "memory/translate.h"

namespace {

// Turns a stream of commands into readable text, with Record_Xlate_Debug as the state machine that
// Xlate_Debug_Printf feeds. Start opens the slot at index, informational and mode commands add to
// its text, and End, Fail or Interrupt closes it and moves index on; past 2 nothing more is
// recorded. The flush field gates this: negative drops commands, 0 records them, and a positive
// value counts the depth of translations being skipped. A reset leaves flush negative, so
// Xlate_Debug_Resume must run before the first Start that is to be kept, and Print_Xlate_Debug
// before the next reset.
constexpr uint64_t NO_EA = ~0ull;

// Indexed by the command's value, so the order must follow the command numbers 0 to 13.
const char* const command_names[14] = {
    "Unknown",
    "Start",
    "Info",
    "HR_GR_State",
    "Info_Quad#2",
    "Info_#3",
    "Info_EA",
    "Info_ONL",
    "Pause",
    "Fail",
    "Interrupt",
    "End",
    "XLAT_DEBUG_COMMAND_LAST",
    "Translate_Mode_Not_Determined",
};

// The commands from here on are the translation modes 2 to 33 (a mode's
// command is the mode + 12, see Xlate_Debug_Mode_Command), named as the modes.
constexpr uint32_t FIRST_MODE_COMMAND = 14;
constexpr uint32_t LAST_COMMAND = 45;

const char* slot_header(int slot, bool fetch) {
  switch (slot) {
    case 0:
      return fetch ? "\n*X Instruction_Fetch_Translation: " : "\n*X Data_Translation: ";
    case 1:
      return "\n*X Data_Page_0_Translation: ";
    default:
      return "\n*X Data_Page_1_Translation: ";
  }
}

// The message without its leading newline, as the debug echo shows it.
const char* echo_text(const char* m) { return m[0] == '\n' ? m + 1 : m; }

void echo(ThreadState* T, const char* what, uint32_t c, int value, const char* m) {
  if (!mem_debug_on(MDBG_XLATE_EXTENDED)) return;
  mem_print("DEBUG: %sEXXLATE : %s cmd %s xdp->flush:%d <%s>\n", mem_print_header(T), what,
            Xlate_Debug_Command_Name(c), value, echo_text(m));
}

// Closing only moves index on; the slot keeps its text for the summary. Index may reach 3, so
// callers test it before they use it as a slot number again.
void close_slot(Xlate_Debug* xd, int s) {
  xd->slot[s].text_length = (int32_t)strlen(xd->slot[s].text);
  xd->index++;
}

// Appends at most the room left in the slot.
void append_raw(Xlate_Debug_Slot& sl, const char* text) {
  size_t len = strlen(sl.text);
  if (len >= (size_t)XLATE_DEBUG_TEXT_MAX) return;
  size_t room = XLATE_DEBUG_TEXT_MAX - len;
  size_t add = strnlen(text, room);
  memcpy(sl.text + len, text, add);
  sl.text[len + add] = 0;
  sl.text_length = (int32_t)(len + add);
}

// Replaces the first occurrence of the placeholder in the slot text.
void fill_placeholder(Xlate_Debug_Slot& sl, const char* placeholder, const char* message) {
  char* at = strstr(sl.text, placeholder);
  if (!at) return;
  // The room is taken before the two placeholder characters give way, so the result ends at least
  // two characters below the limit.
  int room = XLATE_DEBUG_TEXT_MAX - (int)strlen(sl.text);
  InsertStrInStr(at, message, room);
  sl.text_length = (int32_t)strlen(sl.text);
}

}  // namespace

// Commands above 45 take the name of 45. Command 15, for example, asks for the name of mode 3.
const char* Xlate_Debug_Command_Name(uint32_t command) {
  if (command > LAST_COMMAND) command = LAST_COMMAND;
  if (command >= FIRST_MODE_COMMAND) return get_RDX_XLATE_MODE_string((int)(command - 12));
  return command_names[command];
}

// Mode 3 gives command 15 and mode 32 gives 44; a mode outside that range gives 0, which is named
// "Unknown" and which the recorder handles as a mode command.
uint32_t Xlate_Debug_Mode_Command(int mode) {
  return (mode >= 3 && mode <= 32) ? (uint32_t)mode + 12 : 0;
}

// Zeroed memory is not an empty record: flush 0 would mean recording and ea 0 is a real address,
// hence the reset. Returns null when memory runs out; the record is released with free, to match
// calloc.
Xlate_Debug* Xlate_Debug_New() {
  Xlate_Debug* xd = static_cast<Xlate_Debug*>(calloc(1, sizeof(Xlate_Debug)));
  if (xd) Xlate_Debug_Reset(xd);
  return xd;
}

void Xlate_Debug_Delete(Xlate_Debug* xd) { free(xd); }

void Xlate_Debug_Reset(Xlate_Debug* xd) {
  // Off until a resume, which then copies saved_flush, 0, and so starts recording at depth zero.
  xd->flush = -1;
  xd->saved_flush = 0;
  xd->index = 0;
  xd->paused = 0;
  xd->saved_ea = 0;
  xd->saved_page_bits = 0;
  xd->saved_mode = XLAT_DEBUG_Translate_Mode_Not_Determined;
  for (auto& sl : xd->slot) {
    sl.ea = NO_EA;
    sl.page_bits = -1;
    sl.mode = XLAT_DEBUG_Translate_Mode_Not_Determined;
    sl.failed = 0;
    sl.text_length = 0;
    sl.text[0] = 0;
  }
}

// Writes at most n characters of src over the two at dst. With "#1b" and "xyz", "b" moves from
// offset 2 to 3 and the result is "xyzb"; an empty src just removes the placeholder. Returns null
// for a negative n.
char* InsertStrInStr(char* dst, const char* src, int n) {
  int k = (int)strlen(src);
  if (n < k) k = n;
  if (k < 0 || !dst) return nullptr;
  // The two placeholder characters at dst give way to the k characters of src;
  // nothing in front of the placeholder moves, whatever k is.
  size_t tail = strlen(dst) >= 2 ? strlen(dst + 2) : 0;
  const char* rest = strlen(dst) >= 2 ? dst + 2 : dst + strlen(dst);
  // The tail moves first, terminator included, because a src longer than two characters would
  // overwrite it; the ranges may overlap, hence memmove.
  memmove(dst + k, rest, tail + 1);
  memcpy(dst, src, (size_t)k);
  return dst;
}

// Chooses the line prefix from how the text ends. After a newline the message only needs the "*X"
// mark; a message with a leading newline, or an Info_ONL command, starts a new marked line;
// anything else continues the current line. Text inside a pause is indented two columns more.
char* IndentAndAppend(Xlate_Debug* xd, uint32_t command, int s, const char* message) {
  Xlate_Debug_Slot& sl = xd->slot[s];
  size_t len = strlen(sl.text);
  const char* prefix = "";
  bool paused = xd->paused != 0;
  if (len > 0 && sl.text[len - 1] == '\n') {
    prefix = paused ? "*X   " : "*X ";
  } else if (message[0] == '\n') {
    prefix = paused ? "\n*X   " : "\n*X ";
    message++;
  } else if (command == XLAT_DEBUG_Info_ONL) {
    prefix = paused ? "\n*X   " : "\n*X ";
  }
  append_raw(sl, prefix);
  append_raw(sl, message);
  return sl.text;
}

extern "C" void Record_Xlate_Debug(ThreadState* T, AXD* axd, uint32_t c, const char* m) {
  if (!m) m = "";
  if (mem_debug_on(MDBG_XLATE_EXTENDED)) {
    if (c < 14)
      mem_print("DEBUG: %sEXXLATE : %s message:%s\n", mem_print_header(T),
                Xlate_Debug_Command_Name(c), echo_text(m));
    else
      mem_print("DEBUG: %sEXXLATE : SetMODE: %s message:%s\n", mem_print_header(T),
                Xlate_Debug_Command_Name(c), echo_text(m));
  }
  Xlate_Debug* xd = T ? mem_thread_xlate_debug(T) : nullptr;
  if (!xd) return;
  // Tested before flush, so once all three slots are closed the skip depth no longer changes.
  if (xd->index > 2) {
    if (mem_debug_on(MDBG_XLATE_EXTENDED))
      mem_print("DEBUG: %sEXXLATE : Flushed(5) cmd %s xdp->index:-1 <%s>\n", mem_print_header(T),
                Xlate_Debug_Command_Name(c), echo_text(m));
    return;
  }
  if (xd->flush < 0) return;
  // Inside a skipped translation only the nesting is followed: a further Start deepens it and End
  // brings it back, to 0 when the outermost skipped one ends. Fail or Interrupt leaves no End to
  // count on, so recording goes off until a resume.
  if (xd->flush > 0) {
    if (c == XLAT_DEBUG_Fail || c == XLAT_DEBUG_Interrupt) {
      xd->flush = -1;
    } else if (c == XLAT_DEBUG_Start) {
      xd->flush++;
      echo(T, "Flushed(1)", c, xd->flush, m);
    } else if (c == XLAT_DEBUG_End) {
      xd->flush--;
    } else {
      echo(T, "Flushed(2)", c, xd->flush, m);
    }
    return;
  }

  int s = xd->index;
  if (c == XLAT_DEBUG_Start) {
    Xlate_Debug_Slot* sl = &xd->slot[s];
    uint64_t ea = axd ? axd->ea : 0;
    // A Start during a pause is a nested translation written into the same slot. The outer one's
    // address, page size and mode are put aside, and the mode is cleared so that the nested one
    // can fill its own "#0".
    if (xd->paused) {
      xd->saved_ea = sl->ea;
      xd->saved_page_bits = sl->page_bits;
      xd->saved_mode = sl->mode;
      sl->mode = XLAT_DEBUG_Translate_Mode_Not_Determined;
      IndentAndAppend(xd, c, s, m);
      return;
    }
    // A second Start for the address already open is skipped up to its End. Start, Start, End, End
    // takes flush to 1 and back to 0, and only the last End closes the slot.
    if (sl->ea == ea) {
      xd->flush++;
      echo(T, "Flushed(4)", c, xd->flush, m);
      return;
    }
    if (sl->text[0]) {
      append_raw(*sl, "*** SIM_DEBUG_EXXLATE: unexpected message end. ***");
      close_slot(xd, s);
      if (xd->index > 2) return;
      // close_slot moved index on, so the slot must be fetched again.
      s = xd->index;
      sl = &xd->slot[s];
    } else if (s == 2 && axd) {
      const Xlate_Debug_Slot& p = xd->slot[1];
      unsigned bits = axd->page_offset_bits;
      // A second data access in the page of the first adds nothing new and is skipped. With 12
      // page bits, 0x10FF8 and 0x10FFC both shift to 0x10. Shifting a 64-bit value by 64 or more
      // is undefined, so such sizes count as the same page without a shift.
      if (p.page_bits == (int)bits && (bits >= 64 || (p.ea >> bits) == (ea >> bits))) {
        xd->flush = 1;
        if (mem_debug_on(MDBG_XLATE_EXTENDED))
          mem_print("DEBUG: %sEXXLATE: Flushed(3) cmd %s xdp->flush:%d <%s>\n", mem_print_header(T),
                    Xlate_Debug_Command_Name(c), xd->flush, echo_text(m));
        return;
      }
    }
    sl->ea = ea;
    // Provisional: 12 bits when there is no descriptor, and End replaces it with the descriptor's
    // value then.
    sl->page_bits = axd ? axd->page_offset_bits : 12;
    sl->text[0] = 0;
    append_raw(*sl, slot_header(s, axd && axd->func == MMU_IFETCH));
    IndentAndAppend(xd, c, s, m);
    return;
  }

  Xlate_Debug_Slot* sl = &xd->slot[s];
  // No Start has opened this slot, so there is no translation the command could belong to.
  if (sl->ea == NO_EA && sl->page_bits == -1) {
    echo(T, "Flushed(3)", c, xd->flush, m);
    return;
  }
  switch (c) {
    case XLAT_DEBUG_Info:
    case XLAT_DEBUG_Info_ONL:
      IndentAndAppend(xd, c, s, m);
      break;
    case XLAT_DEBUG_HR_GR_State:
      fill_placeholder(*sl, "#1", m);
      break;
    case XLAT_DEBUG_Info_Quad:
      fill_placeholder(*sl, "#2", m);
      break;
    case XLAT_DEBUG_Info_3:
      fill_placeholder(*sl, "#3", m);
      break;
    case XLAT_DEBUG_Info_EA:
      fill_placeholder(*sl, "#4", m);
      break;
    case XLAT_DEBUG_Pause:
      // Set before the append so that the pause message itself is already indented.
      xd->paused = 1;
      IndentAndAppend(xd, c, s, m);
      break;
    case XLAT_DEBUG_Fail:
      sl->failed = 1;
      if (sl->page_bits < 1 && axd) sl->page_bits = axd->page_offset_bits;
      xd->paused = 0;
      IndentAndAppend(xd, c, s, m);
      // Fail closes the slot itself; an End that still follows finds the next slot unopened, or
      // index past the last, and is dropped.
      close_slot(xd, s);
      break;
    case XLAT_DEBUG_Interrupt:
      if (sl->ea == NO_EA && sl->text[0] && s > 0 && xd->slot[s - 1].text_length > 0) {
        // An interrupt after its translation closed belongs to the previous slot.
        append_raw(xd->slot[s - 1], sl->text);
        sl->text[0] = 0;
        sl->text_length = 0;
        s--;
        xd->index = s;
        sl = &xd->slot[s];
      }
      sl->failed = 1;
      if (sl->page_bits < 1 && axd) sl->page_bits = axd->page_offset_bits;
      xd->paused = 0;
      IndentAndAppend(xd, c, s, m);
      if (sl->text[0]) IndentAndAppend(xd, XLAT_DEBUG_Info_ONL, s, "End_Translation\n");
      close_slot(xd, s);
      break;
    case XLAT_DEBUG_End:
      // The End of a nested translation restores what Start put aside and leaves the slot open,
      // for the outer translation goes on in it. The pause is cleared before the append, so this
      // message is back at the outer indentation.
      if (xd->paused) {
        sl->ea = xd->saved_ea;
        sl->page_bits = xd->saved_page_bits;
        sl->mode = xd->saved_mode;
        xd->saved_ea = NO_EA;
        xd->saved_page_bits = -1;
        xd->saved_mode = XLAT_DEBUG_Translate_Mode_Not_Determined;
        xd->paused = 0;
        IndentAndAppend(xd, c, s, m);
        if (sl->text[0]) append_raw(*sl, "  End_Translation\n");
      } else {
        // The page size may have become known only during the translation; the same-page test for
        // the third slot relies on this final value.
        if (axd) sl->page_bits = axd->page_offset_bits;
        IndentAndAppend(xd, c, s, m);
        if (sl->text[0]) IndentAndAppend(xd, XLAT_DEBUG_Info_ONL, s, "End_Translation\n");
        close_slot(xd, s);
      }
      break;
    default:  // mode commands (0, 12 and above)
      // Only the first mode of a translation is kept and named in "#0"; later ones still add their
      // message.
      if (sl->mode == XLAT_DEBUG_Translate_Mode_Not_Determined) {
        sl->mode = (int32_t)(c > 45 ? 45 : c);
        fill_placeholder(*sl, "#0", Xlate_Debug_Command_Name(c));
      } else if (mem_debug_on(MDBG_XLATE_EXTENDED)) {
        mem_print("DEBUG: %sEXXLATE : Xlate Mode Update: %s \n", mem_print_header(T),
                  Xlate_Debug_Command_Name(c));
      }
      IndentAndAppend(xd, c, s, m);
      break;
  }
}

// The text is formatted even while recording is suspended, since only the presence of a record is
// tested here. Messages are cut at 4095 characters, and the buffer is reused by the thread's next
// call, so the recorder copies what it keeps.
extern "C" void Xlate_Debug_Printf(ThreadState* T, uint32_t command, AXD* axd, const char* format,
                                   ...) {
  if (!T) return;
  if (!mem_thread_xlate_debug(T)) return;  // costs nothing without a record
  // Made at first use: a thread-local array would be cleared at the start of
  // every thread, also where translation debugging is never on.
  static thread_local std::unique_ptr<char[]> buffer;
  if (!buffer) buffer.reset(new char[4096]);
  va_list ap;
  va_start(ap, format);
  vsnprintf(buffer.get(), 4096, format, ap);
  va_end(ap);
  Record_Xlate_Debug(T, axd, command, buffer.get());
}

void Xlate_Debug_Suspend(ThreadState* T) {
  Xlate_Debug* xd = T ? mem_thread_xlate_debug(T) : nullptr;
  if (!xd) return;
  Print_Xlate_Debug_Pause_Header(T);
  // A second suspend finds flush negative and keeps the depth saved by the first. Suspends
  // therefore do not nest: one resume turns recording on again.
  if (xd->flush >= 0) {
    xd->saved_flush = xd->flush;
    xd->flush = -1;
  }
}

void Xlate_Debug_Resume(ThreadState* T) {
  Xlate_Debug* xd = T ? mem_thread_xlate_debug(T) : nullptr;
  if (!xd) return;
  Print_Xlate_Debug_Resume_Header(T);
  if (xd->flush < 0) xd->flush = xd->saved_flush;
}

void Print_Xlate_Debug_Pause_Header(ThreadState* T) {
  if (mem_debug_on(MDBG_HULVEK))
    mem_print("%s%s translation debug paused\n", mem_print_header(T), Xlate_Header_Thread_Name(T));
}

void Print_Xlate_Debug_Resume_Header(ThreadState* T) {
  if (mem_debug_on(MDBG_HULVEK))
    mem_print("%s%s translation debug resumed\n", mem_print_header(T), Xlate_Header_Thread_Name(T));
}

// Puts a blank in place of the next "#1" to "#4" still open in the slot, so that values never
// supplied do not show as placeholders. It relies on the four commands having consecutive numbers.
void Xlate_Debug_Pad(ThreadState* T) {
  for (uint32_t c = XLAT_DEBUG_HR_GR_State; c <= XLAT_DEBUG_Info_EA; c++)
    Xlate_Debug_Printf(T, c, nullptr, " ");
}

const char* Xlate_Header_Thread_Name(ThreadState* T) {
  return (T && mem_thread_name_needed(T)) ? mem_thread_name(T) : "";
}

// Has its own debug switch, apart from the one for the running echo. It prints each slot that has
// text, closed or not, and changes nothing in the record; without a current instruction the
// heading shows zeros.
void Print_Xlate_Debug(ThreadState* T) {
  Xlate_Debug* xd = T ? mem_thread_xlate_debug(T) : nullptr;
  if (!xd || !mem_debug_on(MDBG_XLATE_EXTENDED_PRINT)) return;
  IOPDesc* iop = mem_thread_curinst(T);
  char dis[201] = "";
  EA ea = 0;
  PA pa = 0;
  uint32_t word = 0;
  if (iop) {
    mem_disassemble(iop, dis, sizeof dis);
    AXD* f = mem_iop_addr_axd(iop);
    ea = f->ea;
    pa = f->pa;
    word = mem_iop_instbody(iop);
  }
  mem_print("\nEXXLATE OP Summary: %s: %s OP: EA:0x%016lX RA:0x%016lX [0x%08X]: %s : <> \n",
            mem_time_string(T), Xlate_Header_Thread_Name(T), (unsigned long)ea, (unsigned long)pa,
            word, dis);
  for (const auto& sl : xd->slot)
    if (sl.text[0]) mem_print("%s\n", sl.text);
  mem_print("*\n");
}
