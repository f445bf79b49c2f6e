// The plug-in events under the C++ names that the processor and the execution
// loop call (their headers declare them without C linkage); each forwards to
// the exported C function of the same name.
#include <cstdint>

struct IOPDesc;
struct ThreadState;

namespace pe {
extern "C" {
void Event_Instruction_PreExecution(IOPDesc* iop);
void Event_Instruction_Commit(IOPDesc* iop);
void Event_Sleep_Enter_Inst(ThreadState* T);
void Event_Sleep_Exit_Inst(ThreadState* T);
void Event_Winkle_Enter_Inst(ThreadState* T);
void Event_Winkle_Exit_Inst(ThreadState* T);
void Event_Stop_Enter_Inst(ThreadState* T, uint32_t level);
void Event_Stop_Exit_Inst(ThreadState* T);
void Event_Core_Exception(ThreadState* T, uint32_t type);
void Event_Core_Mode_Change(ThreadState* T, uint32_t mode);
}
}  // namespace pe

void Event_Instruction_PreExecution(IOPDesc* iop) { pe::Event_Instruction_PreExecution(iop); }
void Event_Instruction_Commit(IOPDesc* iop) { pe::Event_Instruction_Commit(iop); }
void Event_Sleep_Enter_Inst(ThreadState* T) { pe::Event_Sleep_Enter_Inst(T); }
void Event_Sleep_Exit_Inst(ThreadState* T) { pe::Event_Sleep_Exit_Inst(T); }
void Event_Winkle_Enter_Inst(ThreadState* T) { pe::Event_Winkle_Enter_Inst(T); }
void Event_Winkle_Exit_Inst(ThreadState* T) { pe::Event_Winkle_Exit_Inst(T); }
void Event_Stop_Enter_Inst(ThreadState* T, int level) {
  pe::Event_Stop_Enter_Inst(T, (uint32_t)level);
}
void Event_Stop_Exit_Inst(ThreadState* T) { pe::Event_Stop_Exit_Inst(T); }
void Event_Core_Exception(ThreadState* T, int type) { pe::Event_Core_Exception(T, (uint32_t)type); }
void Event_Core_Mode_Change(ThreadState* T, int mode_class) {
  pe::Event_Core_Mode_Change(T, (uint32_t)mode_class);
}
