// The machine list walk of the trigger code (kept apart so that code reading a
// machine's fields does not need the list).
#include "machine/generic_machine.h"
#include "registers/reg_machine.h"

GenericMachine* reg_machine_list_next(GenericMachine* previous) {
  return previous ? previous->next : Pelko_Machine_List;
}
