// Request queues and dispatch: the entry that takes a request from an
// issuer and places it on an engine queue, the accelerator window that a
// paste reaches, the spill queue, the credit registers and the PBIC's own
// queue with its job.
#include <cstring>

#include "accel/accel.h"
#include "accel/cmp.h"
#include "processor/iop_desc.h"
#include "fixedpoint/semantics.h"
#include "foundation/alloc.h"
#include "foundation/messages.h"
#include "machine/generic_machine.h"
#include "machine/memory_map.h"
#include "processor/mcm.h"
#include "processor/thread_state.h"
#include "tsim/tsim.h"

namespace {

constexpr uint64_t SPILL_READ_DISABLE = 0x4000000000000000ull;
// The mask keeps bits 12 to 41, so the queue base is aligned to 4096 bytes.
constexpr uint64_t SPILL_BASE_MASK = 0x000003FFFFFFF000ull;
constexpr int SPILL_ENTRY_BYTES = 128;

// The register holds the read index in bits 16 to 29 and the write index in bits 0 to 13:
// 0x00050007 means read 5, write 7, with entries 5 and 6 waiting.
uint32_t spill_read_index(uint64_t qcr) { return (uint32_t)((qcr >> 16) & 0x3FFF); }
uint32_t spill_write_index(uint64_t qcr) { return (uint32_t)(qcr & 0x3FFF); }

// The function check of a coprocessor type.
bool function_accepted(COProcessorState* cop, CRB* crb) {
  switch (cop->type) {
    case COP_TYPE_CMPX:
      return Nexil_CMP_CheckFunction(crb) != 0;
    case COP_TYPE_SACX:
      return Nexil_SYM_CRYPTO_CheckFunction(crb) != 0;
    case COP_TYPE_AACX:
      return Nexil_ASYM_CRYPTO_CheckFunction(cop, crb) != 0;
    case COP_TYPE_RNGX:
      return Nexil_RNG_CheckFunction(crb) != 0;
    default:
      return false;
  }
}

bool machine_has_pbics(GenericMachine* M) {
  // The loop condition also covers a null machine or MCM table, which counts as having no PBIC.
  for (unsigned i = 0; M && M->mcm && i < M->actual_num_mcms; i++)
    if (pbic_list(M->mcm[i])) return true;
  return false;
}

}  // namespace

extern "C" {

void CRB_enqueue(CRB_Queue** head, CRB_Queue** tail, CRB_Queue* node) {
  if (!head || !tail || !node) {
    sim_do_warning(WARN_NORMAL, "CRB_enqueue: some parameters are NULL");
    return;
  }
  node->next = nullptr;
  // Both ends are tested because CRB_dequeue moves the head alone. After the last node is taken
  // the tail still points at it, and appending there would write to a freed node.
  if (!*head || !*tail) {
    *head = *tail = node;
    return;
  }
  (*tail)->next = node;
  *tail = node;
}

CRB_Queue* CRB_dequeue(CRB_Queue** head) {
  if (!head || !*head) return nullptr;
  CRB_Queue* node = *head;
  *head = node->next;
  node->next = nullptr;
  return node;
}

void free_CRB_queue(CRB_Queue* node) {
  if (!node) return;
  // This is for engine queue nodes, which own a CRB. Nodes of the PBIC queue carry an mmu_crb and
  // are freed in PBIC_Advance_Job.
  free_common_crb(node->crb);
  PELKO_FREE(node);
}

int Signal_Coprocessor(IOPDesc* iop, const cop_request* request) {
  if (!request || !iop || !iop->T) return COP_REFUSED;
  CRB* crb = copy_common_crb(iop, request);
  int answer = COP_REFUSED;
  COProcessorState* cop = nullptr;
  if (crb->CT != COP_TYPE_REFUSED) cop = search_cop_in_chip(iop->T->M, crb->CT, crb->CCW);
  // The top two bits of the low half of CCW are the request class. Just class 0 gets through:
  // 0x4000 is class 1 and is refused before the function check.
  if (cop && ((crb->CCW & 0xC000) >> 14) == 0 && function_accepted(cop, crb)) {
    answer = cop->pbic->state == PBIC_SUSPEND ? COP_BUSY_RETRY : dispatch_CRB_to_COP(cop, crb);
  }
  // Once accepted, the copy belongs to the engine queue and is freed after it has run. In the
  // other cases it is still owned here and would leak.
  if (answer != COP_ACCEPTED) free_common_crb(crb);
  return answer;
}

int dispatch_CRB_to_COP(COProcessorState* cop, CRB* crb) {
  EngineState* engine;
  if (cop->type == COP_TYPE_CMPX) {
    uint32_t fc = cop_function_code(crb->CT, crb->CCW);
    if (fc > 3) return COP_REFUSED;
    // Codes 0 and 1 go to engine 0, codes 2 and 3 to engine 1. Other coprocessor types use the
    // first engine in the list.
    engine = cop_engine(cop, fc <= 1 ? 0 : 1);
  } else {
    engine = cop->engineList;
  }
  if (!engine) return COP_REFUSED;
  // The limit is tested before the node is allocated, so a busy answer leaves nothing to undo and
  // the request stays with the caller.
  if (engine->count >= engine->max_queue_size) return COP_BUSY_RETRY;
  CRB_Queue* node = TYPED_CALLOC(CRB_Queue, 1);
  node->crb = crb;
  CRB_enqueue(&engine->head, &engine->tail, node);
  // The slot stays taken while the request runs; release_slot gives it back afterwards, or hands
  // it to a spilled request.
  engine->count++;
  // The engine job sets this counter to 1 and syncs on it when its queue is empty. Setting it to 0
  // lets the job go on, so the node must be queued first.
  if (engine->counter) counter_set(engine->counter, 0);
  return COP_ACCEPTED;
}

int dispatch_CRB_to_PBIC(PBICState* pbic, MMU_CRB* crb) {
  // Unlike an engine queue, a full PBIC queue just warns; the request is queued all the same and
  // the result is 0.
  if (pbic->current_queue_size >= pbic->max_queue_size)
    sim_do_warning(WARN_NORMAL, "%s reached max_queue_size", pbic->name);
  CRB_Queue* node = TYPED_CALLOC(CRB_Queue, 1);
  node->mmu_crb = crb;
  CRB_enqueue(&pbic->queue_head, &pbic->queue_tail, node);
  pbic->current_queue_size++;
  if (pbic->PBIC_Advance_counter) counter_set(pbic->PBIC_Advance_counter, 0);
  return 0;
}

uint32_t spill_offset_inc(uint32_t size, uint32_t index) {
  // The queue holds size * 64 entries. With size 1, index 62 goes to 63, and 63 goes back to 0.
  return index + 1 >= size * 64 ? 0 : index + 1;
}

// Entries are 128 bytes apart: an entry is a whole request block.
CRB* CRB_despillqueue(COProcessorState* cop) {
  EngineState* e = cop_first_engine(cop);
  if (!e || !e->sqsar || !e->qcr) return nullptr;
  uint64_t sqsar = *e->sqsar;
  uint32_t size = (uint32_t)(sqsar & 0xFF);
  uint32_t read = spill_read_index(*e->qcr), write = spill_write_index(*e->qcr);
  // Equal indexes mean an empty queue. That case, a size of 0 and disabled reading all set
  // spill_empty, which makes release_slot stop trying.
  if ((sqsar & SPILL_READ_DISABLE) || size == 0 || read == write) {
    e->spill_empty = 1;
    return nullptr;
  }
  uint8_t entry[SPILL_ENTRY_BYTES];
  PBICState* pbic = cop->pbic;
  // Read index 3 lies 3 * 128 = 384 bytes past the base.
  uint64_t address = (sqsar & SPILL_BASE_MASK) + (uint64_t)SPILL_ENTRY_BYTES * read;
  PA_copy_buffer_directly_from_memory(pbic->memclient, address & pbic->real_mode_mask, entry,
                                      SPILL_ENTRY_BYTES, 0);
  // The largest size, 255, gives 16320 entries, so a wrapped index fits the 14-bit field. The new
  // index goes back into the register without changing the write index.
  read = spill_offset_inc(size, read) & 0x3FFF;
  *e->qcr = (*e->qcr & ~(0x3FFFull << 16)) | ((uint64_t)read << 16);
  if (read == write) e->spill_empty = 1;
  return crb_from_spill_entry(entry);
}

void Decrement_TCR(COProcessorState* cop, uint32_t index) {
  EngineState* e = cop_first_engine(cop);
  if (!e || !e->credit) return;
  uint64_t& r = e->credit[index & 3];
  // The credit count is the top 16 bits of the register. It wraps, so a count of 0 becomes 0xFFFF;
  // the lower 48 bits are kept.
  uint64_t count = ((r >> 48) - 1) & 0xFFFF;
  r = (r & 0x0000FFFFFFFFFFFFull) | (count << 48);
}

void Update_PBIC_CSB(PBICState* pbic, MMU_CRB* crb) {
  if (!crb->csb) return;
  // Bytes 1, 4 and 5 are not filled from the status block and go out as 0.
  uint8_t image[48] = {0};
  image[0] = crb->csb->byte0;
  image[2] = crb->csb->byte2;
  image[3] = crb->csb->byte3;
  cop_be_put(image + 6, 2, crb->csb->field6);
  cop_be_put(image + 8, 8, crb->csb->field8);
  memcpy(image + 16, crb->csb->carried, 32);
  // The low seven bits are cleared, so the block lands on a 128-byte boundary.
  uint64_t address = crb->csb_address & ~0x7Full;
  PA_copy_buffer_directly_to_memory(pbic->memclient, address, image, sizeof image, 0);
  // This store goes directly to memory, so reservations that cores hold on the address have to be
  // revoked separately.
  MemoryMap* map = MCM_Memory_Map(pbic->mcm);
  if (map && map->NumReservations > 0)
    revoke_core_reservations(pbic->mcm, pbic->memclient, address);
}

void PBIC_Advance_Job(void* arg) {
  PBICState* pbic = static_cast<PBICState*>(arg);
  for (;;) {
    while (CRB_Queue* node = CRB_dequeue(&pbic->queue_head)) {
      pbic->current_queue_size--;
      MMU_CRB* crb = node->mmu_crb;
      if (pbic->work) {
        pbic->work(pbic, cop_function_code(crb->CT, crb->function), crb);
        // The status is written after the work function has filled it in and before the request is
        // freed. Without a work function no status is written.
        Update_PBIC_CSB(pbic, crb);
      } else {
        sim_do_warning(WARN_NORMAL, "PBIC_Advance_Job: %s does not register a working function.",
                       pbic->name);
      }
      free_mmu_crb(crb);
      PELKO_FREE(node);
    }
    // The queue is empty here. The job sets the counter to 1 and syncs on it until
    // dispatch_CRB_to_PBIC sets it to 0, then drains again.
    counter_set(pbic->PBIC_Advance_counter, 1);
    counter_sync(pbic->PBIC_Advance_counter);
  }
}

// The pasted block is a request block whose first eight bytes, which the
// engines do not read, carry the command: bytes 0-3 the command word, byte 4
// the coprocessor type, byte 5 the MSB byte.
int COP_Paste_Request(IOPDesc* iop, uint64_t) {
  ThreadState* T = iop ? iop->T : nullptr;
  if (!T || !machine_has_pbics(T->M)) return -1;
  cop_request request{};
  // Sixteen registers of 8 bytes make up the 128-byte request. Each is stored big-endian, so the
  // command word in bytes 0 to 3 is the upper half of register 0.
  for (int r = 0; r < 16; r++) cop_be_put(request.bytes + 8 * r, 8, T->_cp[r].value);
  request.CCW = (uint32_t)cop_be_get(request.bytes, 4);
  request.CT = request.bytes[4];
  request.MSB = request.bytes[5];
  return Signal_Coprocessor(iop, &request);
}

}  // extern "C"
