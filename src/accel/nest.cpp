// The SCOM register sets of the nest: each register keeps what is written
// to the bits it implements and answers reads with what it holds. The
// memory-controller sets appear on first use and check their dirty-address
// table.
#include "accel/nest.h"

#include <cstdio>

#include "foundation/alloc.h"
#include "foundation/device_registry.h"
#include "foundation/messages.h"
#include "machine/generic_machine.h"
#include "processor/mcm.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"

namespace {

// Models the SCOM registers as tables of register number and writable mask in front of a map of
// stored values. An icp, nv, nx, pcie or phb access looks its number up in a table first, so an
// unlisted register is refused with 0 before the map is touched. The memory-controller registers
// are plain fields instead, in a list hanging off the chip that mc_scom_find extends and
// mc_scom_quit frees. mc_dirty_table_hit reads those fields back as configuration when it compares
// an address with the ranges they describe.
constexpr uint64_t bits_63_to(int low) { return ~0ull << low; }  // bits 63..low (bit 0 the LSB)

// A 1 bit in writable takes the written value, a 0 bit keeps the old one. A mask of 0 still
// differs from an absent register: the access answers 1 and changes nothing.
struct scom_def {
  uint32_t reg;
  uint64_t writable;
};

constexpr scom_def icp_defs[] = {
    {0x9C0, bits_63_to(26)}, {0x9C1, bits_63_to(26)}, {0x9C2, bits_63_to(26)},
    {0x9C3, bits_63_to(26)}, {0x9C4, bits_63_to(26)}, {0x9C5, bits_63_to(26)},
    {0x9CA, bits_63_to(33)}, {0x9CB, bits_63_to(16)}, {0x9CC, bits_63_to(16)},
};

constexpr scom_def nv_defs[] = {
    {2, 0x0003FFFFFFFFFF00ull},
    {3, 0x0003FFFFFFFFFF00ull},
    {66, 0x0003FFFFFFFFFF00ull},
    {67, 0x0003FFFFFFFFFF00ull},
};

constexpr scom_def nx_defs[] = {
    {64, 0x0000000000000200ull},
    // Eight channels' abort CSB and status: accepted, never changed.
    {67, 0},
    {68, 0},
    {69, 0},
    {70, 0},
    {71, 0},
    {72, 0},
    {73, 0},
    {74, 0},
    {75, 0},
    {76, 0},
    {77, 0},
    {78, 0},
    {79, 0},
    {80, 0},
    {81, 0},
    {82, 0},
    {83, 0x8FFFFFFF80FFFFFFull},
    {138, 0x3FFE3F00B2000001ull},
    {139, 0x3FFE3F00FFFFF801ull},
    {140, 0x3FFE3F00F8000001ull},
    {141, 0x0003FFFFFFFFFF00ull},
    {142, bits_63_to(31)},
    {146, 0x000000000000FFFDull},
    {147, 0x00FFFFFF000F83FFull},
    {2048, bits_63_to(18)},
    {2049, ~0ull},
    {2050, ~0ull},
    {2051, bits_63_to(8)},
    {2052, bits_63_to(8)},
    {2053, 0xFFFFFFE0E0000000ull},
    {2054, 0x80000FFFFFFFFFFFull},
    {2055, 0x80000FFFFFFFFFFFull},
    {2056, 0x80000FFFFFFFFFFFull},
    {2057, 0x80000FFFFFFFFFFFull},
    {2064, ~0ull},
    {2065, ~0ull},
    {2066, ~0ull},
    {2067, ~0ull},
    {2068, ~0ull},
    {2069, ~0ull},
    {2070, ~0ull},
    {2071, ~0ull},
    {2072, ~0ull},
    {2073, ~0ull},
    {2074, ~0ull},
    {2075, ~0ull},
    {2076, ~0ull},
    {2077, ~0ull},
    {2078, ~0ull},
    {2079, ~0ull},
    {2111, bits_63_to(63)},
};

// PEASB registers of the three PCIe units (group 0x9013C00).
constexpr scom_def pcie_defs[] = {
    {0, 0xFFF},   {1, 0xFFF},   {2, ~0ull},   {3, bits_63_to(63)},   {4, bits_63_to(44)},
    {64, 0xFFF},  {65, 0xFFF},  {66, ~0ull},  {67, bits_63_to(63)},  {68, bits_63_to(44)},
    {128, 0xFFF}, {129, 0xFFF}, {130, ~0ull}, {131, bits_63_to(63)}, {132, bits_63_to(44)},
};
// Base-address registers of the three PCIe units (group 0x9012000), kept in
// the same set under their own register numbers.
constexpr scom_def pcie_bottom_defs[] = {
    {0x00B, bits_63_to(26)}, {0x40B, bits_63_to(26)}, {0x80B, bits_63_to(26)}};
// ORed into the register number to form the map key, so that these registers sit above the numbers
// of pcie_defs in the shared map: 0x40B is stored under 0x10040B.
constexpr uint64_t PCIE_BOTTOM_KEY = 0x100000;

// Registers of each host-bridge group (at 0x000, 0x400 and 0x800).
constexpr scom_def phb_group_defs[] = {
    {0x00A, bits_63_to(53)}, {0x01A, bits_63_to(45)}, {0x01B, bits_63_to(45)},
    {0x040, bits_63_to(26)}, {0x041, bits_63_to(26)}, {0x042, bits_63_to(26)},
    {0x043, bits_63_to(30)}, {0x044, bits_63_to(30)}, {0x045, bits_63_to(59)},
};

// N is deduced from the array, so a table can grow without a separate count to maintain. The scan
// takes the first match, so a register should be listed once.
template <size_t N>
const scom_def* find_def(const scom_def (&defs)[N], uint64_t reg) {
  for (const scom_def& d : defs)
    if (d.reg == reg) return &d;
  return nullptr;
}

// reg selects the definition and key selects the stored value; they differ where one definition
// serves several registers. On a 0 return *value is left untouched.
template <size_t N>
int set_read(nest_scom_registers* set, const scom_def (&defs)[N], uint64_t reg, uint64_t key,
             uint64_t* value) {
  if (!set || !find_def(defs, reg)) return 0;
  // find() rather than operator[] keeps a read from inserting an entry for a register that was
  // never written.
  auto it = set->values.find(key);
  *value = it == set->values.end() ? 0 : it->second;
  return 1;
}

template <size_t N>
int set_write(nest_scom_registers* set, const scom_def (&defs)[N], uint64_t reg, uint64_t key,
              uint64_t value) {
  const scom_def* d = set ? find_def(defs, reg) : nullptr;
  if (!d) return 0;
  // operator[] creates the cell with 0 on the first write, so the merge below always has an old
  // value to keep bits from. With a mask of 0x200, writing 0xFFFF to a new cell stores 0x200.
  uint64_t& cell = set->values[key];
  cell = (value & d->writable) | (cell & ~d->writable);
  return 1;
}

// Maps a register number to its field and implemented bits. *mask is set only when a cell is
// returned, so callers must test the result before using it.
uint64_t* mc_cell(MC_scom_registers* s, uint64_t reg, uint64_t* mask) {
  if (reg == 13) {
    *mask = 0xFFFFFFF000000000ull;
    return &s->MCFGHAQ;
  }
  // Six consecutive numbers index the array: register 16 is MCHAPCQ[2].
  if (reg >= 14 && reg <= 19) {
    *mask = 0xFFFF000000000000ull;
    return &s->MCHAPCQ[reg - 14];
  }
  if (reg == 25) {
    *mask = 0xFF80000000000000ull;
    return &s->MCHACNTLQ;
  }
  return nullptr;
}

// Initialising again reuses the existing set and empties it, so pointers to the set stay valid
// while its values return to 0. The name is kept as a pointer, which suits the string literals
// passed below.
template <typename Set>
void scom_init(Set*& slot, const char* name) {
  if (!slot) slot = new Set;
  slot->name = name;
  slot->values.clear();
}

template <typename Set>
void scom_quit(Set*& slot) {
  delete slot;
  slot = nullptr;
}

// The chip-module number and the index of a thread's core within its chip.
void chip_and_core(ThreadState* T, uint32_t* chip, uint32_t* core) {
  MCM* mcm = T->mcm;
  *chip = mcm ? (uint32_t)mcm->myChipNum : 0;
  // Core ids run on across the modules, so the cores of all earlier modules are subtracted. With 8
  // cores per module, core_id 19 on chip 2 gives 19 - 16 = 3.
  int first = 0;
  GenericMachine* M = T->M;
  for (unsigned i = 0; M && M->mcm && i < *chip && i < M->actual_num_mcms; i++)
    if (M->mcm[i]) first += M->mcm[i]->num_cpus;
  *core = (uint32_t)(T->processor ? T->processor->core_id - first : 0);
}

}  // namespace

void nx_scom_init(MCM* mcm) { scom_init(mcm->NX_ScomRegs, "NX"); }
void phb_scom_init(MCM* mcm) { scom_init(mcm->PHB_ScomRegs, "PHB"); }
void pcie_scom_init(MCM* mcm) { scom_init(mcm->PCIE_ScomRegs, "PCIE"); }
void icp_scom_init(MCM* mcm) { scom_init(mcm->ICP_ScomRegs, "ICP"); }
void nv_scom_init(MCM* mcm) { scom_init(mcm->NV_ScomRegs, "NV"); }
void nx_scom_quit(MCM* mcm) { scom_quit(mcm->NX_ScomRegs); }
void phb_scom_quit(MCM* mcm) { scom_quit(mcm->PHB_ScomRegs); }
void pcie_scom_quit(MCM* mcm) { scom_quit(mcm->PCIE_ScomRegs); }
void icp_scom_quit(MCM* mcm) { scom_quit(mcm->ICP_ScomRegs); }
void nv_scom_quit(MCM* mcm) { scom_quit(mcm->NV_ScomRegs); }

extern "C" {

int icp_scom_read(icp_scom_registers* s, uint64_t reg, uint64_t* v) {
  return set_read(s, icp_defs, reg, reg, v);
}
int icp_scom_write(icp_scom_registers* s, uint64_t reg, uint64_t v) {
  return set_write(s, icp_defs, reg, reg, v);
}
int nv_scom_read(nv_scom_registers* s, uint64_t reg, uint64_t* v) {
  return set_read(s, nv_defs, reg, reg, v);
}
int nv_scom_write(nv_scom_registers* s, uint64_t reg, uint64_t v) {
  return set_write(s, nv_defs, reg, reg, v);
}
int nx_scom_read(nx_scom_registers* s, uint64_t reg, uint64_t* v) {
  return set_read(s, nx_defs, reg, reg, v);
}
int nx_scom_write(nx_scom_registers* s, uint64_t reg, uint64_t v) {
  return set_write(s, nx_defs, reg, reg, v);
}
int pcie_scom_read(pcie_scom_registers* s, uint64_t reg, uint64_t* v) {
  return set_read(s, pcie_defs, reg, reg, v);
}
int pcie_scom_write(pcie_scom_registers* s, uint64_t reg, uint64_t v) {
  return set_write(s, pcie_defs, reg, reg, v);
}
int pcie_bottom_scom_read(pcie_scom_registers* s, uint64_t reg, uint64_t* v) {
  return set_read(s, pcie_bottom_defs, reg, PCIE_BOTTOM_KEY | reg, v);
}
int pcie_bottom_scom_write(pcie_scom_registers* s, uint64_t reg, uint64_t v) {
  return set_write(s, pcie_bottom_defs, reg, PCIE_BOTTOM_KEY | reg, v);
}
// The three groups share one table: the low 10 bits pick the definition, while the full number
// stays the key so that each group has its own value. Register 0x440 uses the definition of 0x040
// and is stored under 0x440. The limit shuts out a fourth group at 0xC00, which the mask alone
// would accept.
int phb_scom_read(phb_scom_registers* s, uint64_t reg, uint64_t* v) {
  if (reg >= 0xC00) return 0;
  return set_read(s, phb_group_defs, reg & 0x3FF, reg, v);
}
int phb_scom_write(phb_scom_registers* s, uint64_t reg, uint64_t v) {
  if (reg >= 0xC00) return 0;
  return set_write(s, phb_group_defs, reg & 0x3FF, reg, v);
}

// No mask is needed on the way out, since mc_scom_write applies it before storing.
int mc_scom_read(MC_scom_registers* s, uint64_t reg, uint64_t* v) {
  uint64_t mask;
  uint64_t* cell = s ? mc_cell(s, reg, &mask) : nullptr;
  if (!cell) return 0;
  *v = *cell;
  return 1;
}

// A memory-controller register keeps only its implemented bits; the others become 0.
int mc_scom_write(MC_scom_registers* s, uint64_t reg, uint64_t v) {
  uint64_t mask;
  uint64_t* cell = s ? mc_cell(s, reg, &mask) : nullptr;
  if (!cell) return 0;
  *cell = v & mask;
  return 1;
}

// Finds or creates, so even a lookup made for a read adds a set to the chip. The chip's list owns
// the result, and callers must not free it.
MC_scom_registers* mc_scom_find(MCM* chip, uint32_t mc, uint32_t mcs) {
  for (MC_scom_registers* s = chip->MC_ScomRegs; s; s = s->next)
    if (s->mc == mc && s->mcs == mcs) return s;
  MC_scom_registers* s = TYPED_CALLOC(MC_scom_registers, 1);
  snprintf(s->name, sizeof s->name, "mcm%u.MC%u.MCS%u", (unsigned)chip->myChipNum, mc, mcs);
  s->mc = mc;
  s->mcs = mcs;
  s->next = chip->MC_ScomRegs;
  chip->MC_ScomRegs = s;
  return s;
}

void mc_scom_quit(MCM* chip) {
  while (MC_scom_registers* s = chip->MC_ScomRegs) {
    // The head moves on before the node is freed, because next lives inside the node.
    chip->MC_ScomRegs = s->next;
    PELKO_FREE(s);
  }
}

// Returns the first set whose table range holds the address for a thread that is not exempt, after
// a warning, or null when there is none.
MC_scom_registers* mc_dirty_table_hit(ThreadState* T, uint64_t address) {
  if (!T || !T->mcm) return nullptr;
  uint32_t n, c;
  chip_and_core(T, &n, &c);
  for (MC_scom_registers* s = T->mcm->MC_ScomRegs; s; s = s->next) {
    // Chip n is enabled by bit 63 - n of MCHACNTLQ; the n >= 64 test comes first because a shift
    // that wide is undefined.
    if (n >= 64 || !(s->MCHACNTLQ & (0x8000000000000000ull >> n))) continue;
    uint32_t code = (uint32_t)((s->MCHACNTLQ >> 55) & 7);
    // Codes 0 to 4 mean 16 MiB to 256 MiB, doubling each step. A larger code ends the whole
    // search, not just the check of this set.
    if (code > 4) {
      sim_do_error(__FILE__, __LINE__, "HA Table Size value is invalid for %s", s->name);
      return nullptr;
    }
    uint64_t size = (16ull << 20) << code;
    // An address equal to the thread's HA_FlushAddr does not count as a hit.
    if (T->HA_FlushAddr == address) continue;
    if (n <= 5 && c < 64) {
      uint64_t one = 0x8000000000000000ull >> c;
      uint64_t b = c < 7 ? (one > (1ull << 62) ? 0 : one * 2) : (one > (1ull << 60) ? 0 : one * 8);
      if (s->MCHAPCQ[n] & b) continue;  // the thread is a consumer
    }
    // The lowest implemented bit of MCFGHAQ, bit 36, lands on bit 24 after the shift, so a base is
    // a multiple of 16 MiB, the smallest table size. The end is inclusive.
    uint64_t base = s->MCFGHAQ >> 12, end = base + size - 1;
    if (base <= address && address <= end) {
      sim_do_warning(WARN_NORMAL,
                     "MC%u.MCS%u Dirty Address Table range 0x%016lX-0x%016lX hit by non-consumer "
                     "%s accessing 0x%016lX",
                     s->mc, s->mcs, (unsigned long)base, (unsigned long)end, T->name,
                     (unsigned long)address);
      return s;
    }
  }
  return nullptr;
}

}  // extern "C"
