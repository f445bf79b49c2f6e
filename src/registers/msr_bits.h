// The bits of the Machine State Register, as masks on its 64-bit value
// (bit 0 of the ISA is the most significant). One set for every subsystem.
#pragma once

#include <cstdint>

constexpr uint64_t MSR_SF = 0x8000000000000000ull;    // 64-bit mode
constexpr uint64_t MSR_HV = 0x1000000000000000ull;    // hypervisor state
constexpr uint64_t MSR_SLE = 0x0400000000000000ull;   // split little-endian
constexpr uint64_t MSR_TS = 0x0000000600000000ull;    // transaction state
constexpr uint64_t MSR_TS_T = 0x0000000400000000ull;  // transactional
constexpr uint64_t MSR_TS_S = 0x0000000200000000ull;  // suspended
constexpr uint64_t MSR_TM = 0x0000000100000000ull;    // transactional memory available
constexpr uint64_t MSR_VEC = 0x0000000002000000ull;   // vector facility available
constexpr uint64_t MSR_VSX = 0x0000000000800000ull;   // vector-scalar facility available
constexpr uint64_t MSR_S = 0x0000000000400000ull;     // secure
constexpr uint64_t MSR_WE = 0x0000000000040000ull;    // wait state enable
constexpr uint64_t MSR_ILE = 0x10000;                 // interrupt little-endian
constexpr uint64_t MSR_EE = 0x8000;                   // external interrupts enabled
constexpr uint64_t MSR_PR = 0x4000;                   // problem state
constexpr uint64_t MSR_FP = 0x2000;                   // floating point available
constexpr uint64_t MSR_ME = 0x1000;                   // machine check enable
constexpr uint64_t MSR_FE0 = 0x800;                   // floating-point exception mode 0
constexpr uint64_t MSR_SE = 0x400;                    // single-step trace
constexpr uint64_t MSR_BE = 0x200;                    // branch trace
constexpr uint64_t MSR_FE1 = 0x100;                   // floating-point exception mode 1
constexpr uint64_t MSR_IP = 0x40;                     // interrupt prefix
constexpr uint64_t MSR_IR = 0x20;                     // instruction relocation
constexpr uint64_t MSR_DR = 0x10;                     // data relocation
constexpr uint64_t MSR_PMM = 0x4;                     // performance monitor mark
constexpr uint64_t MSR_RI = 0x2;                      // recoverable interrupt
constexpr uint64_t MSR_LE = 0x1;                      // little-endian
