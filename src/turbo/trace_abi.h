/* What a trace library may define, and how the simulator calls it. Every name
 * is optional; `state` is what "evt_load" returned (0 without one). A record
 * is the event number followed by the event's arguments, 64-bit words in host
 * byte order. The library is called from one pipeline stage thread at a time;
 * "evt_load", "evt_unload", "evt_on", "evt_off" and "evt_cmd" come from the
 * simulator's thread. Plain C, so a library can be written in C. */
#ifndef QUENDALOR_TRACE_ABI_H
#define QUENDALOR_TRACE_ABI_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* evt_load: once, at load, with the load command's words (the path first). */
typedef uint64_t (*trc_evt_load_fn)(int argc, char** argv);
/* evt_unload, evt_on, evt_off, evt_flush (after each buffer's records). */
typedef void (*trc_evt_state_fn)(uint64_t state);
/* evt_smt: the library's value for the record's thread id in, the new value out. */
typedef uint64_t (*trc_evt_smt_fn)(uint64_t state, uint64_t value, uint64_t* record);
/* cnt_ins, cnt_mem, cnt_mem_read, cnt_mem_write: a pending count. */
typedef void (*trc_cnt_fn)(uint64_t state, uint64_t count);
/* trc_ins, trc_mem, trc_branch: the record and the library's word of the
 * instruction's profile record (null without one). Every other event: the
 * record, twice. */
typedef void (*trc_record_fn)(uint64_t state, uint64_t* record, void* extra);
/* evt_cmd: a command for the library; its result is the command's status. */
typedef int (*trc_evt_cmd_fn)(uint64_t state, int argc, char** argv);
/* evt_get_label: the label of the library's profile listing. */
typedef void (*trc_evt_label_fn)(uint64_t state, char* dst, size_t n);
/* evt_print_prof_record: one counted instruction of the profile listing. */
typedef void (*trc_evt_prof_fn)(uint64_t state, FILE* file, uint64_t profid, uint64_t epc,
                                uint64_t pa, uint32_t inst, uint64_t cnt, uint64_t* slot);

#ifdef __cplusplus
}
#endif

#endif
