// The XSCOM window of a chip: 32 GiB of physical addresses in which every
// aligned 8-byte load or store is one SCOM read or write of that chip,
// routed to the nest's register sets and the cores' SCOM models; the access
// leaves its status in the accessing thread's HMER.
//
// Each chip has a window of its own, and an access goes to the window's
// chip: the chip-number bits of the offset lie outside a 32 GiB window.
#include <cstring>

#include "accel/nest.h"
#include "foundation/alloc.h"
#include "foundation/device_registry.h"
#include "foundation/messages.h"
#include "foundation/utils.h"
#include "machine/generic_machine.h"
#include "machine/memory_map.h"
#include "processor/mcm.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "registers/registers.h"

namespace {

// The processor of core c of a chip (c counted within the chip).
ProcessorState* core_of(MCM* chip, uint32_t c) {
  GenericMachine* M = chip->M;
  if (!M || !M->devmgr || (int)c >= chip->num_cpus) return nullptr;
  uint32_t index = c;
  // Processor devices are numbered across the whole machine, so the cores of earlier chips are
  // added: core 3 of chip 1 is device 15 if chip 0 has 12.
  for (int i = 0; i < chip->myChipNum && M->mcm && i < (int)M->actual_num_mcms; i++)
    if (M->mcm[i]) index += (uint32_t)M->mcm[i]->num_cpus;
  uint32_t major = DeviceMgr__GetDeviceMajorNum(M->devmgr, "Processor");
  return static_cast<ProcessorState*>(DeviceMgr__GetDevice(M->devmgr, major, index));
}

bool ex_register(uint64_t reg) {
  return reg == 0x80A || reg == 0x814 || (reg >= 0x818 && reg <= 0x828) || reg == 0x832 ||
         (reg >= 0x280F && reg <= 0x2811);
}

bool hca_register(uint64_t a) {
  switch (a) {
    case 0x201094A:
    case 0x201094B:
    case 0x201094E:
    case 0x2010953:
    case 0x201098A:
    case 0x201098B:
    case 0x201098E:
    case 0x2010993:
      return true;
    default:
      return false;
  }
}

// One SCOM access: read when value_in is null.
int scom_access(MCM* chip, uint64_t a, uint64_t* value_out, const uint64_t* value_in) {
  // Picks the direction for one register set and passes on its result. It is generic because every
  // set has its own type and pair of functions.
  auto rw = [&](auto read, auto write, auto* set, uint64_t reg) {
    return value_in ? write(set, reg, *value_in) : read(set, reg, value_out);
  };
  // Core registers: bits 24 to 27 hold the core and the low 14 bits the register. 0x13013283 is
  // register 0x3283 of core 3.
  if ((a & 0xF0FFC000) == 0x10010000) {
    uint32_t c = (uint32_t)((a >> 24) & 0xF);
    uint64_t reg = a & 0x3FFF;
    // These four core numbers are refused before any lookup, whatever the chip's core count.
    if (c == 0 || c == 7 || c == 8 || c == 15) return 0;
    ProcessorState* P = core_of(chip, c);
    if (!P) return 0;
    if (reg >= 0x3283 && reg <= 0x328A) {
      uint32_t t = (uint32_t)(reg - 0x3283);
      // Each thread has one scratch register, so an index beyond the core's threads fails. The
      // range test above keeps t within 0 to 7.
      if (P->num_threads <= t) return 0;
      Reg64* scratch[8] = {&P->_SCRATCH0, &P->_SCRATCH1, &P->_SCRATCH2, &P->_SCRATCH3,
                           &P->_SCRATCH4, &P->_SCRATCH5, &P->_SCRATCH6, &P->_SCRATCH7};
      Reg64& cell = *scratch[t];
      if (value_in) {
        cell.value = *value_in;
        // The cell is written directly, so its assigned flag has to be set here too.
        cell.value_has_been_assigned = 1;
      } else {
        *value_out = cell.value;
      }
      return 1;
    }
    if (!ex_register(reg)) return 0;
    return value_in ? ex_scom_write(P, reg, *value_in) : ex_scom_read(P, reg, value_out);
  }
  if ((a & ~0x7FFull) == 0x2011800) {
    // Bits 10 and 8 form the controller number, bit 7 picks the mcs and the low 7 bits the
    // register: 0x2011D85 gives mc 3, mcs 1, register 5.
    uint32_t mc = (uint32_t)(((a >> 10) & 1) * 2 + ((a >> 8) & 1)), mcs = (uint32_t)((a >> 7) & 1);
    return rw(mc_scom_read, mc_scom_write, mc_scom_find(chip, mc, mcs), a & 0x7F);
  }
  if ((a & ~0x1Full) == 0x2010940 || (a & ~0x1Full) == 0x2010980) {
    // Only listed addresses of the two blocks reach the register set. Both are rebased to the
    // first block, so 0x201098A becomes 0x4A.
    if (!hca_register(a)) return 0;
    return rw(hca_scom_read, hca_scom_write, chip->HCA_ScomRegs, a - 0x2010940);
  }
  // The first mask leaves bit 10 free as well as the low byte, so it accepts 0x2012000 to
  // 0x20120FF and 0x2012400 to 0x20124FF.
  if ((a & ~0x4FFull) == 0x2012000 || (a & ~0xFFull) == 0x2012800)
    return rw(phb_scom_read, phb_scom_write, chip->PHB_ScomRegs, a & 0xFFF);
  if ((a & ~0xFFFull) == 0x9012000)
    return rw(pcie_bottom_scom_read, pcie_bottom_scom_write, chip->PCIE_ScomRegs, a & 0xFFF);
  if ((a & ~0x4Full) == 0x9013C00 || (a & ~0xFull) == 0x9013C80)
    return rw(pcie_scom_read, pcie_scom_write, chip->PCIE_ScomRegs, a & 0xFF);
  if ((a & ~0x1Full) == 0x2013400) {
    uint64_t reg = a & 0x1F;
    // Registers 10 to 25 map to MCD[0] to MCD[15]. The array lives in the window's state, so these
    // accesses fail until xscom_create has run for the chip.
    if (reg < 10 || reg > 25 || !chip->xscom) return 0;
    uint64_t& cell = chip->xscom->MCD[reg - 10];
    if (value_in)
      cell = *value_in;
    else
      *value_out = cell;
    return 1;
  }
  // Clearing bits 4 and 5 lets one range test cover four banks. 0x20109E3 is tested as 0x20109C3,
  // but the register set receives 0x9E3 and so still sees the bank.
  uint64_t icp = a & ~0x30ull;
  if ((icp >= 0x20109C0 && icp <= 0x20109C5) || (icp >= 0x20109CA && icp <= 0x20109CC))
    return rw(icp_scom_read, icp_scom_write, chip->ICP_ScomRegs, a & 0xFFF);
  if ((a & ~0x1FFull) == 0x2013000 || (a & ~0xFFull) == 0x2013800)
    return rw(nx_scom_read, nx_scom_write, chip->NX_ScomRegs, a & 0xFFF);
  if ((a & ~0x7Full) == 0x8013C00)
    return rw(nv_scom_read, nv_scom_write, chip->NV_ScomRegs, a & 0x7F);
  // An address that no range claims fails; xscom_access turns this into the failure status.
  return 0;
}

// The bits are ORed into the thread's HMER, so bits already there stay. An access without a client
// or thread leaves no status.
void set_hmer(MMAPI_Status* st, uint64_t bits) {
  ThreadState* T = st && st->client ? st->client->pic_target : nullptr;
  if (T) tFORCE_HMER(T, tGUESS_HMER(T) | bits);
}

int xscom_access(MMAPI_Status* st, void* context, uint64_t offset, uint64_t* value_out,
                 const uint64_t* value_in, int length) {
  auto* x = static_cast<xscom_s*>(context);
  // Offset bits 3 to 6 become the low four SCOM bits, and the bits from 8 up follow above them;
  // bit 7 has no place and must be 0. Offset 0x20130008 gives SCOM 0x2013001.
  uint64_t scom = ((offset >> 4) & 0x7FFFFFF0) | ((offset & 0x78) >> 3);
  int ok = 0;
  if (offset & 0x80) {
    sim_do_warning(WARN_NORMAL, "Invalid address 0x%016lX in XSCOM range, bit56=1",
                   (unsigned long)(x->base + offset));
  } else if (length != 8 || (offset & 7)) {
    sim_do_warning(WARN_NORMAL,
                   "Only aligned 8 byte accesses are allowed: Address 0x%016lX and length %d",
                   (unsigned long)(x->base + offset), length);
  } else {
    ok = scom_access(x->mcm, scom, value_out, value_in);
  }
  // Refused offsets, bad lengths and failed SCOMs all leave ok at 0 and share the failure path
  // below.
  if (ok) {
    set_hmer(st, XSCOM_HMER_DONE);
    return 1;
  }
  set_hmer(st, XSCOM_HMER_FAIL);
  sim_do_warning(WARN_NORMAL, "Invalid address 0x%016lX in XSCOM range,  SCOM=0x%09llx",
                 (unsigned long)(x->base + offset), (unsigned long long)scom);
  return 0;
}

int xscom_read(MMAPI_Status* st, void* context, uint64_t offset, uint64_t* value, int length,
               uint32_t) {
  // The null value_in marks a read; xscom_write passes a null value_out instead.
  return xscom_access(st, context, offset, value, nullptr, length);
}

int xscom_write(MMAPI_Status* st, void* context, uint64_t offset, uint64_t value, int length,
                uint32_t) {
  return xscom_access(st, context, offset, nullptr, &value, length);
}

void* xscom_init(const char*, PropertyList*, InstanceLink*, uint64_t, uint64_t) { return nullptr; }
void xscom_kind_quit(void*) {}
void* xscom_resolve(MemoryClient*, void*, uint64_t) { return nullptr; }

MMAPIentry_s G_MMAPI_XSCOM = {MMAPI_VERSION, xscom_init, xscom_kind_quit, xscom_read,
                              xscom_write,   nullptr,    nullptr,         xscom_resolve};

}  // namespace

extern "C" {

// Reaches the registers without the window, so there is no alignment check, no HMER update and no
// warning from xscom_access.
int scom_read(MCM* chip, uint64_t scom, uint64_t* value) {
  return chip ? scom_access(chip, scom, value, nullptr) : 0;
}

int scom_write(MCM* chip, uint64_t scom, uint64_t value) {
  return chip ? scom_access(chip, scom, nullptr, &value) : 0;
}

// Returns 1 once the window is mapped, and 0 if it is refused. A chip can have only one window.
int xscom_create(MCM* mcm, uint64_t base) {
  if (!mcm) return 0;
  // A base below one window size would be rounded down to 0, so it is refused instead.
  if (base < XSCOM_WINDOW_BYTES) {
    sim_do_error(__FILE__, __LINE__, "XSCOM: Invalid base address for XSCOM!");
    return 0;
  }
  if (base % XSCOM_WINDOW_BYTES) {
    // Rounds down to a multiple of 32 GiB: 0x900000000 becomes 0x800000000.
    base -= base % XSCOM_WINDOW_BYTES;
    sim_do_warning(WARN_NORMAL, "XSCOM: Invalid base address for XSCOM! Using 0x%016lX",
                   (unsigned long)base);
  }
  if (mcm->xscom) {
    sim_do_warning(WARN_NORMAL, "XSCOM: the window of %s exists already", mcm->name);
    return 0;
  }
  xscom_s* x = TYPED_CALLOC(xscom_s, 1);
  if (!x) {
    sim_do_error(__FILE__, __LINE__, "XSCOM: Could not allocate XSCOM");
    return 0;
  }
  x->mcm = mcm;
  x->base = base;
  x->name = REMEMBER_STRING(MCM_Unique_Name(mcm, "XSCOM"));
  memset(x->MCD, 0, sizeof x->MCD);
  // Every chip's threads reach every chip's window: map it in each memory
  // map of the machine.
  GenericMachine* M = mcm->M;
  for (unsigned i = 0; M && M->mcm && i < M->actual_num_mcms; i++) {
    MCM* other = M->mcm[i];
    // A chip that shares this chip's memory map is skipped, because the chip's own turn in the
    // loop already defines the window there.
    if (!other || (other != mcm && MCM_Memory_Map(other) == MCM_Memory_Map(mcm))) continue;
    // Every mapping gets the same x as its context, so an access from any chip reaches the
    // registers of the chip that owns the window.
    MemMap_Define(other, x->name, &G_MMAPI_XSCOM, base, base + XSCOM_WINDOW_BYTES - 1, x);
  }
  mcm->xscom = x;
  return 1;
}

void xscom_quit(MCM* mcm) {
  // Does nothing without a window. Clearing the pointer at the end makes a second call harmless
  // and lets xscom_create run again.
  if (!mcm || !mcm->xscom) return;
  FORGET_STRING(mcm->xscom->name);
  PELKO_FREE(mcm->xscom);
  mcm->xscom = nullptr;
}

}  // extern "C"
