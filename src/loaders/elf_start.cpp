// Starting a thread on an ELF image: PC, MSR, stack pointer, TOC or entry
// register, and for standalone programs the auxiliary block or a whole initial
// process stack; and the "elf" and "vmlinux" load commands.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/messages.h"
#include "foundation/utils.h"
#include "loaders/loaders.h"
#include "machine/generic_machine.h"
#include "machine/machine_env.h"
#include "machine/memory_map.h"
#include "registers/msr_bits.h"

extern "C" {
// Fixed strings of the initial stack of a standalone dynamic program.
StandaloneStrings standalone_strings = {
    "/usr/local/share/quendalor/standalone/a.out.elf",  // 47 characters
    "/lib/powerpc64le/ld64.so.2",                       // 26 characters
    "USER=quendalor",
    "PATH=/usr/local/bin:/usr/bin:/bin",
    "PWD=/",
};
}

static bool thread_le(ThreadState* T) { return menv_read_reg(T, MENV_MSR) & MSR_LE; }

static uint64_t guest_order(ThreadState* T, uint64_t v, int bytes) {
  if (!thread_le(T)) return v;
  uint64_t r = 0;
  for (int i = 0; i < bytes; i++) r = (r << 8) | ((v >> (8 * i)) & 0xFF);
  return r;
}

static void store_word(ThreadState* T, uint64_t address, uint64_t value, int bytes) {
  Write_Mapped_Memory_Reg(menv_thread_memclient(T), address, bytes, guest_order(T, value, bytes), 0,
                          1);
}

uint64_t Stack_PushString(ThreadState* T, uint64_t address, const char* text) {
  size_t n = strlen(text) + 1;
  uint64_t start = address - n;
  PA_copy_buffer_directly_to_memory(menv_thread_memclient(T), start, text, (int)n, 0);
  return start;
}

uint64_t Stack_PushAuxPair(ThreadState* T, uint64_t address, uint64_t type, uint64_t value) {
  store_word(T, address, value, 8);
  store_word(T, address - 8, type, 8);
  return address - 16;
}

// The initial stack of a static standalone program, as Linux builds a
// process's: at GPR1 the argument count, then the argument pointers and a
// null, the environment pointers and a null, and the auxiliary vector, with
// the strings above them. Counts and pointers are words of the thread's mode,
// in its byte order. GPR3, GPR4 and GPR6 get the count, the argument vector
// and the auxiliary vector for start code that takes them from registers.
static void standalone_static_stack(ThreadState* T, const Standalone_Image& image, int argc,
                                    const char* const* argv) {
  MemoryClient* mc = menv_thread_memclient(T);
  int w = (menv_read_reg(T, MENV_MSR) & MSR_SF) ? 8 : 4;
  uint64_t p = image.stack_top;
  auto push_string = [&](const char* text) {
    size_t n = strlen(text) + 1;
    p -= n;
    PA_copy_buffer_directly_to_memory(mc, p, text, (int)n, 0);
    return p;
  };
  std::vector<uint64_t> args, env;
  for (int i = 0; i < argc; i++) args.push_back(push_string(argv[i] ? argv[i] : ""));
  for (const char* e : {standalone_strings.user, standalone_strings.path, standalone_strings.pwd})
    env.push_back(push_string(e));
  const uint64_t aux[][2] = {{3, image.phdr},  {4, image.phent}, {5, image.phnum},
                             {9, image.entry}, {6, 4096},        {0, 0}};
  size_t words = 1 + args.size() + 1 + env.size() + 1 + 2 * (sizeof aux / sizeof aux[0]);
  uint64_t sp = ((p & ~15ull) - words * (uint64_t)w) & ~15ull;
  uint64_t q = sp;
  auto put = [&](uint64_t value) {
    store_word(T, q, value, w);
    q += (uint64_t)w;
  };
  put(args.size());
  for (uint64_t a : args) put(a);
  put(0);
  for (uint64_t e : env) put(e);
  put(0);
  uint64_t auxv = q;
  for (const auto& pair : aux) {
    put(pair[0]);
    put(pair[1]);
  }
  menv_write_reg(T, MENV_GPR0 + 1, sp);
  menv_write_reg(T, MENV_GPR0 + 3, args.size());
  menv_write_reg(T, MENV_GPR0 + 4, sp + (uint64_t)w);
  menv_write_reg(T, MENV_GPR0 + 6, auxv);
}

// The initial process stack of a dynamic standalone program, built down from
// GPR1; argv[1] onward are the program's arguments.
static void standalone_dynamic_stack(ThreadState* T, const Standalone_Image& image, int argc,
                                     const char* const* argv) {
  MemoryClient* mc = menv_thread_memclient(T);
  uint64_t sp = image.stack_top;
  menv_write_reg(T, MENV_GPR0 + 1, sp);
  store_word(T, sp, 0, 8);
  std::vector<uint64_t> argp;
  uint64_t a = sp;
  for (int i = 1; i < argc; i++) {
    const char* s = argv[i] ? argv[i] : "";
    uint64_t len = strlen(s);
    a -= 9 + len;
    PA_copy_buffer_directly_to_memory(mc, a, s, (int)len + 1, 0);
    argp.push_back(a);
  }
  uint64_t aligned = a & ~7ull;
  uint64_t prog = aligned - 56;
  PA_copy_buffer_directly_to_memory(mc, prog, standalone_strings.program_path,
                                    (int)strlen(standalone_strings.program_path) + 1, 0);
  uint64_t linker = prog - 35;
  PA_copy_buffer_directly_to_memory(mc, linker, standalone_strings.linker_path,
                                    (int)strlen(standalone_strings.linker_path) + 1, 0);
  uint64_t user = Stack_PushString(T, (linker & ~7ull) - 8, standalone_strings.user);
  uint64_t path = Stack_PushString(T, (user & ~7ull) - 8, standalone_strings.path);
  uint64_t pwd = Stack_PushString(T, (path & ~7ull) - 8, standalone_strings.pwd);
  uint64_t q = (pwd & ~7ull) - 8;
  const uint64_t aux[][2] = {
      {0, 0},           {24, 0},          {15, 0},    {31, prog},   {26, 0},
      {25, 0},          {23, 0},          {14, 1006}, {13, 1006},   {12, 1004},
      {11, 1004},       {9, image.entry}, {8, 0},     {7, 0},       {5, image.phnum},
      {4, image.phent}, {3, image.phdr},  {17, 100},  {6, 0x10000}, {16, 0xDC0065C2},
      {21, 0},          {20, 128},        {19, 128},  {22, 22},     {22, 22}};
  for (const auto& pair : aux) q = Stack_PushAuxPair(T, q, pair[0], pair[1]);
  // q is the next free doubleword below the vector.
  store_word(T, q, 0, 8);
  q -= 8;
  for (uint64_t s : {pwd, path, user}) {
    store_word(T, q, s, 8);
    q -= 8;
  }
  store_word(T, q, 0, 8);
  q -= 8;
  for (int i = (int)argp.size() - 1; i >= 0; i--) {
    store_word(T, q, argp[(size_t)i], 8);
    q -= 8;
  }
  store_word(T, q, prog, 8);
  q -= 8;
  store_word(T, q, linker, 8);
  q -= 8;
  // The count the guest sees is the number of vector entries: the linker, the
  // program and the loader arguments after the first.
  uint64_t count = 2 + argp.size();
  store_word(T, q, count, 8);
  menv_write_reg(T, MENV_GPR0 + 1, q);
}

static void standalone_stack(ThreadState* T, const Standalone_Image& image, int argc,
                             const char* const* argv) {
  if (image.dynamic)
    standalone_dynamic_stack(T, image, argc, argv);
  else
    standalone_static_stack(T, image, argc, argv);
}

int Standalone_Set_Arguments(ThreadState* T, int argc, const char* const* argv) {
  GenericMachine* M = menv_thread_machine(T);
  if (!M || !M->standalone_image.loaded) return 0;
  standalone_stack(T, M->standalone_image, argc, argv);
  return 1;
}

int Load_Elf_Processor(ThreadState* T, const char* filename, int relocate, int reset,
                       uint64_t load_address) {
  GenericMachine* M = menv_thread_machine(T);
  MemoryClient* mc = menv_thread_memclient(T);
  if (!T || !M || !mc || !filename) {
    SIM_ERROR("Load_Elf: no thread to load %s for", filename ? filename : "");
    return 0;
  }
  // A file that cannot be loaded leaves the machine as it was.
  if (!Elf_CheckImage(mc, filename)) return 0;
  ElfLoadInfo info;
  memset(&info, 0, sizeof info);
  info.entry = ~0ull;
  info.toc = ~0ull;
  info.elfv2 = 0;
  if (reset) menv_set_initial_state(M);
  menv_pt_new_process(M, 0, filename);
  if (!Elf_ReadImage(mc, filename, &info, relocate, load_address, nullptr)) return 0;
  menv_cpu_config_on(T, "Elf Loader");
  if (info.entry == ~0ull) {
    SIM_ERROR("Load_Elf: Could not find start address for file:%s", filename);
    return 0;
  }
  // A dynamic image starts in its dynamic linker only when one was loaded.
  uint64_t start = (info.dynamic && info.interp_loaded) ? info.interp_entry : info.entry;
  menv_set_pc_like(T, MENV_PC, start);
  uint64_t pc = menv_read_reg(T, MENV_PC);
  uint64_t msr;
  bool toc = info.toc != ~0ull;
  if (info.elfv2) {
    menv_write_reg(T, MENV_GPR0 + 12, pc);
    menv_write_reg(T, MENV_GPR0 + 13, info.reserved_word);
    msr = 0x9000000100001000ull;
  } else if (toc) {
    menv_write_reg(T, MENV_GPR0 + 2, info.toc);
    msr = 0x9000000100001000ull;
  } else {
    msr = 0x1000000100000000ull;
  }
  if (info.little_endian) msr = (info.elfv2 || toc) ? 0x9000000100001001ull : 0x1000000100000001ull;
  menv_write_msr(T, msr);
  uint64_t size0 = M->mach_conf.memory_regions[0].size;
  menv_write_reg(T, MENV_GPR0 + 1, size0 - (info.elfv2 ? 1024 : 112));
  SIM_PRINT("LOAD : ELF startup: PC=0x%016lX, msr=0x%016lX\n", (unsigned long)pc,
            (unsigned long)menv_read_reg(T, MENV_MSR));
  if (info.elfv2)
    SIM_PRINT("LOAD :              gpr[1]=0x%016lX, gpr[12]=0x%016lX\n",
              (unsigned long)menv_read_reg(T, 1), (unsigned long)menv_read_reg(T, 12));
  else
    SIM_PRINT("LOAD :              gpr[1]=0x%016lX, gpr[2]=0x%016lX\n",
              (unsigned long)menv_read_reg(T, 1), (unsigned long)menv_read_reg(T, 2));
  menv_postfirmware_settings(M);
  uint64_t rom = MemMap_StartByName(MCM_Memory_Map(menv_thread_mcm(T)), "ROM");
  menv_write_reg(T, MENV_GPR0 + 5, rom);
  menv_write_reg(T, MENV_GPR0 + 22, rom);
  M->program_exited = 0;
  M->standalone_image = Standalone_Image{};
  if (standalone_mode) {
    menv_standalone_initial_state(T);
    Standalone_Image& image = M->standalone_image;
    image.loaded = 1;
    image.dynamic = info.dynamic;
    image.stack_top = menv_read_reg(T, MENV_GPR0 + 1);
    image.phdr = info.phdr_addr;
    image.phent = info.phent;
    image.phnum = info.phnum;
    image.entry = info.entry;
    if (info.dynamic)
      sim_do_warning(WARN_NORMAL, "Load_Elf: Loading dynamic ELF image in standalone mode");
    // The program's name is the file as given; the loader arguments after
    // the first (setargs_dynamic) follow it.
    DynamicArgs* loader = M->loader_args;
    std::vector<const char*> argv = {filename};
    for (int i = 1; loader && i < loader->argc; i++) argv.push_back(loader->argv[i]);
    standalone_stack(T, image, (int)argv.size(), argv.data());
  }
  return 1;
}
