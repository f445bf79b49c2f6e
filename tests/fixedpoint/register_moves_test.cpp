// Register moves: CR fields, XER, SPRs, the time base and the MSR, with
// their forms, options and privilege checks.
#include <gtest/gtest.h>

#include <string>

#include "fake_env.h"

using namespace fake;

namespace sysfake {
// Pairs of SPR number and value. The fixture does not clear them, so a test should look at back()
// and not at the size.
extern std::vector<std::pair<int, uint64_t>> mtsprs;
extern uint64_t spr_value;
extern int bhrb_range;
}  // namespace sysfake

extern "C" {
// Both compute and return the new MSR from the current one and RS without a thread, so the rules
// can be tested with a bare ProcessorState.
uint64_t micro_mtmsr(ProcessorState* P, int L, uint64_t current, uint64_t rs);
uint64_t micro_mtmsrd(ProcessorState* P, int L, uint64_t current, uint64_t rs);
}

extern "C" {
EXEStatus semantic_mfcr(IOPDesc*);
EXEStatus semantic_mtcrf(IOPDesc*);
EXEStatus semantic_mcrxr(IOPDesc*);
EXEStatus semantic_mcrxrx(IOPDesc*);
EXEStatus semantic_mfxer(IOPDesc*);
EXEStatus semantic_mtxer(IOPDesc*);
EXEStatus semantic_mflr(IOPDesc*);
EXEStatus semantic_mtlr(IOPDesc*);
EXEStatus semantic_mfctr(IOPDesc*);
EXEStatus semantic_mtctr(IOPDesc*);
EXEStatus semantic_mfspr(IOPDesc*);
EXEStatus semantic_mtspr(IOPDesc*);
EXEStatus semantic_mftb(IOPDesc*);
EXEStatus semantic_mfmsr(IOPDesc*);
EXEStatus semantic_mtmsr(IOPDesc*);
EXEStatus semantic_mtmsrd(IOPDesc*);
EXEStatus semantic_mfbhrbe(IOPDesc*);
EXEStatus semantic_clrbhrb(IOPDesc*);
}

namespace {

constexpr uint64_t HV = 0x1000000000000000ull, PR = 0x4000, EE = 0x8000, ME = 0x1000, IR = 0x20,
                   DR = 0x10, RI = 0x2, LE = 0x1, SF = 0x8000000000000000ull;

struct Moves : ::testing::Test {
  World w;
  ThreadState& T() { return w.t().T; }
  void SetUp() override {
    // With every bit implemented, the results show the rules of the instructions and not the mask
    // of a processor.
    w.P.implemented_msr_bits = ~0ull;
    T()._PC.value = 0x1000;
    // Hypervisor state lets the privileged moves through; tests of refusals replace it with a
    // value that has PR.
    T()._MSR.value = SF | HV;
  }
  std::string last() { return w.interrupts.empty() ? "" : w.interrupts.back().kind; }
};

TEST_F(Moves, MfcrAndMfocrfForms) {
  // CR field n holds the digit n + 1, so a digit in a result tells which field it came from.
  T()._CR.value = 0x12345678;
  // All ones, so that the check below also proves that mfcr clears the upper word of RT.
  T()._gpr[5].value = 0xFFFFFFFFFFFFFFFFull;
  EXPECT_EQ(semantic_mfcr(prepare(w, 0, Encode_Instruction<II_mfcr>({.rt = 5}), "mfcr")),
            EXE_SUCCESS);
  EXPECT_EQ(T()._gpr[5].value, 0x12345678u);
  EXPECT_EQ(T()._PC.value, 0x1004u);

  // mfocrf without the option: illegal.
  EXPECT_EQ(
      semantic_mfcr(prepare(w, 0, Encode_Instruction<II_mfocrf>({.rt = 5, .crm = 16}), "mfocrf")),
      EXE_FAILURE);
  EXPECT_EQ(w.interrupts.back().reason, "mfcr: bit 11 = 1");
  w.option(PO_MFOCRF_SUPPORTED, 1);

  // FXM 0x81 with no other option: field 0 from CR, the rest of RT kept,
  // nothing recorded as read.
  T()._gpr[5].value = 0xAAAAAAAAAAAAAAAAull;
  T()._CR.read_bits_has_been_specified = 0;
  EXPECT_EQ(
      semantic_mfcr(prepare(w, 0, Encode_Instruction<II_mfocrf>({.rt = 5, .crm = 129}), "mfocrf")),
      EXE_SUCCESS);
  // 0x81 selects fields 0 and 7, but only the first is moved: the leading A of the low word
  // becomes 1, and the last digit stays A.
  EXPECT_EQ(T()._gpr[5].value, 0xAAAAAAAA1AAAAAAAull);
  EXPECT_EQ(T()._CR.read_bits_has_been_specified, 0);

  // FXM 0x10 replicated and all fields defined: CR field 3 eight times.
  w.option(PO_OMFCR_REPLICATES_VALUE, 1);
  w.option(PO_OMFCR_DEFINES_ALL_FIELDS, 1);
  EXPECT_EQ(
      semantic_mfcr(prepare(w, 0, Encode_Instruction<II_mfocrf>({.rt = 5, .crm = 16}), "mfocrf")),
      EXE_SUCCESS);
  // 0x10 is 0x80 shifted right by 3, so it selects field 3, which holds 4. Defining all fields
  // also clears the upper word, which still held A digits.
  EXPECT_EQ(T()._gpr[5].value, 0x44444444u);
  // Replicated alone: only RT's field 3 changes.
  w.option(PO_OMFCR_DEFINES_ALL_FIELDS, 0);
  // RT is full of 4s from the step before; without this reset the check could not tell a single
  // written field from eight.
  T()._gpr[5].value = 0;
  EXPECT_EQ(
      semantic_mfcr(prepare(w, 0, Encode_Instruction<II_mfocrf>({.rt = 5, .crm = 16}), "mfocrf")),
      EXE_SUCCESS);
  EXPECT_EQ(T()._gpr[5].value, 0x00040000u);
  // Field 3 lies 4 * (7 - 3) = 16 bits from the right, so only its four bits are recorded as read.
  EXPECT_EQ(T()._CR.read_bits_mask, 0x000F0000u);
}

TEST_F(Moves, MtcrfFieldMasks) {
  struct {
    uint32_t word;
    uint32_t cr;
  } cases[] = {
      {Encode_Instruction<II_mtocrf>({.rs = 4}), 0x11111118u},  // mtocrf FXM 0 is field 7
      {Encode_Instruction<II_mtocrf>({.rs = 4, .fxm = 192}),
       0x81111111u},  // mtocrf takes the first field only
      {Encode_Instruction<II_mtcrf>({.rs = 4, .fxm = 192}),
       0x87111111u},  // mtcrf takes every field
      {Encode_Instruction<II_mtcrf>({.rs = 4, .fxm = 255}),
       0x87654328u},  // all fields: the low word of RS
  };
  w.option(PO_MTOCRF_SUPPORTED, 1);
  for (auto& c : cases) {
    // Fields that are not written keep their 1, while each digit of RS's low word differs from 1.
    // FXM 192 is 0xC0, fields 0 and 1: mtcrf writes 8 and 7 there, mtocrf only the 8. The upper
    // word of RS must never show up in CR.
    T()._CR.value = 0x11111111;
    T()._gpr[4].value = 0xFFFFFFFF87654328ull;
    EXPECT_EQ(semantic_mtcrf(prepare(w, 0, c.word, "mtcrf")), EXE_SUCCESS);
    EXPECT_EQ(T()._CR.value, c.cr) << std::hex << c.word;
  }
  w.option(PO_MTOCRF_SUPPORTED, 0);
  EXPECT_EQ(
      semantic_mtcrf(prepare(w, 0, Encode_Instruction<II_mtocrf>({.rs = 4, .fxm = 1}), "mtocrf")),
      EXE_FAILURE);
  EXPECT_EQ(w.interrupts.back().reason, "mtcrf: bit 11 = 1");
}

TEST_F(Moves, McrxrClearsSoOvCaButNotTheir32BitCopies) {
  w.option(PO_MCRXR_SUPPORTED, 1);
  T()._XER.value = 0xE00C0000ull;  // SO OV CA, OV32 CA32
  T()._CR.value = 0;
  EXPECT_EQ(semantic_mcrxr(prepare(w, 0, Encode_Instruction<II_mcrxr>({.bf = 2}), "mcrxr")),
            EXE_SUCCESS);
  // The three bits form the digit E, and field 2 lies 4 * (7 - 2) = 20 bits from the right.
  EXPECT_EQ(T()._CR.value, 0x00E00000u);
  EXPECT_EQ(T()._XER.value, 0x000C0000u);

  T()._SIM_CTRL1.value = 0x100000000000ull;
  T()._XER.value = 0x40040000ull;  // OV, CA32
  EXPECT_EQ(semantic_mcrxrx(prepare(w, 0, Encode_Instruction<II_mcrxrx>({.bf = 7}), "mcrxrx")),
            EXE_SUCCESS);
  // The field receives OV, OV32, CA, CA32 in that order: 1, 0, 0, 1 is 9. This interleaves the two
  // halves of XER, unlike mcrxr, which copies the top bits as they stand.
  EXPECT_EQ(T()._CR.value & 0xF, 0x9u);
}

TEST_F(Moves, MfxerHidesTagBitsAndMtxerKeepsFxcc) {
  T()._XER.value = 0xFFFFFFFFull;
  EXPECT_EQ(semantic_mfxer(prepare(w, 0, Encode_Instruction<II_mfxer>({.rt = 3}), "mfxer")),
            EXE_SUCCESS);
  // The bits hidden are 0x1FF00000, the nine just below CA; SO, OV, CA and the low 20 bits come
  // through.
  EXPECT_EQ(T()._gpr[3].value, 0xE00FFFFFu);
  T()._XER.value = 0x0A000000ull;
  T()._gpr[3].value = 0x05000001ull;
  EXPECT_EQ(semantic_mtxer(prepare(w, 0, Encode_Instruction<II_mtxer>({.rs = 3}), "mtxer")),
            EXE_SUCCESS);
  // RS offers 5 in the FXCC digit, but the old A stays; only the low 1 is taken.
  EXPECT_EQ(T()._XER.value, 0x0A000001u);
}

TEST_F(Moves, LinkAndCountRegisters) {
  T()._gpr[7].value = 0x4444;
  EXPECT_EQ(semantic_mtlr(prepare(w, 0, Encode_Instruction<II_mtlr>({.rs = 7}), "mtlr")),
            EXE_SUCCESS);
  EXPECT_EQ(semantic_mtctr(prepare(w, 0, Encode_Instruction<II_mtctr>({.rs = 7}), "mtctr")),
            EXE_SUCCESS);
  EXPECT_EQ(semantic_mflr(prepare(w, 0, Encode_Instruction<II_mflr>({.rt = 8}), "mflr")),
            EXE_SUCCESS);
  EXPECT_EQ(semantic_mfctr(prepare(w, 0, Encode_Instruction<II_mfctr>({.rt = 9}), "mfctr")),
            EXE_SUCCESS);
  EXPECT_EQ(T()._gpr[8].value, 0x4444u);
  EXPECT_EQ(T()._gpr[9].value, 0x4444u);
  // Four moves, each advancing by 4, from 0x1000.
  EXPECT_EQ(T()._PC.value, 0x1010u);
}

TEST_F(Moves, MtsprToIarSetsThePc) {
  T()._gpr[3].value = 0x8000;
  w.option(PO_IAR, 1);
  EXPECT_EQ(
      semantic_mtspr(prepare(w, 0, Encode_Instruction<II_mtspr>({.rs = 3, .spr = 882}), "mtspr")),
      EXE_SUCCESS);
  // The value written is the next PC as it stands; a normal advance on top would give 0x8004.
  EXPECT_EQ(T()._PC.value, 0x8000u);
  EXPECT_EQ(sysfake::mtsprs.back().first, 882);
  // Back to a known address, so that the write to an ordinary SPR shows its advance as 0x1004.
  T()._PC.value = 0x1000;
  EXPECT_EQ(
      semantic_mtspr(prepare(w, 0, Encode_Instruction<II_mtspr>({.rs = 3, .spr = 272}), "mtspr")),
      EXE_SUCCESS);
  EXPECT_EQ(T()._PC.value, 0x1004u);
  sysfake::spr_value = 0x99;
  EXPECT_EQ(
      semantic_mfspr(prepare(w, 0, Encode_Instruction<II_mfspr>({.rt = 6, .spr = 272}), "mfspr")),
      EXE_SUCCESS);
  EXPECT_EQ(T()._gpr[6].value, 0x99u);
}

TEST_F(Moves, MftbReadsOnlyTheTimeBaseRegisters) {
  EXPECT_EQ(
      semantic_mftb(prepare(w, 0, Encode_Instruction<II_mftb>({.rt = 3, .tbr = 268}), "mftb")),
      EXE_FAILURE);
  EXPECT_EQ(w.interrupts.back().reason, "mftb");
  w.option(PO_MFTB_SUPPORTED, 1);
  EXPECT_EQ(
      semantic_mftb(prepare(w, 0, Encode_Instruction<II_mftb>({.rt = 3, .tbr = 269}), "mftb")),
      EXE_SUCCESS);
  // The fake adds the register number to a fixed base, so this value proves that 269 was the
  // register asked for.
  EXPECT_EQ(T()._gpr[3].value, 0x1000000u + 269);
  EXPECT_EQ(
      semantic_mftb(prepare(w, 0, Encode_Instruction<II_mftb>({.rt = 3, .tbr = 270}), "mftb")),
      EXE_FAILURE);
  // The option alone is not enough: 270 is refused with a reason of its own, distinct from the one
  // for the missing option.
  EXPECT_EQ(w.interrupts.back().reason, "unsupported mftb");
}

TEST_F(Moves, MfmsrAddsTheSimulatorBitAndIsPrivileged) {
  w.P.msr_pelko_bit = 0x30000000;
  EXPECT_EQ(semantic_mfmsr(prepare(w, 0, Encode_Instruction<II_mfmsr>({.rt = 3}), "mfmsr")),
            EXE_SUCCESS);
  EXPECT_EQ(T()._gpr[3].value, SF | HV | 0x30000000u);
  T()._MSR.value = SF | PR;
  EXPECT_EQ(semantic_mfmsr(prepare(w, 0, Encode_Instruction<II_mfmsr>({.rt = 3}), "mfmsr")),
            EXE_FAILURE);
  EXPECT_EQ(last(), "privileged");
  // Without the option mtmsr could be refused as unsupported, and the test would not show that PR
  // is the cause.
  w.option(PO_MTMSR_SUPPORTED, 1);
  EXPECT_EQ(semantic_mtmsr(prepare(w, 0, Encode_Instruction<II_mtmsr>({.rs = 3}), "mtmsr")),
            EXE_FAILURE);
  EXPECT_EQ(semantic_mtmsrd(prepare(w, 0, Encode_Instruction<II_mtmsrd>({.rs = 3}), "mtmsrd")),
            EXE_FAILURE);
  // One interrupt for each of the three refusals in problem state; the successful mfmsr raised
  // none.
  EXPECT_EQ(w.interrupts.size(), 3u);
}

// The steps share one ProcessorState, and options set in one stay on for the next, so their order
// matters.
TEST(MicroMtmsr, Rules) {
  ProcessorState p{};
  p.implemented_msr_bits = ~0ull;
  // L = 1: only EE and RI.
  EXPECT_EQ(micro_mtmsr(&p, 1, SF | HV, ~0ull), SF | HV | EE | RI);
  // L = 0: upper word and LE kept; PR forces EE, IR, DR; HV stays.
  uint64_t n = micro_mtmsr(&p, 0, SF | HV | LE, 0xFFFFFFFF00000000ull | PR);
  // RS has only PR in its low word. The rest is either kept from the current MSR (SF, HV, LE) or
  // forced by PR (EE, IR, DR).
  EXPECT_EQ(n, SF | HV | LE | PR | EE | IR | DR);
  p.options[PO_POWERPC_V2] = p.options[PO_POWERPC_V2_MSR_LIMITS] = 1;
  // The current MSR has no HV here, and with these options an RS of 0 does not clear ME.
  EXPECT_EQ(micro_mtmsr(&p, 0, SF | ME, 0) & ME, ME);
  // mtmsrd: PR sets IR and DR; EE only under the later-generation option.
  EXPECT_EQ(micro_mtmsrd(&p, 0, SF | HV, SF | PR) & (EE | IR | DR), IR | DR);
  p.options[PO_HARLOVEN_PLUS] = 1;
  EXPECT_EQ(micro_mtmsrd(&p, 0, SF | HV, SF | PR) & (EE | IR | DR), EE | IR | DR);
  // Without the version-2 options RS is taken unchanged.
  p.options[PO_POWERPC_V2] = 0;
  // PO_HARLOVEN_PLUS is still on, yet 0x1234 comes back unaltered, even though that drops SF and
  // HV.
  EXPECT_EQ(micro_mtmsrd(&p, 0, SF | HV, 0x1234), 0x1234u);
}

TEST_F(Moves, MtmsrdIntoSixtyFourBitModeAtTheTopContinuesAtZero) {
  w.option(PO_POWERPC_V2, 1);
  w.option(PO_POWERPC_V2_MSR_LIMITS, 1);
  T()._MSR.value = HV;  // 32-bit mode
  T()._PC.value = 0xFFFFFFFCull;
  T()._gpr[3].value = SF;
  EXPECT_EQ(semantic_mtmsrd(prepare(w, 0, Encode_Instruction<II_mtmsrd>({.rs = 3}), "mtmsrd")),
            EXE_SUCCESS);
  // The advance still wraps as in the old 32-bit mode: 0xFFFFFFFC + 4 is 0x100000000, cut to 0.
  // Judged by the new MSR alone it would keep the upper bit.
  EXPECT_EQ(T()._PC.value, 0u);
  EXPECT_EQ(T()._MSR.value & SF, SF);
}

TEST_F(Moves, MfbhrbeBeyondTheRangeReadsZero) {
  w.pcr = 0;
  T()._bhrbe[3].value = 0x777;
  sysfake::bhrb_range = 8;
  T()._HFSCR.value = 0x10;
  EXPECT_EQ(semantic_mfbhrbe(
                prepare(w, 0, Encode_Instruction<II_mfbhrbe>({.rt = 4, .bhrbe = 3}), "mfbhrbe")),
            EXE_SUCCESS);
  EXPECT_EQ(T()._gpr[4].value, 0x777u);
  // Entry 3 now lies beyond the range but still holds 0x777, so the zero read below comes from the
  // range check and not from an emptied entry.
  sysfake::bhrb_range = 2;
  EXPECT_EQ(semantic_mfbhrbe(
                prepare(w, 0, Encode_Instruction<II_mfbhrbe>({.rt = 4, .bhrbe = 3}), "mfbhrbe")),
            EXE_SUCCESS);
  // RT held 0x777 from the first read, so the zero was really written, and without an error.
  EXPECT_EQ(T()._gpr[4].value, 0u);
  EXPECT_EQ(semantic_clrbhrb(prepare(w, 0, Encode_Instruction<II_clrbhrb>(), "clrbhrb")),
            EXE_SUCCESS);
  // The stored entry itself is cleared, although the range is still 2 and does not reach it.
  EXPECT_EQ(T()._bhrbe[3].value, 0u);
  // Problem state without MMCR0[BHRBA]: facility unavailable.
  T()._MSR.value = SF | PR;
  EXPECT_EQ(semantic_clrbhrb(prepare(w, 0, Encode_Instruction<II_clrbhrb>(), "clrbhrb")),
            EXE_FAILURE);
  EXPECT_EQ(last(), "facility");
}

}  // namespace
