// The engine job: takes requests from the engine's queue, runs the engine's
// work function, writes the status block back, signals completion as the
// completion block asks and gives back the request's credit.
//
// A completion that cannot be signalled never ends the run: a failed
// completion store records CC 8 with its address in the status block, and a
// completion interrupt that neither a plug-in nor an interrupt queue takes
// records CC 93.
#include <cstdarg>
#include <cstring>
#include <set>
#include <string>

#include "accel/accel.h"
#include "foundation/alloc.h"
#include "foundation/debug_flags.h"
#include "foundation/messages.h"
#include "machine/generic_machine.h"
#include "observe/plugin_events.h"
#include "tsim/tsim.h"

namespace {

uint64_t byte_reverse64(uint64_t v) { return __builtin_bswap64(v); }

void visible_warning(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  unsafe_vMessage(MSG_WARNING, format, nullptr, nullptr, nullptr, ap);
  va_end(ap);
}

// The request's status and completion, for a request that ran.
void finish_request(EngineState* engine, CRB* crb) {
  COProcessorState* cop = engine->cop;
  Write_CSB_to_Memory(engine, crb);
  if (crb->CCBP) completion_method(engine, crb);
  Decrement_TCR(cop, crb->credit_index);
}

// Frees the request's slot in the engine queue, or refills it from the spill
// queue when the engine runs at its limit and the spill queue holds requests.
void release_slot(EngineState* engine) {
  EngineState* first = cop_first_engine(engine->cop);
  if (engine->count != engine->max_queue_size || !first || first->spill_empty) {
    if (engine->count > 0) engine->count--;
    return;
  }
  CRB* next = CRB_despillqueue(engine->cop);
  if (!next) {
    if (engine->count > 0) engine->count--;
    return;
  }
  CRB_Queue* node = TYPED_CALLOC(CRB_Queue, 1);
  node->crb = next;
  CRB_enqueue(&engine->head, &engine->tail, node);
}

}  // namespace

extern "C" {

void cop_warn_once(const char* text) {
  static std::set<std::string> said;
  if (said.insert(text).second) visible_warning("%s", text);
}

void define_default_engine_job(COProcessorState* cop, EngineState* engine) {
  GenericMachine* M = cop_machine(cop);
  if (M && M->sim)
    engine->job = job_new_exec(M->sim, engine->name, nullptr, COP_Advance_Job, engine);
}

void COP_Drain_Queue(EngineState* engine) {
  COProcessorState* cop = engine->cop;
  while (CRB_Queue* node = CRB_dequeue(&engine->head)) {
    engine->busy = 1;
    CRB* crb = node->crb;
    crb->cop = cop;
    uint32_t request_class = (crb->CCW & 0xC000) >> 14;
    if (!engine->work) {
      sim_do_warning(WARN_NORMAL, "COP_Advance_Job: %s does not register a working function.",
                     cop->name);
    } else if (request_class == 0 && cop->uses_gbif) {
      engine->work(engine, crb);
    } else if (request_class <= 1) {
      if (!crb->csb) crb->csb = TYPED_CALLOC(CSB, 1);
      if (request_class == 0)
        engine->work(engine, crb);
      else
        cop_utility_functions(cop, crb);
      finish_request(engine, crb);
    }
    release_slot(engine);
    free_CRB_queue(node);
  }
  engine->busy = 0;
  PBICState* pbic = cop->pbic;
  if (pbic->state == PBIC_BUSY) {
    bool busy = false;
    for (COProcessorState* c = pbic->copList; c && !busy; c = c->next)
      for (EngineState* e = c->engineList; e && !busy; e = e->next) busy = e->busy != 0;
    if (!busy) pbic->state = PBIC_SUSPEND;
  }
}

void COP_Advance_Job(void* arg) {
  EngineState* engine = static_cast<EngineState*>(arg);
  for (;;) {
    COP_Drain_Queue(engine);
    counter_set(engine->counter, 1);
    counter_sync(engine->counter);
  }
}

int Write_CSB_to_Memory(EngineState* engine, CRB* crb) {
  if (!crb->csb) return 0;
  encode_csb(crb->csb);
  uint8_t image[16];
  memcpy(image, crb->csb->image, sizeof image);
  if (!crb->AT ||
      !PBIC_PA_copy_buffer_to_memory(engine->cop->pbic, crb, crb->RCSB, image, sizeof image)) {
    write_IMQE(engine, crb, 1);
    return 0;
  }
  return 1;
}

int Read_CSB_from_Memory(EngineState* engine, CRB* crb) {
  if (!crb->csb) crb->csb = TYPED_CALLOC(CSB, 1);
  uint8_t image[16];
  if (!crb->AT ||
      !PBIC_PA_copy_buffer_from_memory(engine->cop->pbic, crb, crb->RCSB, image, sizeof image)) {
    encode_csb(crb->csb);
    write_IMQE(engine, crb, 1);
    return 0;
  }
  parse_csb(image, crb->csb);
  return 1;
}

int cop_check_last_crb(EngineState* engine, CRB* crb) {
  if (engine->cop->type != COP_TYPE_CMPX) {
    sim_do_warning(WARN_NORMAL, "Not supported to check Last CRB for this cop(%d)",
                   (int)engine->cop->type);
    return 0;
  }
  return (crb_byte(crb, 14) & 0x01) ? 1 : 0;
}

void completion_method(EngineState* engine, CRB* crb) {
  CCB* ccb = crb->ccb;
  if (!ccb) return;
  if (DEBUG_ON(DEBUG_COP)) dump_ccb(ccb);
  if ((ccb->CM & 4) && !cop_check_last_crb(engine, crb)) return;
  switch (ccb->CM & 3) {
    case 1:
      write_IMQE(engine, crb, 0);
      break;
    case 0: {
      uint8_t value[8];
      cop_be_put(value, 8, ccb->CV);
      if (!crb->AT ||
          !PBIC_PA_copy_buffer_to_memory(engine->cop->pbic, crb, ccb->CA << 3, value, 8))
        write_IMQE(engine, crb, 2);
      break;
    }
    default:
      break;
  }
}

// kind 0: the completion interrupt; 1: the status block could not be read
// or written; 2: the completion store failed.
void write_IMQE(EngineState* engine, CRB* crb, int kind) {
  COProcessorState* cop = engine->cop;
  if (kind == 0) {
    uint64_t data = byte_reverse64(crb->ccb ? crb->ccb->CV : 0) & 0x00FFFFFF00003FFFull;
    if (Event_Morvex_Nx_Interrupt(cop->type, (uint32_t)cop->ci, data) != 0) return;
  }
  uint8_t entry[64];
  build_imqe_from_crb(crb, kind, entry);
  bool queued = write_IMQE_buf(engine, entry);
  if (kind == 2) {
    // The status block already says what failed (CC 8 and the address); a
    // store that failed because AT is 0 says so with its own address.
    if (!crb->AT && crb->csb && crb->ccb)
      UpdateCSB_byResult(crb->csb, CSB_CC_MEMORY, crb->csb->RBC, crb->ccb->CA << 3, 0);
    Write_CSB_to_Memory(engine, crb);
    return;
  }
  if (queued) return;
  if (kind == 0) {
    cop_warn_once(
        "coprocessor completion interrupt: no plug-in handles it and the coprocessor has no "
        "interrupt queue; the request completes with CC 93");
    if (crb->csb) {
      UpdateCSB_byResult(crb->csb, CSB_CC_COMPLETION_UNDELIVERED, crb->csb->RBC, 0, crb->csb->CE);
      Write_CSB_to_Memory(engine, crb);
    }
    return;
  }
  cop_warn_once(
      "coprocessor request: its status block cannot be read or written and no interrupt queue "
      "takes the error; the request is dropped");
}

int cop_utility_functions(COProcessorState*, CRB* crb) {
  if (crb_byte(crb, 15) != 0) return 2;
  UpdateCSB_byResult(crb->csb, 0, 0, 0, 0);
  return 0;
}

int cop_control_functions(COProcessorState* cop, CRB* crb) {
  uint32_t fc = cop_function_code(crb->CT, crb->CCW);
  if (fc >= 0x8000 && fc <= 0x8003) return 0;
  if (fc >= 0x8005 && fc <= 0x8007) {
    cop->state = COP_IDLE;
    return 0;
  }
  if (fc == 0xF001) {
    cop->state = COP_SLEEP;
    return 0;
  }
  if (fc == 0xF002) {
    cop->state = COP_IDLE;
    return 0;
  }
  return 2;
}

int cop_control_reset(COProcessorState* cop) {
  cop->state = COP_IDLE;
  return 1;
}

}  // extern "C"
