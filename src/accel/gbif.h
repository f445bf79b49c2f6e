// The external engine link: a coprocessor created with the link has its
// engines modelled by a client, and the simulator acts as a proxy that
// exchanges fixed 288-byte packets with it. Outbound packets go from the
// chip to the client (a request, a register store or load); inbound packets
// from the client to the chip (guest-memory reads and writes, an
// interrupt-queue entry, answers to register loads). Every exchange is a
// synchronous call within this process: clients are registered functions
// of the simulator itself, and the proxy serves only registered clients
// and well-formed packets.
#pragma once

#include <cstdint>

#include "accel/accel.h"

struct MCM;

extern "C" {

constexpr int GBIF_PACKET_BYTES = 288;
constexpr uint32_t GBIF_MAX_TRANSFER = 128;  // guest-memory pieces never cross 128 bytes

enum : uint32_t {
  GBIF_IN_READ = 1,
  GBIF_IN_READ_ANSWER = 2,
  GBIF_IN_WRITE = 3,
  GBIF_IN_WRITE_ANSWER = 4,
  GBIF_OUT_READ = 5,
  GBIF_OUT_READ_ANSWER = 6,
  GBIF_OUT_WRITE = 7,
  GBIF_OUT_WRITE_ANSWER = 8,
};

// Inbound flags.
enum : uint32_t {
  GBIF_IN_F_INTERRUPT = 0x100,  // an interrupt-queue entry (type 3)
  GBIF_IN_F_ATTRIBUTES = 0x10,  // PID and LPID are given: translate the address
};
// Outbound write flags.
enum : uint32_t {
  GBIF_OUT_F_REQUEST = 0x2,
  GBIF_OUT_F_COMMAND = 0x4,
  GBIF_OUT_STORE = 0x28,
  GBIF_OUT_REQUEST = 0x2A,
};
enum : uint32_t { GBIF_WRITE_OK = 0x10D, GBIF_WRITE_FAILED = 0x102 };

struct gbif_packet {
  uint8_t b[GBIF_PACKET_BYTES];
};

// Host-order and big-endian field access.
uint64_t gbif_get(const uint8_t* p, int offset, int size);
void gbif_put(uint8_t* p, int offset, int size, uint64_t value);
inline uint32_t gbif_type(const uint8_t* p) { return (uint32_t)gbif_get(p, 0, 4); }

// The client's view of a request.
struct cop_request_info {
  uint32_t request_class;  // request word bits 52-50
  uint8_t bit49, bit48;
  uint32_t fc;
  uint32_t PID, LPID;
  uint64_t RCSB;
  uint8_t CCBP, AT, M;
  DDE SOURCE, TARGET;
  uint8_t image[64];  // request bytes 8..71
  uint64_t word;      // the request word
};

// --- proxy side -----------------------------------------------------------------
EngineState* COP_connect_gbif_client(GenericMachine* M, uint32_t ct, uint32_t n, void* argument,
                                     gbif_client_fn write, gbif_client_fn read);
void gbif_proxy_connect_client(EngineState* engine, const gbif_client* client);
int start_gbif_proxy(EngineState* engine, CRB* crb);
void* gbif_MemMap_Define(MCM* mcm, const char* name, uint64_t start, uint64_t end,
                         EngineState* engine);
typedef int (*gbif_answer_fn)(void* argument, uint8_t* packet);
int Engine_Inbound_Read(PBICState* pbic, uint8_t* packet, gbif_answer_fn answer, void* argument);
int Engine_Inbound_Write(EngineState* engine, PBICState* pbic, uint8_t* packet,
                         gbif_answer_fn answer, void* argument);
void Engine_Decrement_Counter(EngineState* engine, uint32_t unused, uint64_t index);
int send_outbound_read_response(EngineState* engine, const uint8_t* request, int success,
                                uint64_t data);
int send_outbound_write_response(EngineState* engine, const uint8_t* request, int success);
uint64_t gbif_request_word(const CRB* crb);

// --- client operations ----------------------------------------------------------
void parse_cop_request_info(const uint8_t* packet, cop_request_info* info);
void parse_csb_data(const uint8_t* raw, CSB* csb);
void build_CSB_data(CSB* csb);
void parse_ccb_data(const uint8_t* request_image, CCB* ccb);
void update_csb_fields(CSB* csb, uint32_t cc, uint32_t rbc, uint64_t ad, uint32_t ce);
int do_inbound_gbif_read(EngineState* engine, const cop_request_info* request, int attributes,
                         uint64_t address, uint64_t length, uint8_t* destination);
int do_inbound_gbif_write(EngineState* engine, const cop_request_info* request, int attributes,
                          uint64_t address, uint64_t length, uint32_t flags, const uint8_t* data);
int read_dde_data(EngineState* engine, const DDE* dde, const cop_request_info* request,
                  uint8_t** destination, uint64_t* length, int indirect_allowed, int nested);
int read_and_parse_csb_data(EngineState* engine, const cop_request_info* request, CSB* csb);
int build_and_write_CSB_data(EngineState* engine, const cop_request_info* request, CSB* csb,
                             const CCB* ccb);
int do_completion_method(EngineState* engine, const cop_request_info* request, CSB* csb,
                         const CCB* ccb, int last);
void build_imqe_data(int trigger, const cop_request_info* request, const CSB* csb, const CCB* ccb,
                     uint8_t* entry);
int build_and_write_imqe_data(EngineState* engine, int trigger, const cop_request_info* request,
                              const CSB* csb, const CCB* ccb);
int do_write_imqe_data(EngineState* engine, const cop_request_info* request, uint8_t* entry);
int handle_inbound_read_response(EngineState* engine, const uint8_t* answer);
int handle_inbound_write_response(EngineState* engine, const uint8_t* answer);
// A client's write function first: the answers to the client's own inbound
// reads and writes are taken here (true, result set); false for an outbound
// write, which the client serves itself; other packets answer -1.
bool gbif_client_take_answer(EngineState* engine, const uint8_t* packet, int* result);

// --- the simulator's own clients ------------------------------------------------
void rng_register_gbif(EngineState* engine);
int rng_outbound_write(void* client, uint8_t* packet);
int rng_outbound_read(void* client, uint8_t* packet);
void acc_register_gbif(COProcessorState* cop);
int asym_outbound_write(void* client, uint8_t* packet);
int asym_outbound_read(void* client, uint8_t* packet);
int get_aac_cpb_gbif(EngineState* engine, const cop_request_info* request);
void cmp_register_gbif(EngineState* engine, uint64_t start, uint64_t end);
int outbound_read(void* client, uint8_t* packet);
int outbound_write(void* client, uint8_t* packet);
int cop_request_decompression(EngineState* engine, const cop_request_info* request);
void cop_request_compression(EngineState* engine, const cop_request_info* request);

}  // extern "C"
