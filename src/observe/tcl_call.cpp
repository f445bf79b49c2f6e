// Calls from triggers into the Tcl interpreter.
//
// A trigger calls a procedure the user named with arguments that often carry
// guest-controlled text (console lines, file names, messages). The call is
// therefore built as a list of words and evaluated with Tcl_EvalObjv: no
// argument is ever parsed as script. The interpreter's result is saved and put
// back, so a trigger never replaces the result of the command during which it
// fired. Inside an event-kernel job the evaluation is handed to the kernel so
// that it runs on the interpreter's own stack.
#include <tcl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/hooks.h"
#include "foundation/messages.h"
#include "foundation/startup.h"
#include "observe/triggers.h"
#include "tsim/tsim.h"

namespace {

// One evaluation request: either a script or a list of words.
struct Eval_Request {
  Tcl_Interp* interp;
  const char* script;
  int objc;
  Tcl_Obj* const* objv;
  int status;
  const char* trigger;  // the trigger's procedure, whose errors are reported
};

void* eval_body(job_p, void* a0, void*, void*, void*) {
  Eval_Request* r = static_cast<Eval_Request*>(a0);
  if (r->script)
    r->status = Tcl_EvalEx(r->interp, r->script, -1, 0);
  else
    r->status = Tcl_EvalObjv(r->interp, r->objc, r->objv, 0);
  return nullptr;
}

int guarded_eval(Eval_Request* r) {
  if (!r->interp) return TCL_ERROR;
  Tcl_Obj* saved = Tcl_GetObjResult(r->interp);
  Tcl_IncrRefCount(saved);
  if (tsim_active_job)
    current_call(eval_body, r, nullptr, nullptr, nullptr);
  else
    eval_body(nullptr, r, nullptr, nullptr, nullptr);
  // A trigger's error is shown (a failing procedure must not be silent),
  // except an exit that waits for the run to stop; the interrupted command's
  // result is then put back.
  if (r->status == TCL_ERROR && r->trigger && !Tcl_Error_Is_Deferred_Exit(r->interp))
    SIM_PRINT("trigger procedure %s failed: %s\n", r->trigger, Tcl_GetStringResult(r->interp));
  Tcl_SetObjResult(r->interp, saved);
  Tcl_DecrRefCount(saved);
  return r->status;
}

// Evaluates words whose references the caller holds.
int eval_held(Tcl_Interp* interp, std::vector<Tcl_Obj*>& words, const char* trigger = nullptr) {
  if (words.empty()) return TCL_OK;
  Eval_Request r{interp, nullptr, (int)words.size(), words.data(), TCL_ERROR, trigger};
  return guarded_eval(&r);
}

int eval_objv(Tcl_Interp* interp, std::vector<Tcl_Obj*>& words) {
  for (Tcl_Obj* w : words) Tcl_IncrRefCount(w);
  int status = eval_held(interp, words);
  for (Tcl_Obj* w : words) Tcl_DecrRefCount(w);
  return status;
}

// The words of a command prefix (a procedure name, or a name and fixed
// arguments as the user wrote them). A prefix that is no proper list is
// taken as one word.
void prefix_words(const char* procedure, std::vector<Tcl_Obj*>& words) {
  int count = 0;
  const char** parts = nullptr;
  if (Tcl_SplitList(nullptr, procedure, &count, &parts) == TCL_OK) {
    for (int i = 0; i < count; i++) words.push_back(Tcl_NewStringObj(parts[i], -1));
    Tcl_Free((char*)parts);
  } else {
    words.push_back(Tcl_NewStringObj(procedure, -1));
  }
}

// Formats one token of a trigger format: literal text and the conversions it
// holds, each conversion taking its argument of the type its length modifier
// names. The result is data, not script.
void format_token(const char* begin, const char* end, va_list* ap, std::string& out) {
  for (const char* p = begin; p < end; p++) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    if (p + 1 < end && p[1] == '%') {
      out += '%';
      p++;
      continue;
    }
    const char* spec_start = p++;
    while (p < end && std::strchr("-+ #0", *p)) p++;
    while (p < end && *p >= '0' && *p <= '9') p++;
    if (p < end && *p == '.') {
      p++;
      while (p < end && *p >= '0' && *p <= '9') p++;
    }
    int longs = 0;
    bool size = false;
    while (p < end && std::strchr("lhzjqL", *p)) {
      if (*p == 'l' || *p == 'q' || *p == 'j') longs++;
      if (*p == 'z') size = true;
      p++;
    }
    if (p >= end) {  // a broken conversion is kept as text
      out.append(spec_start, end);
      return;
    }
    std::string spec(spec_start, p + 1);
    char buf[128];
    switch (*p) {
      case 'd':
      case 'i':
        if (longs >= 2)
          std::snprintf(buf, sizeof buf, spec.c_str(), va_arg(*ap, long long));
        else if (longs == 1 || size)
          std::snprintf(buf, sizeof buf, spec.c_str(), va_arg(*ap, long));
        else
          std::snprintf(buf, sizeof buf, spec.c_str(), va_arg(*ap, int));
        out += buf;
        break;
      case 'u':
      case 'x':
      case 'X':
      case 'o':
        if (longs >= 2)
          std::snprintf(buf, sizeof buf, spec.c_str(), va_arg(*ap, unsigned long long));
        else if (longs == 1 || size)
          std::snprintf(buf, sizeof buf, spec.c_str(), va_arg(*ap, unsigned long));
        else
          std::snprintf(buf, sizeof buf, spec.c_str(), va_arg(*ap, unsigned));
        out += buf;
        break;
      case 'c':
        out += (char)va_arg(*ap, int);
        break;
      case 'p':
        std::snprintf(buf, sizeof buf, "%p", va_arg(*ap, void*));
        out += buf;
        break;
      case 'f':
      case 'g':
      case 'e':
        std::snprintf(buf, sizeof buf, spec.c_str(), va_arg(*ap, double));
        out += buf;
        break;
      case 's': {
        const char* s = va_arg(*ap, const char*);
        out += s ? s : "(null)";
        break;
      }
      default:
        out += spec;
        break;
    }
  }
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Splits a format into words at blanks outside braces; a brace group is one
// word without its braces. Each word is formatted on its own.
void format_words(const char* begin, const char* end, va_list* ap, std::vector<std::string>& out) {
  const char* p = begin;
  while (p < end) {
    while (p < end && is_space(*p)) p++;
    if (p >= end) break;
    std::string word;
    if (*p == '{') {
      int depth = 1;
      const char* q = p + 1;
      while (q < end && depth > 0) {
        if (*q == '{') depth++;
        if (*q == '}') depth--;
        if (depth > 0) q++;
      }
      format_token(p + 1, q, ap, word);
      p = q < end ? q + 1 : end;
    } else {
      const char* q = p;
      while (q < end && !is_space(*q)) q++;
      format_token(p, q, ap, word);
      p = q;
    }
    out.push_back(std::move(word));
  }
}

// The argument words of a trigger format. A format wholly in braces, such as
// "{ sim %s pc 0x%016lX }", is one list argument; otherwise each blank-
// separated token (or brace group) is one argument.
void argument_words(const char* format, va_list* ap, std::vector<Tcl_Obj*>& words) {
  if (!format) return;
  const char *b = format, *e = format + std::strlen(format);
  while (b < e && is_space(*b)) b++;
  while (e > b && is_space(e[-1])) e--;
  if (b == e) return;
  bool whole = false;
  if (*b == '{' && e[-1] == '}') {
    int depth = 0;
    whole = true;
    for (const char* p = b; p < e; p++) {
      if (*p == '{') depth++;
      if (*p == '}' && --depth == 0 && p != e - 1) whole = false;
    }
  }
  std::vector<std::string> parts;
  if (whole) {
    format_words(b + 1, e - 1, ap, parts);
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    for (auto& s : parts)
      Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(s.data(), (int)s.size()));
    words.push_back(list);
  } else {
    format_words(b, e, ap, parts);
    for (auto& s : parts) words.push_back(Tcl_NewStringObj(s.data(), (int)s.size()));
  }
}

// Keeps the display text of the call in the table's buffer (cut to fit).
void note_call(TriggerTable* table, std::vector<Tcl_Obj*>& words) {
  if (!table) return;
  Tcl_Obj* list = Tcl_NewListObj((int)words.size(), words.data());
  Tcl_IncrRefCount(list);
  std::snprintf(table->buffer, sizeof table->buffer, "%s", Tcl_GetString(list));
  Tcl_DecrRefCount(list);
}

int safe_tcl_eval_hook(Tcl_Interp* interp, const char* command) {
  return safe_Tcl_Eval(interp, command);
}

}  // namespace

extern "C" int safe_Tcl_Eval(Tcl_Interp* interp, const char* text) {
  if (!interp || !text) return TCL_ERROR;
  Eval_Request r{interp, text, 0, nullptr, TCL_ERROR, nullptr};
  return guarded_eval(&r);
}

extern "C" int Triggers_TCL_Eval_Script(Tcl_Interp* interp, const char* text) {
  if (!interp || !text) return TCL_ERROR;
  Eval_Request r{interp, text, 0, nullptr, TCL_ERROR, text};
  return guarded_eval(&r);
}

extern "C" int safe_Tcl_EvalWords(Tcl_Interp* interp, int count, const char* const* words) {
  std::vector<Tcl_Obj*> objs;
  for (int i = 0; i < count; i++) objs.push_back(Tcl_NewStringObj(words[i] ? words[i] : "", -1));
  return eval_objv(interp, objs);
}

extern "C" int vTriggers_TCL_Call(TriggerTable* table, const char* procedure, const char* format,
                                  va_list ap) {
  if (!procedure || !*procedure) return TCL_ERROR;
  std::vector<Tcl_Obj*> words;
  prefix_words(procedure, words);
  va_list copy;
  va_copy(copy, ap);
  argument_words(format, &copy, words);
  va_end(copy);
  for (Tcl_Obj* w : words) Tcl_IncrRefCount(w);
  note_call(table, words);
  int status = eval_held(pelko_common.interp, words, procedure);
  for (Tcl_Obj* w : words) Tcl_DecrRefCount(w);
  return status;
}

extern "C" int Triggers_TCL_Call_Words(TriggerTable* table, const char* procedure, int count,
                                       const char* const* args) {
  if (!procedure || !*procedure) return TCL_ERROR;
  std::vector<Tcl_Obj*> words;
  prefix_words(procedure, words);
  for (int i = 0; i < count; i++) words.push_back(Tcl_NewStringObj(args[i] ? args[i] : "", -1));
  for (Tcl_Obj* w : words) Tcl_IncrRefCount(w);
  note_call(table, words);
  int status = eval_held(pelko_common.interp, words, procedure);
  for (Tcl_Obj* w : words) Tcl_DecrRefCount(w);
  return status;
}

extern "C" int Triggers_TCL_Call(GenericMachine*, const char* procedure, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int status = vTriggers_TCL_Call(pelko_common.global_triggers, procedure, format, ap);
  va_end(ap);
  return status;
}

extern "C" void Observe_Install_Foundation_Hooks(void) {
  foundation_hooks.safe_tcl_eval = safe_tcl_eval_hook;
  foundation_hooks.fire_global_trigger = Global_Assoc_Trigger_Fire_Text;
  foundation_hooks.Global_Assoc_Trigger_Init = Global_Assoc_Trigger_Init;
}
