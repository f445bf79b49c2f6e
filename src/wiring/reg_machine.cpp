// The few machine fields the register model reads (registers/reg_machine.h):
// the register model does not depend on the machine record's layout.
#include "machine/generic_machine.h"
#include "registers/reg_machine.h"

PropertyList* reg_machine_plist(GenericMachine* M) { return M ? M->plist : nullptr; }
Register_File* reg_machine_rf(GenericMachine* M) { return M ? M->rf : nullptr; }
reg_desc_table_entry** reg_machine_rdt(GenericMachine* M) { return M ? &M->rdt : nullptr; }
int reg_machine_do_strict(GenericMachine* M) { return M ? M->mach_conf.do_strict : 0; }
int reg_machine_fused_mode(GenericMachine* M) { return M ? M->fused_mode : 0; }
int reg_machine_in_translating_mode(GenericMachine* M) {
  if (!M) return 0;
  switch (M->current_mode) {
    case MODE_TURBO:
    case MODE_TURBO_PERF:
    case MODE_PTURBO:
    case MODE_TURBO_WARMUP:
      return 1;
    default:
      return 0;
  }
}
