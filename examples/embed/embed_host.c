/* An embedding host: it keeps the guest's physical memory itself, builds a
 * one-core machine through libquendalor, loads a small big-endian program,
 * steps and runs it, reads and writes its registers, raises an external
 * interrupt, and takes everything down again, twice.  Every check that fails
 * is printed and makes the exit status 1.
 *
 *   cc -I<quendalor>/src embed_host.c -L<build> -lquendalor
 *   ./embed_host */
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "libsim/libsim.h"

static int failures = 0;

#define CHECK(cond, ...)                                       \
  do {                                                         \
    if (!(cond)) {                                             \
      failures++;                                              \
      fprintf(stderr, "embed_host:%d: %s: ", __LINE__, #cond); \
      fprintf(stderr, __VA_ARGS__);                            \
      fputc('\n', stderr);                                     \
    }                                                          \
  } while (0)

/* ---- The host's memory: 1 MiB of guest physical memory. The data page at
 * DATA goes through the read and write callbacks; every other page is handed
 * to the simulator as a pointer. */
#define MEMORY_SIZE (1u << 20)
#define CODE 0x1000u
#define DATA 0x2000u
#define VECTOR_EXTERNAL 0x500u

static uint8_t* memory;
static unsigned reads, writes, odd_sizes;

static int host_read(struct ThreadState* requester, uint64_t pa, int64_t size, uint8_t* buf) {
  (void)requester;
  if (pa >= MEMORY_SIZE || size < 1 || size > 8 || pa + (uint64_t)size > MEMORY_SIZE) return 0;
  if (size != 1 && size != 2 && size != 4 && size != 8) odd_sizes++;
  memcpy(buf, memory + pa, (size_t)size);
  reads++;
  return 1;
}

static int host_write(struct ThreadState* requester, uint64_t pa, int64_t size, uint8_t* buf) {
  (void)requester;
  if (pa >= MEMORY_SIZE || size < 1 || size > 8 || pa + (uint64_t)size > MEMORY_SIZE) return 0;
  memcpy(memory + pa, buf, (size_t)size);
  writes++;
  return 1;
}

static void* host_resolve(struct ThreadState* requester, uint64_t pa) {
  (void)requester;
  if (pa >= MEMORY_SIZE || (pa & ~0xFFFull) == DATA) return NULL;
  return memory + (pa & ~0xFFFull);
}

/* ---- Messages of the simulator, kept for the checks. */
static char last_message[1024];
static unsigned messages;

static int sink(uint64_t argument, uint32_t kind, const char* text) {
  (void)argument;
  (void)kind;
  snprintf(last_message, sizeof last_message, "%s", text);
  messages++;
  return 0;
}

static void put32(uint64_t pa, uint32_t w) {
  memory[pa] = (uint8_t)(w >> 24);
  memory[pa + 1] = (uint8_t)(w >> 16);
  memory[pa + 2] = (uint8_t)(w >> 8);
  memory[pa + 3] = (uint8_t)w;
}

static uint64_t get64(uint64_t pa) {
  uint64_t v = 0;
  for (int i = 0; i < 8; i++) v = (v << 8) | memory[pa + i];
  return v;
}

/* The guest: r3 = 10 + 9 + ... + 1, stored at DATA, then a loop on itself;
 * the external-interrupt vector loops on itself too. */
static void load_guest(void) {
  static const uint32_t program[] = {
      0x38600000, /* li    r3,0 */
      0x3880000A, /* li    r4,10 */
      0x7C632214, /* add   r3,r3,r4 */
      0x3884FFFF, /* addi  r4,r4,-1 */
      0x2C040000, /* cmpwi r4,0 */
      0x4082FFF4, /* bne   -12 */
      0x38A02000, /* li    r5,0x2000 */
      0xF8650000, /* std   r3,0(r5) */
      0x48000000, /* b     . */
  };
  for (unsigned i = 0; i < sizeof program / sizeof program[0]; i++) put32(CODE + 4 * i, program[i]);
  put32(VECTOR_EXTERNAL, 0x7CD042A6);     /* mfspr r6,SPRG0 */
  put32(VECTOR_EXTERNAL + 4, 0x48000000); /* b     . */
}

/* The host models SPRG0 itself, and watches every mfspr of it. */
#define SPRG0 272
static unsigned sprg0_reads, mfspr_seen;

static uint64_t read_sprg0(void* data, struct ThreadState* thread, int spr, int reason,
                           int spr_again) {
  (void)thread;
  (void)reason;
  (void)spr_again;
  sprg0_reads++;
  return *(uint64_t*)data + (uint64_t)spr;
}

static void saw_mfspr(struct ThreadState* thread, int spr) {
  (void)thread;
  if (spr == SPRG0) mfspr_seen++;
}

static unsigned id(const char* name) { return LIBSIM__EXSR_Number(name); }

static void one_session(int round) {
  memset(memory, 0, MEMORY_SIZE);
  reads = writes = odd_sizes = 0;
  load_guest();

  vLIBSIM_data* lsd = LIBSIM__Create(1);
  CHECK(lsd != NULL, "no instance");
  if (!lsd) return;
  CHECK(!strcmp(LIBSIM__GetPropertyValue(lsd, "cpus"), "1"), "cpus is %s",
        LIBSIM__GetPropertyValue(lsd, "cpus"));
  CHECK(LIBSIM__UpdatePropertyValue(lsd, "memory_size", "1M") == 1, "configuration refused");
  CHECK(LIBSIM__RegisterMemory(lsd, host_read, host_write, host_resolve) == 1, "memory refused");
  CHECK(LIBSIM__RegisterMemory(lsd, host_read, host_write, host_resolve) == 0,
        "a second registration was taken");
  CHECK(strstr(last_message, "read_func already set") != NULL, "message: %s", last_message);

  struct ThreadState* T = LIBSIM__AllocThread(lsd, 0);
  CHECK(T != NULL, "no thread 0");
  if (!T) {
    LIBSIM__Destroy(lsd);
    return;
  }
  CHECK(LIBSIM__GetThread(lsd, 0) == T, "thread 0 differs");
  CHECK(LIBSIM__ProcNum(T) == 0, "thread number %d", LIBSIM__ProcNum(T));
  CHECK(LIBSIM__ThreadName(T) != NULL, "thread without a name");

  /* Start state: hypervisor real mode, big-endian, 64-bit, at the program. */
  LIBSIM__EXSR_Set(T, id("MSR"), 0x9000000000000000ull);
  LIBSIM__SetPC(T, CODE);
  CHECK(LIBSIM__GetPC(T) == CODE, "PC 0x%llx", (unsigned long long)LIBSIM__GetPC(T));
  CHECK(LIBSIM__EnableThread(T) == 1, "thread not enabled");

  /* Translation in real mode is the identity. */
  uint64_t pa = 1;
  CHECK(LIBSIM__ThreadTranslate(T, CODE + 8, &pa, LIBSIM_IFETCH) == 1 && pa == CODE + 8,
        "translation gave 0x%llx", (unsigned long long)pa);
  CHECK(LIBSIM__ThreadTranslate(T, CODE, &pa, 3) == 0, "access code 3 accepted");
  const char* mnemonic = LIBSIM__ThreadDecode(T, CODE + 8);
  CHECK(mnemonic && !strcmp(mnemonic, "add"), "decoded %s", mnemonic ? mnemonic : "(null)");
  char text[256];
  uint8_t nop[4] = {0x60, 0, 0, 0};
  uint32_t word;
  memcpy(&word, nop, 4);
  CHECK(LIBSIM__ThreadDisassemble(T, 0, word, text) && strstr(text, "nop") != NULL,
        "disassembled %s", text);

  /* Step the first two instructions, then run to the end of the loop. */
  uint64_t before = LIBSIM__InstCount(T);
  LIBSIM__StepLimit(T, 2);
  LIBSIM__Run(lsd);
  CHECK(LIBSIM__InstCount(T) - before == 2, "stepped %llu",
        (unsigned long long)(LIBSIM__InstCount(T) - before));
  CHECK(LIBSIM__GetPC(T) == CODE + 8, "PC 0x%llx after two steps",
        (unsigned long long)LIBSIM__GetPC(T));
  CHECK(LIBSIM__GetGPR(T, 4) == 10, "r4 = %llu", (unsigned long long)LIBSIM__GetGPR(T, 4));

  LIBSIM__StepLimit(T, 43);
  LIBSIM__Run(lsd);
  CHECK(LIBSIM__GetPC(T) == CODE + 32, "PC 0x%llx at the end",
        (unsigned long long)LIBSIM__GetPC(T));
  CHECK(LIBSIM__GetGPR(T, 3) == 55, "r3 = %llu", (unsigned long long)LIBSIM__GetGPR(T, 3));
  CHECK(get64(DATA) == 55, "memory holds %llu", (unsigned long long)get64(DATA));
  CHECK(writes > 0, "the store did not reach the write callback");
  CHECK(odd_sizes == 0, "%u reads of an undefined size", odd_sizes);

  /* The host changes the guest's registers and memory between runs. */
  LIBSIM__SetGPR(T, 3, 0x1234);
  CHECK(LIBSIM__GetGPR(T, 3) == 0x1234, "r3 not written");
  CHECK(LIBSIM__GetGPR(T, 32) == ~0ull, "index 32 read");
  LIBSIM__SetFPR(T, 3, 0x3FF0000000000000ull);
  CHECK(LIBSIM__GetFPR(T, 3) == 0x3FF0000000000000ull && LIBSIM__GetVSX_bottom(T, 3) == 0, "FPR 3");
  LIBSIM__SetVSX_top(T, 40, 1);
  LIBSIM__SetVSX_bottom(T, 40, 2);
  CHECK(LIBSIM__GetVSX_top(T, 40) == 1 && LIBSIM__GetVSX_bottom(T, 40) == 2, "VSR 40");
  unsigned ctr = LIBSIM__Find_SPR_Number(lsd, "CTR");
  CHECK(ctr == 9, "CTR is SPR %u", ctr);
  LIBSIM__SetSPR(T, 9, 77);
  CHECK(LIBSIM__GetSPR(T, 9) == 77 && LIBSIM__EXSR_Get(T, id("CTR")) == 77, "CTR");
  CHECK(id("ppr") == 117 && id("TSRL") == 119 && id("TTR") == 26 && id("TST") == LIBSIM_NOT_FOUND,
        "external-register ids");
  CHECK(!strcmp(LIBSIM__EXSR_Name(119), "TSRL") && !strcmp(LIBSIM__EXSR_Name(172), "Unknown"),
        "external-register names");
  CHECK(LIBSIM__EXSR_Get(T, 172) == ~0ull, "id 172 read");
  CHECK(LIBSIM__EXSR_Get(T, id("Instruction_Number")) == LIBSIM__InstCount(T),
        "instruction number field");
  LIBSIM__SetSLBE(T, 0, 0x0000000118000000ull);
  CHECK(LIBSIM__GetSLBE(T, 0) == 0x0000000118000000ull, "SLBE 0x%llx",
        (unsigned long long)LIBSIM__GetSLBE(T, 0));

  /* A register holder whose only assigned cell is LR changes only LR. */
  uint64_t ctr_before = LIBSIM__EXSR_Get(T, id("CTR"));
  struct ThreadState* holder = LIBSIM__CallocThread();
  LIBSIM__EXSR_Set(holder, id("LR"), 0xABCD);
  LIBSIM__CopyAndFreeThreadState(holder, T);
  CHECK(LIBSIM__EXSR_Get(T, id("LR")) == 0xABCD && LIBSIM__EXSR_Get(T, id("CTR")) == ctr_before,
        "holder copy");

  /* An external interrupt with MSR[EE] on: the next instruction is at the
   * vector, with the loop's address saved. */
  LIBSIM__EXSR_Set(T, id("MSR"), 0x9000000000008000ull);
  CHECK(LIBSIM__Raise_XiveOSInterrupt(T) == 1, "interrupt not pending");
  LIBSIM__StepLimit(T, 1);
  LIBSIM__Run(lsd);
  CHECK(LIBSIM__GetPC(T) == VECTOR_EXTERNAL, "PC 0x%llx after the interrupt",
        (unsigned long long)LIBSIM__GetPC(T));
  LIBSIM__Lower_XiveOSInterrupt(T);

  /* The handler's mfspr reads the host's own SPRG0. */
  static uint64_t sprg0_base = 0x5100;
  sprg0_reads = mfspr_seen = 0;
  CHECK(LIBSIM__Register_Alternative_Read_SPR(lsd, SPRG0, read_sprg0, &sprg0_base) == 1,
        "hook not installed on the one processor");
  CHECK(LIBSIM__Register_MFSPR(T, SPRG0, saw_mfspr) == 1, "listener refused");
  LIBSIM__StepLimit(T, 1);
  LIBSIM__Run(lsd);
  CHECK(LIBSIM__GetGPR(T, 6) == 0x5100 + SPRG0, "r6 = 0x%llx",
        (unsigned long long)LIBSIM__GetGPR(T, 6));
  CHECK(sprg0_reads == 1 && mfspr_seen == 1, "hook read %u times, listener saw %u", sprg0_reads,
        mfspr_seen);

  /* Debug table and exceptions. */
  CHECK(LIBSIM__DebugNumber("phb") == 4 && !strcmp(LIBSIM__DebugName(4), "PHB") &&
            LIBSIM__DebugName(6) == NULL,
        "debug table");
  CHECK(LIBSIM__FindExceptionNumber(lsd, "no such exception") == LIBSIM_NOT_FOUND,
        "unknown exception found");
  LIBSIM__SetChunkSize(lsd, -5);
  CHECK(LIBSIM__GetChunkSize(lsd) == 0, "chunk size");

  /* Memory notices. */
  LIBSIM__ReleaseMemory(lsd, 0x10010, 100);
  LIBSIM__ForgetAllMemory(lsd);

  LIBSIM__Destroy(lsd);
  /* The handle is gone with its instance: refused, not followed. */
  unsigned seen = messages;
  CHECK(LIBSIM__GetGPR(T, 3) == ~0ull, "stale thread handle followed");
  CHECK(messages > seen && strstr(last_message, "stale") != NULL, "message: %s", last_message);
  fprintf(stderr, "embed_host: round %d done\n", round);
}

int main(void) {
  memory = calloc(1, MEMORY_SIZE);
  if (!memory) return 2;
  LIBSIM__RegisterOutputSink(sink, 0);
  LIBSIM__Init();
  CHECK(LIBSIM__GetVersion() != NULL, "no version");
  CHECK(LIBSIM__UpdatePropertyValue(NULL, "processor/number_of_SLB_Entries", "32") == 1,
        "global configuration refused");
  one_session(1);
  /* Create takes the global configuration over: none is left. */
  CHECK(LIBSIM__UpdatePropertyValue(NULL, "cpus", "2") == 0, "a global list remained");
  one_session(2);
  free(memory);
  if (failures) fprintf(stderr, "embed_host: %d checks failed\n", failures);
  return failures ? 1 : 0;
}
