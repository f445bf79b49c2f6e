// The foundation's view of other subsystems' records: message-header names
// and the event kernel's dumps, on zeroed records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "foundation/device_registry.h"
#include "foundation/statistics.h"
#include "foundation/utils.h"
#include "machine/generic_machine.h"
#include "output_capture.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "tsim/kernel_dumps.h"
#include "tsim/tsim.h"

namespace {

// The memory starts as zero bytes with no constructor run, so a test fills in just the members its
// case needs. The caller releases it with free().
template <typename T>
T* zeroed() {
  return static_cast<T*>(calloc(1, sizeof(T)));
}

TEST(ObjectViewTest, ThreadIsNamedWhenTheMachineHasSeveralProcessorsOrThreads) {
  OutputCapture out;
  GenericMachine* m = zeroed<GenericMachine>();
  ProcessorState* p = zeroed<ProcessorState>();
  ThreadState* t = zeroed<ThreadState>();
  char name[] = "0:0:0";
  m->devmgr = DeviceMgr__New("m");
  // Starts at -1 so that the check near the end can tell that printing a header looked up the
  // major number and stored it here.
  m->major_processor = -1;
  m->Instruction_Number = 41;
  t->M = m;
  t->processor = p;
  t->name = name;
  p->num_threads = 1;
  uint32_t major = DeviceMgr__GetDeviceMajorNum(m->devmgr, "Processor");
  DeviceMgr__AddDevice(m->devmgr, p, major, 0, nullptr);
  // Must come after the OutputCapture, whose constructor clears the flags; its destructor puts the
  // old ones back.
  pelko_common.print_flags = PRINT_HEADER_INSTR_NUM;
  auto info = [&] {
    va_list none;
    // unsafe_vMessage takes a va_list, which can only be had inside a variadic function, hence
    // this inner lambda.
    auto call = [&](const char* format, ...) {
      va_start(none, format);
      unsafe_vMessage(MSG_INFO, format, nullptr, nullptr, t, none);
      va_end(none);
    };
    call("x");
    return out.take();
  };
  EXPECT_EQ(info(), "INFO: (41): x\n");
  // The next call sends the same text, so the repeat count is flushed to keep the two messages
  // from being taken as repeats of one another.
  RepeatCountFlush();
  p->num_threads = 2;
  EXPECT_EQ(info(), "INFO: (41): 0:0:0: x\n");
  RepeatCountFlush();
  p->num_threads = 1;
  // The same record is added again as minor number 1. With one thread but two registered
  // processors, the thread's name must still appear.
  DeviceMgr__AddDevice(m->devmgr, p, major, 1, nullptr);
  EXPECT_EQ(info(), "INFO: (41): 0:0:0: x\n");
  EXPECT_EQ(m->major_processor, (int)major);
  // The manager goes first, while the processor record registered with it still exists.
  DeviceMgr__Quit(m->devmgr);
  free(t), free(p), free(m);
}

TEST(ObjectViewTest, KernelDumps) {
  OutputCapture out;
  job_struct* job = zeroed<job_struct>();
  char job_name[] = "cpu0";
  job->name = job_name;
  job->job_number = 3;
  job->proxy.proxy_state = 2;
  job->proxy.at = 100;
  // Waiting lists link proxies, not jobs; this pointer leads from the proxy back to the job whose
  // name is printed.
  job->proxy.real_job = job;
  Job_dump(1, job);
  std::string line = out.take();
  // The text between the parentheses is left unchecked; the test compares what stands before and
  // after it.
  EXPECT_EQ(line.substr(0, 11), "  job:cpu0(");
  EXPECT_NE(line.find("): id=3, state=Blocked, at=100t\n"), std::string::npos);
  job->proxy.proxy_state = 7;
  Job_dump(0, job);
  EXPECT_NE(out.take().find("state=Name for 7 not found"), std::string::npos);

  gate_struct* gate = zeroed<gate_struct>();
  gate->max = 1;
  Gate_dump(0, gate, "g");
  EXPECT_EQ(out.take(), "");
  gate->count = 2;
  gate->waiting.p_first = &job->proxy;
  Gate_dump(0, gate, "g");
  std::string g = out.take();
  EXPECT_EQ(g.substr(0, g.find('\n') + 1), "gate(g): max=1, count=2, blocked jobs are\n");
  // Gate_dump at level 0 indents its waiting job by two spaces, as Job_dump does at level 1.
  EXPECT_NE(g.find("\n  job:cpu0("), std::string::npos);

  counter_struct* counter = zeroed<counter_struct>();
  char counter_name[] = "go";
  counter->name = counter_name;
  // A count alone prints nothing; the waiting job added below is what makes the counter appear.
  counter->count = 1;
  Counter_dump(0, counter);
  EXPECT_EQ(out.take(), "");
  counter->waiting.p_first = &job->proxy;
  Counter_dump(0, counter);
  EXPECT_EQ(out.take().substr(0, 33), "counter(go): count=1, waiting=YES");

  mbox_s* mbox = zeroed<mbox_s>();
  // The three entries fill slots 6, 7 and 0 of the ring, so entry 2 is at (6 + 2) mod 8 = 0. Entry
  // 3 is past the count and gives 0xFFFFFFFF.
  mbox->size = 8, mbox->get = 6, mbox->count = 3;
  EXPECT_EQ(Mbox_index(mbox, 2), 0u);
  EXPECT_EQ(Mbox_index(mbox, 3), 0xFFFFFFFFu);
  free(mbox), free(counter), free(gate), free(job);
}

}  // namespace
