// The nest of a chip module: the SCOM register sets of its units (interrupt
// presenter, memory controllers, link unit, accelerator unit, PCIe units and
// host bridges), reached through the chip's XSCOM window, in which every
// aligned 8-byte load or store is one SCOM read or write.
#pragma once

#include <cstdint>
#include <map>

struct MCM;
struct ThreadState;

// A nest SCOM register set: the values of its registers (0 until written).
struct nest_scom_registers {
  const char* name;
  std::map<uint64_t, uint64_t> values;
};
struct nx_scom_registers : nest_scom_registers {};
struct phb_scom_registers : nest_scom_registers {};
struct pcie_scom_registers : nest_scom_registers {};
struct icp_scom_registers : nest_scom_registers {};
struct nv_scom_registers : nest_scom_registers {};

// The registers of one memory controller (mc, mcs) of a chip.
struct MC_scom_registers {
  char name[48];  // "mcm%u.MC%u.MCS%u"
  uint32_t mc, mcs;
  uint64_t MCFGHAQ;
  uint64_t MCHAPCQ[6];  // MCHAPC0Q-MCHAPC5Q
  uint64_t MCHACNTLQ;
  MC_scom_registers* next;
};

// The XSCOM window of a chip module.
struct xscom_s {
  MCM* mcm;
  uint64_t base;
  char* name;
  uint64_t PHB[3][6];
  uint64_t MCD[16];
};

constexpr uint64_t XSCOM_WINDOW_BYTES = 0x800000000ull;  // 32 GiB
constexpr uint64_t XSCOM_HMER_DONE = 0x0040000000000000ull;
constexpr uint64_t XSCOM_HMER_FAIL = 0x00C0000000000000ull;

void nx_scom_init(MCM* mcm);
void phb_scom_init(MCM* mcm);
void pcie_scom_init(MCM* mcm);
void icp_scom_init(MCM* mcm);
void nv_scom_init(MCM* mcm);
void nx_scom_quit(MCM* mcm);
void phb_scom_quit(MCM* mcm);
void pcie_scom_quit(MCM* mcm);
void icp_scom_quit(MCM* mcm);
void nv_scom_quit(MCM* mcm);

extern "C" {
// Each answers 1 when the set has the register, else 0 (also for a missing set).
int icp_scom_read(icp_scom_registers* set, uint64_t reg, uint64_t* value);
int icp_scom_write(icp_scom_registers* set, uint64_t reg, uint64_t value);
int nv_scom_read(nv_scom_registers* set, uint64_t reg, uint64_t* value);
int nv_scom_write(nv_scom_registers* set, uint64_t reg, uint64_t value);
int nx_scom_read(nx_scom_registers* set, uint64_t reg, uint64_t* value);
int nx_scom_write(nx_scom_registers* set, uint64_t reg, uint64_t value);
int pcie_scom_read(pcie_scom_registers* set, uint64_t reg, uint64_t* value);
int pcie_scom_write(pcie_scom_registers* set, uint64_t reg, uint64_t value);
int pcie_bottom_scom_read(pcie_scom_registers* set, uint64_t reg, uint64_t* value);
int pcie_bottom_scom_write(pcie_scom_registers* set, uint64_t reg, uint64_t value);
int phb_scom_read(phb_scom_registers* set, uint64_t reg, uint64_t* value);
int phb_scom_write(phb_scom_registers* set, uint64_t reg, uint64_t value);
int mc_scom_read(MC_scom_registers* set, uint64_t reg, uint64_t* value);
int mc_scom_write(MC_scom_registers* set, uint64_t reg, uint64_t value);
MC_scom_registers* mc_scom_find(MCM* chip, uint32_t mc, uint32_t mcs);
void mc_scom_quit(MCM* chip);
MC_scom_registers* mc_dirty_table_hit(ThreadState* T, uint64_t address);

// The XSCOM window: 1 on success.
int xscom_create(MCM* mcm, uint64_t base);
void xscom_quit(MCM* mcm);
// One SCOM access of a chip; 1 when a register took it.
int scom_read(MCM* chip, uint64_t scom, uint64_t* value);
int scom_write(MCM* chip, uint64_t scom, uint64_t value);
}
