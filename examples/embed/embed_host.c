/* An embedding host: it keeps the guest's physical memory itself, builds a
 * one-core machine through libquendalor, loads a small big-endian program,
 * steps and runs it, reads and writes its registers, raises an external
 * interrupt, checks a translation out of the nest MMU and is told when the
 * guest invalidates it, drives a random-number coprocessor whose engine it
 * models itself through a PBIC, and takes everything down again, twice.  Every check that fails
 * is printed and makes the exit status 1.
 *
 *   cc -I<quendalor>/src embed_host.c -L<build> -lquendalor
 *   ./embed_host */
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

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

static void put64(uint64_t pa, uint64_t v) {
  for (int i = 0; i < 8; i++) memory[pa + i] = (uint8_t)(v >> (56 - 8 * i));
}

/* ---- A radix tree for the nest MMU: partition table at PATB (LPID 0, host
 * radix), process table at PRTB (PID 0), a four-level tree of 4 KiB pages
 * (13, 9, 9, 9 index bits) whose tables come from TABLES on. */
#define PATB 0x80000u
#define PRTB 0x81000u
#define ROOT 0x90000u /* 64 KiB */
#define TABLES 0xA0000u
#define NEST_EA 0x0000123456789000ull
#define NEST_PA 0x60000u
#define PTE_VALID 0x8000000000000000ull
#define PTE_LEAF 0x4000000000000000ull
#define PTE_RC 0x180ull /* referenced, changed */
#define PTE_PRIV_RW_READ 0xEull
#define ROOT_SHAPE (0x4000000000000000ull | 0xA0 | 13) /* 52-bit space, 13-bit root index */
#define LPCR_UPRT 0x400000ull
#define LPCR_HR 0x100000ull

static uint64_t next_table;

static void map_page(uint64_t ea, uint64_t pa) {
  uint64_t table = ROOT;
  uint64_t index[4] = {(ea >> 39) & 0x1FFF, (ea >> 30) & 0x1FF, (ea >> 21) & 0x1FF,
                       (ea >> 12) & 0x1FF};
  for (int level = 0; level < 3; level++) {
    uint64_t entry = table + index[level] * 8, next = get64(entry);
    if (!(next & PTE_VALID)) {
      next = PTE_VALID | next_table | 9;
      next_table += 0x1000;
      put64(entry, next);
    }
    table = next & 0x00FFFFFFFFFFF000ull;
  }
  put64(table + index[3] * 8, PTE_VALID | PTE_LEAF | pa | PTE_PRIV_RW_READ | PTE_RC);
}

static void build_radix_tree(void) {
  next_table = TABLES;
  put64(PATB, PTE_VALID | ROOT | ROOT_SHAPE);
  put64(PATB + 8, PTE_VALID | PRTB);
  put64(PRTB, ROOT | ROOT_SHAPE);
  map_page(PRTB, PRTB); /* the process table is reached through the tree too */
  map_page(NEST_EA, NEST_PA);
}

/* The nest MMU's invalidation snooper. */
struct snoop {
  unsigned calls;
  uint64_t id, lpid, pid, ea, flag, field, page_shift, reason;
};

static int32_t snooper(void* data, uint64_t id, uint64_t lpid, uint64_t pid, uint64_t ea,
                       uint64_t flag, uint64_t field, uint64_t page_shift, uint64_t reason) {
  struct snoop* s = data;
  struct snoop now = {s->calls + 1, id, lpid, pid, ea, flag, field, page_shift, reason};
  *s = now;
  return 0x10;
}

/* ---- The host's model of a random-number engine behind the engine link.
 * Packets: 288 bytes, fields in host order (type at 0, address at 8, flags
 * at 16); a request carries the request block's bytes 8 on at 31; an inbound
 * write has its size at 29, tag at 30 and data at 32; its answer's status is
 * at 8 (0x10D written). */
#define PACKET 288
#define PBIC_BASE 0x6200000000ull
#define WINDOW 0x0008000000000000ull /* real-address space 1: the accelerator window */
#define CODE_PASTE 0x3000u
#define CODE_TLBIE 0x3100u
#define REQ 0x4000u
#define CSB_AT 0x5000u
#define RANDOM_AT 0x5100u
#define CREDITS 208 /* the first request-credit register of the random-number unit */

struct engine_model {
  struct PBICState* pbic;
  struct EngineState* proxy;
  unsigned requests, answers_ok, answers_bad;
  uint32_t request_flags;
};

static uint64_t field(const uint8_t* p, int at, int size) {
  uint64_t v = 0;
  memcpy(&v, p + at, (size_t)size); /* host order, little-endian hosts */
  return v;
}

static void set_field(uint8_t* p, int at, int size, uint64_t v) {
  memcpy(p + at, &v, (size_t)size);
}

static uint64_t be(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; i++) v = (v << 8) | p[i];
  return v;
}

static int engine_write(void* argument, uint8_t* packet);

/* Writes n bytes of guest memory at a real address through the link. */
static void inbound_write(struct engine_model* m, uint64_t address, const uint8_t* data, int n) {
  uint8_t p[PACKET] = {0};
  set_field(p, 0, 4, 3); /* inbound write */
  set_field(p, 8, 8, address);
  p[29] = (uint8_t)n;
  p[30] = 7; /* tag */
  memcpy(p + 32, data, (size_t)n);
  LIBSIM__GBIF_Inbound_Write(m->proxy, m->pbic, p, engine_write, m);
}

static int engine_write(void* argument, uint8_t* packet) {
  struct engine_model* m = argument;
  uint32_t type = (uint32_t)field(packet, 0, 4);
  if (type == 4) { /* the answer to one of our inbound writes */
    if (field(packet, 8, 4) == 0x10D)
      m->answers_ok++;
    else
      m->answers_bad++;
    return 0;
  }
  if (type != 7) return -1;
  /* A request: random bytes to the target, then a valid status block. */
  m->requests++;
  m->request_flags = (uint32_t)field(packet, 16, 4);
  const uint8_t* block = packet + 31; /* request bytes 8 on */
  uint64_t csb = be(block + 8, 8) & ~0x7Full, target = be(block + 40, 8);
  uint32_t count = (uint32_t)be(block + 36, 4);
  uint8_t bytes[8] = {0xC0, 0xFF, 0xEE, 0x12, 0x34, 0x56, 0x78, 0x9A};
  inbound_write(m, target, bytes, count < 8 ? (int)count : 8);
  uint8_t status[16] = {0x80}; /* V, CC 0 */
  inbound_write(m, csb, status, 16);
  return 0;
}

static int engine_read(void* argument, uint8_t* packet) {
  (void)argument;
  (void)packet;
  return -1; /* no register loads in this model */
}

static uint64_t exsr(struct ThreadState* T, const char* name) {
  return LIBSIM__EXSR_Get(T, LIBSIM__EXSR_Number(name));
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
  put32(CODE_PASTE, 0x7C204E0C);      /* copy   0,r9 */
  put32(CODE_PASTE + 4, 0x7C20570D);  /* paste. 0,r10 */
  put32(CODE_PASTE + 8, 0x7C600026);  /* mfcr   r3 */
  put32(CODE_PASTE + 12, 0x48000000); /* b      . */
  put32(CODE_TLBIE, 0x7CA32264);      /* tlbie  r4,r5,0,1,1 (by PID) */
  put32(CODE_TLBIE + 4, 0x48000000);  /* b      . */
  /* The random-number request: command word 0, type 57, status block at
   * CSB_AT (real address), eight bytes to RANDOM_AT. */
  memory[REQ + 4] = 57;
  put64(REQ + 16, CSB_AT | 2);
  put32(REQ + 44, 8);
  put64(REQ + 48, RANDOM_AT);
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

/* A translation checked out of the nest MMU for a context of the request,
 * the registers borrowed for it restored, and the guest's tlbie of the page
 * reported to the host's snooper. */
static void nest_mmu_checks(vLIBSIM_data* lsd, struct ThreadState* T) {
  static const char* const borrowed[] = {"MSR", "LPCR", "PIDR", "LPIDR", "PTCR", "HRMOR"};
  build_radix_tree();
  LIBSIM__EXSR_Set(T, LIBSIM__EXSR_Number("LPCR"), exsr(T, "LPCR") | LPCR_HR | LPCR_UPRT);
  LIBSIM__EXSR_Set(T, LIBSIM__EXSR_Number("MSR"), 0x9000000000000000ull);
  uint64_t before[6];
  for (int i = 0; i < 6; i++) before[i] = exsr(T, borrowed[i]);

  const uint64_t msr = 0x9000000000000010ull; /* 64-bit, hypervisor, data relocation */
  uint64_t pa = 0, id = 0;
  uint32_t page = 0, access = 9;
  int32_t status = 1;
  int ok = LIBSIM__ThreadTranslate_forNMMU(T, NEST_EA + 0x18, PATB, 0, 0, msr, LPCR_UPRT,
                                           exsr(T, "HRMOR"), 0, 1, &pa, &page, &id, &access,
                                           &status, LIBSIM_STORE);
  CHECK(ok == 1 && pa == NEST_PA + 0x18 && page == 12 && id != 0 &&
            access == LIBSIM_NMMU_ACC_READWRITE && status == 0,
        "checkout: %d pa 0x%llx page %u id %llu access %u status %d", ok, (unsigned long long)pa,
        page, (unsigned long long)id, access, status);
  /* The page again: the same id, and no complaint. */
  uint64_t id2 = 0;
  unsigned before_messages = messages;
  ok = LIBSIM__ThreadTranslate_forNMMU(T, NEST_EA + 0x800, PATB, 0, 0, msr, LPCR_UPRT,
                                       exsr(T, "HRMOR"), 0, 1, &pa, &page, &id2, &access, &status,
                                       LIBSIM_LOAD);
  CHECK(ok == 1 && id2 == id && pa == NEST_PA + 0x800 && messages == before_messages,
        "second checkout: %d id %llu pa 0x%llx: %s", ok, (unsigned long long)id2,
        (unsigned long long)pa, messages == before_messages ? "" : last_message);
  ok = LIBSIM__ThreadTranslate_forNMMU(T, 0x0000200000000000ull, PATB, 0, 0, msr, LPCR_UPRT,
                                       exsr(T, "HRMOR"), 0, 1, &pa, &page, &id2, &access, &status,
                                       LIBSIM_LOAD);
  CHECK(ok == 0 && pa == ~0ull && page == 0xFFFFFFFFu && id2 == 0 &&
            access == LIBSIM_NMMU_ACC_UNKNOWN && status < 0,
        "failed checkout: %d pa 0x%llx page 0x%x id %llu access %u status %d", ok,
        (unsigned long long)pa, page, (unsigned long long)id2, access, status);
  for (int i = 0; i < 6; i++)
    CHECK(exsr(T, borrowed[i]) == before[i], "%s 0x%llx after the checkouts, was 0x%llx",
          borrowed[i], (unsigned long long)exsr(T, borrowed[i]), (unsigned long long)before[i]);
  CHECK(LIBSIM__ThreadTranslate_forNMMU(T, NEST_EA, PATB, 0, 0, msr, LPCR_UPRT, 0, 0, 1, &pa, NULL,
                                        &id2, &access, NULL, LIBSIM_IFETCH) == 0,
        "a checkout for instruction fetch was taken");

  static struct snoop seen;
  memset(&seen, 0, sizeof seen);
  CHECK(LIBSIM__RegisterInvSnooper(lsd, snooper, &seen) == 1, "snooper refused");
  CHECK(LIBSIM__ForceCallInvSnoopers(lsd, 6) == 0xFFFFFFFFu && seen.calls == 0,
        "page-size code 6 taken");
  uint64_t w = 2 | 0x5Aull << 4 | 3ull << 12 | 2ull << 16 | 1ull << 18 | 4ull << 19 | 1ull << 22 |
               0xABCDEull << 24;
  CHECK(LIBSIM__ForceCallInvSnoopers(lsd, w) == 0x10, "snoopers' result");
  CHECK(seen.calls == 1 && seen.id == 4 && seen.lpid == 3 && seen.pid == 0x5A &&
            seen.ea == 0xABCDE && seen.flag == 1 && seen.field == 2 && seen.page_shift == 21 &&
            seen.reason == LIBSIM_INV_REASON_TLBIE_BOMB,
        "forced snoop: id %llu lpid %llu pid 0x%llx ea 0x%llx shift %llu reason %llu",
        (unsigned long long)seen.id, (unsigned long long)seen.lpid, (unsigned long long)seen.pid,
        (unsigned long long)seen.ea, (unsigned long long)seen.page_shift,
        (unsigned long long)seen.reason);

  /* The guest invalidates every translation of PID 0: the nest MMU tells the
   * host that the id it checked out has ended. */
  memset(&seen, 0, sizeof seen);
  LIBSIM__SetGPR(T, 4, 1 << 10);
  LIBSIM__SetGPR(T, 5, 0);
  LIBSIM__SetPC(T, CODE_TLBIE);
  LIBSIM__StepLimit(T, 1);
  LIBSIM__Run(lsd);
  CHECK(LIBSIM__GetPC(T) == CODE_TLBIE + 4, "PC 0x%llx after tlbie",
        (unsigned long long)LIBSIM__GetPC(T));
  CHECK(seen.calls == 1 && seen.id == id && seen.reason == LIBSIM_INV_REASON_TLBIE,
        "tlbie snoop: %u calls, id %llu (checked out %llu), reason %llu", seen.calls,
        (unsigned long long)seen.id, (unsigned long long)id, (unsigned long long)seen.reason);
  CHECK(LIBSIM__NMMU_ForgetTranslation(lsd, id) == 1, "forget refused");
}

/* A PBIC whose random-number unit's engine is the host's: the guest pastes
 * a request to the accelerator window, the host's engine gets it, writes the
 * random bytes and the status block through the link, and gives back the
 * request's credit. */
/* Trace libraries, the instruction mix and the profile through the
 * interface: the test library records the loop's instructions. */
static unsigned count_lines(const char* path, const char* prefix) {
  FILE* f = fopen(path, "r");
  if (!f) return 0;
  char line[256];
  unsigned n = 0;
  while (fgets(line, sizeof line, f))
    if (!strncmp(line, prefix, strlen(prefix))) n++;
  fclose(f);
  return n;
}

static void trace_checks(vLIBSIM_data* lsd, struct ThreadState* T) {
  CHECK(LIBSIM__Trc_get_mode() == 0, "tracing on at start");
  CHECK(LIBSIM__Trc_load("/nonexistent/trace.so", 0, NULL) == -1, "a missing library loaded");
  CHECK(LIBSIM__Trc_unload(5) == 0 && LIBSIM__Trc_cmd(5, 0, NULL) == 1, "library 5 exists");
  LIBSIM__Trc_set_mode(1, 0, 0, 0, 0, 0);
  CHECK(LIBSIM__Trc_get_mode() == 0, "tracing on without a library");
  LIBSIM__Trc_set_mode(0, 0, 0, 0, 0, 0);
#ifdef EMBED_TRACE_LIB
  char out[64], listing[64];
  snprintf(out, sizeof out, "embed_trace.%d.txt", (int)getpid());
  snprintf(listing, sizeof listing, "iprofile.%d.txt", (int)getpid());
  char* argv[] = {(char*)EMBED_TRACE_LIB, out, NULL};
  int id = LIBSIM__Trc_load(EMBED_TRACE_LIB, 2, argv);
  CHECK(id >= 0, "test trace library refused");
  char* mark[] = {(char*)"mark", (char*)"start", NULL};
  CHECK(LIBSIM__Trc_cmd(id, 2, mark) == 0, "library command refused");
  LIBSIM__Trc_prof(1);
  LIBSIM__Trc_imix(1);
  LIBSIM__Trc_set_mode(1, 0, 0, 0, 0, 0);
  CHECK(LIBSIM__Trc_get_mode() == 1, "tracing off after set_mode(1)");
  LIBSIM__EXSR_Set(T, LIBSIM__EXSR_Number("MSR"), 0x9000000000000000ull);
  LIBSIM__SetPC(T, CODE);
  LIBSIM__StepLimit(T, 20);
  LIBSIM__Run(lsd);
  LIBSIM__Trc_set_mode(0, 0, 0, 0, 0, 0);
  unsigned before = messages;
  LIBSIM__Trc_imix(0);
  /* The last line is the last crack id run: the four compares, all hypervisor. */
  CHECK(messages > before && !strncmp(last_message, "cmpi 4 0 0 4 ", 13),
        "mix report ends with: %s", last_message);
  LIBSIM__Trc_prof(0);
  CHECK(LIBSIM__Trc_unload(id) == 1, "unload refused");
  /* 20 instructions: li, li, then the loop's add, addi, cmpwi, bne. */
  CHECK(count_lines(out, "mark start") == 1, "the mark is missing");
  unsigned records = count_lines(out, "0") + count_lines(out, "1"); /* "1": a branch */
  CHECK(records == 20, "%u instruction records", records);
  CHECK(count_lines(out, "counted 20") == 1, "instruction count");
  CHECK(count_lines(listing, "prof ") == 6, "%u profile lines", count_lines(listing, "prof "));
  remove(out);
  remove(listing);
#endif
}

static struct engine_model model;

static void accelerator_checks(vLIBSIM_data* lsd, struct ThreadState* T) {
  memset(&model, 0, sizeof model);
  unsigned seen = messages;
  CHECK(LIBSIM__PBIC_Create(lsd, 0, 3, PBIC_BASE, 0) == NULL && messages > seen,
        "an empty PBIC window was taken");
  model.pbic = LIBSIM__PBIC_Create(lsd, 0, 3, PBIC_BASE, 0x10000);
  CHECK(model.pbic != NULL, "no PBIC");
  if (!model.pbic) return;
  CHECK(LIBSIM__Cop_Create(lsd, 3, LIBSIM_COP_RANDOM, 3, 0, 0, 1) == 1, "no coprocessor");
  CHECK(LIBSIM__Cop_Create(lsd, 9, LIBSIM_COP_RANDOM, 9, 0, 0, 1) == 0, "a PBIC ci 9 was found");
  model.proxy = LIBSIM__GBIF_Connect(lsd, LIBSIM_COP_RANDOM, 0, &model, engine_write, engine_read);
  CHECK(model.proxy != NULL, "engine not connected");
  CHECK(LIBSIM__PBIC_MMIO_reg_count() == 17, "register count");
  CHECK(LIBSIM__PBIC_MMIO_Set(model.pbic, CREDITS, 3ull << 48) == 1, "credit register refused");
  CHECK(LIBSIM__PBIC_MMIO_Get(model.pbic, CREDITS) == 3ull << 48, "credit register 0x%llx",
        (unsigned long long)LIBSIM__PBIC_MMIO_Get(model.pbic, CREDITS));

  LIBSIM__EXSR_Set(T, LIBSIM__EXSR_Number("MSR"), 0x9000000000000000ull);
  LIBSIM__SetGPR(T, 9, REQ);
  LIBSIM__SetGPR(T, 10, WINDOW);
  LIBSIM__SetPC(T, CODE_PASTE);
  LIBSIM__StepLimit(T, 20);
  LIBSIM__Run(lsd);
  CHECK(LIBSIM__GetPC(T) == CODE_PASTE + 12, "PC 0x%llx after the paste",
        (unsigned long long)LIBSIM__GetPC(T));
  CHECK(LIBSIM__GetGPR(T, 3) & 0x20000000, "paste not taken: CR 0x%llx",
        (unsigned long long)LIBSIM__GetGPR(T, 3));
  CHECK(model.requests == 1 && model.request_flags == 0x2A, "%u requests, flags 0x%x",
        model.requests, model.request_flags);
  CHECK(model.answers_ok == 2 && model.answers_bad == 0, "inbound writes: %u ok, %u refused",
        model.answers_ok, model.answers_bad);
  CHECK(get64(RANDOM_AT) == 0xC0FFEE123456789Aull, "random bytes 0x%llx",
        (unsigned long long)get64(RANDOM_AT));
  CHECK(memory[CSB_AT] == 0x80, "status block byte 0 is 0x%x", memory[CSB_AT]);
  LIBSIM__GBIF_Decrement_QoS_Counter(model.proxy, 0);
  CHECK(LIBSIM__PBIC_MMIO_Get(model.pbic, CREDITS) == 2ull << 48, "credit 0x%llx",
        (unsigned long long)LIBSIM__PBIC_MMIO_Get(model.pbic, CREDITS));

  /* The PBIC's own queue as an image: nothing queued gives back nothing; a
   * count above the queue's size is refused; two blocks come back. */
  uint8_t image[3 * 128], out[3 * 128];
  memset(out, 0xEE, sizeof out);
  CHECK(LIBSIM__Get_PBIC_FIFO_Used_Count(model.pbic) == 0, "queue not empty");
  CHECK(LIBSIM__PBIC_FIFO_Get(model.pbic, out, sizeof out) == 1 && out[0] == 0xEE,
        "empty queue read");
  for (unsigned i = 0; i < sizeof image; i++) image[i] = (uint8_t)(i * 7 + 1);
  CHECK(LIBSIM__PBIC_FIFO_Set(model.pbic, 1000, image, sizeof image) == 0 &&
            LIBSIM__Get_PBIC_FIFO_Used_Count(model.pbic) == 0,
        "an oversized count was queued");
  CHECK(LIBSIM__PBIC_FIFO_Set(model.pbic, 2, image, 128) == 0, "a short buffer was taken");
  CHECK(LIBSIM__PBIC_FIFO_Set(model.pbic, 2, image, sizeof image) == 1 &&
            LIBSIM__Get_PBIC_FIFO_Used_Count(model.pbic) == 2,
        "two blocks not queued");
  CHECK(LIBSIM__PBIC_FIFO_Get(model.pbic, out, sizeof out) == 1, "queue not read");
  for (int b = 0; b < 2; b++)
    for (int i = 0; i < 48; i++)
      CHECK(out[128 * b + i] == (i == 4 ? 0xEE : image[128 * b + i]), "block %d byte %d is 0x%x", b,
            i, out[128 * b + i]);
  CHECK(out[48] == 0xEE && out[2 * 128] == 0xEE, "bytes outside the fields written");
}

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

  nest_mmu_checks(lsd, T);
  accelerator_checks(lsd, T);
  trace_checks(lsd, T);

  /* Memory notices. */
  LIBSIM__ReleaseMemory(lsd, 0x10010, 100);
  LIBSIM__ForgetAllMemory(lsd);

  LIBSIM__Destroy(lsd);
  /* The handle is gone with its instance: refused, not followed. */
  unsigned seen = messages;
  CHECK(LIBSIM__GetGPR(T, 3) == ~0ull, "stale thread handle followed");
  CHECK(messages > seen && strstr(last_message, "stale") != NULL, "message: %s", last_message);
  seen = messages;
  CHECK(LIBSIM__Get_PBIC_FIFO_Used_Count(model.pbic) == 0 && messages > seen &&
            strstr(last_message, "stale") != NULL,
        "stale PBIC handle followed: %s", last_message);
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
