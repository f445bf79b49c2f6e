// The Linux PowerPC system-call numbers, written once as data.
#include "firmware/firmware.h"

const Syscall_Info syscall_info[NUM_SYSCALL_INFO] = {
#define SYSCALL(n, name) {n, name},
#include "firmware/syscall_names.def"
#undef SYSCALL
};
