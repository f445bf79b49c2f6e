// Starting a thread on an ELF image: PC, MSR, stack pointer, TOC or entry
// register, and for standalone programs the auxiliary block or a whole initial
// process stack; and the "elf" and "vmlinux" load commands.
#include <cstdio>
#include <cstdlib>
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

// Values of the auxiliary vector that the C library reads: the processor's
// facilities (those of a 64-bit processor of ISA 3.0 with VMX, VSX, DFP and
// quad-precision floating point; little-endian adds TRUE_LE), the platform
// name and the cache block size.
static constexpr uint64_t AT_HWCAP_BITS = 0xDC0065C0;  // | 0x2 little-endian
static constexpr uint64_t AT_HWCAP2_BITS = 0x8EC00000;
static constexpr const char* PLATFORM_NAME = "nivra";

// The 16 bytes AT_RANDOM points at: fixed, so that a program's run (its
// stack guard, its pointer mangling) repeats exactly.
static constexpr uint8_t RANDOM_BYTES[16] = {0x51, 0x75, 0x65, 0x6e, 0x64, 0x61, 0x6c, 0x6f,
                                             0x72, 0xa5, 0x3c, 0x96, 0x0f, 0xe1, 0x7b, 0x2d};

extern char** environ;

// The environment a standalone program gets: setenv's words, else the
// simulator's own environment as it is now.
static std::vector<const char*> program_environment(GenericMachine* M) {
  std::vector<const char*> env;
  if (DynamicArgs* set = M->standalone_env)
    for (int i = 0; i < set->argc; i++) env.push_back(set->argv[i]);
  else
    for (char** e = environ; e && *e; e++) env.push_back(*e);
  return env;
}

// The initial stack of a static standalone program, as Linux builds a
// process's: at GPR1 the argument count, then the argument pointers and a
// null, the environment pointers and a null, and the auxiliary vector, with
// the strings and the random bytes above them. Counts and pointers are words
// of the thread's mode, in its byte order. GPR3, GPR4 and GPR6 get the
// count, the argument vector and the auxiliary vector for start code that
// takes them from registers (GPR5 keeps the ROM's address).
static void standalone_static_stack(ThreadState* T, const Standalone_Image& image, int argc,
                                    const char* const* argv) {
  MemoryClient* mc = menv_thread_memclient(T);
  GenericMachine* M = menv_thread_machine(T);
  uint64_t msr = menv_read_reg(T, MENV_MSR);
  int w = (msr & MSR_SF) ? 8 : 4;
  uint64_t p = image.stack_top;
  auto push_bytes = [&](const void* bytes, size_t n) {
    p -= n;
    PA_copy_buffer_directly_to_memory(mc, p, bytes, (int)n, 0);
    return p;
  };
  auto push_string = [&](const char* text) { return push_bytes(text, strlen(text) + 1); };
  uint64_t execfn = push_string(argc > 0 && argv[0] ? argv[0] : "");
  std::vector<uint64_t> args, env;
  for (int i = 0; i < argc; i++) args.push_back(push_string(argv[i] ? argv[i] : ""));
  for (const char* e : program_environment(M)) env.push_back(push_string(e));
  uint64_t platform = push_string(PLATFORM_NAME);
  p &= ~15ull;
  uint64_t random = push_bytes(RANDOM_BYTES, sizeof RANDOM_BYTES);
  uint64_t block = M ? (uint64_t)M->mach_conf.coherence_block_size : 128;
  const uint64_t aux[][2] = {{3, image.phdr},
                             {4, image.phent},
                             {5, image.phnum},
                             {6, 4096},
                             {7, image.interp_base},
                             {8, 0},
                             {9, image.entry},
                             {11, 1},
                             {12, 1},
                             {13, 1},
                             {14, 1},
                             {15, platform},
                             {16, AT_HWCAP_BITS | ((msr & MSR_LE) ? 0x2 : 0)},
                             {17, 100},
                             {19, block},
                             {20, block},
                             {21, 0},
                             {23, 0},
                             {25, random},
                             {26, AT_HWCAP2_BITS},
                             {31, execfn},
                             {0, 0}};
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

// The program's argument vector: setargs's words, else the file as given
// followed by the loader arguments after the first (setargs_dynamic).
static std::vector<const char*> program_arguments(GenericMachine* M, const char* filename) {
  std::vector<const char*> argv;
  if (DynamicArgs* set = M->standalone_args) {
    for (int i = 0; i < set->argc; i++) argv.push_back(set->argv[i]);
    return argv;
  }
  argv.push_back(filename);
  DynamicArgs* loader = M->loader_args;
  for (int i = 1; loader && i < loader->argc; i++) argv.push_back(loader->argv[i]);
  return argv;
}

int Standalone_Set_Arguments(ThreadState* T, int argc, const char* const* argv) {
  GenericMachine* M = menv_thread_machine(T);
  if (!M || !M->standalone_image.loaded) return 0;
  if (!M->standalone_image.dynamic) {
    DynamicArgs_Free(M->standalone_args);
    M->standalone_args = DynamicArgs_New(argc, argv);
  }
  standalone_stack(T, M->standalone_image, argc, argv);
  return 1;
}

void Standalone_Set_Environment(ThreadState* T, int count, const char* const* words) {
  GenericMachine* M = menv_thread_machine(T);
  if (!M) return;
  DynamicArgs_Free(M->standalone_env);
  M->standalone_env = DynamicArgs_New(count, words);
  const Standalone_Image& image = M->standalone_image;
  if (!image.loaded || image.dynamic) return;
  std::vector<const char*> argv = program_arguments(M, image.path);
  standalone_stack(T, image, (int)argv.size(), argv.data());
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
  M->loaded_program.known = 0;
  if (!Elf_ReadImage(mc, filename, &info, relocate, load_address, nullptr)) return 0;
  menv_cpu_config_on(T, "Elf Loader");
  if (info.entry == ~0ull) {
    SIM_ERROR("Load_Elf: Could not find start address for file:%s", filename);
    return 0;
  }
  // A dynamic image starts in its dynamic linker only when one was loaded; a
  // self-relocating ELFv1 program at its entry descriptor's code.
  uint64_t start = (info.dynamic && info.interp_loaded) ? info.interp_entry
                   : info.start                         ? info.start
                                                        : info.entry;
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
  M->loaded_program.known = 1;
  M->loaded_program.bias = info.bias;
  {
    char* absolute = realpath(filename, nullptr);
    snprintf(M->loaded_program.path, sizeof M->loaded_program.path, "%s",
             absolute ? absolute : filename);
    free(absolute);
  }
  M->standalone_image = Standalone_Image{};
  // The pages of the program loaded before: the new one maps its own at its
  // first system call.
  menv_forget_program_pages(T);
  if (standalone_mode) {
    menv_standalone_initial_state(T);
    Standalone_Image& image = M->standalone_image;
    image.loaded = 1;
    // A program started in its own dynamic linker gets the stack Linux
    // builds; the linker at address 0 of other dynamic images its own.
    image.dynamic = info.dynamic && !info.interp_base;
    image.interp_base = info.interp_base;
    snprintf(image.sysroot, sizeof image.sysroot, "%s", info.sysroot);
    image.stack_top = menv_read_reg(T, MENV_GPR0 + 1);
    image.phdr = info.phdr_addr;
    image.phent = info.phent;
    image.phnum = info.phnum;
    image.entry = info.entry;
    image.code = info.code;
    image.segments = info.segments;
    image.program_segments = info.program_segments;
    snprintf(image.linker_path, sizeof image.linker_path, "%s", info.linker_path);
    if (image.dynamic)
      sim_do_warning(WARN_NORMAL, "Load_Elf: Loading dynamic ELF image in standalone mode");
    static uint32_t loads;
    image.serial = ++loads;
    char* absolute = realpath(filename, nullptr);
    snprintf(image.path, sizeof image.path, "%s", absolute ? absolute : filename);
    free(absolute);
    // A new program starts with the file as its name until setargs names
    // its arguments.
    DynamicArgs_Free(M->standalone_args);
    M->standalone_args = nullptr;
    std::vector<const char*> argv = program_arguments(M, filename);
    standalone_stack(T, image, (int)argv.size(), argv.data());
  }
  return 1;
}
