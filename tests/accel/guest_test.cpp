// A guest program of our own reaches the engines through copy/paste, in both
// byte orders: what it compresses must be zlib's raw DEFLATE of the same text
// with its Adler-32, and what it decompresses must give the text back.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The guest's text, made the same way.
std::vector<uint8_t> guest_text() {
  // The word order, seed, multiplier, increment and length must match make_text in the guest
  // program; a change on one side alone breaks the comparison.
  static const char* words[] = {"copy ", "paste ", "engine ", "window\n", "deflate ", "zlib, "};
  std::vector<uint8_t> t;
  uint64_t x = 12345;
  while (t.size() < 8000) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    // The length check inside the loop cuts the last word short, so the text is exactly 8000
    // bytes.
    for (const char* c = words[(x >> 33) % 6]; *c && t.size() < 8000; c++) t.push_back((uint8_t)*c);
  }
  return t;
}

// Compresses in a single deflate call, appends the checksum and returns two lowercase digits per
// byte, the form the guest prints.
std::string zlib_hex(const std::vector<uint8_t>& data) {
  z_stream s{};
  // Negative window bits select raw DEFLATE with a 32 KiB window, so zlib adds no header or
  // trailer of its own.
  deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::vector<uint8_t> out(compressBound((uLong)data.size()) + 8);
  s.next_in = const_cast<Bytef*>(data.data());
  s.avail_in = (uInt)data.size();
  s.next_out = out.data();
  s.avail_out = (uInt)out.size();
  deflate(&s, Z_FINISH);
  // Drops the unused tail first, so that the checksum bytes directly follow the stream.
  out.resize(s.total_out);
  deflateEnd(&s);
  uint32_t a = (uint32_t)adler32(adler32(0, nullptr, 0), data.data(), (uInt)data.size());
  // Most significant byte first: 0x11223344 is appended as 11 22 33 44.
  for (int i = 3; i >= 0; i--) out.push_back((uint8_t)(a >> (8 * i)));
  std::string hex;
  char b[3];
  for (uint8_t v : out) {
    snprintf(b, sizeof b, "%02x", v);
    hex += b;
  }
  return hex;
}

// Returns stdout and stderr together; status gets pclose's wait status, or -1 if the pipe could
// not be opened.
std::string run_guest(const std::string& guest, int* status) {
  std::string cmd = std::string(QUENDALOR_BUILD_DIR) + "/quendalor -Q -n " + QUENDALOR_SOURCE_DIR +
                    "/tests/accel/run_accel.tcl " + guest + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  *status = p ? pclose(p) : -1;
  return out;
}

class AccelGuest : public ::testing::TestWithParam<const char*> {};

TEST_P(AccelGuest, CompressesLikeZlibAndDecompressesBack) {
  std::string guest = std::string(QUENDALOR_BUILD_DIR) + "/tests/accel/accel_guest-" + GetParam();
  if (access(guest.c_str(), R_OK) != 0) GTEST_SKIP() << "no cross compiler for " << GetParam();
  int status = 0;
  std::string out = run_guest(guest, &status);
  ASSERT_EQ(status, 0) << out;
  std::istringstream lines(out);
  std::string line, hex;
  std::vector<std::string> rest;
  bool in_hex = false;
  while (std::getline(lines, line)) {
    if (line == "compressed") {
      in_hex = true;
      continue;
    }
    // The guest breaks its dump into lines of 32 bytes, which are joined here. The first line with
    // any other character ends the dump and is kept as a report line.
    if (in_hex && !line.empty() &&
        line.find_first_not_of("0123456789abcdef") == std::string::npos) {
      hex += line;
      continue;
    }
    in_hex = false;
    rest.push_back(line);
  }
  std::string expected_hex = zlib_hex(guest_text());
  EXPECT_EQ(hex, expected_hex);
  // Lines, or their beginnings where the count depends on where zlib's
  // stream was split.
  std::vector<std::string> expected = {
      "compress cc=0 rbc=" + std::to_string(expected_hex.size() / 2),
      "decompress cc=0 rbc=8000",
      "queue entry trigger=0 channel=4 csb-valid=1",
      "roundtrip ok",
      "stream first cc=0 rbc=",
      "stream middle cc=0 rbc=",
      "stream last cc=0 rbc=8000",
      "stream ok",
      "random cc=0 rbc=0",
      "random bytes written"};
  // Must stop the test on a mismatch, since the loop below indexes both vectors. A stray stderr
  // line also counts here.
  ASSERT_EQ(rest.size(), expected.size()) << out;
  // An expected line ending in '=' is matched only as a prefix.
  for (size_t i = 0; i < expected.size(); i++)
    if (expected[i].back() == '=')
      EXPECT_EQ(rest[i].rfind(expected[i], 0), 0u) << rest[i];
    else
      EXPECT_EQ(rest[i], expected[i]);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, AccelGuest, ::testing::Values("be", "le"));

}  // namespace
