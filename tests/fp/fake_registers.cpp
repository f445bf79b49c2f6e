// Register services the library calls, reduced to what the tests observe:
// trigger anchors count their calls, MSR and DAWRX0 read their cells.
#include "processor/iop_desc.h"
#include "processor/thread_state.h"
#include "registers/registers.h"

int fake_read_trigger_calls = 0;
int fake_write_trigger_calls = 0;
bool fake_triggers_active = false;
// The count of registers with an enabled trigger: the library reads the
// FPSCR in line while it is 0; a test that turns the fake triggers on sets it.
extern "C" {
uint32_t Reg_Triggers_Armed = 0;
}

bool Reg_Has_Read_Triggers(const Reg_Trigger_Desc*) { return fake_triggers_active; }
bool Reg_Has_Write_Triggers(const Reg_Trigger_Desc*) { return fake_triggers_active; }
extern "C" void Invoke_Reg_Read_Triggers(IOPDesc*, Reg_Trigger_Desc*, uint64_t) {
  fake_read_trigger_calls++;
}
extern "C" void Invoke_Reg_Write_Triggers(IOPDesc*, Reg_Trigger_Desc*, uint64_t*, uint64_t) {
  fake_write_trigger_calls++;
}
extern "C" uint64_t iGET_MSR(IOPDesc* iop) { return iop->T->_MSR.value; }
extern "C" uint64_t iGET_DAWRX0(IOPDesc* iop) { return iop->T->_DAWRX0.value; }
