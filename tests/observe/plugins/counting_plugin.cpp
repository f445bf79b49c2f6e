// A plug-in for the tests: it counts committed instructions through every
// family of the simulator's instruction accessors, checks that each
// instruction starts where the one before it on the same thread said the next
// one would, and writes its counts to a file when signalled
// ("report <file>"). Its first load word chooses a behaviour that the
// loader must refuse or warn about, or makes it a device plug-in.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "machine/memory_map.h"
#include "observe/plugin_accessors.h"

// C linkage keeps the names unmangled, so they can be looked up by their plain text, and the
// visibility attribute exports them even in a build that hides symbols by default.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The totals of one load of the plug-in. Each field is written to the report under its own name,
// so renaming one changes the report, and a new one needs a PUT line in plugin_signal.
struct Counts {
  unsigned long instructions, branches, taken, unconditional, loads, stores, cache, strings, vmx,
      vsx, exceptions, kernel, mode64, little_endian, relocated, data_relocated, gpr_outputs,
      spr_outputs, named, disassembled, filtered, support_calls, pc_breaks, seq_breaks,
      data_addresses, pte_accesses, translated_fetches, inits, quits;
};
Counts counts;
std::map<uint32_t, uint64_t> next_pc;   // per thread: where the next instruction should be
std::map<uint32_t, uint64_t> last_seq;  // per thread

// Reads every translation accessor of one direction; returns a value that
// depends on all of them, so none is skipped.
template <class F>
uint64_t walk_sum(F f) {
  // Calls f for the levels 0 to 4 and adds up the results; unsigned wrap-around does no harm, as
  // the sum is only tested for zero or dropped.
  uint64_t sum = 0;
  for (uint32_t n = 0; n < 5; n++) sum += f(n);
  return sum;
}

}  // namespace

// Runs once for each committed instruction. It compares the instruction with what the last one on
// the same thread left in next_pc and last_seq, stores the new values for the next call, and then
// goes through the accessors.
EXPORT void Event_Instruction_Commit(Instruction_Handler h) {
  Counts& c = counts;
  c.instructions++;
  const uint32_t thread = Get_Inst_ThreadId(h);
  const uint64_t pc = Get_Inst_PC(h);
  // count comes first because the [] operator would insert a 0 for a new thread, and its first
  // instruction would then count as a break. If the last instruction promised 0x1004 and this one
  // starts at 0x1008, pc_breaks goes up.
  if (next_pc.count(thread) && next_pc[thread] != pc) c.pc_breaks++;
  next_pc[thread] = Get_Inst_NPC(h);
  const uint64_t seq = Get_Inst_SeqNumber(h);
  // Sequence numbers must rise strictly within a thread; a repeated number counts as a break too.
  if (last_seq.count(thread) && last_seq[thread] >= seq) c.seq_breaks++;
  last_seq[thread] = seq;
  // These three share the counter with the sequence test: a predicted next address that differs
  // from the actual one, cycle mode, or an instruction not yet done. One instruction can therefore
  // add 2 to seq_breaks.
  if (Get_Inst_NPC_Predicted(h) != Get_Inst_NPC(h) || In_Cycle_Mode(h) || !Is_Inst_Done(h))
    c.seq_breaks++;

  // Fetch and data translation.
  uint64_t fetch =
      Get_Inst_PC_RA(h) + Get_Inst_PC_VSID(h) + Get_Inst_PC_RPN(h) + Get_Inst_PC_PageSize(h) +
      Get_Inst_Host_PC_RPN(h) + Get_Inst_PC_Host_PageSize(h) + Get_Inst_Guest_PC_RPN(h) +
      Get_Inst_PC_Guest_PageSize(h) + Get_PC_Radix_Host_Walk_Depth(h) +
      Get_PC_Radix_Guest_Walk_Depth(h) + Get_PC_Host_AXD_Two_Level(h) +
      Get_PC_Guest_AXD_Two_Level(h) + Get_PC_Radix_Host_Mode(h) + Get_PC_Radix_Guest_Mode(h) +
      Get_PC_Xlate_Type(h) + Get_PC_MMU_Status(h) + Get_Inst_PC_GUEST_RTPDE_L1_RA(h) +
      Get_Inst_PC_GUEST_RTPDE_L2_RA(h) + Get_Inst_PC_GUEST_RTPDE_L3_RA(h) +
      Get_Inst_PC_GUEST_RTPTE_RA(h) + Get_Inst_PC_GUEST_RA(h) + walk_sum([&](uint32_t n) {
        return Get_Inst_PC_HOST_RTPDE_L1_n_RA(h, n) + Get_Inst_PC_HOST_RTPDE_L2_n_RA(h, n) +
               Get_Inst_PC_HOST_RTPDE_L3_n_RA(h, n) + Get_Inst_PC_HOST_RTPTE_n_RA(h, n) +
               Get_Inst_PC_RonR_HOST_RA_Ln(h, n);
      });
  // Counts the instruction once if the fetch accessors gave something other than zero in sum,
  // however many of them did.
  if (fetch) c.translated_fetches++;
  // The same walk for the data side. Its sum is not counted, so these calls only show that the
  // accessors can be called for any instruction, with or without a data access.
  uint64_t data =
      Get_Inst_Data_RA(h) + Get_Inst_Data_VSID(h) + Get_Inst_Data_RPN(h) +
      Get_Inst_Data_PageSize(h) + Get_Inst_Data_Host_RPN(h) + Get_Inst_Data_Host_PageSize(h) +
      Get_Inst_Data_Guest_RPN(h) + Get_Inst_Data_Guest_PageSize(h) +
      Get_Data_Radix_Host_Walk_Depth(h) + Get_Data_Radix_Guest_Walk_Depth(h) +
      Get_Data_Host_AXD_Two_Level(h) + Get_Data_Guest_AXD_Two_Level(h) +
      Get_Data_Radix_Host_Mode(h) + Get_Data_Radix_Guest_Mode(h) + Get_Data_Xlate_Type(h) +
      Get_Data_MMU_Status(h) + Get_Inst_Data_GUEST_RTPDE_L1_RA(h) +
      Get_Inst_Data_GUEST_RTPDE_L2_RA(h) + Get_Inst_Data_GUEST_RTPDE_L3_RA(h) +
      Get_Inst_Data_GUEST_RTPTE_RA(h) + Get_Inst_Data_GUEST_RA(h) + walk_sum([&](uint32_t n) {
        return Get_Inst_Data_HOST_RTPDE_L1_n_RA(h, n) + Get_Inst_Data_HOST_RTPDE_L2_n_RA(h, n) +
               Get_Inst_Data_HOST_RTPDE_L3_n_RA(h, n) + Get_Inst_Data_HOST_RTPTE_n_RA(h, n) +
               Get_Inst_Data_RonR_HOST_RA_Ln(h, n);
      });
  (void)data;

  // Kinds.
  const bool load = Is_Inst_Load(h), store = Is_Inst_Store(h);
  // A bool adds 0 or 1, so these lines count without a branch.
  c.loads += load;
  c.stores += store;
  c.cache += Is_Inst_Cache(h);
  // A string instruction whose length is answered as 0xFFFF is left out.
  c.strings += Is_Inst_String(h) && Get_String_Length(h, 1) != 0xFFFF;
  c.vmx += Is_Inst_VMX(h);
  c.vsx += Is_Inst_VSX(h);
  // Taken and unconditional are asked only for branches, so neither count can exceed branches.
  if (Is_Inst_Branch(h)) {
    c.branches++;
    c.taken += Is_Inst_Branch_Taken(h);
    c.unconditional += Is_Inst_Unconditional_Branch(h);
  }
  // Needs a load or store with both addresses valid and a nonzero effective address; an access at
  // address 0 is not counted.
  if ((load || store) && Is_Inst_Data_EA_Valid(h) && Is_Inst_Data_PA_Valid(h) &&
      Get_Inst_Data_EA(h))
    c.data_addresses++;
  c.exceptions += Is_Inst_Exception(h);

  // The record's word, names and disassembly.
  char text[64];
  Get_Inst_Name_And_Operand(h, text, sizeof text);
  if (text[0] && std::strlen(text) < sizeof text) c.disassembled++;
  const char* name = Get_Inst_Name(h);
  const char* format = Get_Inst_PrintFormat(h);
  // Needs a nonempty name, a print format and a nonzero instruction word.
  if (name && *name && format && Get_Inst_Instbody(h)) c.named++;
  c.filtered += Is_Inst_Filtered(h);
  c.support_calls += Is_Inst_SimSupport(h);

  // Thread, processor and machine state.
  c.kernel += Is_Mode_Kernel(h);
  c.mode64 += Is_Mode_64bit(h);
  c.little_endian += Is_LE_Mode(h);
  c.relocated += Is_Inst_Relocated(h);
  c.data_relocated += Is_Data_Relocated(h);
  // Again a sum that only calls the accessors; the result is dropped.
  uint64_t state = Get_Reg_PTCR(h) + Get_Inst_SDR1(h) + Get_Reg_LPIDR(h) + Get_Reg_PIDR(h) +
                   Get_Check_IF_LPID_Change(h) + Get_Check_IF_PID_Change(h) +
                   Get_Memory_Total_Size(h) + Get_Pages_Used(h).PAGE_4K +
                   Get_gPages_Used(h).PAGE_4K + Get_Version_Pelko();
  (void)state;

  // Registers.
  Plugin_Inst_Registers in, out;
  Get_Inst_Input_Registers(h, &in);
  Get_Inst_Output_Registers(h, &out);
  // Adds the number of registers the instruction writes, not 1 per instruction, so this total can
  // be larger than instructions.
  c.gpr_outputs += (unsigned long)out.gpr_num;
  c.spr_outputs += (unsigned long)out.spr_num;
}

EXPORT void Event_PTE_Access(Instruction_Handler, PTE_Event_Info*) { counts.pte_accesses++; }
EXPORT void Event_Instruction_Commit_init(void*) { counts.inits++; }
EXPORT void Event_Instruction_Commit_quit(void) { counts.quits++; }
// Named by the "unknown" behaviour: exported, but no such event exists.
EXPORT void Event_Nothing_Here(void) {}

// Device classes.
namespace {
// Lies outside Counts, so plugin_init does not set it back; it runs on across loads for as long as
// the library stays mapped.
uint64_t device_reads;
// The value carries the offset, so a reader can see that the right one arrived: offset 8 gives
// 0x1234008. The 0 returned is the status, not the data.
int read_register(MMAPI_Status*, void*, uint64_t offset, uint64_t* value, int, uint32_t) {
  device_reads++;
  *value = 0x1234000 + offset;
  return 0;
}
// Each instance gets the same context, the address of one static int, so devices of this kind
// share it and none may free it.
void* init_device(const char*, PropertyList*, InstanceLink*, uint64_t, uint64_t) {
  static int context;
  return &context;
}
// Only the init and read entries are filled in; the others stay null.
MMAPIentry_s counter_kind = {7,       init_device, nullptr, read_register,
                             nullptr, nullptr,     nullptr, nullptr};
int null_quits;
}  // namespace
// The device name with _init added, as with null_dev below. The name no_init_dev in the device
// list has no such function here.
EXPORT MMAPIentry_s* ctr_dev_init(void*) { return &counter_kind; }
// Exists but gives no device kind, which is a different case from a missing init function.
EXPORT MMAPIentry_s* null_dev_init(void*) { return nullptr; }
EXPORT void null_dev_quit(void) { null_quits++; }

// Answers with a list of names ended by null, chosen by the first load word. The lists are static
// because the pointer is used after the return. Without a word, or with an unknown one, the normal
// list is returned.
EXPORT char** plugin_init(int count, char** vector, void*) {
  // Static storage starts as zeros, and only 101 of the 102 bytes are filled, so the last byte
  // ends the string. The name is 101 characters long.
  static char long_name[102];
  std::memset(long_name, 'e', 101);
  static const char* normal[] = {"Event_Instruction_Commit", "Event_PTE_Access", nullptr};
  static const char* longer[] = {long_name, nullptr};
  static const char* dup[] = {"Event_Instruction_Commit", "Event_Instruction_Commit", nullptr};
  static const char* unknown[] = {"Event_Instruction_Commit", "Event_Nothing_Here", nullptr};
  static const char* unexported[] = {"Event_Attn_Inst", nullptr};
  static const char* device[] = {"ctr_dev", "no_init_dev", "null_dev", nullptr};
  static const char* refused[] = {"null_dev", nullptr};
  const std::string how = count > 1 ? vector[1] : "";
  // A new load starts from zero. The maps have to be emptied too, or the first instruction of each
  // thread would be compared with one from the run before.
  counts = Counts{};
  next_pc.clear();
  last_seq.clear();
  // This return comes after the reset, so even a load with no list leaves fresh counts.
  if (how == "empty") return nullptr;
  if (how == "long") return const_cast<char**>(longer);
  if (how == "dup") return const_cast<char**>(dup);
  if (how == "unknown") return const_cast<char**>(unknown);
  if (how == "unexported") return const_cast<char**>(unexported);
  if (how == "device") return const_cast<char**>(device);
  if (how == "refused") return const_cast<char**>(refused);
  return const_cast<char**>(normal);
}

// Needs at least three words: the second must be "report" and the third is the file. Anything
// else, or a file that can't be opened, is dropped without a message. The file is written anew on
// each report.
EXPORT void plugin_signal(int count, char** vector) {
  if (count < 3 || std::strcmp(vector[1], "report") != 0) return;
  FILE* f = std::fopen(vector[2], "w");
  if (!f) return;
  const Counts& c = counts;
// Prints a field's name and value from the one word, so the two can't drift apart.
#define PUT(name) std::fprintf(f, "%s %lu\n", #name, c.name)
  PUT(instructions), PUT(branches), PUT(taken), PUT(unconditional), PUT(loads), PUT(stores);
  PUT(cache), PUT(strings), PUT(vmx), PUT(vsx), PUT(exceptions), PUT(kernel), PUT(mode64);
  PUT(little_endian), PUT(relocated), PUT(data_relocated), PUT(gpr_outputs), PUT(spr_outputs);
  PUT(named), PUT(disassembled), PUT(filtered), PUT(support_calls), PUT(pc_breaks);
  PUT(seq_breaks), PUT(data_addresses), PUT(pte_accesses), PUT(translated_fetches);
  PUT(inits), PUT(quits);
#undef PUT
  // next_pc has one entry for each thread that has committed an instruction, so its size is the
  // number of threads seen.
  std::fprintf(f, "threads %zu\n", next_pc.size());
  std::fprintf(f, "device_reads %lu\n", (unsigned long)device_reads);
  std::fprintf(f, "null_quits %d\n", null_quits);
  std::fclose(f);
}
