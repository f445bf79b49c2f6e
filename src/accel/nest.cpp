// Module-level set-up and teardown of the nest.
#include "accel/nest.h"

#include "machine/memory_map.h"
#include "processor/mcm.h"

template <typename Set>
static void scom_init(Set*& slot, const char* name) {
  if (!slot) {
    slot = new Set;
    slot->name = name;
  }
}

template <typename Set>
static void scom_quit(Set*& slot) {
  delete slot;
  slot = nullptr;
}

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

void nestMMU_Init(MCM* mcm) {
  if (mcm && !mcm->nmmu) mcm->nmmu = new nestMMU{mcm, 0, 1, {nullptr, nullptr, nullptr}};
}

void nestMMU_Quit(MCM* mcm) {
  if (!mcm) return;
  delete mcm->nmmu;
  mcm->nmmu = nullptr;
}
