// The request block and its parts: parsing of the big-endian guest
// structures into records, the status block, the PBIC's physical access and
// the data-descriptor operations that every engine uses.
#include <cstring>
#include <vector>

#include "accel/accel.h"
#include "processor/iop_desc.h"
#include "foundation/alloc.h"
#include "foundation/debug_flags.h"
#include "fixedpoint/semantics.h"
#include "foundation/messages.h"
#include "machine/memory_map.h"
#include "memory/translate.h"
#include "registers/registers.h"

namespace {

// The status block address is aligned to 16 bytes. The low four bits of the same request word
// carry flags and must be cleared from it.
constexpr uint64_t CSB_ADDRESS_MASK = ~0xFull;
constexpr int DDE_BYTES = 16;

// Prints both the address asked for and the one left after the real-mode mask, with the value of a
// single byte.
void mem_ref_debug(PBICState* pbic, char kind, uint64_t address, uint64_t masked, uint64_t value) {
  if (!DEBUG_ON(DEBUG_MEM_REFS)) return;
  sim_do_debug(DEBUG_NAME(DEBUG_MEM_REFS), nullptr, nullptr,
               kind == 'R' ? "%s: R/0x%016lX/0x%016lX w=0x%X s=%d v=0x%016lX"
                           : "%s: W/0x%016lX/0x%016lX w=0x%X s=%d v=0x%016lX",
               pbic->name, (unsigned long)address, (unsigned long)masked, 0u, 1,
               (unsigned long)value);
}

// Reads `length` bytes; the index of the first failing byte, or -1. Whole
// pages of memory are copied from their host page; anything else goes byte
// by byte through the memory map.
int64_t pa_read(PBICState* pbic, uint64_t address, uint8_t* buffer, uint64_t length) {
  // While memory references are traced, the page copy is off, so that each byte goes through the
  // map and gets its own trace line.
  bool debug = DEBUG_ON(DEBUG_MEM_REFS);
  for (uint64_t i = 0; i < length;) {
    uint64_t a = (address + i) & pbic->real_mode_mask;
    // A step never crosses a 4096-byte page: 100 bytes from an address ending in 0xFF0 are taken
    // as 16 and then 84. The next page is looked up anew, as its host memory may be elsewhere.
    uint64_t in_page = 4096 - (a & 0xFFF), n = length - i < in_page ? length - i : in_page;
    if (!debug && n > 8)
      if (auto* host = static_cast<uint8_t*>(Resolve_Mapped_Memory(pbic->memclient, a))) {
        // The resolved pointer is used as the start of the host page, so the offset within the
        // page is added here.
        memcpy(buffer + i, host + (a & 0xFFF), n);
        i += n;
        continue;
      }
    uint64_t v = 0;
    // The bytes before the failing index are already in the buffer when this returns.
    if (!Read_Mapped_Memory_Reg(pbic->memclient, a, 1, &v, 0, 0)) return (int64_t)i;
    buffer[i] = (uint8_t)v;
    mem_ref_debug(pbic, 'R', address + i, a, v);
    i++;
  }
  return -1;
}

// Writes through the memory map, eight bytes at a time where the address
// allows, so that devices and translated code see every store.
int64_t pa_write(PBICState* pbic, uint64_t address, const uint8_t* buffer, uint64_t length) {
  MemoryMap* map = MCM_Memory_Map(pbic->mcm);
  bool debug = DEBUG_ON(DEBUG_MEM_REFS);
  for (uint64_t i = 0; i < length;) {
    uint64_t a = (address + i) & pbic->real_mode_mask;
    // If the eight-byte store is refused, control falls through to the single-byte store, which
    // finds the exact byte that fails. The value is built big-endian, so the bytes land in memory
    // in buffer order.
    if (!debug && (a & 7) == 0 && length - i >= 8 &&
        Write_Mapped_Memory_Reg(pbic->memclient, a, 8, cop_be_get(buffer + i, 8), 0, 0)) {
      // A core holding a reservation on this address must lose it, or its conditional store could
      // succeed although the engine changed the data in between.
      if (map && map->NumReservations > 0) revoke_core_reservations(pbic->mcm, pbic->memclient, a);
      i += 8;
      continue;
    }
    if (!Write_Mapped_Memory_Reg(pbic->memclient, a, 1, buffer[i], 0, 0)) return (int64_t)i;
    if (map && map->NumReservations > 0) revoke_core_reservations(pbic->mcm, pbic->memclient, a);
    mem_ref_debug(pbic, 'W', address + i, a, buffer[i]);
    i++;
  }
  return -1;
}

// Records the error but keeps the byte count that the status block already has.
void nested_indirect(CRB* crb) {
  if (crb && crb->csb) UpdateCSB_byResult(crb->csb, CSB_CC_NESTED_INDIRECT, crb->csb->RBC, 0, 0);
}

void target_exhausted(CRB* crb) {
  if (crb && crb->csb)
    UpdateCSB_byResult(crb->csb, CSB_CC_TGT_SPACE_EXHAUSTED, crb->csb->RBC, 0, 0);
}

// Reads the list of an indirect DDE; false when it cannot be read.
bool read_list(PBICState* pbic, CRB* crb, const DDE* dde, std::vector<DDE>* list) {
  // The count comes from a single byte, so a list has at most 255 entries, or 4080 bytes.
  std::vector<uint8_t> raw((size_t)dde->count * DDE_BYTES);
  if (!PBIC_PA_copy_buffer_from_memory(pbic, crb, dde->ADDR, raw.data(), raw.size())) return false;
  list->resize(dde->count);
  for (int i = 0; i < dde->count; i++) parse_dde(&raw[(size_t)i * DDE_BYTES], &(*list)[i]);
  return true;
}

// Copies the window [offset, offset + length) of a DDE's data between the
// buffer and memory, over the concatenated entries of an indirect DDE.
int window_copy(PBICState* pbic, CRB* crb, const DDE* dde, uint8_t* in, const uint8_t* out,
                uint64_t offset, uint64_t length) {
  // A direct DDE is copied without comparing the window with BYTE_COUNT, so the caller must keep
  // it inside. The buffer that is not null sets the direction.
  if (dde->count == 0)
    return in ? PBIC_PA_copy_buffer_from_memory(pbic, crb, dde->ADDR + offset, in, length)
              : PBIC_PA_copy_buffer_to_memory(pbic, crb, dde->ADDR + offset, out, length);
  std::vector<DDE> list;
  if (!read_list(pbic, crb, dde, &list)) return 0;
  // position is where the current entry begins in the joined data, and done counts the bytes
  // copied. For a window at offset 80 of 50 bytes over two entries of 100, the first gives 20
  // bytes from its byte 80 and the second 30 from its start.
  uint64_t position = 0, done = 0;
  for (const DDE& e : list) {
    // Tested before the end-of-window check, so a nested entry directly after the window also
    // makes the copy fail.
    if (e.count != 0) {
      nested_indirect(crb);
      return 0;
    }
    uint64_t start = position, end = position + e.BYTE_COUNT;
    position = end;
    if (done == length) break;
    // Passes over entries that end before the next wanted byte, and empty ones, whose start and
    // end are equal.
    if (offset + done >= end || offset + done < start) continue;
    uint64_t from = offset + done - start, n = e.BYTE_COUNT - from;
    if (n > length - done) n = length - done;
    int ok = in ? PBIC_PA_copy_buffer_from_memory(pbic, crb, e.ADDR + from, in + done, n)
                : PBIC_PA_copy_buffer_to_memory(pbic, crb, e.ADDR + from, out + done, n);
    if (!ok) return 0;
    done += n;
  }
  // Zero when the window reaches past the last entry. The bytes that did fit have been copied by
  // then, and the status block is not changed for this case.
  return done == length ? 1 : 0;
}

}  // namespace

extern "C" {

// Reads n bytes with the highest first: 0x12 0x34 gives 0x1234. The result holds eight bytes, so n
// must not be larger.
uint64_t cop_be_get(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; i++) v = (v << 8) | p[i];
  return v;
}

void cop_be_put(uint8_t* p, int n, uint64_t value) {
  // Fills from the last byte backwards; parts of the value above n bytes are dropped.
  for (int i = n - 1; i >= 0; i--) {
    p[i] = (uint8_t)value;
    value >>= 8;
  }
}

// The indirect flag is only recorded. The descriptor operations in this file go by the count: zero
// means that ADDR points at the data, anything else that it points at a list of that many 16-byte
// entries.
void parse_dde(const uint8_t* raw, DDE* dde) {
  dde->indirect = (raw[0] & 0x80) ? 1 : 0;
  dde->count = raw[2];
  dde->byte3 = raw[3];
  dde->BYTE_COUNT = (uint32_t)cop_be_get(raw + 4, 4);
  dde->ADDR = cop_be_get(raw + 8, 8);
}

// Byte 1 and the low seven bits of byte 0 go out as zero, since parse_dde does not keep them.
void encode_dde(uint8_t* raw, const DDE* dde) {
  raw[0] = dde->indirect ? 0x80 : 0;
  raw[1] = 0;
  raw[2] = dde->count;
  raw[3] = dde->byte3;
  cop_be_put(raw + 4, 4, dde->BYTE_COUNT);
  cop_be_put(raw + 8, 8, dde->ADDR);
}

// Keeps the raw 16 bytes next to the fields. A first byte of 0x86 gives V 1, F 1 and CH 2.
void parse_csb(const uint8_t* raw, CSB* csb) {
  memcpy(csb->image, raw, 16);
  csb->V = (raw[0] & 0x80) ? 1 : 0;
  csb->F = (raw[0] & 0x04) ? 1 : 0;
  csb->CH = raw[0] & 0x03;
  csb->CS = raw[1];
  csb->CC = raw[2];
  csb->CE = raw[3];
  csb->RBC = (uint32_t)cop_be_get(raw + 4, 4);
  csb->AD = cop_be_get(raw + 8, 8);
}

// Brings the image up to date with the fields. It has to run after the last change to a field and
// before the image is used; CC and CE are cut to one byte each.
void encode_csb(CSB* csb) {
  csb->image[0] = (uint8_t)((csb->V ? 0x80 : 0) | (csb->F ? 0x04 : 0) | (csb->CH & 0x03));
  csb->image[1] = csb->CS;
  csb->image[2] = (uint8_t)csb->CC;
  csb->image[3] = (uint8_t)csb->CE;
  cop_be_put(csb->image + 4, 4, csb->RBC);
  cop_be_put(csb->image + 8, 8, csb->AD);
}

// Sets the result fields and marks the block valid; F, CH and CS stay as they were. A null block
// is ignored, so requests that have no status block yet can pass through the error paths.
void UpdateCSB_byResult(CSB* csb, uint32_t cc, uint32_t rbc, uint64_t ad, uint32_t ce) {
  if (!csb) return;
  csb->CC = cc;
  csb->RBC = rbc;
  csb->AD = ad;
  csb->CE = ce;
  csb->V = 1;
}

// Fields common to a request block and a spill entry, from request byte 16 on.
static void parse_common(CRB* crb, const uint8_t* at16) {
  // One word holds the address and the flags: 0x100B gives RCSB 0x1000 with CCBP, AT and M all 1.
  uint64_t word = cop_be_get(at16, 8);
  crb->RCSB = word & CSB_ADDRESS_MASK;
  crb->CCBP = (word & 0x8) ? 1 : 0;
  crb->AT = (uint8_t)((word & 0x2) >> 1);
  crb->M = word & 0x1;
  parse_dde(at16 + 8, &crb->SOURCE);
  parse_dde(at16 + 24, &crb->TARGET);
  // The ccb exists only when CCBP is set and is null otherwise, so users must test for it.
  if (crb->CCBP) {
    crb->ccb = TYPED_CALLOC(CCB, 1);
    crb->ccb->CV = cop_be_get(at16 + 40, 8) & 0x3FFFFFFFFFFFFFFFull;
    uint64_t ca = cop_be_get(at16 + 48, 8);
    // CA is stored without its low three bits, which are CM: a word of 0x2005 gives CA 0x400 and
    // CM 5. To get the address back, CA must be shifted left by three.
    crb->ccb->CA = (ca & ~0x7ull) >> 3;
    crb->ccb->CM = ca & 0x7;
  }
  crb->cpb = TYPED_CALLOC(CPB, 1);
  // data points into the same allocation. It needs no release of its own, and a plain copy of the
  // structure would still point into the original.
  crb->cpb->data = crb->cpb->data_part;
}

// Builds a request block that the caller owns and releases with free_common_crb. Without an iop,
// PID and LPID stay 0. Unlike crb_from_spill_entry it leaves csb null, so the caller has to supply
// one.
CRB* copy_common_crb(IOPDesc* iop, const cop_request* request) {
  CRB* crb = TYPED_CALLOC(CRB, 1);
  if (iop) {
    crb->PID = (uint32_t)iGET_PIDR(iop);
    crb->LPID = (uint32_t)iGET_LPIDR(iop);
  }
  crb->MSB = request->MSB;
  crb->CT = request->CT;
  crb->CCW = request->CCW;
  // The image starts at request byte 8, so request byte 16, where the common fields begin, is
  // image byte 8. The spill entry has the same layout, which is why it is parsed from its own byte
  // 8.
  memcpy(crb->image, request->bytes + 8, 128);
  parse_common(crb, request->bytes + 16);
  return crb;
}

CRB* crb_from_spill_entry(const uint8_t* entry) {
  CRB* crb = TYPED_CALLOC(CRB, 1);
  // The low half of the first byte holds part of the LPID in a spill entry, so it is replaced by
  // the fixed value 1 here.
  crb->MSB = (uint8_t)((entry[0] & 0xF0) | 0x01);
  // The LPID lies across two bytes: a low half of 2 followed by a high half of 3 gives 0x23.
  crb->LPID = (uint32_t)(((entry[0] & 0x0F) << 4) | (entry[1] >> 4));
  // Fourteen bits from three bytes: 4, then 8, then 2. With low half 1, byte 0x02 and top bits 01
  // the PID is 1024 + 8 + 1 = 1033. CT is not taken from the entry and stays 0.
  crb->PID = (uint32_t)(((entry[1] & 0x0F) << 10) | (entry[2] << 2) | (entry[3] >> 6));
  crb->CCW = entry[3] & 0x3F;
  memcpy(crb->image, entry, 128);
  parse_common(crb, entry + 8);
  // A spill entry's DDEs carry no indirect flag: count and length decide.
  crb->SOURCE.indirect = 0;
  crb->TARGET.indirect = 0;
  crb->csb = TYPED_CALLOC(CSB, 1);
  return crb;
}

// Releases the parts together with the block, so none of them may be used afterwards or belong to
// someone else. Parts that were never allocated are passed over.
void free_common_crb(CRB* crb) {
  if (!crb) return;
  if (crb->csb) PELKO_FREE(crb->csb);
  if (crb->ccb) PELKO_FREE(crb->ccb);
  if (crb->cpb) PELKO_FREE(crb->cpb);
  PELKO_FREE(crb);
}

// Takes the fields out of a slot and adds an empty status block; free_mmu_crb releases both. Byte
// 4 and everything from byte 48 on are not kept.
MMU_CRB* mmu_crb_from_slot(const uint8_t* slot) {
  MMU_CRB* crb = TYPED_CALLOC(MMU_CRB, 1);
  crb->byte0 = slot[0];
  crb->CT = slot[1];
  crb->function = (uint16_t)cop_be_get(slot + 2, 2);
  crb->byte5 = slot[5];
  crb->field6 = (uint16_t)cop_be_get(slot + 6, 2);
  crb->csb_address = cop_be_get(slot + 8, 8);
  memcpy(crb->carried, slot + 16, 32);
  crb->csb = TYPED_CALLOC(MMU_CSB, 1);
  return crb;
}

void mmu_crb_to_slot(const MMU_CRB* crb, uint8_t* slot) {
  // Cleared first, so that the bytes without a field go out as zero and not as old slot contents.
  memset(slot, 0, 128);
  slot[0] = crb->byte0;
  slot[1] = crb->CT;
  cop_be_put(slot + 2, 2, crb->function);
  slot[5] = crb->byte5;
  cop_be_put(slot + 6, 2, crb->field6);
  cop_be_put(slot + 8, 8, crb->csb_address);
  memcpy(slot + 16, crb->carried, 32);
}

MMU_CRB* new_mmu_crb(IOPDesc* iop) {
  uint32_t word = iop->instbody;
  int ra = (word >> 16) & 31, rb = (word >> 11) & 31;
  // Indexed addressing as in the Power instruction set: an RA field of 0 means the value zero, not
  // the contents of register 0.
  uint64_t ea = (ra ? iGET_GPR(iop, ra) : 0) + iGET_GPR(iop, rb);
  uint8_t slot[128];
  // The whole slot is read before anything is allocated, so a failed read has nothing to release.
  // The caller must handle the null.
  if (!EA_copy_buffer_from_memory(iop, ea, slot, sizeof slot)) {
    sim_do_warning(WARN_NORMAL, "new_mmu_crb: error in reading MMU CRB from MEM[0x%016lX]",
                   (unsigned long)ea);
    return nullptr;
  }
  return mmu_crb_from_slot(slot);
}

void free_mmu_crb(MMU_CRB* crb) {
  if (!crb) return;
  if (crb->csb) PELKO_FREE(crb->csb);
  PELKO_FREE(crb);
}

// Prints bytes in pairs, eight pairs to a line.
void cop_hexdump(const uint8_t* buffer, int length) {
  SIM_PRINT("\n");
  for (int i = 0; i < length; i++) {
    SIM_PRINT("%02x", buffer[i]);
    if (i % 2 == 1) SIM_PRINT(" ");
    if (i % 16 == 15) SIM_PRINT("\n");
  }
  SIM_PRINT("\n");
}

void dump_crb(const CRB* crb) {
  SIM_PRINT("Pelko DUMP CRB\n");
  SIM_PRINT("CRB[MSB]  =0x%02X\n", crb->MSB);
  SIM_PRINT("CRB[CT]   =0x%02X\n", crb->CT);
  SIM_PRINT("CRB[CCW]  =0x%08X\n", crb->CCW);
  SIM_PRINT("CRB[RCSB] =0x%016lX\n", (unsigned long)crb->RCSB);
  SIM_PRINT("CRB[AT]   =0x%02X\n", crb->AT);
  SIM_PRINT("CRB[M]    =0x%02X\n", crb->M);
  SIM_PRINT("CRB[SOURCE->ADDR]   =0x%016lX\n", (unsigned long)crb->SOURCE.ADDR);
  SIM_PRINT("CRB[SOURCE->BYTE_COUNT]   =0x%08X\n", crb->SOURCE.BYTE_COUNT);
  SIM_PRINT("CRB[TARGET->ADDR]   =0x%016lX\n", (unsigned long)crb->TARGET.ADDR);
  SIM_PRINT("CRB[TARGET->BYTE_COUNT]   =0x%08X\n", crb->TARGET.BYTE_COUNT);
}

// Shows the parsed fields and not the image, so changes appear here even before encode_csb has
// run.
void dump_csb(const CSB* csb) {
  SIM_PRINT("Pelko DUMP CSB\n");
  SIM_PRINT("CSB[V]   =0x%02X\n", csb->V);
  SIM_PRINT("CSB[F]   =0x%02X\n", csb->F);
  SIM_PRINT("CSB[CH]  =0x%02X\n", csb->CH);
  SIM_PRINT("CSB[CS]  =0x%02X\n", csb->CS);
  SIM_PRINT("CSB[CC]  =0x%02X\n", csb->CC);
  SIM_PRINT("CSB[CE]  =0x%02X\n", csb->CE);
  SIM_PRINT("CSB[RBC] =0x%08X\n", csb->RBC);
  SIM_PRINT("CSB[AD]  =0x%016lX\n", (unsigned long)csb->AD);
}

// CA is printed in its stored form, shifted right by three, and not as the guest address.
void dump_ccb(const CCB* ccb) {
  SIM_PRINT("Pelko DUMP CCB\n");
  SIM_PRINT("CCB[CV] =0x%016lX\n", (unsigned long)ccb->CV);
  SIM_PRINT("CCB[CA] =0x%016lX\n", (unsigned long)ccb->CA);
  SIM_PRINT("CCB[CM] =0x%02X\n", ccb->CM);
}

void dump_cpb(const CPB* cpb) {
  SIM_PRINT("Pelko DUMP CPB\n");
  SIM_PRINT("CPB[MODE]=0x%02X\n", cpb->MODE);
  SIM_PRINT("CPB[FDM] =0x%02X\n", cpb->FDM);
  SIM_PRINT("CPB[KS]  =0x%02X\n", cpb->KS);
  SIM_PRINT("CRB[RTC] =0x%08X\n", cpb->RTC);
}

// A failing byte is the guest's doing (an address outside memory): the
// request records CC 8 with the address, and the run goes on.
int PBIC_PA_copy_buffer_from_memory(PBICState* pbic, CRB* crb, uint64_t address, void* buffer,
                                    uint64_t length) {
  // A request without AT gets no physical access: the copy fails with neither a warning nor a
  // change to the status block. Calls without a request block skip this test.
  if (crb && !crb->AT) return 0;
  int64_t bad = pa_read(pbic, address, static_cast<uint8_t*>(buffer), length);
  if (bad < 0) return 1;
  // The status gets the address of the exact byte: index 5 of a copy from 0x1000 is reported as
  // 0x1005.
  if (crb) UpdateCSB_byResult(crb->csb, CSB_CC_MEMORY, 0, address + (uint64_t)bad, 0);
  sim_do_warning(WARN_NORMAL, "PBIC_PA_Read_Memory Error");
  return 0;
}

int PBIC_PA_copy_buffer_to_memory(PBICState* pbic, CRB* crb, uint64_t address, const void* buffer,
                                  uint64_t length) {
  if (crb && !crb->AT) return 0;
  // A failure part of the way through leaves the earlier bytes stored, as nothing is rolled back.
  int64_t bad = pa_write(pbic, address, static_cast<const uint8_t*>(buffer), length);
  if (bad < 0) return 1;
  if (crb) UpdateCSB_byResult(crb->csb, CSB_CC_MEMORY, 0, address + (uint64_t)bad, 0);
  sim_do_warning(WARN_NORMAL, "PBIC_PA_Wtire_Memory Error");
  return 0;
}

int PBIC_PA_copy_buffer_from_memory_nocrb(PBICState* pbic, uint64_t address, void* buffer,
                                          uint64_t length) {
  // With no request block the error cannot be reported to the guest, so the only traces are the
  // more serious warning and the zero result.
  int64_t bad = pa_read(pbic, address, static_cast<uint8_t*>(buffer), length);
  if (bad < 0) return 1;
  sim_do_warning(WARN_SERIOUS, "PBIC_PA_Read_Memory Error on byte %d", (int)bad);
  return 0;
}

int PBIC_PA_copy_buffer_to_memory_nocrb(PBICState* pbic, uint64_t address, const void* buffer,
                                        uint64_t length) {
  int64_t bad = pa_write(pbic, address, static_cast<const uint8_t*>(buffer), length);
  if (bad < 0) return 1;
  sim_do_warning(WARN_SERIOUS, "PBIC_PA_copy_buffer_to_memory_nocrb Error on byte %d", (int)bad);
  return 0;
}

// Zero can mean an empty descriptor as well as a list that could not be read; in the second case
// the status block may hold the reason. Nested entries are added like the others and not refused
// here.
uint64_t GetDDE_size(PBICState* pbic, CRB* crb, const DDE* dde) {
  if (dde->count == 0) return dde->BYTE_COUNT;
  std::vector<DDE> list;
  if (!read_list(pbic, crb, dde, &list)) return 0;
  uint64_t total = 0;
  for (const DDE& e : list) total += e.BYTE_COUNT;
  return total;
}

// Gives a zeroed buffer that the caller must release. Size 0 still allocates one byte, so a null
// result means only that allocation failed.
int DDE_malloc_buffer(PBICState* pbic, CRB* crb, const DDE* dde, uint8_t** buffer) {
  uint64_t size = GetDDE_size(pbic, crb, dde);
  *buffer = (uint8_t*)pelko_zalloc(size ? size : 1, 1, "DDE buffer", __FILE__, __LINE__);
  return *buffer ? 1 : 0;
}

int DDE_malloc_buffer_and_read_from_memory(PBICState* pbic, CRB* crb, const DDE* dde,
                                           uint8_t** buffer, uint64_t* length,
                                           bool indirect_allowed) {
  *buffer = nullptr;
  *length = 0;
  // For callers that take direct descriptors only; the status block is left for them to set.
  if (dde->count != 0 && !indirect_allowed) return 0;
  std::vector<DDE> list;
  if (dde->count == 0) {
    // A direct descriptor is treated as a list of one, so one read loop serves both kinds.
    list.push_back(*dde);
  } else {
    if (!read_list(pbic, crb, dde, &list)) return 0;
    // The whole list is checked before any data is read.
    for (const DDE& e : list)
      if (e.count != 0) {
        nested_indirect(crb);
        return 0;
      }
  }
  // The buffer grows with the data actually read: a byte count beyond the
  // machine's memory fails at the first byte that cannot be read, not at
  // allocation.
  uint64_t total = 0, allocated = 1 << 16;
  for (const DDE& e : list) total += e.BYTE_COUNT;
  // Starts with 64 KiB, or less when the total is smaller; the extra byte is for the closing zero.
  // A total of 100 allocates 101.
  if (allocated > total + 1) allocated = total + 1;
  uint8_t* data = (uint8_t*)pelko_malloc(allocated, 1, "DDE data", __FILE__, __LINE__);
  if (!data) return 0;
  uint64_t at = 0;
  for (const DDE& e : list) {
    for (uint64_t done = 0; done < e.BYTE_COUNT;) {
      uint64_t n = e.BYTE_COUNT - done < (16u << 20) ? e.BYTE_COUNT - done : (16u << 20);
      if (at + n + 1 > allocated) {
        // Doubles, or takes what this piece needs if that is more, but never above total + 1. For
        // 40 MiB the sizes are 16 MiB + 1, then 32 MiB + 2, and last 40 MiB + 1.
        uint64_t size = allocated * 2 > at + n + 1 ? allocated * 2 : at + n + 1;
        if (size > total + 1) size = total + 1;
        auto* grown = (uint8_t*)pelko_realloc(data, size, 1, "DDE data", __FILE__, __LINE__);
        if (!grown) {
          PELKO_FREE(data);
          return 0;
        }
        data = grown;
        allocated = size;
      }
      // The data read so far is released, and the caller still sees the null and zero set at the
      // start.
      if (!PBIC_PA_copy_buffer_from_memory(pbic, crb, e.ADDR + done, data + at, n)) {
        PELKO_FREE(data);
        return 0;
      }
      at += n;
      done += n;
    }
  }
  // A zero after the data, not counted in the length. There is room even for an empty total, which
  // allocates one byte.
  data[total] = 0;
  *buffer = data;
  *length = total;
  return 1;
}

int DDE_copy_buffer_to_memory(PBICState* pbic, CRB* crb, const DDE* dde, const uint8_t* buffer,
                              uint64_t length) {
  if (dde->count == 0) {
    // Compared before anything is written, so output too large for a direct target leaves memory
    // unchanged.
    if (dde->BYTE_COUNT < length) {
      sim_do_warning(WARN_NORMAL,
                     "target data size(%dB) > DDE byte count(%dB)(CSB_TgtSpaceExhausted)",
                     (int)length, (int)dde->BYTE_COUNT);
      target_exhausted(crb);
      return 0;
    }
    return PBIC_PA_copy_buffer_to_memory(pbic, crb, dde->ADDR, buffer, length);
  }
  std::vector<DDE> list;
  if (!read_list(pbic, crb, dde, &list)) return 0;
  // Going through the list once before the copy means that a nested entry is reported with no data
  // written.
  for (const DDE& e : list)
    if (e.count != 0) {
      nested_indirect(crb);
      return 0;
    }
  if (length == 0) return 1;
  uint64_t done = 0;
  for (const DDE& e : list) {
    // With 100 bytes and entries of 60 and 60, the copies are 60 and 40, and the function returns
    // as soon as done reaches the length.
    uint64_t n = e.BYTE_COUNT < length - done ? e.BYTE_COUNT : length - done;
    if (n && !PBIC_PA_copy_buffer_to_memory(pbic, crb, e.ADDR, buffer + done, n)) return 0;
    done += n;
    if (done == length) return 1;
  }
  // The list was too short. The entries before this point have been filled, and the status block
  // says that the space ran out.
  sim_do_warning(WARN_NORMAL, "copy DDE to memory(out of memory: CSB_TgtSpaceExhausted)");
  target_exhausted(crb);
  return 0;
}

// Reads a window of the source. The buffer must not be null even for an empty window, because
// window_copy takes a null here as a request to write.
int DDE_copy_src_from_memory(PBICState* pbic, CRB* crb, const DDE* dde, uint8_t* buffer,
                             uint64_t offset, uint64_t length) {
  return window_copy(pbic, crb, dde, buffer, nullptr, offset, length);
}

// The writing counterpart, for output produced in parts: the offset counts from the start of the
// target's joined data.
int DDE_copy_tgt_to_memory(PBICState* pbic, CRB* crb, const DDE* dde, const uint8_t* buffer,
                           uint64_t offset, uint64_t length) {
  return window_copy(pbic, crb, dde, nullptr, buffer, offset, length);
}

}  // extern "C"
