// The nest as far as chip modules use it today: the nest SCOM register sets
// and the nest MMU record.
#pragma once

#include <cstdint>
#include <map>

struct MCM;

// A nest SCOM register set: the values written to its addresses.
struct nest_scom_registers {
  const char* name;
  std::map<uint64_t, uint64_t> values;
};
struct nx_scom_registers : nest_scom_registers {};
struct phb_scom_registers : nest_scom_registers {};
struct pcie_scom_registers : nest_scom_registers {};
struct icp_scom_registers : nest_scom_registers {};
struct nv_scom_registers : nest_scom_registers {};

// The nest MMU of a module: translation ids and the remembered last
// translations. Its TLB, SLB and scoreboard are created on first use.
struct nestMMU {
  MCM* mcm;
  uint64_t current_id;
  uint64_t next_id;
  void* prev_xlate_tlb[3];
};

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
void nestMMU_Init(MCM* mcm);
void nestMMU_Quit(MCM* mcm);
