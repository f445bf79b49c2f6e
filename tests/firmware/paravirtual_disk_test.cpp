// Paravirtual disks and their copy-on-write overlay against real files: the
// support calls on a whole machine, the overlay's files, and the disk
// commands.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../foundation/output_capture.h"
#include "firmware/cow_overlay.h"
#include "firmware/paravirtual_disk.h"
#include "foundation/device_registry.h"
#include "machine/generic_machine.h"
#include "services_fixture.h"
#include "support/loopback.h"

namespace {

constexpr uint64_t SECTOR = 512;

uint32_t checksum(const std::string& path) {
  std::string data = file_text(path);
  return (uint32_t)crc32(0, reinterpret_cast<const Bytef*>(data.data()), (uInt)data.size());
}

mode_t mode_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Captures the simulator's messages, warnings included.
struct Messages : OutputCapture {
  int saved_level = sim_warning_level;
  Messages() { sim_warning_level = 3; }
  ~Messages() { sim_warning_level = saved_level; }
};

// A fresh folder for the test's files, the working directory while it runs.
struct Disks : Services {
  std::string dir;
  std::string old_cwd;
  DeviceMgr* registry() { return sim.M->devmgr; }
  void SetUp() override {
    Services::SetUp();
    char tmpl[] = "/tmp/pvdiskXXXXXX";
    dir = mkdtemp(tmpl);
    char cwd[4096];
    old_cwd = getcwd(cwd, sizeof cwd) ? cwd : "/";
    ASSERT_EQ(chdir(dir.c_str()), 0);
  }
  void TearDown() override {
    BogusDiskCleanup(registry());
    chdir(old_cwd.c_str());
    std::string cmd = "rm -rf " + dir;
    system(cmd.c_str());
    Services::TearDown();
  }
  // An image of `bytes` bytes whose sector s is filled with the byte 's'.
  std::string image(const std::string& name, uint64_t bytes) {
    std::string path = dir + "/" + name;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    for (uint64_t s = 0; s * SECTOR < bytes; s++) {
      std::string sector(SECTOR, (char)('A' + s % 26));
      uint64_t n = std::min<uint64_t>(SECTOR, bytes - s * SECTOR);
      pwrite(fd, sector.data(), n, (off_t)(s * SECTOR));
    }
    close(fd);
    return path;
  }
  bool attach(int minor, const std::string& path, const char* mode, const std::string& cow = "",
              int hash = 0) {
    BogusDiskSpec spec{};
    snprintf(spec.path, sizeof spec.path, "%s", path.c_str());
    snprintf(spec.mode, sizeof spec.mode, "%s", mode);
    snprintf(spec.cowpath, sizeof spec.cowpath, "%s", cow.c_str());
    spec.hash_size = hash;
    return init_bogusdisk(registry(), minor, &spec) == 1;
  }
  static uint64_t units(uint64_t sectors, int minor) { return sectors << 16 | (uint64_t)minor; }
  uint64_t read(int minor, uint64_t sector, uint64_t count, uint64_t ea = DATA) {
    return call(116, ea, sector, units(count, minor));
  }
  uint64_t write(int minor, uint64_t sector, uint64_t count, uint64_t ea = DATA) {
    return call(117, ea, sector, units(count, minor));
  }
  void fill_guest(char c, uint64_t n, uint64_t ea = DATA) {
    std::string s(n, c);
    sim.write_mem(ea, s.data(), n);
  }
};

TEST_F(Disks, InformationOperations) {
  std::string img = image("small.img", 10000);
  ASSERT_TRUE(attach(0, img, "r"));
  struct {
    uint64_t op, minor, gpr3;
  } cases[] = {
      {0, 0, 0}, {1, 0, 1},         {2, 0, 4096},      {3, 0, 9},
      {4, 0, 0}, {5, 0, MINUS_ONE}, {1, 7, MINUS_ONE},
  };
  for (const auto& c : cases) EXPECT_EQ(call(118, c.op, c.minor), c.gpr3) << "op " << c.op;
}

TEST_F(Disks, ReadAndWriteAnImage) {
  std::string img = image("rw.img", 16 * SECTOR);
  ASSERT_TRUE(attach(2, img, "rw"));
  // GPR6 = 0x00030002: three sectors of minor 2.
  EXPECT_EQ(call(116, DATA, 4, 0x00030002), 0u);
  EXPECT_EQ(guest(3 * SECTOR),
            std::string(SECTOR, 'E') + std::string(SECTOR, 'F') + std::string(SECTOR, 'G'));
  fill_guest('z', 2 * SECTOR);
  EXPECT_EQ(write(2, 14, 2), 0u);
  EXPECT_EQ(file_text(img).substr(14 * SECTOR), std::string(2 * SECTOR, 'z'));
  // A count of 0 moves nothing.
  EXPECT_EQ(write(2, 0, 0), 0u);
  // Past the end: refused, and nothing written (the image keeps its size).
  EXPECT_EQ(read(2, 15, 2), MINUS_ONE);
  EXPECT_EQ(write(2, 15, 2), MINUS_ONE);
  EXPECT_EQ(write(2, ~0ull, 1), MINUS_ONE);
  EXPECT_EQ(write(2, 1ull << 60, 1), MINUS_ONE);
  EXPECT_EQ(file_text(img).size(), 16 * SECTOR);
  // Transfers of more than 65535 sectors are refused before anything moves.
  EXPECT_EQ(call(117, DATA, 0, (0x10000ull << 16) | 2), MINUS_ONE);
  // An unknown minor.
  EXPECT_EQ(read(3, 0, 1), MINUS_ONE);
  EXPECT_EQ(call(118, 8, 2), MINUS_ONE);
  EXPECT_EQ(call(118, 0, 2), 0u);
}

TEST_F(Disks, AccessModesAreEnforced) {
  std::string img = image("modes.img", 4 * SECTOR);
  ASSERT_TRUE(attach(0, img, "w"));
  ASSERT_TRUE(attach(1, img, "r"));
  EXPECT_FALSE(attach(2, img, "rwx"));
  EXPECT_FALSE(attach(3, dir + "/missing.img", "rw"));
  EXPECT_FALSE(exists(dir + "/missing.img"));  // the image is never created
  EXPECT_EQ(read(0, 0, 1), MINUS_ONE);
  EXPECT_EQ(write(1, 0, 1), MINUS_ONE);
  fill_guest('w', SECTOR);
  EXPECT_EQ(write(0, 1, 1), 0u);
  EXPECT_EQ(read(1, 1, 1), 0u);
  EXPECT_EQ(guest(SECTOR), std::string(SECTOR, 'w'));
  // A minor can be opened once.
  EXPECT_FALSE(attach(1, img, "r"));
}

TEST_F(Disks, UnmappedGuestBufferIsAStorageInterrupt) {
  std::string img = image("dsi.img", 4 * SECTOR);
  ASSERT_TRUE(attach(0, img, "rw"));
  for (uint64_t code : {116ull, 117ull}) {
    sim.reset(false);
    sim.set_msr(sim.msr() | 0x10);
    sim.set_gpr(3, code);
    sim.set_gpr(4, DATA);
    sim.set_gpr(5, 0);
    sim.set_gpr(6, units(1, 0));
    sim.exec(SUPPORT);
    EXPECT_TRUE(sim.interrupted()) << code;
    EXPECT_EQ(sim.gpr(3), code);
  }
  EXPECT_EQ(file_text(img).substr(0, SECTOR), std::string(SECTOR, 'A'));
}

TEST_F(Disks, ImageOf4GiBAndOneSector) {
  // A sparse image: sectors past 4 GiB need 64-bit offsets.
  std::string img = dir + "/big.img";
  const uint64_t size = (4ull << 30) + SECTOR;
  int fd = open(img.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  ASSERT_EQ(ftruncate(fd, (off_t)size), 0);
  std::string last(SECTOR, 'L');
  pwrite(fd, last.data(), SECTOR, (off_t)(size - SECTOR));
  close(fd);
  ASSERT_TRUE(attach(0, img, "rw"));
  const uint64_t last_sector = size / SECTOR - 1;  // 8388608
  EXPECT_EQ(call(118, 3, 0), 4194304u);
  EXPECT_EQ(read(0, last_sector, 1), 0u);
  EXPECT_EQ(guest(SECTOR), last);
  fill_guest('N', SECTOR);
  EXPECT_EQ(write(0, last_sector, 1), 0u);
  EXPECT_EQ(read(0, last_sector + 1, 1), MINUS_ONE);
  fd = open(img.c_str(), O_RDONLY);
  char c = 0;
  pread(fd, &c, 1, (off_t)(size - 1));
  close(fd);
  EXPECT_EQ(c, 'N');
  struct stat st;
  stat(img.c_str(), &st);
  EXPECT_EQ((uint64_t)st.st_size, size);
  // And through an overlay: the block lands in the overlay, not the image.
  BogusDiskCleanup(registry());
  ASSERT_TRUE(attach(1, img, "cow", dir + "/big.cow"));
  fill_guest('O', SECTOR);
  EXPECT_EQ(write(1, last_sector, 1), 0u);
  EXPECT_EQ(read(1, last_sector, 1, DATA + 0x1000), 0u);
  EXPECT_EQ(guest(SECTOR, DATA + 0x1000), std::string(SECTOR, 'O'));
  EXPECT_EQ(call(118, 0, 1), 0u);
  EXPECT_EQ(file_text(dir + "/big.cow.table"), "8388608=0\n");
}

// ----- the overlay -----

TEST_F(Disks, OverlayKeepsTheImageAndFollowsItsModes) {
  std::string img = image("base.img", 32 * SECTOR);
  uint32_t base = checksum(img);
  std::string cow = dir + "/saved.cow";
  ASSERT_TRUE(attach(0, img, "cow", cow));
  EXPECT_EQ(mode_of(cow), 0600u);
  EXPECT_EQ(mode_of(cow + ".table"), 0600u);
  fill_guest('1', SECTOR);
  EXPECT_EQ(write(0, 7, 1), 0u);
  fill_guest('2', SECTOR);
  EXPECT_EQ(write(0, 3, 1), 0u);
  // Sectors 2 to 8: 3 and 7 from the overlay, the others from the image.
  EXPECT_EQ(read(0, 2, 7), 0u);
  std::string expect;
  for (char c : std::string("C2EFG1I")) expect += std::string(SECTOR, c);
  EXPECT_EQ(guest(7 * SECTOR), expect);
  EXPECT_EQ(checksum(img), base);
  BogusDiskCleanup(registry());
  EXPECT_EQ(file_text(cow).size(), 2 * SECTOR);

  // cow again: continues from the saved files.
  ASSERT_TRUE(attach(0, img, "cow", cow));
  EXPECT_EQ(read(0, 3, 1), 0u);
  EXPECT_EQ(guest(SECTOR), std::string(SECTOR, '2'));
  BogusDiskCleanup(registry());

  // restcow: starts from the saved state, works on copies, leaves the saved
  // files as they were.
  std::string saved = file_text(cow), saved_table = file_text(cow + ".table");
  ASSERT_TRUE(attach(0, img, "restcow", cow));
  fill_guest('3', SECTOR);
  EXPECT_EQ(write(0, 3, 1), 0u);
  EXPECT_EQ(write(0, 9, 1), 0u);
  EXPECT_EQ(read(0, 7, 1), 0u);
  EXPECT_EQ(guest(SECTOR), std::string(SECTOR, '1'));
  EXPECT_EQ(call(118, 0, 0), 0u);
  BogusDiskCleanup(registry());
  EXPECT_EQ(file_text(cow), saved);
  EXPECT_EQ(file_text(cow + ".table"), saved_table);

  // newcow: starts empty.
  ASSERT_TRUE(attach(0, img, "newcow", cow));
  EXPECT_EQ(read(0, 3, 1), 0u);
  EXPECT_EQ(guest(SECTOR), std::string(SECTOR, 'D'));
  BogusDiskCleanup(registry());
  EXPECT_EQ(checksum(img), base);
  // Only the files this test named are left: the copies are gone.
  EXPECT_EQ(files_in(dir), (std::vector<std::string>{"base.img", "saved.cow", "saved.cow.table"}));
}

TEST_F(Disks, GeneratedOverlayIsTemporary) {
  std::string img = image("temp.img", 8 * SECTOR);
  uint32_t base = checksum(img);
  ASSERT_TRUE(attach(0, img, ""));  // mode "cow", no overlay named
  fill_guest('t', SECTOR);
  EXPECT_EQ(write(0, 1, 1), 0u);
  BogusDisk* d = BogusDisk_Find(registry(), 0);
  ASSERT_TRUE(d && d->overlay);
  std::string generated = d->overlay->path;
  EXPECT_EQ(generated.rfind("temp.img.cow.", 0), 0u);
  EXPECT_EQ(mode_of(generated), 0600u);
  BogusDiskCleanup(registry());
  EXPECT_FALSE(exists(generated));
  EXPECT_FALSE(exists(generated + ".table"));
  EXPECT_EQ(checksum(img), base);
}

TEST_F(Disks, ImagesThatCannotBeDisksAreRefusedWithTheirReason) {
  std::string img = image("good.img", 4 * SECTOR);
  ASSERT_EQ(mkdir((dir + "/folder").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((dir + "/pipe").c_str(), 0644), 0);
  struct Case {
    int minor;
    std::string path;
    const char* mode;
    std::string message;
  } cases[] = {
      // Distinct minors: a message repeated at once is counted, not printed.
      {0, dir + "/missing.img", "rw", "could not open " + dir + "/missing.img (No such file"},
      {1, dir + "/missing.img", "newcow", "minor 1: could not open"},
      {0, dir + "/folder", "r", "folder is not a file or a block device"},
      {2, dir + "/folder", "cow", "minor 2: " + dir + "/folder is not a file or a block device"},
      // A pipe without a writer is refused at once instead of waiting.
      {3, dir + "/pipe", "r", "pipe is not a file or a block device"},
      {0, img, "rwx", "invalid mode parameter rwx"},
      {70000, img, "r", "minor 70000 is not a disk number"},
  };
  Messages out;
  for (const Case& c : cases) {
    EXPECT_FALSE(attach(c.minor, c.path, c.mode)) << c.path << " " << c.mode;
    std::string said = out.take();
    EXPECT_NE(said.find(c.message), std::string::npos) << c.path << " " << c.mode << ": " << said;
    EXPECT_FALSE(BogusDisk_Find(registry(), c.minor & 0xFFFF)) << c.path;
  }
  // No overlay made for a refused image stays behind.
  EXPECT_EQ(files_in(dir), (std::vector<std::string>{"folder", "good.img", "pipe"}));
}

// Overlay files must be regular files: a pipe as the data file or the table
// held the run waiting for a writer ("cow", "restcow"), and "newcow" removed
// whatever the paths named before making its files.
TEST_F(Disks, OverlayFilesThatAreNotFilesAreRefused) {
  std::string img = image("base.img", 4 * SECTOR);
  ASSERT_EQ(mkfifo((dir + "/pipe").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo((dir + "/t.table").c_str(), 0644), 0);
  struct Case {
    const char* mode;
    std::string cow, message;
  } cases[] = {
      {"cow", dir + "/pipe", dir + "/pipe is not a file"},
      {"newcow", dir + "/pipe", dir + "/pipe is not a file"},
      {"restcow", dir + "/pipe", dir + "/pipe is not a file"},
      {"cow", dir + "/t", dir + "/t.table is not a file"},
      {"newcow", dir + "/t", dir + "/t.table is not a file"},
      {"restcow", dir + "/t", dir + "/t.table is not a file"},
  };
  Messages out;
  for (const Case& c : cases) {
    EXPECT_FALSE(attach(0, img, c.mode, c.cow)) << c.mode << " " << c.cow;
    std::string said = out.take();
    EXPECT_NE(said.find(c.message), std::string::npos) << c.mode << " " << c.cow << ": " << said;
    EXPECT_FALSE(BogusDisk_Find(registry(), 0));
    // Nothing was removed, and no overlay file was made beside them.
    EXPECT_EQ(files_in(dir), (std::vector<std::string>{"base.img", "pipe", "t.table"})) << c.mode;
  }
}

TEST_F(Disks, OverlayThatIsTheImageIsRefused) {
  std::string img = image("self.img", 8 * SECTOR);
  uint32_t base = checksum(img);
  symlink(img.c_str(), (dir + "/alias").c_str());
  for (const char* mode : {"cow", "newcow", "restcow"}) {
    EXPECT_FALSE(attach(0, img, mode, img)) << mode;
    EXPECT_FALSE(attach(0, img, mode, dir + "/alias")) << mode;
  }
  EXPECT_TRUE(exists(img));
  EXPECT_EQ(checksum(img), base);
}

TEST_F(Disks, OverlayTableFile) {
  std::string img = image("table.img", 16 * SECTOR);
  std::string cow = dir + "/t.cow";
  ASSERT_TRUE(attach(0, img, "newcow", cow, 4));
  fill_guest('x', SECTOR);
  // Sector 5 twice: one block. Sectors 1 and 5 share bucket 1, the later first.
  EXPECT_EQ(write(0, 5, 1), 0u);
  EXPECT_EQ(write(0, 5, 1), 0u);
  EXPECT_EQ(write(0, 1, 1), 0u);
  EXPECT_EQ(write(0, 2, 1), 0u);
  // Each first write is on record at once, before any sync.
  EXPECT_EQ(file_text(cow + ".table"), "5=0\n1=1\n2=2\n");
  EXPECT_EQ(call(118, 0, 0), 0u);
  EXPECT_EQ(file_text(cow + ".table"), "1=1\n5=0\n2=2\n");
  EXPECT_EQ(file_text(cow).size(), 3 * SECTOR);
  // A length that is no whole number of sectors moves the whole sectors.
  BogusDisk* d = BogusDisk_Find(registry(), 0);
  std::vector<uint8_t> buf(700, 'y');
  EXPECT_EQ(COWwrite(d->overlay, buf.data(), 9 * SECTOR, 700), 512);
  EXPECT_EQ(COWread(d->overlay, buf.data(), 9 * SECTOR, 700), 512);
  BogusDiskCleanup(registry());

  // A record cut short by a crash is left out; a line that is no pair
  // refuses the overlay (and the disk).
  {
    std::ofstream t(cow + ".table", std::ios::app);
    t << "7=";
  }
  ASSERT_TRUE(attach(0, img, "cow", cow, 4));
  EXPECT_EQ(COW_lookup(BogusDisk_Find(registry(), 0)->overlay, 9), 3u);
  BogusDiskCleanup(registry());
  {
    std::ofstream t(cow + ".table", std::ios::app);
    t << "7=x\n";
  }
  EXPECT_FALSE(attach(0, img, "cow", cow, 4));
}

// A restored table that does not describe its data file is refused, with a
// message that names the line; a sound one is taken.
TEST_F(Disks, DamagedOverlayTablesAreRefused) {
  std::string img = image("damaged.img", 16 * SECTOR);
  std::string cow = dir + "/d.cow";
  struct Case {
    const char* table;
    uint64_t blocks;      // of the data file
    const char* message;  // "" for a table that is taken
  } cases[] = {
      {"0=0\n1=1\n", 2, ""},
      {"0=0\n1=0\n", 2,
       "d.cow.table line 2 maps sector 1 to block 0, which holds sector 0 already"},
      {"4=1\n0=99999999\n", 2,
       "d.cow.table line 2 maps sector 0 to block 99999999, past the 2 blocks"},
      {"0=2\n", 2, "d.cow.table line 1 maps sector 0 to block 2, past the 2 blocks"},
      {"3=0\n", 0, "d.cow.table line 1 maps sector 3 to block 0, past the 0 blocks"},
      {"5=0\n6=1\n5=1\n", 2, "d.cow.table line 3 maps sector 5 to block 1, which holds sector 6"},
      {"5=0\n6=1\n7=2\n5=3\n", 4, "d.cow.table line 4 maps sector 5 again (line 1)"},
      {"1=0\n2=99999999999999999999\n", 2, "d.cow.table line 2 is no sector=block pair"},
      {"1=0\n0=1\n\n", 2, "d.cow.table line 3 is no sector=block pair"},
  };
  Messages out;
  for (const Case& c : cases) {
    {
      std::ofstream t(cow + ".table", std::ios::trunc);
      t << c.table;
      std::ofstream d(cow, std::ios::trunc);
      d << std::string(c.blocks * SECTOR, 'o');
    }
    uint64_t data_size = c.blocks * SECTOR;
    bool taken = attach(0, img, "cow", cow);
    std::string said = out.take();
    EXPECT_EQ(taken, !*c.message) << c.table;
    EXPECT_NE(said.find(c.message), std::string::npos) << c.table << "\n" << said;
    if (taken) {
      // Each sector reads its own block.
      EXPECT_EQ(read(0, 1, 1), 0u);
      EXPECT_EQ(guest(SECTOR), std::string(SECTOR, 'o'));
      BogusDiskCleanup(registry());
    }
    // A refused table leaves both files as they were.
    EXPECT_EQ(file_text(cow + ".table"), c.table);
    EXPECT_EQ(file_text(cow).size(), data_size);
  }
}

TEST_F(Disks, OverlayHashSizeIsBounded) {
  std::string img = image("hash.img", 8 * SECTOR);
  std::string m = sim.M->name;
  std::string init = m + " bogus disk init 0 " + img + " newcow " + dir + "/h.cow ";
  for (const char* size : {"2147483647", "99999999999", "-1", "16777217", "12x"}) {
    EXPECT_EQ(sim.tcl("catch {" + init + size + "} msg; set msg"),
              m + " bogus disk init : hash size " + size +
                  " is not a number from 1 to 16777216 (0 for 1024)")
        << size;
    EXPECT_FALSE(BogusDisk_Find(registry(), 0)) << size;
  }
  Messages out;
  EXPECT_FALSE(attach(0, img, "newcow", dir + "/h.cow", COW_MAX_HASH_SIZE + 1));
  EXPECT_NE(out.take().find("hash size 16777217 is larger than 16777216"), std::string::npos);
  for (const char* size : {"0", "1", "16777216"}) {
    sim.tcl(init + size);
    BogusDisk* d = BogusDisk_Find(registry(), 0);
    ASSERT_TRUE(d && d->overlay) << size;
    EXPECT_EQ(d->overlay->hash_size, *size == '0' ? 1024 : atoi(size));
    BogusDiskCleanup(registry());
  }
}

// ----- commands -----

TEST_F(Disks, Commands) {
  std::string img = image("cmd.img", 20 * SECTOR);
  std::string m = sim.M->name;
  // rw ignores an overlay path and hash size.
  sim.tcl(m + " bogus disk init 4 " + img + " rw " + dir + "/ignored.cow 16");
  EXPECT_TRUE(BogusDisk_Find(registry(), 4));
  EXPECT_FALSE(BogusDisk_Find(registry(), 4)->overlay);
  EXPECT_FALSE(exists(dir + "/ignored.cow"));
  sim.tcl(m + " bogus disk init 6 " + img + " newcow " + dir + "/c.cow 8");
  // In the registry's order: the higher minor first.
  EXPECT_EQ(sim.tcl(m + " bogus disk display"),
            "{ minor 6 path " + img + " blksz 4096 devsz 10 cow_flags newcow cow_path " + dir +
                "/c.cow } { minor 4 path " + img +
                " blksz 4096 devsz 10 cow_flags rw cow_path (null) } ");
  EXPECT_EQ(read(4, 0, 2), 0u);
  EXPECT_EQ(write(6, 0, 1), 0u);
  EXPECT_EQ(sim.tcl(m + " bogus disk stat"), "{ minor 6 path " + img +
                                                 " reads 0 writes 512 } { minor 4 path " + img +
                                                 " reads 1024 writes 0 } ");
  EXPECT_EQ(sim.tcl(m + " bogus disk sync 6"), "ok");
  EXPECT_EQ(file_text(dir + "/c.cow.table"), "0=0\n");
  // A minor that is no number names no disk (read as 0 or 6 it would reach
  // one).
  for (const char* minor : {"5", "abc", "{}", "6x", "-1", "99999999999"}) {
    EXPECT_EQ(sim.tcl("catch {" + m + " bogus disk sync " + minor + "} msg; set msg"),
              m + " bogus disk sync : bad minor")
        << minor;
    EXPECT_EQ(sim.tcl("catch {" + m + " bogus disk init " + minor + " " + img + " r} msg; set msg"),
              std::string(*minor == '5' ? "" : m + " bogus disk init : bad minor"))
        << minor;
  }
  EXPECT_FALSE(BogusDisk_Find(registry(), 0));
  EXPECT_EQ(sim.tcl("catch {" + m + " bogus disk init 1 x} msg; set msg"),
            m + " bogus disk init : Wrong number of arguments - [minor] [imagepath] "
                "[r|w|rw|cow|newcow|restcow] [cowpath] [hashsize]");
  EXPECT_EQ(sim.tcl(m + " bogus disk cleanup"), "ok");
  EXPECT_EQ(sim.tcl(m + " bogus disk display"), "");
}

}  // namespace
