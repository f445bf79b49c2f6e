// A bare machine record for the register tests (only its property list is read).
#include <cstdlib>

#include "machine/generic_machine.h"
#include "test_machine.h"

GenericMachine* Test_Machine_New(PropertyList* plist) {
  auto* M = (GenericMachine*)std::calloc(1, sizeof(GenericMachine));
  M->plist = plist;
  return M;
}

void Test_Machine_Free(GenericMachine* M) { std::free(M); }

void Test_Machine_Set_Strict(GenericMachine* M, int on) { M->mach_conf.do_strict = on; }
