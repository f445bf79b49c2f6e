// Ombrel trace files: the byte encoding of records and headers, the reader's
// reconstruction, round trips through plain, gzip and bzip2 files, the
// descriptor table, and input the reader refuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "observe/ombrel.h"

namespace {

// The process id keeps test processes that run side by side out of each other's files.
std::string temp_path(const std::string& name) {
  return ::testing::TempDir() + "ombrel_" + std::to_string(getpid()) + "_" + name;
}

std::vector<uint8_t> file_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Two upper-case digits per byte, without separators, so expected encodings can be written as
// joined string literals. The buffer holds the two digits and the terminating NUL with one byte to
// spare.
std::string hex(const std::vector<uint8_t>& bytes) {
  std::string s;
  char b[4];
  for (uint8_t x : bytes) {
    std::snprintf(b, sizeof b, "%02X", x);
    s += b;
  }
  return s;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
}

// Writes the records into a plain file and returns its bytes, or "error" when
// a writer refused.
std::string encode(std::vector<_OMBREL_RECORD> recs, _OMBREL_FILE_HDR* hdr = nullptr) {
  // The records come in by value because the writer takes a pointer to a mutable record. Each call
  // reuses the same path, which works because the file is removed before returning.
  std::string path = temp_path("encode");
  int d = OMBREL_Fopen(path.c_str(), OMBREL_WRITE);
  EXPECT_GE(d, 0);
  // The short circuit stops writing at the first refusal, so nothing after a refused header or
  // record is attempted.
  bool ok = !hdr || OMBREL_FwriteFileHeader(d, hdr) == 0;
  for (auto& r : recs) ok = ok && OMBREL_FwriteRecord(d, &r) == 0;
  // The descriptor is closed before the file is read back, so output still held by the writer
  // reaches the file first.
  OMBREL_Fclose(d);
  std::string result = ok ? hex(file_bytes(path)) : "error";
  std::remove(path.c_str());
  return result;
}

// Value initialization clears the flags, counts and pointers, so a test sets just the parts it is
// about. The result encodes to six bytes: the instruction and a zero primary half-word.
_OMBREL_RECORD plain(uint32_t word) {
  _OMBREL_RECORD r{};
  r.header.instruction = word;
  return r;
}

TEST(OmbrelWriter, EncodesRecordsByTheirFlags) {
  struct Case {
    const char* what;
    _OMBREL_RECORD rec;
    const char* bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"no flags", plain(0x7C0802A6), "7C0802A60000"});
  {
    _OMBREL_RECORD r = plain(0x7C0004AA);
    r.header.control.primary.length_present = 1;
    // 300 is 256 + 44. The 256 travels as a bit in the extended half-word 0401 and the 44 as the
    // length byte 2C. The low bit of 0401 announces the secondary half-word, 0000 here, which sits
    // between the two.
    r.length = 300;
    cases.push_back({"length 300 extends the length", r, "7C0004AA0101040100002C"});
  }
  {
    _OMBREL_RECORD r = plain(1);
    r.header.control.extended.exception_code_present = 1;
    r.header.control.extended.trace_error_code_present = 1;
    // The exception flag alone already brings both codes, 80 and 08. Setting the error code flag
    // as well adds a second 08, so the expected strings differ by one byte as well as in the
    // extended half-word.
    r.exception_code = 0x80;
    r.error_code = 0x08;
    cases.push_back({"exception and error codes", r, "00000001000130010000800808"});
    r.header.control.extended.trace_error_code_present = 0;
    cases.push_back({"exception code alone", r, "000000010001200100008008"});
  }
  {
    _OMBREL_RECORD r = plain(2);
    r.header.control.primary.data_address_present = 1;
    r.header.control.primary.data_RPN_present = 1;
    r.header.control.extended.secondary_extender_present = 1;
    // The RPN flag stays set in the primary half-word 0A01 in both cases. Whether RPN bytes follow
    // the address depends on the translation modes in the secondary half-word: B000 adds none,
    // 9000 adds the four bytes 0000ABCD.
    r.header.control.secondary.guest_xlate_mode_data = UNDEFINED_MODE;
    r.header.control.secondary.host_xlate_mode_data = REAL_MODE;
    OMBREL_SET(r.data_ea, 0x1122334455667788ull);
    OMBREL_SET(r.data_rpn, 0xABCD);
    cases.push_back(
        {"a data RPN with no translation adds nothing", r, "000000020A010001B0001122334455667788"});
    r.header.control.secondary.guest_xlate_mode_data = HPT_MODE;
    cases.push_back({"a hashed data translation carries the RPN", r,
                     "000000020A01000190001122334455667788"
                     "0000ABCD"});
  }
  // A record holds a pointer to its data, not the bytes, so these buffers have to live until the
  // loop at the end encodes the cases.
  static uint8_t sixteen[16];
  static uint8_t eight[8];
  for (int i = 0; i < 16; i++) sixteen[i] = (uint8_t)i;
  for (int i = 0; i < 8; i++) eight[i] = (uint8_t)(0x10 + i);
  {
    _OMBREL_RECORD r = plain(3);
    r.header.control.primary.length_present = 1;
    r.header.control.primary.data_present = 1;
    r.length = 16;
    r.data = sixteen;
    cases.push_back({"16 data bytes are reversed", r,
                     "000000030180"
                     "10"
                     "0F0E0D0C0B0A09080706050403020100"});
    r.length = 8;
    r.data = eight;
    cases.push_back({"8 data bytes are one big-endian number", r,
                     "000000030180"
                     "08"
                     "1716151413121110"});
    // The record still points at the eight-byte buffer, but only its first three bytes are
    // written, and in memory order: 10 11 12. Lengths 8 and 16 come out back to front instead.
    r.length = 3;
    cases.push_back({"other lengths are copied", r,
                     "000000030180"
                     "03"
                     "101112"});
  }
  {
    _OMBREL_RECORD r = plain(4);
    // The block opens with ten count bytes, five for inputs and then five for outputs. GPRs lead
    // each group and SPRs end it. The entries follow, inputs before outputs: a VMX or SPR index
    // takes two bytes and a GPR index one, and the VMX value is written with value[1] ahead of
    // value[0].
    r.header.control.primary.register_trace_present = 1;
    r.regs.num_gprs_out = 1;
    r.regs.gpr_out[0] = {3, 0x42};
    r.regs.num_sprs_out = 1;
    r.regs.spr_out[0] = {0x1001, 7};
    r.regs.num_vmxrs_in = 1;
    r.regs.vmxr_in[0].index = 2;
    r.regs.vmxr_in[0].value[1] = 0x0102030405060708ull;
    r.regs.vmxr_in[0].value[0] = 0x090A0B0C0D0E0F10ull;
    cases.push_back({"register block", r,
                     "000000040008"
                     "0000010000"
                     "0100000001"
                     "0002"
                     "0102030405060708"
                     "090A0B0C0D0E0F10"
                     "03"
                     "0000000000000042"
                     "1001"
                     "0000000000000007"});
  }
  for (auto& c : cases) EXPECT_EQ(encode({c.rec}), c.bytes) << c.what;
}

// Each case starts again from a plain record and breaks one rule, so that a refusal can be traced
// to that rule. Most cases set a flag without the field or the partner flag it depends on.
TEST(OmbrelWriter, RefusesRecordsThatBreakTheRules) {
  std::vector<std::pair<const char*, _OMBREL_RECORD>> bad;
  _OMBREL_RECORD r = plain(1);
  r.header.control.primary.iar_change_present = 1;
  bad.push_back({"iar change without node", r});
  r = plain(1);
  r.header.control.primary.termination_present = 1;
  bad.push_back({"termination code 0", r});
  r = plain(1);
  r.header.control.primary.node_present = 1;
  bad.push_back({"node without next address", r});
  r = plain(1);
  r.header.control.primary.data_RPN_present = 1;
  bad.push_back({"data RPN without data address", r});
  r = plain(1);
  r.header.control.primary.next_instruction_VSID_present = 1;
  bad.push_back({"next VSID without next address", r});
  r = plain(1);
  r.header.control.primary.length_present = 1;
  // The length is split into one byte and one extension bit, which together reach 511. 512 is the
  // first value that does not fit.
  r.length = 512;
  bad.push_back({"data longer than 511", r});
  r = plain(1);
  r.header.control.primary.register_trace_present = 1;
  r.regs.num_fprs_out = 4;
  bad.push_back({"four output FPRs", r});
  r = plain(1);
  // The RPN is paired with its address here, so the pairing rules above are met and the depth is
  // what gets refused. The reader's matching limit is 1 to 5.
  r.header.control.primary.next_instruction_EA_present = 1;
  r.header.control.primary.next_instruction_RPN_present = 1;
  r.header.control.extended.secondary_extender_present = 1;
  r.next_instruction_hRTW_depth = 6;
  bad.push_back({"radix walk depth 6", r});
  // A refused record writes nothing and says so.
  for (auto& [what, rec] : bad) {
    std::string path = temp_path("refused");
    int d = OMBREL_Fopen(path.c_str(), OMBREL_WRITE);
    EXPECT_EQ(OMBREL_FwriteRecord(d, &rec), OMBREL_ERROR) << what;
    OMBREL_Fclose(d);
    // An empty file shows that the record was checked before its first byte went out; a refusal
    // halfway would leave a fragment that a reader could not step over.
    EXPECT_TRUE(file_bytes(path).empty()) << what;
    std::remove(path.c_str());
  }
}

TEST(OmbrelWriter, FileHeaderAndStatistics) {
  _OMBREL_FILE_HDR h{};
  h.control.version_number_present = 1;
  h.version = 0x01020304;  // the writer always writes its own version
  std::string path = temp_path("stats");
  int d = OMBREL_Fopen(path.c_str(), OMBREL_WRITE);
  ASSERT_GE(d, 0);
  ASSERT_EQ(OMBREL_FwriteFileHeader(d, &h), 0);
  _OMBREL_RECORD r = plain(0x60000000);
  ASSERT_EQ(OMBREL_FwriteRecord(d, &r), 0);
  uint32_t stats[2];
  EXPECT_EQ(OMBREL_FgetStats(d, stats), 28u);
  // The file header is not counted as a record, although it is written in the form of one. The
  // second entry repeats the value the call returns.
  EXPECT_EQ(stats[0], 1u);
  EXPECT_EQ(stats[1], 28u);
  OMBREL_Fclose(d);
  // The header travels as a record with instruction 0: primary 0001, extended 0003, secondary
  // 0000, then the header's control half-word 4000 and the version. The six bytes of the ordinary
  // record come last.
  EXPECT_EQ(hex(file_bytes(path)),
            "000000000001000300004000"
            "07010000"
            "600000000000");
  std::remove(path.c_str());

  // A record that carries a header writes the header with the record's
  // secondary half-word.
  _OMBREL_RECORD carrier = plain(0);
  carrier.header.control.extended.file_header_present = 1;
  carrier.header.control.secondary.lpid_is_present = 1;
  _OMBREL_FILE_HDR small{};
  OMBREL_SET(small.lpid, 5);
  carrier.file_header = &small;
  // After instruction 0 and the half-words 0001 and 0003 comes 0040, the lpid flag taken from the
  // record. The header's own control half-word is 0000, and the lpid fills the last eight bytes.
  EXPECT_EQ(encode({carrier}), "0000000000010003004000000000000000000005");
}

// A trace with a header and one record of every kind the writer knows.
struct Trace {
  _OMBREL_FILE_HDR header{};
  std::vector<_OMBREL_RECORD> records;
  // The header and the load record point into these two arrays, so a Trace must stay where it was
  // built. A copy would still refer to the arrays of the first object.
  uint8_t data[5] = {1, 2, 3, 4, 5};
  char comment[32] = "PelkoVer:1,64bitMode:True";

  Trace() {
    // The flags decide which header fields are written, so each value set below needs its flag. A
    // value without one would be lost in the file and come back as something else in the round
    // trip.
    header.control.version_number_present = 1;
    header.control.magic_number_present = 1;
    header.magic = 0x0B0E0E0F;
    header.control.iar_is_present = 1;
    header.control.iar_vsid_is_present = 1;
    header.control.iar_rpn_is_present = 1;
    header.control.iar_page_size_is_present = 1;
    header.control.iar_gpage_size_is_present = 1;
    header.control.sdr1_is_present = 1;
    header.control.comment_present = 1;
    header.comment = comment;
    // The length leaves out the terminating NUL, so the 25 characters are what the reader has to
    // return.
    header.comment_length = (uint16_t)std::strlen(comment);
    OMBREL_SECONDARY_CONTROL& s = header.sec_ext_controlword.control.secondary;
    s.guest_xlate_mode_instruction = HPT_MODE;
    s.host_xlate_mode_instruction = HPT_MODE;
    s.ptcr_is_present = s.lpid_is_present = s.pid_is_present = 1;
    OMBREL_SET(header.iar, 0x1000);
    OMBREL_SET(header.iar_vsid, 0x123456789ABCDull);
    OMBREL_SET(header.iar_rpn, 0x77);
    header.iar_page_size = 12;
    header.iar_gpage_size = 16;
    OMBREL_SET(header.ptcr, 0xC000);
    OMBREL_SET(header.lpid, 3);
    OMBREL_SET(header.pid, 9);
    OMBREL_SET(header.sdr1, 0x40000);

    // No record in this trace states its own address. The reader has to derive it from the
    // header's 0x1000, steps of 4 and the branch structure, and the round trip checks the result.
    records.push_back(plain(0x38600001));  // li r3,1 at 0x1000
    _OMBREL_RECORD regs = plain(0x7C632214);
    regs.header.control.primary.register_trace_present = 1;
    regs.header.control.primary.processor_present = 1;
    regs.processor = 2;
    regs.regs.num_gprs_out = 1;
    regs.regs.gpr_out[0] = {3, 0x1234};
    regs.regs.num_gprs_in = 2;
    regs.regs.gpr_in[0] = {3, 1};
    regs.regs.gpr_in[1] = {4, 2};
    regs.regs.num_fprs_out = 1;
    regs.regs.fpr_out[0] = {1, 0x3FF0000000000000ull};
    regs.regs.num_vsxrs_out = 1;
    regs.regs.vsxr_out[0].index = 40;
    regs.regs.vsxr_out[0].value[0] = 5;
    regs.regs.vsxr_out[0].value[1] = 6;
    regs.regs.num_sprs_in = 1;
    regs.regs.spr_in[0] = {8, 0x2000};
    records.push_back(regs);  // at 0x1004

    // A taken conditional branch at 0x1008 to 0x2000 through a hashed page table.
    _OMBREL_RECORD bc = plain(0x4182FFF8);
    bc.header.control.primary.node_present = 1;
    bc.header.control.primary.next_instruction_EA_present = 1;
    bc.header.control.primary.next_instruction_VSID_present = 1;
    bc.header.control.primary.next_instruction_RPN_present = 1;
    bc.header.control.extended.secondary_extender_present = 1;
    bc.header.control.extended.next_instruction_page_size_present = 1;
    bc.header.control.secondary.guest_xlate_mode_instruction = HPT_MODE;
    bc.header.control.secondary.host_xlate_mode_instruction = HPT_MODE;
    // The record's next address is the taken path, so node 0 stands for the path not followed yet,
    // at 0x1008 + 4 = 0x100C, until a termination names it.
    bc.node = 0;
    OMBREL_SET(bc.next_instruction_ea, 0x2000);
    OMBREL_SET(bc.next_instruction_vsid, 0xABCDEF);
    OMBREL_SET(bc.next_instruction_rpn, 0x88);
    bc.next_instruction_page_size = 16;
    records.push_back(bc);

    // A load at 0x2000 through a guest radix walk, with data.
    _OMBREL_RECORD ld = plain(0xE8610008);
    ld.header.control.primary.data_address_present = 1;
    ld.header.control.primary.data_RPN_present = 1;
    ld.header.control.primary.length_present = 1;
    ld.header.control.primary.data_present = 1;
    ld.header.control.extended.secondary_extender_present = 1;
    ld.header.control.extended.data_page_size_present = 1;
    ld.header.control.extended.data_gpage_size_present = 1;
    ld.header.control.extended.trace_error_code_present = 1;
    ld.header.control.secondary.guest_xlate_mode_data = RADIX_MODE;
    ld.header.control.secondary.host_xlate_mode_data = RADIX_MODE;
    OMBREL_SET(ld.data_ea, 0xC000000000010008ull);
    ld.data_hRTW_num_level = 4;
    ld.data_hRTW_depth = 4;
    // Every address in the walk gets a value of its own, such as 0x203 for level 2 of the last
    // walk, so a swapped level or walk changes the encoded bytes instead of going unnoticed.
    for (int w = 0; w < 4; w++) {
      OMBREL_SET(ld.data_hRTW[w].RTPDE_ra_l1, 0x100 + w);
      OMBREL_SET(ld.data_hRTW[w].RTPDE_ra_l2, 0x200 + w);
      OMBREL_SET(ld.data_hRTW[w].RTPDE_ra_l3, 0x300 + w);
      OMBREL_SET(ld.data_hRTW[w].RTPTE_ra, 0x400 + w);
    }
    for (int i = 0; i < 3; i++) OMBREL_SET(ld.data_hRTW_host_RA[i].ra, 0x500 + i);
    OMBREL_SET(ld.data_gRTW.RTPDE_GUEST_ra_l1, 0x601);
    OMBREL_SET(ld.data_gRTW.RTPDE_GUEST_ra_l2, 0x602);
    OMBREL_SET(ld.data_gRTW.RTPTE_GUEST_ra, 0x604);
    OMBREL_SET(ld.data_gRTW.GUEST_ra, 0x605);
    OMBREL_SET(ld.data_rpn, 0x99);
    ld.data_page_size = 12;
    ld.data_gpage_size = 21;
    ld.error_code = OMBREL_DataAddressIsSuspect;
    // Five bytes are copied in order, unlike 8 or 16, so the round trip can expect 1 to 5
    // unchanged.
    ld.length = 5;
    ld.data = data;
    records.push_back(ld);

    // Back to the fall-through path of the branch: node 0 ends here.
    _OMBREL_RECORD term = plain(0x4E800020);
    term.header.control.primary.termination_present = 1;
    // The termination takes effect after this record: the record itself still sits on the branch
    // path at 0x2004, and the one after it resumes at 0x100C.
    term.termination_node = 0;
    term.termination_code = OMBREL_ExceededMaximumInstructionDepth;
    records.push_back(term);
    records.push_back(plain(0x60000000));  // at 0x100C
  }

  // The header must go first, because the reader takes the starting address from it. The ASSERT
  // macros need a void function and leave just this one, so the calling test carries on to its own
  // checks.
  void write(const std::string& path) {
    int d = OMBREL_Fopen(path.c_str(), OMBREL_WRITE);
    ASSERT_GE(d, 0) << path;
    ASSERT_EQ(OMBREL_FwriteFileHeader(d, &header), 0);
    for (auto& r : records) ASSERT_EQ(OMBREL_FwriteRecord(d, &r), 0);
    OMBREL_Fclose(d);
  }
};

// Reads a whole trace: the header first, then the records.
struct ReadBack {
  _OMBREL_FILE_HDR header{};
  std::string comment;
  std::vector<_OMBREL_RECORD> records;
  std::vector<std::vector<uint8_t>> data;
  // The result that ended the reading: OMBREL_EOF after a complete trace, otherwise an error code.
  int last = 0;
};
ReadBack read_all(const std::string& path) {
  ReadBack out;
  int d = OMBREL_Fopen(path.c_str(), OMBREL_READ);
  EXPECT_GE(d, 0) << path;
  if (d < 0) return out;
  // One record is passed to all the calls, so whatever it points to has to be copied out before
  // the next one.
  _OMBREL_RECORD r{};
  while ((out.last = OMBREL_FnextRecord(d, &r)) == 0) {
    // The header arrives as a record of its own, recognized by this pointer. It is kept apart so
    // that indices in out.records match those of the trace that was written.
    if (r.file_header) {
      out.header = *r.file_header;
      out.comment.assign(r.file_header->comment, r.file_header->comment_length);
      // The text is now owned by out.comment. Clearing the pointer keeps the header copy from
      // referring to the reader's storage after the close.
      out.header.comment = nullptr;
      continue;
    }
    const uint8_t* data = r.data;
    // A record can carry a length without data, so the length alone must not decide how many bytes
    // are copied.
    const size_t length = r.header.control.primary.data_present ? r.length : 0;
    // Records without data add an empty vector, which keeps data[i] and records[i] about the same
    // record.
    out.data.emplace_back(data, data + length);
    r.data = nullptr;
    out.records.push_back(r);
  }
  OMBREL_Fclose(d);
  return out;
}

// The parameter is the file suffix, and the suffix selects plain, gzip or bzip2 encoding. The same
// trace therefore goes through all three.
class OmbrelRoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(OmbrelRoundTrip, RecordForRecord) {
  Trace t;
  std::string path = temp_path(std::string("roundtrip") + GetParam());
  t.write(path);
  ReadBack rb = read_all(path);
  EXPECT_EQ(rb.last, OMBREL_EOF);
  ASSERT_EQ(rb.records.size(), t.records.size());

  // The header comes back field for field.
  EXPECT_EQ(uint32_t(rb.header.control.value), uint32_t(t.header.control.value));
  EXPECT_EQ(uint16_t(rb.header.sec_ext_controlword.control.secondary.value),
            uint16_t(t.header.sec_ext_controlword.control.secondary.value));
  EXPECT_EQ(uint32_t(rb.header.magic), 0x0B0E0E0Fu);
  // The trace leaves its version at 0, so a match here shows that the writer supplied its own.
  EXPECT_EQ(uint32_t(rb.header.version), OMBREL_VERSION);
  EXPECT_EQ(OMBREL_GET(rb.header.iar), 0x1000u);
  EXPECT_EQ(OMBREL_GET(rb.header.iar_vsid), 0x123456789ABCDull);
  EXPECT_EQ(OMBREL_GET(rb.header.iar_rpn), 0x77u);
  EXPECT_EQ(rb.header.iar_page_size, 12);
  EXPECT_EQ(rb.header.iar_gpage_size, 16);
  EXPECT_EQ(OMBREL_GET(rb.header.ptcr), 0xC000u);
  EXPECT_EQ(OMBREL_GET(rb.header.lpid), 3u);
  EXPECT_EQ(OMBREL_GET(rb.header.pid), 9u);
  EXPECT_EQ(OMBREL_GET(rb.header.sdr1), 0x40000u);
  EXPECT_EQ(rb.comment, t.comment);

  // Each record, written again as it was read, encodes to the same bytes; the
  // data comes back as the file holds it.
  for (size_t i = 0; i < t.records.size(); i++) {
    _OMBREL_RECORD again = rb.records[i];
    // The pointer was cleared when the trace was read and now leads to the saved bytes. For a
    // record without data the vector is empty, and the flag keeps the writer from using it.
    // Comparing encodings leaves out fields the reader fills in itself, such as the address.
    again.data = rb.data[i].data();
    EXPECT_EQ(encode({again}), encode({t.records[i]})) << "record " << i;
  }
  EXPECT_EQ(rb.data[3], (std::vector<uint8_t>{1, 2, 3, 4, 5}));

  // Addresses and kinds are reconstructed from the branch structure.
  const uint64_t iar[] = {0x1000, 0x1004, 0x1008, 0x2000, 0x2004, 0x100C};
  // The record that carries the node is the one conditional branch expected. The record that ends
  // the path still counts as sequential.
  const int itype[] = {OMBREL_Sequential, OMBREL_Sequential, OMBREL_ConditionalBranch,
                       OMBREL_Sequential, OMBREL_Sequential, OMBREL_Sequential};
  for (size_t i = 0; i < rb.records.size(); i++) {
    EXPECT_EQ(OMBREL_GET(rb.records[i].iar), iar[i]) << "record " << i;
    EXPECT_EQ(rb.records[i].itype, itype[i]) << "record " << i;
  }
  // The branch target was fetched through the recorded VSID and RPN; the
  // fall-through path gets the header's back.
  EXPECT_EQ(OMBREL_GET(rb.records[3].iar_vsid), 0xABCDEFu);
  EXPECT_EQ(OMBREL_GET(rb.records[3].iar_rpn), 0x88u);
  EXPECT_EQ(OMBREL_GET(rb.records[5].iar_rpn), 0x77u);
  // Records between the branch and the termination of its node are marked speculative; the mark is
  // gone once the fall-through path resumes.
  EXPECT_TRUE(uint32_t(rb.records[3].is_speculative));
  EXPECT_FALSE(uint32_t(rb.records[5].is_speculative));
  std::remove(path.c_str());
}

// Test names may not contain a dot, so the generator skips the first character: ".bz2" becomes
// "bz2".
INSTANTIATE_TEST_SUITE_P(Encodings, OmbrelRoundTrip, ::testing::Values(".trc", ".gz", ".bz2"),
                         [](const auto& info) { return std::string(info.param + 1); });

// The suffix has to match in lower case and at the very end of the name. The other names give a
// plain file, which starts with the header record's zero instruction and primary half-word 0001.
TEST(OmbrelDescriptors, NameChoosesTheEncoding) {
  struct Case {
    const char* suffix;
    std::string signature;
  };
  const Case cases[] = {
      {".gz", "1F8B"},         {".bz2", "425A68"},  // gzip, "BZh"
      {".GZ", "000000000001"}, {".gz.txt", "000000000001"}, {".bz2x", "000000000001"},
  };
  for (const Case& c : cases) {
    std::string path = temp_path(std::string("name") + c.suffix);
    _OMBREL_FILE_HDR h{};
    int d = OMBREL_Fopen(path.c_str(), OMBREL_WRITE);
    ASSERT_GE(d, 0);
    ASSERT_EQ(OMBREL_FwriteFileHeader(d, &h), 0);
    OMBREL_Fclose(d);
    EXPECT_EQ(hex(file_bytes(path)).substr(0, c.signature.size()), c.signature) << c.suffix;
    std::remove(path.c_str());
  }
}

// Filling the table needs every descriptor free at the start, so a test that left one open in this
// process would make the loop below fail early.
TEST(OmbrelDescriptors, TableFillsReusesAndReportsFailures) {
  std::vector<int> open;
  for (int i = 0; i < OMBREL_DESCRIPTORS; i++) {
    int d = OMBREL_Fopen("/dev/null", OMBREL_WRITE);
    ASSERT_GE(d, 0);
    open.push_back(d);
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(OMBREL_Fopen("/dev/null", OMBREL_WRITE), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("all 256 trace descriptors are in use"),
            std::string::npos);
  OMBREL_Fclose(5);
  // Descriptor 5 is the one free entry, so the next open has to return it. That also keeps the
  // list in `open` right: 5 is in use again when the loop below closes it.
  EXPECT_EQ(OMBREL_Fopen("/dev/null", OMBREL_WRITE), 5);
  // A busy descriptor is not opened over.
  testing::internal::CaptureStderr();
  EXPECT_EQ(OMBREL_Open("/dev/null", OMBREL_WRITE, 7), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("descriptor 7 is already open"),
            std::string::npos);
  for (int d : open) OMBREL_Fclose(d);

  // A failed open leaves the descriptor free and names the direction.
  for (int mode : {OMBREL_READ, OMBREL_WRITE}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(OMBREL_Fopen("/nonexistent/dir/trace", mode), -1);
    std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(message, std::string("ERROR: could not open file /nonexistent/dir/trace for ") +
                           (mode == OMBREL_READ ? "reading" : "writing") +
                           " (No such file or directory)\n");
  }
  // Neither failed open left anything behind in entry 0.
  EXPECT_EQ(OMBREL_GetHandle(0), nullptr);
}

TEST(OmbrelDescriptors, DashWritesStandardOutputAndLeavesItOpen) {
  testing::internal::CaptureStdout();
  int d = OMBREL_Fopen("-", OMBREL_WRITE);
  ASSERT_GE(d, 0);
  _OMBREL_RECORD r = plain(0x41424344);
  ASSERT_EQ(OMBREL_FwriteRecord(d, &r), 0);
  OMBREL_Fclose(d);
  // This character reaches the captured output only if closing the descriptor left stdout open.
  std::printf("!");
  std::fflush(stdout);
  // The instruction 0x41424344 is "ABCD" in ASCII and the zero half-word adds two NULs. The
  // explicit length of 7 is needed because the string would otherwise end at the first NUL.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("ABCD\0\0!", 7));
  // The character is rejected before the result is stored, so a null pointer does no harm here.
  EXPECT_EQ(asciiHexNibbleToBinary('z', nullptr), 1);
  uint32_t v = 0;
  EXPECT_EQ(asciiHexNibbleToBinary('b', &v), 0);
  EXPECT_EQ(v, 11u);
}

// Reads a hand-made trace and returns the last result with its message.
std::pair<std::vector<int>, std::string> read_bytes(const std::vector<uint8_t>& bytes,
                                                    const char* suffix = ".trc") {
  // The returned list holds a 0 for each record read and then the code that ended the reading. If
  // the open itself fails, its result is the single entry.
  std::string path = temp_path(std::string("input") + suffix);
  write_file(path, bytes);
  std::vector<int> results;
  testing::internal::CaptureStderr();
  int d = OMBREL_Fopen(path.c_str(), OMBREL_READ);
  if (d >= 0) {
    _OMBREL_RECORD r{};
    int x;
    while ((x = OMBREL_FnextRecord(d, &r)) == 0) results.push_back(x);
    results.push_back(x);
    OMBREL_Fclose(d);
  } else {
    results.push_back(d);
  }
  std::string message = testing::internal::GetCapturedStderr();
  std::remove(path.c_str());
  return {results, message};
}

TEST(OmbrelReader, RefusesMalformedInput) {
  // Primary 0181 announces length and data, 0401 holds the length's 256 bit, 0000 is the secondary
  // half-word and the last byte adds 0, giving 256. The next array ends in 01 for 257, one more
  // than the reader accepts.
  std::vector<uint8_t> data256 = {0, 0, 0, 1, 0x01, 0x81, 0x04, 0x01, 0x00, 0x00, 0x00};
  data256.resize(data256.size() + 256, 0xAA);
  std::vector<uint8_t> data257 = {0, 0, 0, 1, 0x01, 0x81, 0x04, 0x01, 0x00, 0x00, 0x01};
  data257.resize(data257.size() + 257, 0xAA);
  // An offset in a message is where the failing record starts, not where the bytes ran out: after
  // one six-byte record the truncated word is reported at 6. A bad bzip2 signature already fails
  // the open with -1, whereas damage behind a good one shows at the first read.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* suffix;
    std::vector<int> results;
    const char* message;
  };
  const Case cases[] = {
      {"a clean end", {0, 0, 0, 1, 0, 0}, ".trc", {0, OMBREL_EOF}, ""},
      {"data of 256 bytes", data256, ".trc", {0, OMBREL_EOF}, ""},
      {"data of 257 bytes",
       data257,
       ".trc",
       {OMBREL_ERROR},
       "FATAL ERROR: not enough buffer space for data\n"},
      {"a truncated word",
       {0, 0, 0, 1, 0, 0, 0x7C},
       ".trc",
       {0, OMBREL_ERROR},
       "ERROR: trace record at offset 6 is truncated\n"},
      {"a truncated address",
       {0, 0, 0, 1, 0x08, 0x00, 0x11, 0x22},
       ".trc",
       {OMBREL_ERROR},
       "ERROR: trace record at offset 0 is truncated\n"},
      // Next-instruction address with a radix RPN block of walk depth 0.
      {"walk depth 0",
       {0, 0, 0, 1, 0x00, 0x51, 0x00, 0x01, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0x20, 0, 4, 0},
       ".trc",
       {OMBREL_ERROR},
       "ERROR: trace record at offset 0 is malformed: a radix walk depth outside 1 to 5\n"},
      {"node 64",
       {0x48, 0, 0, 8, 0x40, 0x40, 64, 0, 0, 0, 0, 0, 0, 0x20, 0},
       ".trc",
       {OMBREL_ERROR},
       "ERROR: trace record at offset 0 names node 64; nodes 0 to 63 can be followed\n"},
      {"33 output GPRs",
       {0, 0, 0, 1, 0, 0x08, 0, 0, 0, 0, 0, 33, 0, 0, 0, 0},
       ".trc",
       {OMBREL_ERROR},
       "ERROR: trace record at offset 0 is malformed: more registers than a record holds\n"},
      {"a gzip stream cut after its header",
       {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3},
       ".gz",
       {OMBREL_ERROR},
       "unexpected end of file)\nERROR: reading the trace failed at offset 0\n"},
      {"not bzip2", {'h', 'e', 'l', 'l', 'o'}, ".bz2", {-1}, "(not a bzip2 file)\n"},
      {"damaged bzip2",
       {'B', 'Z', 'h', '9', 1, 2, 3, 4, 5, 6, 7, 8, 9},
       ".bz2",
       {OMBREL_ERROR},
       "ERROR: reading the trace failed at offset 0\n"},
  };
  for (const Case& c : cases) {
    auto [results, message] = read_bytes(c.bytes, c.suffix);
    EXPECT_EQ(results, c.results) << c.what;
    // A substring is enough where a message is expected, since other text can stand before it. A
    // case with no message must print nothing at all.
    if (*c.message)
      EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
    else
      EXPECT_EQ(message, "") << c.what;
  }
}

TEST(OmbrelReader, FollowsConditionalBranchesAndTheirTerminations) {
  // Header IAR 0x1000; a not-taken bc at 0x1000 recorded with iar_change
  // (node 2 keeps its target 0x3000), two sequential records, a
  // termination back to node 2 and a record at the target.
  _OMBREL_FILE_HDR h{};
  h.control.iar_is_present = 1;
  OMBREL_SET(h.iar, 0x1000);
  std::vector<_OMBREL_RECORD> recs;
  _OMBREL_RECORD bc = plain(0x40820010);
  // With this flag the trace follows the fall-through path first and the node keeps the recorded
  // target. The bc in Trace lacks the flag and works the other way round: target first,
  // fall-through kept.
  bc.header.control.primary.iar_change_present = 1;
  bc.header.control.primary.node_present = 1;
  bc.header.control.primary.next_instruction_EA_present = 1;
  bc.node = 2;
  OMBREL_SET(bc.next_instruction_ea, 0x3000);
  recs.push_back(bc);
  recs.push_back(plain(0x60000000));
  _OMBREL_RECORD end = plain(0x60000000);
  end.header.control.primary.termination_present = 1;
  end.termination_node = 2;
  end.termination_code = OMBREL_UnconditionalBranchNode;
  recs.push_back(end);
  recs.push_back(plain(0x60000000));
  std::string path = temp_path("branches");
  int d = OMBREL_Fopen(path.c_str(), OMBREL_WRITE);
  ASSERT_EQ(OMBREL_FwriteFileHeader(d, &h), 0);
  for (auto& r : recs) ASSERT_EQ(OMBREL_FwriteRecord(d, &r), 0);
  OMBREL_Fclose(d);
  ReadBack rb = read_all(path);
  ASSERT_EQ(rb.records.size(), 4u);
  EXPECT_EQ(OMBREL_GET(rb.records[0].iar), 0x1000u);
  EXPECT_EQ(rb.records[0].itype, OMBREL_ConditionalBranch);
  EXPECT_EQ(OMBREL_GET(rb.records[1].iar), 0x1004u);
  EXPECT_EQ(OMBREL_GET(rb.records[2].iar), 0x1008u);
  // Terminating node 2 resumes at the target it kept, 0x3000, instead of the next sequential
  // address 0x100C.
  EXPECT_EQ(OMBREL_GET(rb.records[3].iar), 0x3000u);
  std::remove(path.c_str());
}

}  // namespace
