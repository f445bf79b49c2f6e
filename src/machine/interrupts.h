// Interrupt lines, the chip's interrupt controller (presentation areas and
// sources) and the PCI host bridge whose vector table configures sources.
#pragma once

#include <cstdint>

#include "machine/memory_map.h"

// Declares the records and calls that carry an interrupt from a line to a processor's presentation
// area. A line is a callback plus its argument, and the controller holds one incoming and one
// outgoing line. Requests are chained by priority in a presentation area and can point back at
// their source, so sources and requests share a lifetime rule. Sources form one linked list that
// starts in the controller. The host bridge record is embedded in the controller and holds its own
// pointer to a list head of sources, beside its register values and their decoded fields.
struct MCM;
struct ThreadState;

// ---------------------------------------------------------------------------
// Interrupt lines.
enum : uint32_t { IH_LOWER = 0, IH_RAISE = 1, IH_STATE = 2, IH_MESSAGE = 3 };

using IntHandler_Callback = uint64_t (*)(void* arg, uint32_t event, uint32_t index,
                                         uint32_t source);

struct IntHandler {
  IntHandler_Callback callback;
  void* arg;
  int32_t isSetup;
  char name[60];
  uint32_t status;
};

extern "C" {
IntHandler* IntHandler__New(const char* name);
void IntHandler__Delete(IntHandler* h);
void IntHandler__Set(IntHandler* h, IntHandler_Callback callback, void* arg);
void IntHandler__Copy(IntHandler* dest, IntHandler* src);
int IntHandler__isSetup(IntHandler* h);
uint64_t IntHandler__Raise(IntHandler* h, uint32_t index, uint32_t source, const char* label);
uint64_t IntHandler__Lower(IntHandler* h, uint32_t index, uint32_t source, const char* label);
uint64_t IntHandler__Message(IntHandler* h, uint32_t index, uint32_t source, const char* label);
uint64_t IntHandler__State(IntHandler* h, uint32_t index, uint32_t source);
uint32_t IntHandler__Status(IntHandler* h);
}

// ---------------------------------------------------------------------------
// Interrupt controller.
constexpr int MAX_PPCIC_PROCESSOR = 512;
constexpr uint32_t MAX_PPCIC_PRIORITY = 255;
constexpr uint32_t IPI_LEVEL = 2;
constexpr uint64_t PPCIC_DEFAULT_START = 0x000003FFFE000000ull;
// The end is inclusive: the range from PPCIC_DEFAULT_START covers 0x80000 bytes.
constexpr uint64_t PPCIC_DEFAULT_END = 0x000003FFFE07FFFFull;

using interrupt_priority_t = uint32_t;

// queued and released settle the lifetime together. A source taken off the list while queued is
// not zero has to stay allocated, because the pir_src of those requests would otherwise dangle.
struct PPC_Int_Source_Struct {
  interrupt_priority_t int_pri;
  int32_t int_enabled;
  int32_t int_pending;
  int32_t int_asserted;
  uint32_t int_server;
  uint32_t int_pbit, int_qbit, int_pe, int_gen, int_linkptr;
  uint32_t int_irq;
  PPC_Int_Source_Struct* int_next;
  uint32_t queued;   // requests that still point at this source
  int32_t released;  // dropped from the source list; freed when the last request goes
};

struct ic_PIR_struct {
  uint32_t pir_server;
  interrupt_priority_t pir_pri;
  uint32_t pir_level;
  uint32_t pir_chipid;
  ic_PIR_struct* pir_next;
  int32_t pir_is_IPI;
  PPC_Int_Source_Struct* pir_src;
};

struct PPCIC_struct;

struct PPCIC_PPS_struct {
  uint32_t ic_MFRR;
  uint32_t ic_pIndex;
  uint32_t ic_CPRR;
  uint32_t ic_LINKA, ic_LINKB, ic_LINKC;
  PPCIC_struct* ic_pic;
  // Indexed directly by priority, so the + 1 gives priority 255 its own list. An index of 256
  // would already land on ic_active_interrupt; a priority has to be checked before it is used
  // here.
  ic_PIR_struct* ic_pending_interrupt_list[MAX_PPCIC_PRIORITY + 1];
  ic_PIR_struct* ic_active_interrupt;
};

struct PHB_Reg64 {
  uint64_t value;
};

struct PHB_phb_reg_struct {
  PHB_Reg64 PHB_IVT_BAR;
  PHB_Reg64 PHB_IVC_INVLDT;
  PHB_Reg64 PHB_IVC_UPD;
  PHB_Reg64 PHB_FFI_REQ;
  PHB_Reg64 PHB_FFI_LOCK;
  PHB_Reg64 PHB_CTRLR;
};

struct PHB_struct {
  int32_t initialized;
  int32_t ffi_req_state;
  int32_t ivc_upd_state;
  uint64_t phb_base;
  char* name;
  MemoryClient* mem_client;
  PHB_phb_reg_struct PHB_regs;
  // Points at a list head, not at a source, so code that goes through it can replace the first
  // element. phb_free_int_sources takes the same type.
  PPC_Int_Source_Struct** int_source_head;
  struct {
    uint32_t int_pbit_en_upd, int_qbit_en_upd, int_server_en_upd, int_priority_en_upd,
        int_gen_en_upd, int_cond_upd, int_gen_match_upd, int_server_upd, int_priority_upd,
        int_gen_upd, int_pbit_upd, int_qbit_upd, int_sourceid_upd;
  } PHB_ivc_upd_reg;
  struct {
    uint32_t int_all_inval, int_sourceid_inval;
  } PHB_ivc_inval_reg;
  struct {
    uint32_t int_sourceid_ffi;
  } PHB_ffi_req_reg;
  struct {
    uint32_t int_ctrlrl_0_23, int_ive_cache_line, int_ctrlrl_25_63;
  } PHB_ctrlr_reg;
};
using PHB_s = PHB_struct;

struct PPCIC_struct {
  MCM* mcm;
  // Embedded by value, which makes the controller large: with 8-byte pointers the priority lists
  // alone take 512 * 256 * 8 bytes, 1 MiB. It does not belong on a stack.
  PPCIC_PPS_struct ic_processor[MAX_PPCIC_PROCESSOR];
  int32_t ic_enabled;
  PPC_Int_Source_Struct* ic_int_source_first;
  int32_t max_ppc_id;
  IntHandler* incoming_int_handler;
  IntHandler* outcoming_int_handler;
  PHB_struct phb;
};

constexpr uint64_t PHB_IVT_BAR_ENABLE = 0x8000000000000000ull;
// The enable, base and length masks share no bits, so one register value carries all three. The
// low 15 bits of the base mask are clear, which puts the table on a 32 KiB boundary.
constexpr uint64_t PHB_IVT_BAR_BASE_ADDR = 0x0003FFFFFFFF8000ull;
constexpr uint64_t PHB_IVT_BAR_LENGTH = 0xFFFull;
constexpr uint32_t PHB_IVT_BAR_LENGTH_MAX = 2048;
// The server takes the top 24 bits and the priority the 8 bits below. An entry of
// 0x0000050600000000 names server 5 and priority 6. Eight bits cannot exceed MAX_PPCIC_PRIORITY.
constexpr uint64_t PHB_IVT_SERVER = 0xFFFFFF0000000000ull;
constexpr uint64_t PHB_IVT_PRIORITY = 0x000000FF00000000ull;
enum : uint64_t {
  PHB_IVT_BAR_OFFSET = 0x150,
  PHB_FFI_REQ_OFFSET = 0x238,
  PHB_FFI_LOCK_OFFSET = 0x240,
  PHB_IVC_INVLDT_OFFSET = 0x2A0,
  PHB_IVC_UPD_OFFSET = 0x2A8,
  PHB_CTRLR_OFFSET = 0x810,
};

extern "C" {
extern MMAPIentry_s G_MMAPI_PPCIC;
extern MMAPIentry_s G_MMAPI_PHB_BASE;

void PPCIC_init(PPCIC_struct* ic, int thread_count);
void PPCIC__Register_Outgoing_IntHandler(PPCIC_struct* ic, IntHandler* line);
IntHandler* PPCIC__Incoming_IntHandler(PPCIC_struct* ic);
// Has the signature of IntHandler_Callback, hence the void* for the controller: it can be set on a
// line with the controller as the line's argument.
uint64_t PPCIC__Interrupt(void* ic, uint32_t event, uint32_t index, uint32_t irq);
ic_PIR_struct* ireq_new(uint32_t server, interrupt_priority_t pri, uint32_t level, int is_IPI,
                        uint32_t chipid);
PPC_Int_Source_Struct* int_source_new(uint32_t irq);
PPC_Int_Source_Struct* find_int_source(PPCIC_struct* ic, uint32_t irq);
void schedule_interrupts(PPCIC_PPS_struct* area);
void queue_interrupt(PPCIC_PPS_struct* area, ic_PIR_struct* req);
void dequeue_interrupt(PPCIC_PPS_struct* area, interrupt_priority_t pri, uint32_t irq);
uint32_t process_ack(PPCIC_PPS_struct* area);
// Returns 1 on success, 0 when the controller or source cannot be found.
int get_InterruptSource_Config(ThreadState* T, uint32_t irq, uint32_t* server, uint32_t* priority);
PPC_Int_Source_Struct* set_InterruptSource_Config(ThreadState* T, uint32_t irq, uint32_t server,
                                                  uint32_t priority);
int enable_InterruptSource(ThreadState* T, uint32_t irq);
int disable_InterruptSource(ThreadState* T, uint32_t irq);
// The controller of a chip module (null when it has none).
PPCIC_struct* MCM_PPCIC(MCM* mcm);

int phb_create(MCM* mcm, uint64_t base);
PPC_Int_Source_Struct* PPC_PHB_IVT_Read(PPCIC_struct* ic, uint32_t irq);
uint64_t phb_ivt_length_mask(const char* name, uint64_t ivt_bar);
void phb_free_int_sources(PPC_Int_Source_Struct** head);
}
