// The compression coprocessor: its register page, its engine-local memory
// (the decoder's fixed tables, working state and stream slots), and the
// compression fields of a request that both engines read.
#pragma once

#include <cstdint>

#include "accel/accel.h"
#include "accel/inflate.h"

struct PropertyList;

extern "C" {

constexpr int CMP_STREAM_SLOTS = 16;
constexpr uint32_t CMP_PAGE_BYTES = 4096;

struct Local_State {
  uint64_t key;  // the stream's CSB address; 0 = free
  InflateHdr* saved;
};

struct Local_Memory {
  inflate_fixed fixed;
  InflateHdr* working;
  Local_State* slots;  // CMP_STREAM_SLOTS
};

// The compression view of a request.
struct cmp_request_fields {
  uint32_t fc;
  uint8_t resubmit;
  uint8_t format;
  uint8_t append_target;
  uint8_t CH;
  uint8_t CS;
  uint64_t RCSB;
  DDE SOURCE;
  DDE TARGET;
  CSB* csb;
};

// Function codes of the direct path.
enum : uint32_t {
  CMP_FC_COMPRESS = 0,        // format 3: Adler-32 trailer
  CMP_FC_COMPRESS_RAW = 1,    // format 4: no trailer
  CMP_FC_DECOMPRESS = 2,      // format 3
  CMP_FC_DECOMPRESS_RAW = 3,  // format 4
};

void Nexil_CMP_Create_Default_Property_List(PropertyList* plist, const char* prefix);
void Nexil_CMP_Load_Coprocessor(PropertyList* plist, const char* prefix);
int Nexil_CMP_CheckFunction(CRB* crb);
void Nexil_CMP_Define_Work_Function(COProcessorState* cop, EngineState* engine);
int Nexil_CMP_New_Coprocessor(COProcessorState* cop, uint64_t address);
void Nexil_CMP_Delete_Engine(EngineState* engine);
bool Nexil_CMP_set_IMQ_reg(COProcessorState* cop, int channel, IMQ_regs* regs);
int CMP_read_reg(void* ignored, COProcessorState* cop, uint64_t offset, uint64_t* value,
                 int length);
int CMP_write_reg(void* ignored, COProcessorState* cop, uint64_t offset, uint64_t value,
                  int length);
extern struct MMAPIentry_s G_MMAPI_CMP;
void cmp_local_memory_create(EngineState* engine);
void cmp_local_memory_free(EngineState* engine);
void cmp_parse_crb(const CRB* crb, cmp_request_fields* fields);
// Request fields from the image of request bytes 8.. (shared with the link).
void cmp_parse_fields(const uint8_t* image, uint32_t fc, cmp_request_fields* fields);
uint8_t cmp_format_of(uint32_t fc, uint8_t format_field);

int COP_Start_CMP_Compression(EngineState* engine, CRB* crb);
int COP_Start_CMP_Decompression(EngineState* engine, CRB* crb);

// The most that deflate can make of length bytes, with room to spare.
uint64_t cmp_output_bound(uint64_t length);
// The trailer of a format (0 for none), written into out.
uint32_t cmp_trailer(uint8_t format, const uint8_t* data, uint64_t length, uint8_t* out);
// Compresses data into raw DEFLATE followed by the format's trailer; the
// length of the result, or -1 when the target space is too small, -2 when
// the compressor could not start.
int64_t cmp_deflate(uint8_t format, const uint8_t* data, uint64_t length, uint8_t* out,
                    uint64_t capacity);

// The type B parameter block of a decompression stream.
enum cmp_cpb_field : int {
  CPB_TPBC = 0,
  CPB_NXT_OUT_START_ADDR,
  CPB_PART_SUM_DIRE_DDE,
  CPB_HISTORY_TABLE_ADDR,
  CPB_NUM_HISTORY_DDE,
  CPB_HISTORY_BUFFER_ADDR,
  CPB_NUM_TARGET_DDE,
  CPB_MEMBER_DETECTED,
  CPB_NXT_OUT_START_DDE_NUM,
  CPB_CRC32,
  CPB_ISIZE,
  CPB_HIST_BUF_WRITE_P,
  CPB_FIELDS,
};
constexpr uint32_t CPB_B_BYTES = 912;
constexpr uint32_t CPB_B_TARGETS = 48;  // four target DDE slots of 16 bytes
struct cmp_cpb_type_entry {
  const char* description;
  uint32_t offset;
  uint32_t size;
  int start;  // -1: the whole word
  int end;
  const char* short_name;
};
extern const cmp_cpb_type_entry cmp_cpb_type_table[CPB_FIELDS];
struct CMP_CPB_TYPE_B {
  uint32_t field[CPB_FIELDS];
  uint8_t image[CPB_B_BYTES];
};
struct CMP_CPB_TYPE_A {
  uint32_t TPBC;
  uint8_t image[16];
};
uint32_t cmp_cpb_get_field(CMP_CPB_TYPE_B* cpb, int index);
void cmp_cpb_set_field(CMP_CPB_TYPE_B* cpb, int index, uint32_t value);
void cmp_cpb_parse(CMP_CPB_TYPE_B* cpb);
void cmp_cpb_get_slot(const CMP_CPB_TYPE_B* cpb, int slot, DDE* dde);
void cmp_cpb_set_slot(CMP_CPB_TYPE_B* cpb, int slot, const DDE* dde);
int cmp_snapshot_save(Local_State* slots, const InflateHdr* working, uint64_t key);
int cmp_snapshot_restore(Local_State* slots, InflateHdr* working, uint64_t key);
int check_data_validation(uint32_t computed, uint32_t stored, uint64_t bytes_left);
uint8_t cmp_set_bits8(uint8_t byte, int from, int to, uint8_t value);
// The first 100 bytes of a buffer, under the compression debug flag.
void cmp_debug_dump(const uint8_t* data, uint64_t length);

}  // extern "C"
