// Indented dumps of the event kernel's jobs and synchronisation objects
// (printed through Dump_print), and the mailbox slot helper.
#pragma once

#include <cstdint>

struct job_struct;
struct jobq_struct;
struct gate_struct;
struct pgate_struct;
struct counter_struct;
struct tagcount_struct;
struct port_struct;
struct arbiter_struct;
typedef void (*Dump_Item_Printer)(int level, void* item, void* argument);
extern "C" void Job_dump(int level, job_struct* job);
extern "C" void Jobq_dump(int level, jobq_struct* queue);
extern "C" void Gate_dump(int level, gate_struct* gate, const char* name);
extern "C" void PGate_dump(int level, pgate_struct* pgate, const char* name);
extern "C" void Counter_dump(int level, counter_struct* counter);
extern "C" void Tagcount_dump(int level, tagcount_struct* tagcount);
extern "C" void Port_dump(int level, port_struct* port, const char* name,
                          Dump_Item_Printer message_printer, void* argument);
extern "C" void Arbiter_dump(int level, arbiter_struct* arbiter, const char* name,
                             Dump_Item_Printer entry_printer, void* argument);
// Slot of the i-th queued message of a mailbox; 0xFFFFFFFF past its messages.
struct mbox_struct;
extern "C" uint32_t Mbox_index(mbox_struct* mailbox, uint32_t i);
