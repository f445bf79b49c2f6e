// Translation-array dumps: the WL file manager, the array writers and the
// four record classes.
#include "observe/warm_dump.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/device_registry.h"
#include "foundation/messages.h"
#include "machine/generic_machine.h"
#include "memory/erat.h"
#include "memory/slb.h"
#include "memory/tlb.h"
#include "observe/observe_env.h"
#include "processor/mcm.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"

namespace {

// Writes a machine's address-translation arrays into one binary file and reads such files back.
// warm_dump names the file, opens it, and walks the processors; the dump functions copy live
// tables into fixed-shape records, which WL_ArrayWriter turns into words on the manager's shared
// output stream. Since that stream is shared, arrays lie in the file in the order their writers
// run, one finished before the next starts. Reading goes the other way: the manager scans the
// headers once, then hands out one positioned stream per array by name. A manager is either reader
// or writer until setFileName resets it.
constexpr int WL_NAME_WORDS = 256;
// The two extra words are the record count and the words per record, so a header takes 258 words,
// or 2064 bytes.
constexpr uint64_t WL_HEADER_WORDS = WL_NAME_WORDS + 2;

// One item of the file: a 64-bit big-endian word.
void put_word(std::ostream& out, uint64_t value) {
  char b[8];
  // The shift runs from 56 down to 0, so the top byte goes first whatever the host's byte order:
  // 0x0102 becomes six zero bytes, then 01, 02.
  for (int i = 0; i < 8; i++) b[i] = (char)(value >> (56 - 8 * i));
  out.write(b, 8);
}
bool get_word(std::istream& in, uint64_t& value) {
  // Unsigned bytes matter here: a signed byte of 0x80 or more would sign-extend in the OR and
  // overwrite the bytes already gathered. On a short read the caller's value is left untouched.
  unsigned char b[8];
  if (!in.read(reinterpret_cast<char*>(b), 8)) return false;
  value = 0;
  for (int i = 0; i < 8; i++) value = value << 8 | b[i];
  return true;
}
// A header's name, which may fill its field.
int name_length(const WL_Header& h) { return (int)strnlen(h.name, sizeof h.name); }

// A report to standard error and then standard output. (The file's messages
// go through the C streams: the C++ standard streams would cost every run
// their set-up at start.)
__attribute__((format(printf, 1, 2))) void to_both(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  // The first vfprintf uses up the argument list, so it has to be started again for the second
  // stream.
  va_end(args);
  va_start(args, format);
  vfprintf(stdout, format, args);
  va_end(args);
}

// Characters are sign-extended, as the reading model expects.
uint64_t char_word(char c) { return (uint64_t)(int64_t)(signed char)c; }

// Names are cut at 255 characters and padded with zero words, so the last name word is always zero
// and the header length never varies.
void put_header(std::ostream& out, const std::string& name, uint32_t size, uint32_t fields) {
  for (int i = 0; i < WL_NAME_WORDS; i++)
    put_word(out, i < (int)name.size() && i < WL_NAME_WORDS - 1 ? char_word(name[i]) : 0);
  put_word(out, size);
  put_word(out, fields);
}

bool get_header(std::istream& in, WL_Header& h) {
  uint64_t w;
  for (int i = 0; i < WL_NAME_WORDS; i++) {
    if (!get_word(in, w)) return false;
    // Narrowing to char drops the sign extension that char_word added, which restores the original
    // byte.
    h.name[i] = (char)w;
  }
  // Ends the name even if the file filled all 256 words.
  h.name[WL_NAME_WORDS - 1] = 0;
  uint64_t size, fields;
  if (!get_word(in, size) || !get_word(in, fields)) return false;
  h.size = (uint32_t)size;
  h.fields = (uint32_t)fields;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// The manager

WL_ArrayManager* WL_ArrayManager::getManager() {
  static WL_ArrayManager manager;
  return &manager;
}
WL_ArrayManager_ArrayInterface* WL_ArrayManager_ArrayInterface::getArrayInterface() {
  return WL_ArrayManager::getManager();
}
WL_ArrayManager_ArrayWriterInterface*
WL_ArrayManager_ArrayWriterInterface::getArrayWriterInterface() {
  return WL_ArrayManager::getManager();
}

// The manager is a function-local static, so this runs at normal process exit and closes an output
// file that is still open.
WL_ArrayManager::~WL_ArrayManager() { finishOutput(); }

// A new name starts afresh: the file being written is completed and arrays
// found in a file being read are dropped, so every dump goes into a file of
// its own.
void WL_ArrayManager::setFileName(const std::string& name) {
  finishOutput();
  inputs_.clear();
  // Destroys the streams given out earlier, so pointers obtained from getInputStream must not be
  // used after a new name is set.
  handed_out_.clear();
  inputs_looked_for_ = false;
  mode_ = NONE;
  file_name_ = name;
}

// With no file open this counts as success, so a repeated call does no harm. The mode stays WRITER
// afterwards; setFileName is needed before getOutputStream will open another file.
bool WL_ArrayManager::finishOutput() {
  if (!output_.is_open()) return true;
  output_.flush();
  // The state is taken after the flush, so buffered data that could not be written counts as a
  // failure; the test after close catches errors from closing itself.
  bool ok = output_.good();
  output_.close();
  return ok && !output_.fail();
}

std::ostream* WL_ArrayManager::getOutputStream() {
  if (file_name_.empty())
    fputs("WL_ArrayManager::getOutputStream () file name not yet set\n", stderr);
  if (mode_ == READER)
    fputs(
        "WL_ArrayManager::getOutputStream () manager set up as reader.  Same exe "
        "cannot have both readers and writers\n",
        stderr);
  // Only the first call after setFileName opens and truncates the file. Later calls return the
  // same stream, which is how successive arrays end up one behind the other.
  if (mode_ != NONE) return &output_;
  mode_ = WRITER;
  output_.open(file_name_, std::ios::binary | std::ios::out | std::ios::trunc);
  return &output_;
}

// Walks the file header by header, using the counts in each to find the next. Arrays found before
// a damaged or cut-off part stay available, since the early returns don't clear the list.
void WL_ArrayManager::_initInputStreams() {
  if (file_name_.empty()) return;
  if (mode_ == WRITER) {
    fputs(
        "WL_ArrayManager::_initInputStream () manager set up as writer.  Same exe "
        "cannot have both readers and writers\n",
        stderr);
    return;
  }
  if (mode_ == READER) {
    fputs("WL_ArrayManager::_initInputStreams () internal error\n", stderr);
    return;
  }
  mode_ = READER;
  inputs_looked_for_ = true;
  std::ifstream probe(file_name_, std::ios::binary);
  if (!probe) return;
  probe.seekg(0, std::ios::end);
  const uint64_t end = (uint64_t)probe.tellg();
  uint64_t at = 0;
  while (at < end) {
    if (end - at < WL_HEADER_WORDS * 8) {
      to_both("_initInputStreams () unexpected file end (header overrun)\n");
      return;
    }
    // Each array gets its own stream, so readers can consume arrays in any order without
    // disturbing each other's position. Reading the header leaves the stream at the first record.
    auto stream = std::make_unique<std::ifstream>(file_name_, std::ios::binary);
    stream->seekg((std::streamoff)at);
    WL_Header h{};
    if (!get_header(*stream, h)) return;
    printf("found array in WL file:%.*s Size:%uNumberFields:%u\n", name_length(h), h.name,
           (unsigned)h.size, (unsigned)h.fields);
    // Skips header and records: 128 records of 13 words take 2064 + 128 * 13 * 8 = 15376 bytes.
    at += WL_HEADER_WORDS * 8 + (uint64_t)h.size * h.fields * 8;
    if (at > end) {
      to_both("_initInputStreams () unexpected file end (array overrun)\n");
      return;
    }
    inputs_.push_back(InputArray{h, std::move(stream)});
  }
}

// Looks an array up by its full name. A difference in record count or words per record is only
// reported, and the stream is still returned. Null means no array of that name is left.
std::istream* WL_ArrayManager::getInputStream(WL_Header const& header) {
  if (!inputs_looked_for_) _initInputStreams();
  for (auto it = inputs_.begin(); it != inputs_.end(); ++it) {
    if (std::strncmp(it->header.name, header.name, sizeof header.name) != 0) continue;
    if (it->header.size != header.size) {
      to_both(
          "WL_ArrayManager::getInputStream: Array Size miss compare for %.*s file size=%u "
          "reader size=%u\n",
          name_length(header), header.name, (unsigned)it->header.size, (unsigned)header.size);
    }
    if (it->header.fields != header.fields) {
      to_both(
          "WL_ArrayManager::getInputStream: Element Count miss compare for %.*s file "
          "count=%u reader cout=%u\n",
          name_length(header), header.name, (unsigned)it->header.fields, (unsigned)header.fields);
    }
    to_both(
        "WL_ArrayManager::getInputStream: header found for input file %.*s, init array from "
        "WL file\n",
        name_length(header), header.name);
    // Ownership moves to handed_out_, which keeps the returned pointer valid, while erasing the
    // entry means an array can be obtained only once. If a name occurs twice in the file, a second
    // request gets the second array.
    handed_out_.push_back(std::move(it->stream));
    inputs_.erase(it);
    return handed_out_.back().get();
  }
  to_both(
      "WL_ArrayManager::getInputStream: header not found (or attempted to use twice) for "
      "input file %.*s, init array to all b'0'\n",
      name_length(header), header.name);
  return nullptr;
}

// ---------------------------------------------------------------------------
// Record classes: each knows its name, its record count and its words.

namespace {

// One record per row of a two-way table. As in the other record classes, each() fixes the order of
// the words in the file, and words must equal the number of values it visits, because the header
// is written from that constant: here 2 + 2 + 4 + 2 + 1 = 11.
struct Lumet_IERAT_CClass {
  static constexpr const char* class_name = "Lumet_IERAT_CClass";
  static constexpr uint32_t records = 64;
  static constexpr uint32_t words = 11;
  uint64_t RA[2] = {};
  uint64_t EA[2] = {};
  bool valid[2][2] = {};
  uint16_t size64K[2] = {};
  uint16_t lru = 0;
  template <class F>
  void each(F f) const {
    for (uint64_t x : RA) f(x);
    for (uint64_t x : EA) f(x);
    for (auto& way : valid)
      for (bool x : way) f(x);
    for (uint16_t x : size64K) f(x);
    f(lru);
  }
};

// The whole array is a single record: four groups of 64 values and four spare words make 260.
struct Lumet_L1DErat_CClass {
  static constexpr const char* class_name = "Lumet_L1DErat_CClass";
  static constexpr uint32_t records = 1;
  static constexpr uint32_t words = 260;
  uint64_t EA[64] = {};
  uint64_t RA[64] = {};
  uint8_t LP[64] = {};
  uint8_t valid[64] = {};
  uint64_t spare[4] = {};
  template <class F>
  void each(F f) const {
    for (uint64_t x : EA) f(x);
    for (uint64_t x : RA) f(x);
    for (uint8_t x : LP) f(x);
    for (uint8_t x : valid) f(x);
    for (uint64_t x : spare) f(x);
  }
};

// One record per thread: four groups of 32 values and one spare word make 129.
struct Lumet_SLB_CClass {
  static constexpr const char* class_name = "Lumet_SLB_CClass";
  static constexpr uint32_t records = 1;
  static constexpr uint32_t words = 129;
  uint64_t ESID[32] = {};
  uint64_t VSID[32] = {};
  uint8_t thread[32] = {};
  uint8_t valid[32] = {};
  uint32_t spare = 0;
  template <class F>
  void each(F f) const {
    for (uint64_t x : ESID) f(x);
    for (uint64_t x : VSID) f(x);
    for (uint8_t x : thread) f(x);
    for (uint8_t x : valid) f(x);
    f(spare);
  }
};

// One record per set of four ways: 3 * 4 + 1 = 13 words. TLB_Dump leaves lru at zero.
struct Lumet_TLB_CClass {
  static constexpr const char* class_name = "Lumet_TLB_CClass";
  static constexpr uint32_t records = 128;
  static constexpr uint32_t words = 13;
  uint64_t tag[4] = {};
  uint64_t RPN[4] = {};
  uint8_t valid[4] = {};
  uint32_t lru = 0;
  template <class F>
  void each(F f) const {
    for (uint64_t x : tag) f(x);
    for (uint64_t x : RPN) f(x);
    for (uint8_t x : valid) f(x);
    f(lru);
  }
};

// Writes the records of one array; the header goes out with the first record.
template <class Record>
class WL_ArrayWriter {
 public:
  explicit WL_ArrayWriter(const std::string& instance)
      : name_(instance + "." + Record::class_name) {}
  // The header promised Record::records before the records were written, so a different count
  // would leave the file's layout out of step with its headers.
  ~WL_ArrayWriter() {
    if (written_ != Record::records)
      fprintf(stderr, "WL_ArrayWriter:%s expect %u elements written, but saw %u.\n", name_.c_str(),
              (unsigned)Record::records, (unsigned)written_);
  }
  void writeRecord(const Record& r) {
    if (written_ == 0) {
      // The stream is fetched with the first record, so merely constructing a writer neither opens
      // the file nor writes to it.
      out_ = WL_ArrayManager_ArrayWriterInterface::getArrayWriterInterface()->getOutputStream();
      put_header(*out_, name_, Record::records, Record::words);
    }
    // The fields are unsigned or bool, so widening fills with zeros; a one-byte flag still takes a
    // full word.
    r.each([&](auto value) { put_word(*out_, (uint64_t)value); });
    written_++;
  }

 private:
  std::string name_;
  uint32_t written_ = 0;
  std::ostream* out_ = nullptr;
};

// Builds the array name prefix, such as mcm0_cpu2; a processor without an mcm counts as mcm 0.
std::string core_name(ProcessorState* P) {
  int mcm = P->mcm ? P->mcm->myChipNum : 0;
  return "mcm" + std::to_string(mcm) + "_cpu" + std::to_string(P->core_id);
}

std::string thread_name(ProcessorState* P, uint32_t t) {
  return core_name(P) + "_thread" + std::to_string(t);
}

// Lays the core's instruction ERATs end to end in 64 records. Rows that don't exist are still
// written, as zeros, to keep the promised count.
void I_ERAT_Dump(ProcessorState* P) {
  WL_ArrayWriter<Lumet_IERAT_CClass> w(core_name(P));
  for (uint32_t i = 0; i < Lumet_IERAT_CClass::records; i++) {
    Lumet_IERAT_CClass rec;
    if (P->ierat_entries > 0 && P->ierats) {
      // Splits the record number into table and row: with 32 rows per table, record 40 is row 8 of
      // table 1.
      const uint32_t e = i / (uint32_t)P->ierat_entries;
      const int r = (int)(i % (uint32_t)P->ierat_entries);
      if (e < P->num_ierats) {
        ERAT_Struct* erat = &P->ierats[e];
        if (erat->cols != 2)
          SIM_ERROR(
              "I_ERAT_Dump::ERAT[%d] associativity (cols) mismatch %d (expected) != %d "
              "(pelko)",
              (int)e, 2, erat->cols);
        for (int way = 0; way < 2 && way < erat->cols && r < erat->rows; way++) {
          // The table is stored row by row, with colshift as the log2 of the columns: with
          // colshift 1, row 3 way 1 is entry 7.
          const ERAT_Entry& x = erat->ERAT_Table[(r << erat->colshift) + way];
          // Keeps 34 bits of the real page number, in 4K units: 0x12345678 becomes 0x12345.
          rec.RA[way] = (x.axd.pa >> 12) & ((1ull << 34) - 1);
          rec.EA[way] = x.axd.ea >> 12;
          // Ways below the row's count are the ones in use; addresses of the others are copied but
          // stay marked invalid.
          if (erat->count && erat->count[r] > way) {
            // Valid bits are kept per pair of threads: threads 0 and 1 share the first, 2 and 3
            // the second.
            rec.valid[way][(x.thread_id >> 1) & 1] = true;
            if (x.page_offset_bits == 16) {
              rec.size64K[way] = 1;
            } else if (x.page_offset_bits != 12) {
              sim_do_warning(WARN_NORMAL,
                             "I_ERAT_DUMP::ERAT[%d] unsupported page size for row %d, col %d -- "
                             "SLB L|LP is 0x%02X, page_size is 2^%d",
                             (int)e, r, way, x.axd.slb_l_lp, x.page_offset_bits);
            }
          }
        }
        if (r < erat->rows && observe_env.erat_lru_way)
          rec.lru = (uint16_t)observe_env.erat_lru_way(erat, r);
      }
    }
    w.writeRecord(rec);
  }
}

void L1D_ERAT_Dump(ProcessorState* P, ThreadState* T) {
  WL_ArrayWriter<Lumet_L1DErat_CClass> w(thread_name(P, T->thread_id_in_core));
  Lumet_L1DErat_CClass rec;
  // The mask picks the thread's table as a remainder would when num_derats is a power of two: with
  // two tables, thread 3 uses table 1.
  ERAT_Struct* erat =
      P->derats && P->num_derats ? &P->derats[T->thread_id_in_core & (P->num_derats - 1)] : nullptr;
  if (erat) {
    if (erat->cols != 64)
      SIM_ERROR("L1D_ERAT_Dump::associativity (cols) mismatch %d (expected) != %d (pelko)", 64,
                erat->cols);
    if (erat->rows != 1)
      sim_do_warning(WARN_NORMAL,
                     "L1D_ERAT_Dump::congruence class (rows) mismatch %d (expected) != %d (pelko)",
                     1, erat->rows);
    for (int c = 0; c < 64 && c < erat->cols && erat->rows > 0; c++) {
      const ERAT_Entry& x = erat->ERAT_Table[c];
      rec.EA[c] = x.axd.ea;
      rec.RA[c] = x.axd.pa;
      // Threads can share a table, so an entry is valid in this dump only if it belongs to the
      // thread being dumped; other entries keep valid and LP at zero.
      if (x.thread_id == T->thread_id_in_core && erat->count && erat->count[0] > c) {
        rec.valid[c] = 1;
        rec.LP[c] = x.axd.slb_l_lp;
      }
    }
  }
  w.writeRecord(rec);
}

void SLB_Dump(ProcessorState* P, ThreadState* T) {
  WL_ArrayWriter<Lumet_SLB_CClass> w(thread_name(P, T->thread_id_in_core));
  Lumet_SLB_CClass rec;
  if (T->slb_entries != 32)
    SIM_ERROR("SLB_Dump::associativity (entries) mismatch %d (expected) != %d (pelko)", 32,
              T->slb_entries);
  const SLB* slb = reinterpret_cast<const SLB*>(T->slb_table);
  // Bounded by both the record and the table, so a thread with fewer entries leaves the rest zero.
  for (int i = 0; i < 32 && slb && i < T->slb_entries; i++) {
    rec.ESID[i] = slb[i].esid_unshifted;
    rec.VSID[i] = slb[i].vsid_unshifted;
    rec.thread[i] = (uint8_t)T->thread_id_in_core;
    rec.valid[i] = slb[i]._V;
  }
  w.writeRecord(rec);
}

void TLB_Dump(ProcessorState* P) {
  WL_ArrayWriter<Lumet_TLB_CClass> w(core_name(P));
  TLB* tlb = P->tlb;
  const int assoc = tlb ? tlb->associativity : 0;
  // Guards the division: without a TLB, or with zero associativity, the set count is 0 and the
  // mismatch reports below fire.
  const int sets = assoc > 0 ? tlb->entries / assoc : 0;
  if (assoc != 4)
    SIM_ERROR("TLB_Dump::associativity mismatch %d (expected) != %d (pelko)", 4, assoc);
  if (sets != 128)
    sim_do_warning(WARN_NORMAL,
                   "TLB_Dump::congruence class (sets) mismatch %d (expected) != %d (pelko)", 128,
                   sets);
  for (int s = 0; s < 128; s++) {
    Lumet_TLB_CClass rec;
    for (int way = 0; way < 4 && tlb && tlb->tlbe; way++) {
      // Entries of a set are adjacent: set 5 way 2 is entry 22. The check after it stops at the
      // end of a smaller table, leaving the remaining ways zero.
      const int index = 4 * s + way;
      if (index >= tlb->entries) break;
      const TLB_ENTRY_t& x = tlb->tlbe[index];
      rec.tag[way] = x.tag;
      // Drops the low 12 bits of the entry's lower word and keeps the 48 above them.
      rec.RPN[way] = (x.tlb_pte.lower >> 12) & ((1ull << 48) - 1);
      rec.valid[way] = (uint8_t)(x._V != 0);
    }
    w.writeRecord(rec);
  }
}

}  // namespace

extern "C" void warm_dump(const char* file_name, GenericMachine* M) {
  if (!file_name || !*file_name || !M) return;
  WL_ArrayManager* manager = WL_ArrayManager::getManager();
  // Has to come before getOutputStream: it closes any earlier file and resets the mode, without
  // which no new file would be opened.
  manager->setFileName(file_name);
  std::ostream* out = manager->getOutputStream();
  if (!out || !*out) {
    // EIO stands in when the failed open left errno at zero, so the message still gives a reason.
    SIM_ERROR("warm_dump: cannot open %s for writing (%s); nothing was dumped", file_name,
              std::strerror(errno ? errno : EIO));
    manager->finishOutput();
    return;
  }
  // A negative number means not looked up yet; the result is stored in the machine for later
  // calls.
  if (M->major_processor < 0)
    M->major_processor = (int)DeviceMgr__GetDeviceMajorNum(M->devmgr, "Processor");
  const uint32_t major = (uint32_t)M->major_processor;
  const uint32_t count = DeviceMgr__GetDeviceCount(M->devmgr, major);
  // Ascending registry order: the registry lists the newest device first.
  for (uint32_t index = 0; index < count; index++) {
    // With three processors the indexes asked for are 2, 1, 0.
    uint32_t minor = DeviceMgr__GetIndexMinor(M->devmgr, major, count - 1 - index);
    auto* P = static_cast<ProcessorState*>(DeviceMgr__GetDevice(M->devmgr, major, minor));
    if (!P) continue;
    // In the file, each processor's per-thread arrays come first, thread by thread, followed by
    // its two per-core arrays.
    for (uint32_t t = 0; t < P->num_threads; t++) {
      L1D_ERAT_Dump(P, &P->smt_threads[t]);
      SLB_Dump(P, &P->smt_threads[t]);
    }
    I_ERAT_Dump(P);
    TLB_Dump(P);
  }
  // Write errors along the way are not checked one by one; they stick in the stream state and show
  // up here.
  if (!manager->finishOutput())
    SIM_ERROR("warm_dump: writing %s failed; the file is incomplete", file_name);
}
