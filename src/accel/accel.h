// The accelerator complex of a chip: bus interfaces (PBICs) with their
// register pages and queues, coprocessors with their engines, the request
// block that a program hands to an engine, and the completion of a request.
//
// A program describes a job in a 128-byte request block in guest memory
// (big-endian, like every structure the engines read or write) and pastes it
// to the accelerator window; Signal_Coprocessor queues it on an engine, whose
// event-kernel job runs the engine's work function, writes the status block,
// signals completion and gives back the request's credit.
#pragma once

#include <cstdint>

struct MCM;
struct GenericMachine;
struct PropertyList;
struct MemoryClient;
struct IOPDesc;
struct ThreadState;
typedef struct job_struct job_s;
typedef struct counter_struct counter_s;

extern "C" {

struct PBICState;
struct COProcessorState;
struct EngineState;

// ---------------------------------------------------------------------------
// Coprocessor types and the coprocessor table.

enum : uint32_t {
  COP_TYPE_CMPX = 0,   // compression and decompression
  COP_TYPE_SACX = 1,   // symmetric crypto
  COP_TYPE_AACX = 2,   // asymmetric crypto
  COP_TYPE_RNGX = 57,  // random numbers
  COP_TYPE_HFIX = 58,  // a table row only
  COP_TYPE_REFUSED = 63,
};
constexpr int COP_TABLE_ROWS = 64;

struct cop_table_entry {
  bool valid;
  char* name;      // short name, lower case, owned
  char* fullname;  // owned
  uint32_t ct;
  uint32_t ct_mask_bits;
  uint32_t ct_buffer_length;
  uint32_t ct_data_stq_length;
  bool ct_has_cdm;
};

struct COP_Table {
  int32_t n;  // highest type entered so far
  cop_table_entry cpt_entry[COP_TABLE_ROWS];
};
typedef COP_Table COP_TABLE;
extern COP_TABLE Global_Coprocessor_Table;

void COP_Add_Default_Values(PropertyList* plist, const char* prefix);
void Init_Coprocessor_Table(COP_TABLE* table);
void Quit_Coprocessor_Table(COP_TABLE* table);
bool Define_Coprocessor_Entry(PropertyList* plist, const char* name);
cop_table_entry* Enter_Coprocessor_Table(const char* name, uint32_t type);
cop_table_entry* Search_Coprocessor_Table_by_CT(COP_TABLE* table, uint32_t ct);
cop_table_entry* Search_Global_Coprocessor_Table_by_CT(uint32_t ct);
cop_table_entry* Search_Coprocessor_Table_by_Name(COP_TABLE* table, const char* name);
uint32_t get_cd_mask_n(uint32_t ct);
uint32_t get_ct_buffer_length(uint32_t ct);
uint32_t get_ct_data_stq_length(uint32_t ct);
uint32_t Has_CDM_Register(uint32_t ct);
// The function code of a command word for a type: CCW & (2^k - 1).
uint32_t cop_function_code(uint32_t ct, uint32_t ccw);

// ---------------------------------------------------------------------------
// Completion codes of the status block.

enum : uint32_t {
  CSB_CC_SUCCESS = 0,
  CSB_CC_MEMORY = 8,                // an engine's memory access failed (AD: the address)
  CSB_CC_TGT_SPACE_EXHAUSTED = 13,  // the target space is too small
  CSB_CC_TOO_MANY_TARGETS = 14,     // a fifth target DDE would be needed
  CSB_CC_INVALID_DATA = 18,         // invalid DEFLATE data
  CSB_CC_NESTED_INDIRECT = 31,      // an indirect DDE inside a DDE list
  CSB_CC_CHAIN = 37,                // the request does not follow its stream's last one
  CSB_CC_SEQUENCE = 38,             // the request's sequence number is not the next
  CSB_CC_FINAL_BLOCK_SEEN = 64,     // (link) a middle request reached the final block
  CSB_CC_CHECK_FAILED = 66,         // CRC-32 or Adler-32 of the output does not match
  CSB_CC_ADLER_FAILED = 67,         // (link) Adler-32 of a format 2 stream does not match
  CSB_CC_LENGTH_FAILED = 68,        // the gzip trailer's length does not match
  CSB_CC_BLOCK_TYPE = 71,           // DEFLATE block type 3
  CSB_CC_DISTANCE = 73,             // a distance reaches before the history
  CSB_CC_RNG_WRITE = 86,            // the random bytes could not be written
  // Codes of this simulator for outcomes that have no code of their own.
  CSB_CC_ENGINE_FAILURE = 90,         // the engine could not start (out of host memory)
  CSB_CC_NO_STREAM_SLOT = 91,         // every stream slot is held by another stream
  CSB_CC_TARGET_INDEX = 92,           // the saved target-list index lies outside the list
  CSB_CC_COMPLETION_UNDELIVERED = 93  // a completion interrupt had nowhere to go
};

// ---------------------------------------------------------------------------
// The request block and its parts.

// Data descriptor entry.
struct DDE {
  uint8_t indirect;  // byte 0 & 0x80
  uint8_t count;     // 0 direct, else entries of the list at ADDR
  uint8_t byte3;
  uint32_t BYTE_COUNT;
  uint64_t ADDR;
};

// Coprocessor status block.
struct CSB {
  uint8_t V, F, CH, CS;
  uint32_t CC, CE, RBC;
  uint64_t AD;
  uint8_t image[16];
};

// Coprocessor completion block.
struct CCB {
  uint64_t CV;
  uint64_t CA;  // the completion address divided by 8
  uint8_t CM;
};

constexpr int CPB_DATA_BYTES = 4064;
// Coprocessor parameter block work area.
struct CPB {
  uint8_t MODE, FDM, KS;
  uint32_t RTC;
  uint8_t* data;  // data_part
  uint8_t data_part[CPB_DATA_BYTES];
};

// What the issuer hands over: the request block, 8 further bytes, and the
// command word, the MSB byte and the coprocessor type beside it.
struct cop_request {
  uint8_t bytes[136];
  uint32_t CCW;
  uint8_t MSB;
  uint8_t CT;
};

// The request record built from a request block.
struct CRB {
  uint32_t PID;
  uint32_t LPID;
  uint8_t image[128];  // request bytes 8..135, big-endian
  uint32_t CCW;
  uint8_t MSB;
  uint8_t CT;
  uint64_t RCSB;
  uint8_t AT, M, CCBP;
  DDE SOURCE;
  DDE TARGET;
  uint32_t credit_index;
  CSB* csb;
  CCB* ccb;
  CPB* cpb;
  COProcessorState* cop;
};

// Request byte n (n >= 8) of a record.
inline uint8_t crb_byte(const CRB* crb, int n) { return crb->image[n - 8]; }

// The request block of a PBIC's own queue.
struct MMU_CSB {
  uint8_t byte0, byte2, byte3;
  uint16_t field6;
  uint64_t field8;
  uint8_t carried[32];
};
struct MMU_CRB {
  uint8_t byte0;
  uint8_t CT;
  uint16_t function;
  uint8_t byte5;
  uint16_t field6;
  uint64_t csb_address;
  uint8_t carried[32];
  MMU_CSB* csb;
};

uint64_t cop_be_get(const uint8_t* p, int n);
void cop_be_put(uint8_t* p, int n, uint64_t value);

CRB* copy_common_crb(IOPDesc* iop, const cop_request* request);
CRB* crb_from_spill_entry(const uint8_t* entry);
void free_common_crb(CRB* crb);
MMU_CRB* new_mmu_crb(IOPDesc* iop);
MMU_CRB* mmu_crb_from_slot(const uint8_t* slot);
void mmu_crb_to_slot(const MMU_CRB* crb, uint8_t* slot);
void free_mmu_crb(MMU_CRB* crb);
void parse_dde(const uint8_t* raw, DDE* dde);
void encode_dde(uint8_t* raw, const DDE* dde);
void parse_csb(const uint8_t* raw, CSB* csb);
void encode_csb(CSB* csb);
void UpdateCSB_byResult(CSB* csb, uint32_t cc, uint32_t rbc, uint64_t ad, uint32_t ce);
void cop_hexdump(const uint8_t* buffer, int length);
void dump_crb(const CRB* crb);
void dump_csb(const CSB* csb);
void dump_ccb(const CCB* ccb);
void dump_cpb(const CPB* cpb);

// Physical access of a PBIC: byte-wise through the chip's memory map, each
// address ANDed with the PBIC's real-mode mask. A failing byte records CC 8
// with its address in the request's CSB and answers 0.
int PBIC_PA_copy_buffer_from_memory(PBICState* pbic, CRB* crb, uint64_t address, void* buffer,
                                    uint64_t length);
int PBIC_PA_copy_buffer_to_memory(PBICState* pbic, CRB* crb, uint64_t address, const void* buffer,
                                  uint64_t length);
int PBIC_PA_copy_buffer_from_memory_nocrb(PBICState* pbic, uint64_t address, void* buffer,
                                          uint64_t length);
int PBIC_PA_copy_buffer_to_memory_nocrb(PBICState* pbic, uint64_t address, const void* buffer,
                                        uint64_t length);

// DDE access; 1 on success.
uint64_t GetDDE_size(PBICState* pbic, CRB* crb, const DDE* dde);
int DDE_malloc_buffer(PBICState* pbic, CRB* crb, const DDE* dde, uint8_t** buffer);
int DDE_malloc_buffer_and_read_from_memory(PBICState* pbic, CRB* crb, const DDE* dde,
                                           uint8_t** buffer, uint64_t* length,
                                           bool indirect_allowed);
int DDE_copy_buffer_to_memory(PBICState* pbic, CRB* crb, const DDE* dde, const uint8_t* buffer,
                              uint64_t length);
int DDE_copy_src_from_memory(PBICState* pbic, CRB* crb, const DDE* dde, uint8_t* buffer,
                             uint64_t offset, uint64_t length);
int DDE_copy_tgt_to_memory(PBICState* pbic, CRB* crb, const DDE* dde, const uint8_t* buffer,
                           uint64_t offset, uint64_t length);

// ---------------------------------------------------------------------------
// Register pages.

// The 16 KiB PBIC register page, 64-bit registers by byte offset.
enum : uint32_t {
  PBIC_PMBAR = 0,
  PBIC_PCR = 8,
  PBIC_MABAR = 16,
  PBIC_MABAMR = 24,
  PBIC_MBBAR = 32,
  PBIC_MBBAMR = 40,
  PBIC_ISCA = 48,
  PBIC_MESR = 56,
  PBIC_CWR = 104,
  PBIC_PC07 = 112,
  PBIC_PC8f = 120,
  PBIC_PCC = 128,
  PBIC_TEVA = 144,
  PBIC_TEEA = 152,
  PBIC_UATCR0 = 160,
  PBIC_UATCR4 = 192,
  PBIC_UBTCR0 = 208,
  PBIC_UBTCR4 = 240,
  PBIC_SQSARUA1 = 256,
  PBIC_QCRUA1 = 264,
  PBIC_SQSARUA2 = 272,
  PBIC_QCRUA2 = 280,
  PBIC_SQSARUB1 = 288,  // SQSARUB<i+1> at 288 + 16 i, QCRUB<i+1> 8 bytes after
  PBIC_CR_MMU = 464,
  PBIC_CR_PCI = 472,  // also CR_COMP
  PBIC_CR_HEA = 480,
  PBIC_CR_SACX = 488,
  PBIC_CR_AACX = 496,
  PBIC_CR_RNGX = 504,
  PBIC_ICS = 1024,
  PBIC_PERF_COUNTERS = 12288,
  PBIC_REG_PAGE_BYTES = 16384,
};
constexpr uint32_t PBIC_SQSARUB(int n) { return PBIC_SQSARUB1 + 16 * (uint32_t)(n - 1); }
constexpr uint32_t PBIC_QCRUB(int n) { return PBIC_SQSARUB(n) + 8; }

struct PBIC_REG {
  uint64_t reg[PBIC_REG_PAGE_BYTES / 8];
};

enum PBIC_PMU_STATE : uint32_t { PBIC_PMU_DISABLE = 0, PBIC_PMU_PAUSE = 1, PBIC_PMU_START = 2 };

void PBIC_REG_SETUP_FUNCTION(PBIC_REG* page);
int PBIC_read_reg(GenericMachine* M, PBICState* pbic, uint64_t offset, uint64_t* value, int size);
int PBIC_write_reg(GenericMachine* M, PBICState* pbic, uint64_t offset, uint64_t value, int size);
int PBIC_reg_count(void);
void PBIC_PMU_INCREAMENT(PBICState* pbic, uint32_t event);
extern struct MMAPIentry_s G_MMAPI_PBIC;

// A 4 KiB coprocessor register page (the CDM page, or the compression unit's
// page) with the interrupt-queue ring state of its six channels. Coprocessors
// of one PBIC that have CDM pages share one.
constexpr int IMQ_CHANNELS = 6;
constexpr int IMQ_HV_CHANNEL = 5;
struct COP_IMQ_PACKET {
  int32_t channel;
  COProcessorState* cop;
};
struct cop_reg_page {
  uint64_t reg[512];
  int32_t refs;
  uint32_t imq_tail[IMQ_CHANNELS];
  uint8_t hw_valid_asserted[IMQ_CHANNELS];  // the phase bit of each channel
  COP_IMQ_PACKET packet;
};

// The seven registers of one interrupt-queue channel.
struct IMQ_regs {
  int32_t channel;
  uint64_t* ISN;
  uint64_t* BAR;
  uint64_t* MASK;
  uint64_t* CTL;
  uint64_t* HEAD;
  uint64_t* EN;
  uint64_t* RO;
};

enum : uint64_t {
  IMQ_CTL_ALMOST_FULL = 1ull << 40,
  IMQ_CTL_FULL = 1ull << 39,
  IMQ_CTL_DIVERT = 1ull << 32,
  IMQ_CTL_THRESHOLD = 0x3F00,
  IMQ_CTL_REPORT_AF = 0x1,
};

int CDM_read_reg(GenericMachine* M, COProcessorState* cop, uint64_t offset, uint64_t* value,
                 int size);
int CDM_write_reg(GenericMachine* M, COProcessorState* cop, uint64_t offset, uint64_t value,
                  int size);
extern struct MMAPIentry_s G_MMAPI_CDM;
// 1 when it made a page of its own, 0 when it shares another coprocessor's,
// -1 when the PBIC's window has no room for a page.
int CDM_Create_Registers(COProcessorState* cop);
void CDM_Delete_Registers(COProcessorState* cop);
bool set_IMQ_reg(COProcessorState* cop, int channel, IMQ_regs* regs);
int get_VF_channel(COProcessorState* cop, uint32_t pid, uint32_t lpid);
uint32_t imq_entries(const IMQ_regs* regs);
bool IMQ_EMPTY(COProcessorState* cop, const IMQ_regs* regs);
bool IMQ_FULL(COProcessorState* cop, const IMQ_regs* regs);
bool IMQ_ALMOST_FULL(COProcessorState* cop, const IMQ_regs* regs);
bool reach_imq_threshold(COProcessorState* cop, const IMQ_regs* regs);
uint32_t queue_inc(uint32_t x, uint32_t entries);
int cop_raise_int(COProcessorState* cop, const IMQ_regs* regs);
// Places a 64-byte entry on the ring of the channel its PID and LPID choose;
// false when that ring (and the hypervisor's) has no entries configured.
bool write_IMQE_buf(EngineState* engine, uint8_t* entry);
void write_imqe_data_to_mem_buf(COProcessorState* cop, const IMQ_regs* regs, int channel, int event,
                                uint8_t* entry);
void send_crb_event_to_hvq_buf(EngineState* engine, const IMQ_regs* hv, uint8_t* entry);
void send_af_event_to_hvq_buf(COProcessorState* cop, const IMQ_regs* hv, int channel, int event,
                              uint8_t* entry);
void build_imqe_from_crb(const CRB* crb, int trigger, uint8_t* entry);
bool imq_configured(COProcessorState* cop, const IMQ_regs* regs);

// ---------------------------------------------------------------------------
// Bus interfaces, coprocessors and engines.

enum PBIC_STATE : uint32_t { PBIC_ACTIVE = 0, PBIC_SUSPEND = 1, PBIC_BUSY = 2 };
enum COP_STATE : uint32_t { COP_IDLE = 0, COP_BUSY = 1, COP_SLEEP = 2 };

struct CRB_Queue {
  CRB_Queue* next;
  CRB* crb;          // engine queues
  MMU_CRB* mmu_crb;  // the PBIC queue
};

typedef int (*PBIC_work_fn)(PBICState* pbic, uint32_t fc, MMU_CRB* crb);
typedef int (*COP_work_fn)(EngineState* engine, CRB* crb);

constexpr int PBIC_PMU_COUNTERS = 16;

struct PBICState {
  PBICState* next;
  char* name;
  COProcessorState* copList;
  int32_t pbic_ndx;
  int32_t cop_num;
  int32_t engine_num;
  int32_t ci;
  MCM* mcm;
  MemoryClient* memclient;
  CRB_Queue* queue_head;
  CRB_Queue* queue_tail;
  uint32_t max_queue_size;
  uint32_t current_queue_size;
  PBIC_STATE state;
  uint64_t real_mode_mask;
  uint64_t pa_start;
  uint64_t pa_stop;
  uint64_t pa_offset;
  PBIC_REG* reg_table;
  uint32_t pmu_event_selected[PBIC_PMU_COUNTERS];
  PBIC_PMU_STATE pmu_state[PBIC_PMU_COUNTERS];
  job_s* PBIC_Advance_job;
  counter_s* PBIC_Advance_counter;
  PBIC_work_fn work;
};

// An outside engine's client: its argument and its two packet functions.
typedef int (*gbif_client_fn)(void* argument, uint8_t* packet);
struct gbif_client {
  void* argument;
  gbif_client_fn write;  // outbound writes and inbound answers
  gbif_client_fn read;   // outbound reads
};

// The proxy state of an engine behind the external engine link.
struct gbif_proxy_state {
  gbif_client client;
  uint8_t* forwarded;  // the request packet being forwarded
  // One pending register load.
  bool load_pending;
  int load_size;
  uint64_t load_address;
  uint64_t* load_destination;
  // One pending inbound read of the client.
  bool read_pending;
  int read_size;
  uint64_t read_address;
  uint8_t* read_destination;
  void* mmio;           // the register page record of a linked coprocessor
  void* client_record;  // the simulator's own client of the engine
};

struct EngineState {
  EngineState* next;
  char* name;
  COProcessorState* cop;
  int32_t number;
  int32_t busy;
  job_s* job;
  counter_s* counter;
  COP_work_fn work;
  CRB_Queue* head;
  CRB_Queue* tail;
  uint32_t max_queue_size;
  uint32_t count;
  int32_t spill_empty;
  uint64_t* sqsar;    // spill-queue start register
  uint64_t* qcr;      // queue control register
  uint64_t* credit;   // four credit registers
  uint64_t* cr_type;  // the per-type credit register
  gbif_proxy_state gbif;
};

struct COProcessorState {
  COProcessorState* next;
  PBICState* pbic;
  uint32_t type;
  char name[64];
  int32_t cop_index;
  bool uses_gbif;
  COP_STATE state;
  int32_t ci;
  cop_reg_page* reg_table;  // CDM or compression page, or null
  void* local_mem_p;        // compression engine-local memory
  EngineState* engineList;
  job_s* int_pacing_job[IMQ_CHANNELS];
};

PBICState* new_pbic(MCM* mcm, int pbic_ndx, int ci, uint64_t pa_start, uint64_t pa_stop);
COProcessorState* new_cop(PBICState* pbic, uint32_t type, int ci, bool uses_gbif);
COProcessorState* new_pbic_cop(GenericMachine* M, int pbic_ci, uint32_t type, int ci,
                               bool uses_gbif);
EngineState* new_engine(COProcessorState* cop, int number);
EngineState* cop_engine(COProcessorState* cop, int number);
EngineState* cop_first_engine(COProcessorState* cop);
PBICState* pbic_list(MCM* mcm);
PBICState* search_pbic_by_ci(GenericMachine* M, int ci);
PBICState* search_pbic_by_index(GenericMachine* M, int pbic_ndx);
COProcessorState* search_cop_by_index(PBICState* pbic, int cop_index);
COProcessorState* search_cop_by_type(PBICState* pbic, uint32_t type, int ci);
COProcessorState* search_cop_in_chip(GenericMachine* M, uint32_t ct, uint32_t ccw);
int show_cop_pbic_list(GenericMachine* M);
// Binds an engine to the PBIC registers of its type.
void bind_engine_registers(EngineState* engine, uint32_t sqsar, uint32_t qcr, uint32_t credit0,
                           uint32_t cr_type);
GenericMachine* cop_machine(COProcessorState* cop);

// ---------------------------------------------------------------------------
// Queues and dispatch.

enum : int { COP_ACCEPTED = 0, COP_BUSY_RETRY = 1, COP_REFUSED = 2 };

void CRB_enqueue(CRB_Queue** head, CRB_Queue** tail, CRB_Queue* node);
CRB_Queue* CRB_dequeue(CRB_Queue** head);
void free_CRB_queue(CRB_Queue* node);
int Signal_Coprocessor(IOPDesc* iop, const cop_request* request);
int dispatch_CRB_to_COP(COProcessorState* cop, CRB* crb);
int dispatch_CRB_to_PBIC(PBICState* pbic, MMU_CRB* crb);
CRB* CRB_despillqueue(COProcessorState* cop);
void Decrement_TCR(COProcessorState* cop, uint32_t index);
uint32_t spill_offset_inc(uint32_t size, uint32_t index);
void PBIC_Advance_Job(void* pbic);
void Update_PBIC_CSB(PBICState* pbic, MMU_CRB* crb);
// A paste to the accelerator window (foreign real-address space 1): the
// pasted block, with its command header, becomes a request. -1 when the
// machine has no accelerator complex; else Signal_Coprocessor's answer.
int COP_Paste_Request(IOPDesc* iop, uint64_t real_address);

// ---------------------------------------------------------------------------
// Engine job and completion.

void define_default_engine_job(COProcessorState* cop, EngineState* engine);
void COP_Advance_Job(void* engine);
// One pass of the engine loop over its queue (the job's body without the wait).
void COP_Drain_Queue(EngineState* engine);
int Read_CSB_from_Memory(EngineState* engine, CRB* crb);
int Write_CSB_to_Memory(EngineState* engine, CRB* crb);
void completion_method(EngineState* engine, CRB* crb);
int cop_check_last_crb(EngineState* engine, CRB* crb);
void write_IMQE(EngineState* engine, CRB* crb, int kind);
int cop_utility_functions(COProcessorState* cop, CRB* crb);
int cop_control_functions(COProcessorState* cop, CRB* crb);
int cop_control_reset(COProcessorState* cop);

// Releases what the external engine link keeps for an engine.
void gbif_engine_quit(EngineState* engine);

// A visible warning, printed once per text (for behaviour that users should
// know of but that must not stop the run).
void cop_warn_once(const char* text);

// ---------------------------------------------------------------------------
// Random numbers and crypto.

int Nexil_RNG_New_Coprocessor(COProcessorState* cop);
void Nexil_RNG_Define_Work_Function(COProcessorState* cop, EngineState* engine);
int Nexil_RNG_CheckFunction(CRB* crb);
void Nexil_RNG_Load_Coprocessor(PropertyList* plist, const char* prefix);
void Nexil_RNG_Create_Default_Property_List(PropertyList* plist, const char* prefix);
bool Nexil_RNG_set_IMQ_reg(COProcessorState* cop, int channel, IMQ_regs* regs);
int COP_Start_RNG(EngineState* engine, CRB* crb);
void rnd_generate(uint8_t* buffer, int count);
void rnd_reset(void);

int Nexil_SYM_CRYPTO_New_Coprocessor(COProcessorState* cop);
int Nexil_ASYM_CRYPTO_New_Coprocessor(COProcessorState* cop);
void Nexil_SYM_CRYPTO_Define_Work_Function(COProcessorState* cop, EngineState* engine);
void Nexil_ASYM_CRYPTO_Define_Work_Function(COProcessorState* cop, EngineState* engine);
int Nexil_SYM_CRYPTO_CheckFunction(CRB* crb);
int Nexil_ASYM_CRYPTO_CheckFunction(COProcessorState* cop, CRB* crb);
void Nexil_SYM_CRYPTO_Load_Coprocessor(PropertyList* plist, const char* prefix);
void Nexil_ASYM_CRYPTO_Load_Coprocessor(PropertyList* plist, const char* prefix);
void Nexil_SYM_CRYPTO_Create_Default_Property_List(PropertyList* plist, const char* prefix);
void Nexil_ASYM_CRYPTO_Create_Default_Property_List(PropertyList* plist, const char* prefix);
bool Nexil_SYM_CRYPTO_set_IMQ_reg(COProcessorState* cop, int channel, IMQ_regs* regs);
bool Nexil_ASYM_CRYPTO_set_IMQ_reg(COProcessorState* cop, int channel, IMQ_regs* regs);
int COP_Start_SYM_CRYPTO(EngineState* engine, CRB* crb);
int COP_Start_ASYM_CRYPTO(EngineState* engine, CRB* crb);
int start_AES(void);
int start_DES(void);
int start_MD5(void);
int start_RC4(void);
int start_SHA(void);
int start_Kasumi(void);
int start_AES_TOM(void);
int Get_cpb_N(EngineState* engine, CRB* crb, uint8_t* buffer, uint64_t offset, uint64_t length);
int Set_cpb_N(EngineState* engine, CRB* crb, const uint8_t* buffer, uint64_t offset,
              uint64_t length);
int Get_Buf_From_CPB(EngineState* engine, CRB* crb, uint8_t* buffer, uint64_t offset,
                     uint64_t length);
void rpad(uint8_t* buffer, uint64_t length, uint8_t value, int mode);
int target_space_check(uint64_t need, uint64_t have);
int block_size_check(int required, uint64_t length, uint64_t block);

}  // extern "C"

// Chip-module set-up and release (called by MCM__Init and MCM__Quit).
void Init__Coprocessors(MCM* mcm, PropertyList* plist);
void Quit__Coprocessors();
void PBIC_Init(MCM* mcm);
void PBIC_Quit(MCM* mcm);
