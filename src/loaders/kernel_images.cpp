// Raw kernel images: the Linux boot image (a 32-byte boot block and the
// kernel's bytes) and the Plan 9 a.out kernel.  Each image is read and checked
// completely before the machine is touched.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/messages.h"
#include "loaders/loaders.h"
#include "machine/generic_machine.h"
#include "machine/machine_env.h"
#include "machine/memory_map.h"

namespace {

struct FileReader {
  int fd = -1;
  uint64_t bytes = 0;  // the file's size
  std::string why;     // why the file could not be opened
  // Only a regular file is read: a directory has no bytes, a device or pipe
  // no end, and opening a pipe waits for its writer.
  explicit FileReader(const char* path) {
    struct stat st;
    if (!path || stat(path, &st) != 0) {
      why = path ? strerror(errno) : "no file name";
      return;
    }
    if (!S_ISREG(st.st_mode)) {
      why = S_ISDIR(st.st_mode) ? "a directory" : "not a regular file";
      return;
    }
    bytes = (uint64_t)st.st_size;
    fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) why = strerror(errno);
  }
  ~FileReader() {
    if (fd >= 0) close(fd);
  }
  // Reads up to n bytes; the count read.
  size_t read_up_to(uint8_t* buf, size_t n) {
    size_t done = 0;
    while (done < n) {
      ssize_t r = ::read(fd, buf + done, n - done);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      done += (size_t)r;
    }
    return done;
  }
};

uint32_t be32(const uint8_t* p) {
  return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

// The stack pointer a kernel starts with: below the top of the first memory
// region, with the usual 112-byte frame and 16-byte alignment.
uint64_t kernel_stack(GenericMachine* M) {
  uint64_t top = M->mach_conf.memory_regions[0].end + 1;
  return ((top - 112) & ~0xFull);
}

bool range_mapped(MemoryClient* mc, uint64_t address, uint64_t length) {
  if (length == 0) return true;
  uint64_t last = address + length - 1;
  MemoryMap* map = MCM_Memory_Map(mc->mcm);
  return last >= address && MemMap_ValidAddr(map, address) && MemMap_ValidAddr(map, last);
}

ThreadState* first_thread(MCM* mcm) {
  GenericMachine* M = mcm ? menv_mcm_machine(mcm) : nullptr;
  return M ? menv_machine_thread(M, 0) : nullptr;
}

void copy_out(MemoryClient* mc, uint64_t address, const std::vector<uint8_t>& bytes) {
  for (size_t done = 0; done < bytes.size(); done += 4096) {
    size_t n = bytes.size() - done < 4096 ? bytes.size() - done : 4096;
    PA_copy_buffer_directly_to_memory(mc, address + done, bytes.data() + done, (int)n, 0);
  }
}

}  // namespace

// Reads and checks a Linux boot image: the boot block and exactly the
// declared kernel bytes (as far as the file holds them), which must fit the
// memory map at their destination.  Nothing is written.
static int read_linux_image(MemoryClient* mc, GenericMachine* M, const char* filename,
                            uint32_t bb_out[5], std::vector<uint8_t>& kernel, bool print) {
  if (print) SIM_PRINT("LOAD : Reading LINUX image file. '%s'\n", filename);
  FileReader f(filename);
  if (f.fd < 0) {
    SIM_ERROR("Could not open kernel file. '%s': %s", filename, f.why.c_str());
    return 0;
  }
  uint8_t bb[32];
  if (f.read_up_to(bb, 32) != 32) {
    SIM_ERROR("Could not read the boot block from kernel file. '%s'", filename);
    return 0;
  }
  for (int i = 0; i < 5; i++) bb_out[i] = be32(bb + 4 * i);
  if (print) {
    SIM_PRINT("LOAD : bb.magic = 0x%08X\n", bb_out[0]);
    SIM_PRINT("LOAD : bb.dest = 0x%08X\n", bb_out[1]);
    SIM_PRINT("LOAD : bb.num_512blocks = 0x%08X\n", bb_out[2]);
    SIM_PRINT("LOAD : bb.debug_flag = 0x%08X\n", bb_out[3]);
    SIM_PRINT("LOAD : bb.entry_point = 0x%08X\n", bb_out[4]);
  }
  uint64_t size = (uint64_t)bb_out[2] * 512;
  uint64_t memory = M ? M->mach_conf.memory_total_size : 0;
  if (memory && size > memory) {
    SIM_ERROR("Linux image '%s' declares 0x%lX bytes, more than the machine's memory", filename,
              (unsigned long)size);
    return 0;
  }
  // Only the bytes the file holds are read (and made in host memory): a
  // boot block may declare far more than the file has.
  uint64_t held = f.bytes > 32 ? f.bytes - 32 : 0;
  kernel.assign(size < held ? size : held, 0);
  kernel.resize(f.read_up_to(kernel.data(), kernel.size()));
  if (!range_mapped(mc, bb_out[1], kernel.size())) {
    SIM_ERROR("Linux image '%s': 0x%lX bytes at 0x%08X do not fit the memory map", filename,
              (unsigned long)kernel.size(), bb_out[1]);
    return 0;
  }
  return 1;
}

int Linux_ReadBootImage(ThreadState* T, const char* filename, uint64_t* entry) {
  uint32_t bb[5];
  std::vector<uint8_t> kernel;
  MemoryClient* mc = menv_thread_memclient(T);
  if (!read_linux_image(mc, menv_thread_machine(T), filename, bb, kernel, true)) return 0;
  copy_out(mc, bb[1], kernel);
  *entry = bb[4];
  return 1;
}

int Load_Linux(MCM* mcm, const char* filename) {
  ThreadState* T = first_thread(mcm);
  GenericMachine* M = T ? menv_thread_machine(T) : nullptr;
  if (!T || !M) {
    SIM_ERROR("Load_Linux: the machine has no thread to start");
    return 0;
  }
  // The whole image is checked before the machine is reset.
  uint32_t bb[5];
  std::vector<uint8_t> kernel;
  MemoryClient* mc = menv_thread_memclient(T);
  if (!read_linux_image(mc, M, filename, bb, kernel, true)) return 0;
  menv_set_initial_state(M);
  copy_out(mc, bb[1], kernel);
  menv_cpu_config_on(T, "Linux Loader");
  menv_set_pc_like(T, MENV_PC, bb[4]);
  menv_write_reg(T, MENV_GPR0 + 1, kernel_stack(M));
  SIM_PRINT("LOAD : startup: PC = 0x%016lX, gpr[1] = 0x%016lX\n",
            (unsigned long)menv_read_reg(T, MENV_PC),
            (unsigned long)menv_read_reg(T, MENV_GPR0 + 1));
  return 1;
}

int Load_Plan9(MCM* mcm, const char* filename) {
  ThreadState* T = first_thread(mcm);
  GenericMachine* M = T ? menv_thread_machine(T) : nullptr;
  if (!T || !M) {
    SIM_ERROR("Load_Plan9: the machine has no thread to start");
    return 0;
  }
  MemoryClient* mc = menv_thread_memclient(T);
  SIM_PRINT("LOAD : Reading PLAN9 image file. '%s'\n", filename);
  FileReader f(filename);
  if (f.fd < 0) {
    SIM_ERROR("Could not open kernel file. '%s': %s", filename, f.why.c_str());
    return 0;
  }
  uint8_t h[32];
  if (f.read_up_to(h, 32) != 32) {
    SIM_ERROR("Could not read the boot_block from kernel file. '%s'", filename);
    return 0;
  }
  uint32_t magic = be32(h), text = be32(h + 4), data = be32(h + 8), bss = be32(h + 12),
           start = be32(h + 20), full = be32(h + 28);
  SIM_PRINT("LOAD : bb.magic = 0x%08X\n", magic);
  SIM_PRINT("LOAD : bb.textsize = 0x%08X\n", text);
  SIM_PRINT("LOAD : bb.datasize = 0x%08X\n", data);
  SIM_PRINT("LOAD : bb.bsssize = 0x%08X\n", bss);
  SIM_PRINT("LOAD : bb.entry_point = 0x%08X\n", start);
  SIM_PRINT("LOAD : bb.fullsize = 0x%08X\n", full);
  // Sizes in 64 bits: three 32-bit sizes cannot wrap.
  uint64_t size = ((uint64_t)text + data + bss + 4095) & ~4095ull;
  uint64_t memory = M->mach_conf.memory_total_size;
  if (memory && size > memory) {
    SIM_ERROR(
        "malloc kernel read buffer: Plan 9 image '%s' needs 0x%lX bytes, more than the machine's "
        "memory",
        filename, (unsigned long)size);
    return 0;
  }
  // The file must hold the text and the data before anything is made: a
  // header alone may declare gigabytes. Only they are read into host
  // memory; the rest of the image (bss, the last page's tail) is cleared in
  // the guest's.
  if (f.bytes < 32 + (uint64_t)text) {
    SIM_ERROR("kernel read text segment");
    return 0;
  }
  if (f.bytes < 32 + (uint64_t)text + data) {
    SIM_ERROR("kernel read data segment");
    return 0;
  }
  uint64_t dest = start & 0x0FFFFFFFu;
  if (!range_mapped(mc, dest, size)) {
    SIM_ERROR("Plan 9 image '%s': 0x%lX bytes at 0x%lX do not fit the memory map", filename,
              (unsigned long)size, (unsigned long)dest);
    return 0;
  }
  std::vector<uint8_t> buf((uint64_t)text + data, 0);
  if (f.read_up_to(buf.data(), text) != text) {
    SIM_ERROR("kernel read text segment");
    return 0;
  }
  SIM_PRINT("READ TEXT: 0x%08X bytes\n", text);
  if (f.read_up_to(buf.data() + text, data) != data) {
    SIM_ERROR("kernel read data segment");
    return 0;
  }
  SIM_PRINT("READ DATA: 0x%08X bytes\n", data);
  menv_set_initial_state(M);
  copy_out(mc, dest, buf);
  if (size > buf.size()) PA_set_memory_client(mc, dest + buf.size(), size - buf.size(), 0);
  menv_write_reg(T, MENV_GPR0 + 1, 0x2FA0);
  menv_cpu_config_on(T, "Plan 9 Loader");
  menv_set_pc_like(T, MENV_PC, dest);  // below 2^28: the same in 32- and 64-bit mode
  SIM_PRINT("LOAD : startup: PC = 0x%016lX, gpr[1] = 0x%016lX\n",
            (unsigned long)menv_read_reg(T, MENV_PC),
            (unsigned long)menv_read_reg(T, MENV_GPR0 + 1));
  return 1;
}
