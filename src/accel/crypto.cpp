// The symmetric and asymmetric crypto engines. They accept requests, read
// the request's parameter block and complete without computing anything, so
// that guests that use them see requests accepted and completed; a visible
// warning says so once.
#include <cstring>

#include "accel/accel.h"
#include "accel/gbif.h"
#include "foundation/messages.h"

namespace {

// Reads the parameter block at RCSB + offset into the request's work area.
bool read_cpb(EngineState* engine, CRB* crb, uint64_t offset) {
  // AT is tested first, so a request with AT 0 fails without a memory access. Both kinds of
  // failure end in the same warning.
  if (!crb->AT || !PBIC_PA_copy_buffer_from_memory(engine->cop->pbic, crb, crb->RCSB + offset,
                                                   crb->cpb->data, CPB_DATA_BYTES)) {
    sim_do_warning(WARN_NORMAL, "get_cpb: error in reading CPB from MEM[0x%016lX]",
                   (unsigned long)(crb->RCSB + offset));
    return false;
  }
  return true;
}

}  // namespace

extern "C" {

// Each of these start functions returns 0 and touches no state; queued symmetric requests run
// through COP_Start_SYM_CRYPTO instead.
int start_AES(void) { return 0; }
int start_DES(void) { return 0; }
int start_MD5(void) { return 0; }
int start_RC4(void) { return 0; }
int start_SHA(void) { return 0; }
int start_Kasumi(void) { return 0; }
int start_AES_TOM(void) { return 0; }

int Nexil_SYM_CRYPTO_New_Coprocessor(COProcessorState* cop) {
  EngineState* e = new_engine(cop, 0);
  // The symmetric engine binds the register pair with index 2 and the asymmetric one the pair with
  // index 3, so the two spill queues stay apart.
  bind_engine_registers(e, PBIC_SQSARUB(2), PBIC_QCRUB(2), PBIC_UBTCR0, PBIC_CR_SACX);
  return 0;
}

int Nexil_ASYM_CRYPTO_New_Coprocessor(COProcessorState* cop) {
  EngineState* e = new_engine(cop, 0);
  bind_engine_registers(e, PBIC_SQSARUB(3), PBIC_QCRUB(3), PBIC_UBTCR0, PBIC_CR_AACX);
  return 0;
}

void Nexil_SYM_CRYPTO_Define_Work_Function(COProcessorState* cop, EngineState* engine) {
  define_default_engine_job(cop, engine);
  // COP_Drain_Queue calls this pointer for each request of class 0; without it the request is
  // dropped with a warning.
  engine->work = COP_Start_SYM_CRYPTO;
}

void Nexil_ASYM_CRYPTO_Define_Work_Function(COProcessorState* cop, EngineState* engine) {
  define_default_engine_job(cop, engine);
  engine->work = COP_Start_ASYM_CRYPTO;
  // A client that connects through the link later replaces the work function set above with
  // start_gbif_proxy.
  if (cop->uses_gbif) acc_register_gbif(cop);
}

int Nexil_SYM_CRYPTO_CheckFunction(CRB* crb) {
  uint32_t fc = cop_function_code(crb->CT, crb->CCW);
  // Codes 0 to 7 pass, as do 0xF001 and 0xF002. The code is unsigned, so no lower bound is needed.
  return fc < 8 || fc == 0xF001 || fc == 0xF002;
}

int Nexil_ASYM_CRYPTO_CheckFunction(COProcessorState*, CRB* crb) {
  uint32_t fc = cop_function_code(crb->CT, crb->CCW);
  // Codes 0 to 19 pass below; above 19 just these two do, so 20 is refused.
  if (fc > 19) return fc == 0xF001 || fc == 0xF002;
  return 1;
}

int COP_Start_SYM_CRYPTO(EngineState* engine, CRB* crb) {
  // The 16-byte status block lies at RCSB itself, so the parameter block starts 16 bytes after it.
  if (!read_cpb(engine, crb, 16)) {
    sim_do_warning(WARN_NORMAL, "SymmetricCrypto: Get cpb Error!");
    // The status block is not updated here. The drain loop ignores the return value, so 0 does not
    // tell it that the read failed.
    return 0;
  }
  const uint8_t* cpb = crb->cpb->data;
  crb->cpb->MODE = cpb[0];
  crb->cpb->FDM = cpb[1];
  // KS is the high half of byte 2: a byte of 0x35 gives 3, and the low half is dropped.
  crb->cpb->KS = (uint8_t)(cpb[2] >> 4);
  // RTC is big-endian in bytes 4 to 7, so 00 00 01 02 reads as 0x102 on any host.
  crb->cpb->RTC = (uint32_t)cop_be_get(cpb + 4, 4);
  cop_warn_once(
      "symmetric crypto coprocessor: requests complete with success but no cryptography is "
      "done");
  sim_do_warning(WARN_NORMAL,
                 "SymmetricCrypto: openssl is disabled, nothing is done! WRITE back just for "
                 "non-loop");
  // Success has to be recorded before returning, because finish_request writes this status block
  // to guest memory right after the work function.
  UpdateCSB_byResult(crb->csb, 0, 0, 0, 0);
  return 0;
}

int COP_Start_ASYM_CRYPTO(EngineState* engine, CRB* crb) {
  // The asymmetric parameter block starts 32 bytes after RCSB, not 16 as for the symmetric engine.
  if (!read_cpb(engine, crb, 32)) {
    sim_do_warning(WARN_NORMAL, "AsymmetricCrypto: Get cpb Error!");
    return 0;
  }
  cop_warn_once(
      "asymmetric crypto coprocessor: requests complete with success but no cryptography is "
      "done");
  sim_do_warning(WARN_NORMAL,
                 "AsymmetricCrypto: openssl is disabled, nothing is done! WRITE back just for "
                 "non-loop");
  UpdateCSB_byResult(crb->csb, 0, 0, 0, 0);
  return 0;
}

int Get_cpb_N(EngineState* engine, CRB* crb, uint8_t* buffer, uint64_t offset, uint64_t length) {
  // The offset counts from RCSB, not from the parameter block; the caller adds the distance. The
  // result is 0 when AT is 0 or the copy fails.
  return crb->AT && PBIC_PA_copy_buffer_from_memory(engine->cop->pbic, crb, crb->RCSB + offset,
                                                    buffer, length);
}

int Set_cpb_N(EngineState* engine, CRB* crb, const uint8_t* buffer, uint64_t offset,
              uint64_t length) {
  return crb->AT &&
         PBIC_PA_copy_buffer_to_memory(engine->cop->pbic, crb, crb->RCSB + offset, buffer, length);
}

int Get_Buf_From_CPB(EngineState* engine, CRB* crb, uint8_t* buffer, uint64_t offset,
                     uint64_t length) {
  // Here the offset counts from the symmetric parameter block, so offset 8 reads at RCSB + 24. The
  // warning prints the offset without the added 16.
  if (Get_cpb_N(engine, crb, buffer, 16 + offset, length)) return 1;
  sim_do_warning(WARN_NORMAL, "Fail to get buffer from CPB[0x%016lX] with offset[%02X]",
                 (unsigned long)crb->RCSB, (unsigned)offset);
  return 0;
}

void rpad(uint8_t* buffer, uint64_t length, uint8_t value, int mode) {
  switch (mode) {
    case 0:
      break;
    case 1:
      // With length 0 the expression length - 1 would wrap to a huge count, and buffer[0] would
      // lie outside the buffer.
      if (length) {
        buffer[0] = value;
        memset(buffer + 1, 0, length - 1);
      }
      break;
    case 2:
      // The bytes count upwards from value: value 1 and length 4 give 01 02 03 04. The cast wraps
      // 255 to 0.
      for (uint64_t i = 0; i < length; i++) buffer[i] = (uint8_t)(value + i);
      break;
    case 3:
      memset(buffer, value, length);
      break;
    default:
      // An unknown mode leaves the buffer as it was, like mode 0, but warns.
      sim_do_warning(WARN_NORMAL, "ERROR: FDM PR %d not defined", mode);
      break;
  }
}

int target_space_check(uint64_t need, uint64_t have) { return need <= have; }

int block_size_check(int required, uint64_t length, uint64_t block) {
  if (required == 0) return 1;
  // A block size of 0 is refused before the remainder is taken, which would otherwise divide by
  // zero. A length of 0 passes for any other block size.
  if (block == 0) return 0;
  return length % block == 0;
}

}  // extern "C"
