// Paravirtual device commands ("bogus"): set up, show, flush and remove the
// machine's disks, network devices and host sockets; and idle skip
// ("bogushalt").
#include <tcl.h>

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "command/command.h"
#include "command/command_internal.h"
#include "firmware/cow_overlay.h"
#include "firmware/firmware.h"
#include "firmware/paravirtual_disk.h"
#include "firmware/paravirtual_net.h"
#include "firmware/paravirtual_socket.h"
#include "firmware/private_folder.h"
#include "foundation/device_registry.h"
#include "foundation/messages.h"
#include "foundation/utils.h"
#include "machine/generic_machine.h"

// Turns command words into calls on the firmware's device code. A handler finds its machine from
// the selector, checks and converts the words, calls the device function and appends its reply to
// the interpreter's result; it returns 0 for success and 1 for an error, as Tcl expects. The
// builders at the end bind names to handlers with a word count: handlers with a fixed count read
// argv without testing argc, those with -1 test it themselves. The idle-skip handlers ignore the
// selector and work on settings shared by the whole program.
#define HANDLER(name) extern "C" int name(void* s, Tcl_Interp* interp, int argc, const char** argv)

namespace {

GenericMachine* machine_of(void* s) { return select_machine(static_cast<Selector*>(s)); }

// More lenient than read_minor: abc gives 0 and 12x gives 12, so the caller gets a number whatever
// the text is.
int decimal(const char* text) { return (int)strtol(text, nullptr, 10); }

// A disk's minor: a whole decimal number from 0 up. Other text (empty, abc,
// 1x) is no minor at all, where strtol would read it as minor 0 or 1 and
// reach a disk the user did not name.
bool read_minor(const char* text, int* minor) {
  char* end = nullptr;
  // strtol leaves errno alone when it succeeds, so an old ERANGE would otherwise make a good
  // number fail the test below.
  errno = 0;
  long v = strtol(text, &end, 10);
  // The range test comes before the cast to int: 2147483648 is one past INT32_MAX and is refused,
  // as is -1. Leading blanks pass, since strtol skips them. On false, *minor keeps its old value.
  if (end == text || *end != 0 || errno == ERANGE || v < 0 || v > INT32_MAX) return false;
  *minor = (int)v;
  return true;
}

// A word longer than size - 1 characters is cut, and the copy ends in a null byte either way; size
// must be that of the whole array.
void copy_word(char* dst, size_t size, const char* word) { snprintf(dst, size, "%s", word); }

// The modes that take a cowpath and a hash size. Case does not matter here, unlike the client,
// server and poll words of the socket command.
bool is_overlay_word(const char* mode) {
  return strcasecmp(mode, "cow") == 0 || strcasecmp(mode, "newcow") == 0 ||
         strcasecmp(mode, "restcow") == 0;
}

// Each disk of the machine, in the registry's index order.
template <typename F>
void for_each_disk(GenericMachine* M, F f) {
  // No machine or no device manager counts as no disks, so the display commands then succeed with
  // nothing added to the result.
  if (!M || !M->devmgr) return;
  uint32_t major = DeviceMgr__GetDeviceMajorNum(M->devmgr, BOGUS_DISK_FAMILY);
  uint32_t n = DeviceMgr__GetDeviceCount(M->devmgr, major);
  // The count is read once before the loop, so f must not add or remove disks.
  for (uint32_t i = 0; i < n; i++) {
    uint32_t minor = DeviceMgr__GetIndexMinor(M->devmgr, major, i);
    // The registry is walked by index but disks are found by minor; an index whose minor has no
    // disk is passed over.
    if (BogusDisk* d = BogusDisk_Find(M->devmgr, minor)) f((int)minor, d);
  }
}

}  // namespace

// ----- disks -----

HANDLER(init_bogusdisk_Cmd) {
  GenericMachine* M = machine_of(s);
  if (argc < 4) {
    SIM_TCLPRINT(interp,
                 "%s : Wrong number of arguments - [minor] [imagepath] "
                 "[r|w|rw|cow|newcow|restcow] [cowpath] [hashsize]",
                 argv[0]);
    return 1;
  }
  // Starts zeroed, so cowpath stays empty and hash_size stays 0 when their words are not given; 0
  // selects BOGUS_DISK_HASH_SIZE, as the error text below says.
  BogusDiskSpec spec{};
  int minor = 0;
  if (!read_minor(argv[1], &minor)) {
    SIM_TCLPRINT(interp, "%s : bad minor", argv[0]);
    return 1;
  }
  copy_word(spec.path, sizeof spec.path, argv[2]);
  copy_word(spec.mode, sizeof spec.mode, argv[3]);
  // With any other mode the words after it are not read at all.
  if (is_overlay_word(argv[3]) && argc > 4) {
    copy_word(spec.cowpath, sizeof spec.cowpath, argv[4]);
    if (argc > 5) {
      // The table's buckets are allocated whole: the size is bounded, and a
      // number that does not fit is refused rather than cut.
      char* end = nullptr;
      errno = 0;
      long long size = strtoll(argv[5], &end, 10);
      if (end == argv[5] || *end != 0 || errno == ERANGE || size < 0 || size > COW_MAX_HASH_SIZE) {
        SIM_TCLPRINT(interp, "%s : hash size %s is not a number from 1 to %d (0 for %d)", argv[0],
                     argv[5], COW_MAX_HASH_SIZE, BOGUS_DISK_HASH_SIZE);
        return 1;
      }
      // The cast loses nothing, because the test above has already held size between 0 and
      // COW_MAX_HASH_SIZE.
      spec.hash_size = (int32_t)size;
    }
  }
  return M && init_bogusdisk(M->devmgr, minor, &spec) ? 0 : 1;
}

HANDLER(display_bogusdisk_Cmd) {
  (void)argc, (void)argv;
  for_each_disk(machine_of(s), [&](int minor, BogusDisk* d) {
    // Each disk appends one braced group, so a script can walk the result as a Tcl list. A disk
    // without an overlay prints (null), which keeps a value after cow_path.
    SIM_TCLPRINT(interp, "{ minor %d path %s blksz %ld devsz %ld cow_flags %s cow_path %s } ",
                 minor, d->path, (long)d->block_size, (long)d->device_size, d->mode,
                 d->overlay ? d->overlay->path.c_str() : "(null)");
  });
  return 0;
}

HANDLER(display_bogusdiskstat_Cmd) {
  (void)argc, (void)argv;
  for_each_disk(machine_of(s), [&](int minor, BogusDisk* d) {
    // The figures after reads and writes are bytes moved, not numbers of operations.
    SIM_TCLPRINT(interp, "{ minor %d path %s reads %lu writes %lu } ", minor, d->path,
                 (unsigned long)d->bytes_read, (unsigned long)d->bytes_written);
  });
  return 0;
}

HANDLER(sync_bogusdisk_Cmd) {
  (void)argc;
  GenericMachine* M = machine_of(s);
  int minor = 0;
  // M is tested first because the lookup goes through it. No machine, a malformed number and a
  // minor without a disk all end in the same message.
  BogusDisk* d =
      M && read_minor(argv[1], &minor) ? BogusDisk_Find(M->devmgr, (uint32_t)minor) : nullptr;
  if (!d) {
    SIM_TCLPRINT(interp, "%s : bad minor", argv[0]);
    return 1;
  }
  // A disk with an overlay is flushed through the overlay alone, and a failure there ends the
  // command; BogusDisk_Sync is for disks without one.
  if (d->overlay && !COWsync(d->overlay)) {
    SIM_TCLPRINT(interp, "%s : sync failed", argv[0]);
    return 1;
  }
  if (!d->overlay) BogusDisk_Sync(d);
  SIM_TCLPRINT(interp, "ok");
  return 0;
}

HANDLER(cleanup_bogusdisk_Cmd) {
  (void)argc, (void)argv;
  GenericMachine* M = machine_of(s);
  // Without a machine there is nothing to remove, and the command still answers ok.
  if (M) BogusDiskCleanup(M->devmgr);
  SIM_TCLPRINT(interp, "ok");
  return 0;
}

// ----- network devices -----

HANDLER(init_bogusnet_Cmd) {
  GenericMachine* M = machine_of(s);
  // The command name is not counted, so argv[words] is the last argument.
  int words = argc - 1;
  if (words < 2) {
    SIM_TCLPRINT(interp,
                 "%s : Wrong number of arguments - {minor} {macaddr} {socketpath} [IRQ "
                 "IRQ_offset]",
                 argv[0]);
    return 1;
  }
  // Four words are minor, address, socket and IRQ with no offset. Refusing that here lets the code
  // below read argv[4] and argv[5] as a pair.
  if (words == 4) {
    SIM_TCLPRINT(interp, "%s : Must specify both IRQ and IRQOFFSET", argv[0]);
    return 1;
  }
  std::string path;
  if (words == 2) {
    // The default socket lives in the user's private folder.
    std::string folder = Private_Folder();
    // Without the folder there is no place for the default socket, so the command stops before a
    // device is set up.
    if (folder.empty()) {
      SIM_TCLPRINT(interp, "%s : couldn't init net", argv[0]);
      return 1;
    }
    path = folder + "/serversocketh0";
  } else {
    path = argv[3];
  }
  // The device is set up with 0 and 0 whatever these words say, so a pair such as 5 0 draws the
  // warning and 0 0 passes quietly.
  if (words >= 5 && (decimal(argv[4]) != 0 || decimal(argv[5]) != 0))
    sim_do_warning(WARN_NORMAL, "%s : IRQ %s and IRQ offset %s ignored", argv[0], argv[4], argv[5]);
  SIM_PRINT("bogus init using minor %s, mac %s, and path %s and irq %d and irqoffset %d\n", argv[1],
            argv[2], path.c_str(), 0, 0);
  if (!M || !init_bogusnet(M, decimal(argv[1]), argv[2], path.c_str(), 0, 0)) {
    SIM_TCLPRINT(interp, "%s : couldn't init net", argv[0]);
    return 1;
  }
  SIM_TCLPRINT(interp, "ok");
  return 0;
}

HANDLER(cleanup_bogusnet_Cmd) {
  (void)argc, (void)argv;
  BogusNetCleanup(machine_of(s));
  SIM_TCLPRINT(interp, "ok");
  return 0;
}

// ----- host sockets -----

HANDLER(init_bogus_socket_Cmd) {
  GenericMachine* M = machine_of(s);
  int words = argc - 1;
  if (words < 4) {
    SIM_TCLPRINT(interp,
                 "%s : Wrong number of arguments - [devno] [client|server] [server_name] "
                 "[server_port] [interrupt|poll] [irqoffset] [block|nonblock]",
                 argv[0]);
    return 1;
  }
  bool server;
  if (strcmp(argv[2], "client") == 0) {
    server = false;
  } else if (strcmp(argv[2], "server") == 0) {
    server = true;
  } else {
    SIM_TCLPRINT(interp, "%s : must specify either 'client' or 'server'", argv[0]);
    return 1;
  }
  // -1 stands for polling and is kept when the fifth word is absent or is poll. The word interrupt
  // alone gives 0, and interrupt 3 gives 3.
  int irqoffset = -1;
  bool block = true;
  if (words >= 5) {
    if (strcmp(argv[5], "interrupt") == 0) {
      irqoffset = words >= 6 ? decimal(argv[6]) : 0;
    } else if (strcmp(argv[5], "poll") != 0) {
      SIM_TCLPRINT(interp, "%s : must specify either 'interrupt' or 'poll'", argv[0]);
      return 1;
    }
  }
  // The words go by position, so nonblock needs an offset word before it even with poll: in 1
  // server host 5000 poll 0 nonblock the 0 is a filler that is not read.
  if (words >= 7) {
    if (strcmp(argv[7], "nonblock") == 0) {
      block = false;
    } else if (strcmp(argv[7], "block") != 0) {
      SIM_TCLPRINT(interp, "%s : must specify either 'block' or 'nonblock'", argv[0]);
      return 1;
    }
  }
  if (!M ||
      !BogusSocket_Init(M, decimal(argv[1]), server, argv[3], decimal(argv[4]), irqoffset, block)) {
    SIM_TCLPRINT(interp, "%s : couldn't init socket", argv[0]);
    return 1;
  }
  SIM_TCLPRINT(interp, "ok");
  return 0;
}

HANDLER(cleanup_bogussocket_Cmd) {
  (void)argc, (void)argv;
  BogusSocketCleanup(machine_of(s));
  SIM_TCLPRINT(interp, "ok");
  return 0;
}

// ----- idle skip -----

HANDLER(BogusHalt_tcl_cmd_display) {
  (void)s, (void)argc, (void)argv;
  if (Get_BogusHalt())
    SIM_TCLPRINT(interp, "Bogus halt is currently enabled with a delay of %ld\n",
                 (long)BogusHaltDelay);
  else
    SIM_TCLPRINT(interp, "Bogus halt is currently disabled\n");
  return 0;
}

HANDLER(BogusHalt_tcl_cmd_enable) {
  (void)s, (void)argc, (void)argv;
  // There is one switch for the program, not one for each machine: the selector is ignored, so
  // naming a machine makes no difference.
  Set_BogusHalt(1);
  SIM_TCLPRINT(interp, "Bogus halt enabled\n");
  return 0;
}

HANDLER(BogusHalt_tcl_cmd_disable) {
  (void)s, (void)argc, (void)argv;
  Set_BogusHalt(0);
  SIM_TCLPRINT(interp, "Bogus halt disabled\n");
  return 0;
}

HANDLER(BogusHalt_tcl_cmd_delay) {
  (void)s, (void)argc;
  int rc = 0;
  BogusHaltDelay = STRING2INT_rc(argv[1], &rc);
  SIM_TCLPRINT(interp, "Bogus halt delay set to %s ticks\n", argv[1]);
  // The delay is stored whether or not the halt is on, so it can be set first and the halt enabled
  // afterwards; the warning tells the user it is still off.
  if (!Get_BogusHalt()) SIM_TCLPRINT(interp, "WARNING: Bogus halt is currently disabled\n");
  return 0;
}

namespace {

SimCmdTable* build_disk_table(void*) {
  SimCmdTable* t = Init_SimCmdTable("bogusDisk");
  ADD_CMD(t, "init", init_bogusdisk_Cmd, -1,
          "{minor} {imagepath} {r|w|rw|cow|newcow} [{cowpath} {hashsize}]");
  ADD_CMD(t, "display", display_bogusdisk_Cmd, 0, "");
  ADD_CMD(t, "stat", display_bogusdiskstat_Cmd, 0, "");
  // The count of 1 is what lets the handler read argv[1] without looking at argc; init above has
  // optional words, so it gets -1 and checks for itself.
  ADD_CMD(t, "sync", sync_bogusdisk_Cmd, 1, "{minor}");
  ADD_CMD(t, "cleanup", cleanup_bogusdisk_Cmd, 0, "");
  return t;
}

SimCmdTable* build_net_table(void*) {
  SimCmdTable* t = Init_SimCmdTable("bogusNet");
  ADD_CMD(t, "init", init_bogusnet_Cmd, -1, "{minor} {macaddr} {socket_file} [IRQ IRQ_offset]");
  ADD_CMD(t, "cleanup", cleanup_bogusnet_Cmd, 0, "");
  return t;
}

SimCmdTable* build_socket_table(void*) {
  SimCmdTable* t = Init_SimCmdTable("bogusSocket");
  ADD_CMD(t, "init", init_bogus_socket_Cmd, -1,
          "{devno} {client|server} {server_name} {server_port} {interrupt|poll} {irqoffset} "
          "{block|nonblock}");
  ADD_CMD(t, "cleanup", cleanup_bogussocket_Cmd, 0, "");
  return t;
}

}  // namespace

extern "C" SimCmdTable* build_bogusCmd_table(void* arg) {
  SimCmdTable* t = Init_SimCmdTable("bogus");
  // The three builders take arg to fit the builder signature and do not use it; the machine is
  // found from the selector when a command runs.
  add_simtable(t, "disk", nullptr, nullptr, build_disk_table, arg, SCT_HR_REVEALED, nullptr);
  add_simtable(t, "net", nullptr, nullptr, build_net_table, arg, SCT_HR_REVEALED, nullptr);
  add_simtable(t, "socket", nullptr, nullptr, build_socket_table, arg, SCT_HR_REVEALED, nullptr);
  return t;
}

extern "C" SimCmdTable* build_bogushaltCmd_table(void*) {
  SimCmdTable* t = Init_SimCmdTable("bogushalt");
  ADD_CMD(t, "display", BogusHalt_tcl_cmd_display, 0, nullptr);
  ADD_CMD(t, "enable", BogusHalt_tcl_cmd_enable, 0, nullptr);
  ADD_CMD(t, "disable", BogusHalt_tcl_cmd_disable, 0, nullptr);
  // The handler reads argv[1] straight away and relies on this count of 1.
  ADD_CMD(t, "delay", BogusHalt_tcl_cmd_delay, 1, nullptr);
  return t;
}
