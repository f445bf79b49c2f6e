// Guest memory as the firmware services reach it: real addresses through the
// physical path (memory triggers see the accesses), and the effective
// addresses of the calling instruction's data descriptor. Values are in
// memory order (the lowest-addressed byte most significant).
#pragma once

#include <cstdint>

struct IOPDesc;

// Real-address accesses of 1 to 8 bytes with the coherence attribute M. An
// address the memory map does not hold fails without touching anything.
bool fw_real_read(IOPDesc* iop, uint64_t pa, int length, uint64_t* value);
bool fw_real_write(IOPDesc* iop, uint64_t pa, int length, uint64_t value);

// Accesses at an effective address through the instruction's own data
// descriptor, translated as its loads and stores are: a failure leaves the
// instruction's interrupt queued.
bool fw_ea_read(IOPDesc* iop, uint64_t ea, int length, uint64_t* value);
bool fw_ea_write(IOPDesc* iop, uint64_t ea, int length, uint64_t value);
