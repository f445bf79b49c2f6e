// The bits of the thread's SIM_CTRL1 simulator-control register, as masks on
// its 64-bit value (bit 0 of the ISA is the most significant). One set for
// every subsystem. Where one bit has two effects, the second name is defined
// as the first, so that the value is written once.
#pragma once

#include <cstdint>

// Fixed-point and system instructions.
constexpr uint64_t SIM_CTRL1_WAIT_IN_SUSPENDED = 0x8000000000000000ull;  // wait waits in Suspended
constexpr uint64_t SIM_CTRL1_XER_32BIT_FLAGS = 0x0000100000000000ull;    // OV32, CA32 and mcrxrx
constexpr uint64_t SIM_CTRL1_DISABLE_DARN = 0x0000020000000000ull;
constexpr uint64_t SIM_CTRL1_AMO_DISABLE = 0x0000008000000000ull;  // atomic memory operations
constexpr uint64_t SIM_CTRL1_COPY_PASTE_DISABLE = 0x0000004000000000ull;  // copy and paste
constexpr uint64_t SIM_CTRL1_NO_MSGSND = 0x0000002000000000ull;           // msgsnd and msgsndu
// The load-monitored facility: ldmx, and the LMRR and LMSER registers.
constexpr uint64_t SIM_CTRL1_LDMX_DISABLE = 0x0000001000000000ull;
// The tlbie and tlbiel forms otherwise ignored take a machine check.
constexpr uint64_t SIM_CTRL1_TLBIE_INVALID_FORM_MCHECK = 0x0000000100000000ull;
// addex and addex.; the same bit enables vmsumudm, the other instruction of
// that generation that the register gates.
constexpr uint64_t SIM_CTRL1_ADDEX_ENABLE = 0x0000000010000000ull;
constexpr uint64_t SIM_CTRL1_VMSUMUDM = SIM_CTRL1_ADDEX_ENABLE;
constexpr uint64_t SIM_CTRL1_PASTE_EVAL = 0x0000000002000000ull;

// Vector instructions.
constexpr uint64_t SIM_CTRL1_VMX_QUAD = 0x4000000000000000ull;   // quadword add/subtract, vbpermq
constexpr uint64_t SIM_CTRL1_VAR_SHIFT = 0x0000200000000000ull;  // vslv and vsrv
// The mask compares and the type-C and type-J maximum and minimum.
constexpr uint64_t SIM_CTRL1_NEW_COMPARES = 0x0000000200000000ull;

// Interrupts, threads and partitions.
// Interrupts take MSR[LE] from HID bit 4 instead of HILE.
constexpr uint64_t SIM_CTRL1_HID_HILE = 0x0400000000000000ull;
// The threads of a core as partitions of their own: the core's partition mode
// at creation, doorbells within the partition, the narrow thread-control
// view, CTSR and supervisor TIR reads.
constexpr uint64_t SIM_CTRL1_LPAR_PER_THREAD = 0x0040000000000000ull;
constexpr uint64_t SIM_CTRL1_LPAR_DOORBELLS = SIM_CTRL1_LPAR_PER_THREAD;
// The supervisor's two-bit view of TIR.
constexpr uint64_t SIM_CTRL1_TIR_TWO_BITS = 0x0000000001000000ull;
// ASDR of a storage interrupt reads as undefined (0x130) on the first chip version.
constexpr uint64_t SIM_CTRL1_ASDR_UNDEFINED = 0x0000000080000000ull;

// Transactional memory.
constexpr uint64_t SIM_CTRL1_TM_CACHE_OVERFLOW = 0x0800000000000000ull;  // footprint overflow check
// mttfhar is allowed in the Suspended state.
constexpr uint64_t SIM_CTRL1_TFHAR_IN_SUSPENDED = 0x0200000000000000ull;
// A load-and-reserve in a transaction skips the direct read.
constexpr uint64_t SIM_CTRL1_TM_LARX_NO_DIRECT = 0x0100000000000000ull;
// mtspr TEXASR writes the failure-summary bits 0xFFC00000000 (else they keep their value).
constexpr uint64_t SIM_CTRL1_TEXASR_FULL_WRITE = 0x0000010000000000ull;
constexpr uint64_t SIM_CTRL1_Nivra_TM_Mode_MASK = 0x0000000000E00000ull;
constexpr uint64_t SIM_CTRL1_Nivra_TM_Mode = 0x0000000000200000ull;

// Translation and storage.
constexpr uint64_t SIM_CTRL1_Nivra_DESIGN_LIMITS = 0x0020000000000000ull;
// Hashed page tables only: no partition table, SDR1 programs the translation.
constexpr uint64_t SIM_CTRL1_Nivra_SDR1 = 0x0010000000000000ull;
constexpr uint64_t SIM_CTRL1_Nivra_NEW_PTE_FORMAT = 0x0008000000000000ull;
constexpr uint64_t SIM_CTRL1_KEY_CHECKS_DISABLED = 0x0001000000000000ull;
constexpr uint64_t SIM_CTRL1_SLB_L_FORCED_0 = 0x0000800000000000ull;  // SLB entries' L bit
// No atomic update of the radix R and C bits.
constexpr uint64_t SIM_CTRL1_Nivra_ARC0 = 0x0000080000000000ull;
constexpr uint64_t SIM_CTRL1_Nivra_ARC1 = 0x0000040000000000ull;
constexpr uint64_t SIM_CTRL1_RTS_PLUS_31 = 0x0000000400000000ull;
// Guest radix attributes 2 and 3 give I only; the same bit selects the
// partition-table form of the secure-memory permission test.
constexpr uint64_t SIM_CTRL1_GUEST_ATT_I_ONLY = 0x0000000020000000ull;
constexpr uint64_t SIM_CTRL1_SECURE_BY_PARTITION = SIM_CTRL1_GUEST_ATT_I_ONLY;
constexpr uint64_t SIM_CTRL1_SMF_EN = 0x0000000004000000ull;  // secure-memory facility
constexpr uint64_t SIM_CTRL1_ATT_COMBINE_ALT = 0x0000000000100000ull;
