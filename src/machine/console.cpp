// Consoles: the guest's character input and output, connected to files,
// strings, programs on pseudo-terminals and TCP peers.
#include "machine/console.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tcl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/alloc.h"
#include "foundation/messages.h"
#include "foundation/utils.h"
#include "machine/generic_machine.h"
#include "machine/machine_env.h"

extern "C" {
int useXterms = 1;  // consoles open terminal windows unless -n, -e or -r
// When nonzero, guest output is also written to stdout, and Console_Read turns to standard input
// once no item has a byte.
int useInline = 0;
// Controls only the formatted copy that Console_Write prints with line headers. The attached items
// receive their bytes either way.
int print_console_output = 1;
// The IPv4 address listeners bind to. Text that inet_pton rejects falls back to loopback, so a
// host name here has no effect.
char console_listen_address[64] = "127.0.0.1";
int DEBUG_CONSOLE_on = 0;
}

// Null becomes an empty string, so an item's name and info can go to strcmp and strlen without a
// test. The copy belongs to the caller and is released with PELKO_FREE.
static char* dup_text(const char* t) {
  const char* s = t ? t : "";
  size_t n = strlen(s) + 1;
  char* p = static_cast<char*>(pelko_malloc(n, 1, "char", __FILE__, __LINE__));
  memcpy(p, s, n);
  return p;
}

using Lock = std::lock_guard<std::recursive_mutex>;

ConsoleDevice* Console_Init(const char* name, GenericMachine* M) {
  ConsoleDevice* c = TYPED_CALLOC(ConsoleDevice, 1);
  if (!c) return nullptr;
  c->name = dup_text(name);
  c->M = M;
  // The record is plain allocated memory and no constructor runs for it, so the mutex is created
  // separately and Console_Quit has to delete it separately.
  c->fds_lock = new std::recursive_mutex;
  return c;
}

// Whether an executable of that name is on the search path.
static bool program_on_path(const char* program) {
  const char* path = getenv("PATH");
  std::string dirs = path && *path ? path : "/usr/bin:/bin";
  // The bound includes dirs.size() so that a trailing colon still yields its last, empty element.
  // An empty element of PATH means the current directory, hence the "." below.
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = end > start ? dirs.substr(start, end - start) : ".";
    if (access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Console windows need a display and the xterm program. Without either they
// are switched off for the rest of the run, and the user is told once why:
// the consoles stay in the command window, as with -n.
static void console_windows_off(const char* why) {
  useXterms = 0;
  SIM_PRINT("Console windows are off: %s; the consoles stay in this window (-n turns them off)\n",
            why);
}

static bool console_windows_possible(void) {
  const char* display = getenv("DISPLAY");
  if (!display || !*display) {
    console_windows_off("there is no display (DISPLAY is not set)");
    return false;
  }
  if (!program_on_path("xterm")) {
    console_windows_off("the xterm program is not installed");
    return false;
  }
  return true;
}

// Tries to open a terminal window, and a failure there switches windows off for the consoles that
// follow. With useInline set, standard input becomes nonblocking, because Console_Read must return
// -1 when nothing was typed and not stall the simulation.
void Console_Activate(ConsoleDevice* c, const char* name) {
  if (!c) return;
  if (useXterms && console_windows_possible()) {
    fd_element* e = Console_Create_Program_IO(c, name, "xterm", FDS_INPUT | FDS_OUTPUT);
    // An xterm that cannot open its display ends at once.
    int status;
    if (e && e->child > 0 && waitpid(e->child, &status, WNOHANG) == e->child) {
      // This waitpid has already reaped the child. Clearing the number keeps release_item from
      // later killing an unrelated process that was given the same one.
      e->child = -1;
      std::string why = std::string("xterm cannot open the display ") + getenv("DISPLAY");
      console_windows_off(why.c_str());
    }
  }
  if (useInline) fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
}

// Frees an item that the caller has already unlinked. For a string item, fd is the read position
// and not a descriptor; closing it would shut some unrelated file. A child is killed first so that
// the wait for it ends.
static void release_item(fd_element* e) {
  if (e->reason != FDR_STRING && e->fd >= 0) close(e->fd);
  if (e->child > 0) {
    kill(e->child, SIGKILL);
    waitpid(e->child, nullptr, 0);
    e->child = -1;
  }
  PELKO_FREE(e->info);
  PELKO_FREE(e->name);
  PELKO_FREE(e);
}

static void flush_line(ConsoleDevice* c);

// Prints the held line, releases the items, then frees the record. The lock is deleted outside the
// inner block, because a mutex must not be destroyed while it is held.
void Console_Quit(ConsoleDevice* c) {
  if (!c) return;
  flush_line(c);
  {
    Lock g(*c->fds_lock);
    while (c->fds) {
      fd_element* e = c->fds;
      c->fds = e->next;
      release_item(e);
    }
    c->closed = 1;
    // A listener thread may still wake on a connection: the record stays for
    // it (it adds nothing to a closed console).
    if (c->listeners > 0) return;
  }
  delete c->fds_lock;
  PELKO_FREE(c->line_buffer);
  PELKO_FREE(c->name);
  PELKO_FREE(c);
}

// Makes an enabled item and appends it to the console's list. It copies name and info, and the
// item then owns fd. Items have no child and are not raw at first; creators set those fields
// afterwards.
fd_element* New_FD(ConsoleDevice* c, const char* name, int reason, int scope, const char* info,
                   int fd) {
  if (!c) {
    SIM_ERROR("Console:New_FD Unable to locate console for this machine!");
    return nullptr;
  }
  fd_element* e = TYPED_CALLOC(fd_element, 1);
  if (!e) return nullptr;
  e->name = dup_text(name);
  e->info = dup_text(info);
  e->reason = (FD_REASON)reason;
  e->scope = scope;
  e->state = FDS_ENABLE;
  e->fd = fd;
  e->child = -1;
  Lock g(*c->fds_lock);
  // A listener thread can get its connection after Console_Quit. The descriptor is then closed
  // here, since no item will exist to close it.
  if (c->closed) {
    if (e->fd >= 0 && reason != FDR_STRING) close(e->fd);
    PELKO_FREE(e->info);
    PELKO_FREE(e->name);
    PELKO_FREE(e);
    return nullptr;
  }
  // Appending keeps items in creation order, which is the order in which Console_Read asks them
  // for input.
  fd_element** pp = &c->fds;
  while (*pp) pp = &(*pp)->next;
  *pp = e;
  return e;
}

// Unlinks and releases dead items; the caller holds the lock.
static void drop_dead(ConsoleDevice* c) {
  // Holding the address of the link, not the previous item, lets the first item be removed like
  // any other. The link advances only when nothing was removed.
  for (fd_element** pp = &c->fds; *pp;) {
    fd_element* e = *pp;
    if (e->state == FDS_DEAD) {
      *pp = e->next;
      release_item(e);
    } else {
      pp = &e->next;
    }
  }
}

// Returns the first enabled or disabled item of that name, and releases the dead ones it passes on
// the way. The caller gets a pointer into the list, which holds good only until that item is
// released.
fd_element* SearchConsoleforID(ConsoleDevice* c, const char* name) {
  if (!c || !name) return nullptr;
  Lock g(*c->fds_lock);
  for (fd_element** pp = &c->fds; *pp;) {
    fd_element* e = *pp;
    if (e->state == FDS_DEAD) {
      *pp = e->next;
      release_item(e);
      continue;
    }
    if (strcmp(e->name, name) == 0) return e;
    pp = &e->next;
  }
  return nullptr;
}

fd_element* Console_Create_File_IO(ConsoleDevice* c, const char* name, const char* path,
                                   int scope) {
  if (!c || !path) return nullptr;
  // Nonblocking mode matters for pipes and devices, where a read without data would otherwise stop
  // the simulator. There is no truncation: output to an existing file overwrites it from the
  // start.
  int flags = O_NONBLOCK | O_CLOEXEC;
  if (scope == FDS_INPUT)
    flags |= O_RDONLY;
  else if (scope == FDS_OUTPUT)
    flags |= O_WRONLY | O_CREAT;
  else
    flags |= O_RDWR | O_CREAT;
  int fd = open(path, flags, 0644);
  struct stat st;
  // Opening a directory for reading succeeds and would fail only at the first read. errno is set
  // after close, which may change it, so that the warning gives the right reason.
  if (fd >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    fd = -1;
    errno = EISDIR;
  }
  if (fd < 0) {
    sim_print_warning(WARN_NORMAL, "console %s: can not open %s (%s)", name, path, strerror(errno));
    return nullptr;
  }
  return New_FD(c, name, FDR_FILE, scope, path, fd);
}

// The text itself is stored as info, and the 0 passed as fd is the position of the next character
// to read.
fd_element* Console_Create_String_IO(ConsoleDevice* c, const char* name, const char* text,
                                     int scope) {
  return New_FD(c, name, FDR_STRING, scope, text, 0);
}

// Returns a connected descriptor or -1, with the socket closed on failure. The socket is still
// blocking, so connect finishes or fails before returning; the caller switches to nonblocking
// afterwards. Only IPv4 and the first address found are tried.
int make_connect(const char* host, int port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    perror("socket() to Server failed");
    sim_do_warning(WARN_NORMAL, "socket failed");
    return -1;
  }
  int one = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  struct linger lg = {0, 0};
  setsockopt(s, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  struct addrinfo hints, *res = nullptr;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  char portbuf[16];
  snprintf(portbuf, sizeof portbuf, "%d", port);
  if (int found = getaddrinfo(host, portbuf, &hints, &res); found != 0 || !res) {
    sim_print_warning(WARN_NORMAL, "gethostbyname failed for %s (%s)", host,
                      found ? gai_strerror(found) : "no address");
    close(s);
    return -1;
  }
  int rc = connect(s, res->ai_addr, res->ai_addrlen);
  freeaddrinfo(res);
  if (rc != 0) {
    sim_print_warning(WARN_NORMAL, "connect to %s port %d failed (%s)", host, port,
                      strerror(errno));
    close(s);
    return -1;
  }
  return s;
}

fd_element* Console_Create_Socket_IO(ConsoleDevice* c, const char* name, const char* hostport,
                                     int scope) {
  if (!c || !hostport) return nullptr;
  std::string text = hostport;
  size_t colon = text.rfind(':');
  // The port is a number from 1 to 65535 after the last colon.
  char* end = nullptr;
  long port = colon == std::string::npos ? 0 : strtol(text.c_str() + colon + 1, &end, 10);
  // The order of the tests matters: without a colon, end stays null, and the first test keeps it
  // from being dereferenced. "host:5000" passes, "host:" has no digits, and "host:50x" stops at
  // the x.
  if (colon == std::string::npos || end == text.c_str() + colon + 1 || *end || port < 1 ||
      port > 65535) {
    sim_print_warning(WARN_NORMAL, "console %s: no port number in %s -- domain:port", name,
                      hostport);
    return nullptr;
  }
  std::string host = text.substr(0, colon);
  int fd = make_connect(host.c_str(), (int)port);
  if (fd < 0) return nullptr;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  return New_FD(c, name, FDR_SOCKET, scope, hostport, fd);
}

// Waits for one connection and returns its item, or nullptr on failure. A timeout below 1 waits
// without limit. The attempts count applies to interrupted waits only, so a wait that times out is
// not repeated.
fd_element* Setup_Listener_Socket(ConsoleDevice* c, const char* name, const char* info, int scope,
                                  int port, int timeout, int attempts, int no_reuse) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    sim_do_warning(WARN_NORMAL, "Unable to create socket for console connection");
    return nullptr;
  }
  // A peer may vanish between poll and accept. On a blocking socket accept would then hang past
  // the timeout.
  fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK);
  int one = 1;
  if (!no_reuse) setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  struct linger lg = {0, 0};
  setsockopt(s, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  struct sockaddr_in addr;
  memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  // Loopback unless the user widened the listening address.
  if (inet_pton(AF_INET, console_listen_address, &addr.sin_addr) != 1)
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int tries = 0;
  for (;;) {
    addr.sin_port = htons((uint16_t)port);
    if (bind(s, (struct sockaddr*)&addr, sizeof addr) == 0) break;
    // A port that cannot be bound moves the search to the next one, so 5000 may become 5001. The
    // item's info still holds the text the caller gave, and the messages show the port in use. The
    // search ends after 1000 further tries or at port 65535.
    if (++tries > 1000 || port >= 65535) {
      sim_do_warning(WARN_NORMAL, "Unable to create socket for console connection");
      close(s);
      return nullptr;
    }
    sim_do_warning(WARN_NORMAL, "Unable to bind socket for console connection port %d, trying %d\n",
                   port, port + 1);
    port++;
  }
  if (listen(s, 5) != 0) {
    sim_do_warning(WARN_NORMAL, "Unable to listen on socket for console connection");
    close(s);
    return nullptr;
  }
  for (int k = 1;; k++) {
    if (attempts > 0 || k == 1) {
      if (timeout < 1)
        SIM_PRINT("Waiting indefinitely for a console connection on port %d ...\n", port);
      else
        SIM_PRINT("Waiting for up to %d seconds for a console connection on port %d ...\n", timeout,
                  port);
    }
    struct pollfd pfd = {s, POLLIN, 0};
    int rc = poll(&pfd, 1, timeout < 1 ? -1 : timeout * 1000);
    if (rc > 0) {
      int conn = accept4(s, nullptr, nullptr, SOCK_CLOEXEC);
      // The listening socket serves a single connection and is closed whether or not accept
      // succeeded, so a later connection needs a new call.
      close(s);
      if (conn < 0) {
        sim_do_warning(WARN_NORMAL, "Accept on socket failed for console connection");
        return nullptr;
      }
      if (fcntl(conn, F_SETFL, fcntl(conn, F_GETFL) | O_NONBLOCK) != 0) {
        sim_do_warning(WARN_NORMAL,
                       "Accepted socket could not be made nonblocking for console connection");
        close(conn);
        return nullptr;
      }
      struct termios tio;
      if (tcgetattr(conn, &tio) == 0) {
        cfmakeraw(&tio);
        tio.c_oflag &= ~ONLCR;
        tcsetattr(conn, TCSANOW, &tio);
      }
      fd_element* e = New_FD(c, name, FDR_LISTEN, scope, info, conn);
      if (!e) return nullptr;
      // Raw items receive just the bytes the guest wrote; write_items leaves them out when
      // Console_Write adds a carriage return.
      e->raw = 1;
      SIM_PRINT("Console connection on port %d succeeded\n", port);
      return e;
    }
    if (rc == 0) break;
    if (errno == EINTR) {
      // With attempts = 3, interruptions in rounds 1 and 2 are retried and the one in round 3
      // gives up. With 0 or less, every interrupted wait is resumed.
      bool retry = k < attempts;
      if (attempts > 0)
        SIM_PRINT("Console connection attempt %d on port %d interrupted, %s...\n", k, port,
                  retry ? "retrying" : "aborting");
      if (retry || attempts <= 0) continue;
    }
    break;
  }
  sim_do_warning(WARN_NORMAL, "No console connection made");
  close(s);
  return nullptr;
}

// The arguments of a listener thread. It holds its own copies of the strings because the thread
// runs on after the call that started it, when the caller's text may be gone.
struct console_listener_param {
  ConsoleDevice* console;
  char* name;
  char* info;
  int32_t scope;
  int32_t port;
};

// Takes the lock because Console_Quit sets the flag from another thread.
static bool console_closed(ConsoleDevice* c) {
  Lock g(*c->fds_lock);
  return c->closed;
}

// Runs for the life of a background listener: wait for a connection, probe it until it breaks,
// mark its item dead, and listen again. The closed flag is tested at the top of each round, so the
// thread ends there and not in the middle of a wait.
static void* console_listener_func(void* arg) {
  console_listener_param* p = static_cast<console_listener_param*>(arg);
  for (;;) {
    if (console_closed(p->console)) return nullptr;
    fd_element* e =
        Setup_Listener_Socket(p->console, p->name, p->info, p->scope, p->port, 0, 10000, 1);
    if (!e) {
      // The pause keeps a lasting failure, such as a port that cannot be listened on, from turning
      // into a busy loop.
      sleep(1);
      continue;
    }
    // Probe through a descriptor of our own: the simulator thread may release
    // the item (and close its descriptor) at any time.
    int probe = -1;
    {
      Lock g(*p->console->fds_lock);
      // The pointer is compared with the live list before it is used, since the item may already
      // have been freed. If it is gone, probe stays -1 and the loop below ends after its first
      // sleep.
      for (fd_element* x = p->console->fds; x; x = x->next)
        if (x == e) probe = dup(e->fd);
    }
    for (;;) {
      sleep(5);
      char byte = 0x16;
      // A failed send is how a lost peer is noticed, at intervals of five seconds. MSG_NOSIGNAL
      // turns a broken connection into an error return; otherwise SIGPIPE could end the simulator.
      if (probe < 0 || send(probe, &byte, 1, MSG_NOSIGNAL) != 1) break;
    }
    if (probe >= 0) close(probe);
    sim_do_warning(WARN_NORMAL, "Console disconnected, reestablishing listener socket!");
    Lock g(*p->console->fds_lock);
    for (fd_element* x = p->console->fds; x; x = x->next)
      if (x == e) x->state = FDS_DEAD;  // released by the next search of the list
  }
  return nullptr;
}

// In the foreground the result is the item's pointer as an integer, or 0. In the background it is
// 1 as soon as the thread is started, before any connection exists.
intptr_t Console_Create_Listen_IO(ConsoleDevice* c, const char* name, const char* port, int scope,
                                  int attempts, int timeout, int background) {
  if (!c || !port) return 0;
  int p = atoi(port);
  if (!background)
    return (intptr_t)Setup_Listener_Socket(c, name, port, scope, p, timeout, attempts, 0);
  console_listener_param* param =
      new console_listener_param{c, dup_text(name), dup_text(port), scope, p};
  {
    Lock g(*c->fds_lock);
    // Counted before the thread starts, so that a Console_Quit at any later moment sees the
    // listener and leaves the record in place for it.
    c->listeners++;
  }
  pthread_t thread;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setscope(&attr, PTHREAD_SCOPE_SYSTEM);
  // No code here joins the thread, so it is detached and its resources are freed when it ends.
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  int ret = pthread_create(&thread, &attr, console_listener_func, param);
  pthread_attr_destroy(&attr);
  SIM_ASSERT(ret == 0);
  return 1;
}

// Starts a program on a pseudo-terminal. The child keeps the master side as descriptor 1, and the
// simulator reads and writes the slave side through the new item. The -S option tells xterm which
// terminal and which descriptor to use.
fd_element* Console_Create_Program_IO(ConsoleDevice* c, const char* name, const char* program,
                                      int scope) {
  if (!c || !program) return nullptr;
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) {
    SIM_ERROR("1: failed to open console master '%s'", "/dev/ptmx");
    return nullptr;
  }
  if (grantpt(master) != 0) perror("Unable to grant permissions on slave terminal");
  if (unlockpt(master) != 0) perror("Unable to unlock slave terminal");
  const char* sname = ptsname(master);
  std::string slave_name = sname ? sname : "";
  int slave = open(slave_name.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    close(master);
    SIM_ERROR("failed to open console slave '%s'", slave_name.c_str());
    return nullptr;
  }
  // The -S option names the terminal by its number: "d/" or "dd".
  std::string num = slave_name.size() > 9 ? slave_name.substr(9) : "1";
  char c0 = '1', c1 = '/';
  if (num.size() == 1) {
    c0 = num[0];
  } else if (num.size() == 2) {
    c0 = num[0];
    c1 = num[1];
  } else {
    sim_do_warning(WARN_NORMAL,
                   "The pseudo-terminal number is greater than 2 digits (%s) and xterm can't "
                   "handle it, using '1/' "
                   "instead.",
                   slave_name.c_str());
  }
  char option[32];
  snprintf(option, sizeof option, "-S%c%c%d", c0, c1, 1);
  // A close-on-exec pipe tells the parent whether the exec succeeded.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) report[0] = report[1] = -1;
  pid_t pid = fork();
  if (pid < 0) {
    SIM_ERROR("con fork failed");
    close(master);
    if (report[0] >= 0) close(report[0]), close(report[1]);
    fd_element* e = New_FD(c, name, FDR_PROGRAM, scope, program, slave);
    if (e) e->raw = 1;
    return e;
  }
  if (pid == 0) {
    sigset_t set;
    sigemptyset(&set);
    // A blocked signal stays blocked across exec, so an interrupt typed in the simulator's
    // terminal does not end the console window as well.
    sigaddset(&set, SIGINT);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    // The copy made by dup2 does not inherit close-on-exec, so descriptor 1 survives the exec
    // although master was opened with that flag.
    dup2(master, 1);
    struct termios tio;
    if (tcgetattr(1, &tio) == 0) {
      tio.c_iflag &= ~(IXOFF | IXON | IUCLC | ICRNL | IGNCR | INLCR);
      tio.c_oflag |= OPOST | ONLCR;
      tio.c_lflag &= ~(ISIG | ICANON | ECHO);
      tcsetattr(1, TCSANOW, &tio);
    }
    close(master);
    close(0);
    const char* argv[] = {program, option, "-T", name ? name : program, nullptr};
    execvp(program, const_cast<char* const*>(argv));
    int err = errno;
    if (report[1] >= 0) (void)!write(report[1], &err, sizeof err);
    // _exit skips the exit handlers and stdio buffers inherited from the simulator, which would
    // otherwise run and print a second time.
    _exit(127);
  }
  int exec_errno = 0;
  if (report[1] >= 0) {
    // The parent's own write end must be closed first, or the read below would never see the end
    // of the pipe. A successful exec closes the child's end and the read returns 0 bytes; a failed
    // one delivers the error number.
    close(report[1]);
    if (read(report[0], &exec_errno, sizeof exec_errno) != (ssize_t)sizeof exec_errno)
      exec_errno = 0;
    close(report[0]);
  }
  if (exec_errno) {
    SIM_ERROR("exec for %s failed: %s", program, strerror(exec_errno));
    waitpid(pid, nullptr, 0);
    close(master);
    close(slave);
    return nullptr;
  }
  // Drain what the program prints while it starts.
  char ch;
  // Waits for up to four characters, giving each about a tenth of a second, because the slave is
  // nonblocking and the program may not have written yet. Without this, its startup output would
  // be taken for typed input.
  for (int round = 0; round < 4; round++) {
    usleep(8000);
    for (int k = 0; k < 1001; k++) {
      if (read(slave, &ch, 1) == 1) {
        if (DEBUG_CONSOLE_on) SIM_PRINT("%s", printrep((unsigned char)ch));
        break;
      }
      usleep(100);
    }
  }
  while (read(slave, &ch, 1) == 1) {
    if (DEBUG_CONSOLE_on) SIM_PRINT("%s", printrep((unsigned char)ch));
    usleep(100);
  }
  // The child has its own copy of the master. If the simulator kept this one open, the slave would
  // not notice the program going away.
  close(master);
  fd_element* e = New_FD(c, name, FDR_PROGRAM, scope, program, slave);
  if (e) {
    e->child = pid;
    e->raw = 1;
  }
  return e;
}

void Console_Save_Lines(ConsoleDevice* c, int flag) {
  if (!c) return;
  // Buffering about to end prints the line held so far.
  if (!flag) flush_line(c);
  if (!flag || c->line_buffered) return;
  // The buffer is made on first use and grows in put_char; Console_Quit frees it.
  if (!c->line_buffer) {
    c->line_buffer = static_cast<char*>(pelko_zalloc(256, 1, "char", __FILE__, __LINE__));
    c->line_buffer_size = 256;
  }
  c->line_buffer_index = 0;
  c->line_buffered = 1;
}

static const char* line_header(ConsoleDevice* c) {
  return Make_Print_Header(c->M, 0,
                           (pelko_common.print_flags & PRINT_HEADER_CONSOLE) ? c->name : nullptr);
}

// Prints the character at once or adds it to the held line. The buffer is zero-terminated after
// each character, because the triggers match against the unfinished line.
static void put_char(ConsoleDevice* c, char ch) {
  if (!c->line_buffered) {
    SIM_CONSOLE_PRINT("%c", ch);
    return;
  }
  // The extra 1 is for the terminating zero: with size 256 the buffer grows once 255 characters
  // are held. If that fails, the character is dropped and the old buffer stays valid.
  if (c->line_buffer_index + 1 >= c->line_buffer_size) {
    int n = c->line_buffer_size + 256;
    char* b = static_cast<char*>(
        pelko_realloc(c->line_buffer, (uint64_t)n, 1, "char", __FILE__, __LINE__));
    if (!b) return;
    c->line_buffer = b;
    c->line_buffer_size = n;
  }
  c->line_buffer[c->line_buffer_index++] = ch;
  c->line_buffer[c->line_buffer_index] = 0;
}

// Prints the held line in one piece and resets the state kept for it, including the mark that lets
// triggers fire once per line. It does nothing when buffering is off or no text is held.
static void flush_line(ConsoleDevice* c) {
  if (!c->line_buffered || c->line_buffer_index == 0) return;
  SIM_CONSOLE_PRINT("%s%s", c->valid_line_header ? c->line_header : line_header(c), c->line_buffer);
  c->line_buffer_index = 0;
  c->line_buffer[0] = 0;
  c->valid_line_header = 0;
  c->FoundTriggerOnThisLine = 0;
}

// Sends one byte to every enabled output item, or only to those not raw. String items are passed
// over, as they have no descriptor to write to.
static void write_items(ConsoleDevice* c, unsigned char ch, bool only_cooked) {
  Lock g(*c->fds_lock);
  for (fd_element* e = c->fds; e; e = e->next) {
    if (!(e->scope & FDS_OUTPUT) || e->state != FDS_ENABLE || e->reason == FDR_STRING) continue;
    if (only_cooked && e->raw) continue;
    for (;;) {
      ssize_t n = write(e->fd, &ch, 1);
      if (n == 1) break;
      // The descriptors are nonblocking, so a full one reports EAGAIN. The byte is offered again
      // until it is taken, which keeps the output complete and in order.
      if (n == 0 || (n < 0 && (errno == EAGAIN || errno == EINTR))) continue;
      sim_do_warning(WARN_NORMAL, "write error: %d on %s, name=%s info=%s (fd=%d)", errno,
                     FDR_Format(e->reason), e->name, e->info, e->fd);
      // Disabling the item means that one broken connection gives a single warning and not one for
      // each later character.
      e->state = FDS_DISABLE;
      break;
    }
  }
}

void Console_Write_Bytes(ConsoleDevice* c, const uint8_t* bytes, uint64_t n) {
  SIM_CONSOLE_HOLD(1);
  for (uint64_t i = 0; i < n; i++) Console_Write(c, bytes[i]);
  SIM_CONSOLE_HOLD(0);
}

// Handles one guest byte: items get it unchanged first, then the printed copy is formatted, then
// triggers see the line so far, and last the column and line state move on. The line is flushed
// after the trigger test, so a trigger can still match on its newline.
void Console_Write(ConsoleDevice* c, int character) {
  if (!c) {
    sim_do_warning(WARN_NORMAL, "No console device");
    return;
  }
  unsigned char ch = (unsigned char)character;
  write_items(c, ch, false);
  if (useInline) {
    fputc(ch, stdout);
    fflush(stdout);
  }
  if (DEBUG_CONSOLE_on) SIM_PRINT("%s", printrep(ch));
  if (print_console_output && ch != 0 && !(ch == '\r' && c->column == 0)) {
    // A carriage return ends the printed line only once the next character is known. "A\r\n"
    // prints a single newline, while in "A\rB" one is inserted before B, which then starts a line
    // with a header of its own.
    if (c->force_new_line_next) {
      if (ch != '\n') put_char(c, '\n');
      c->force_new_line_next = 0;
    }
    if (ch == '\r') c->force_new_line_next = 1;
    if (ch != '\n') {
      if (c->column == 0) {
        if (c->line_buffered) {
          // The header is saved with the line's first character, so the printed line shows the
          // state at its start and not at the flush.
          snprintf(c->line_header, sizeof c->line_header, "%s", line_header(c));
          c->valid_line_header = 1;
        } else {
          SIM_CONSOLE_PRINT("%s", line_header(c));
        }
      }
      // Control characters below 32 print in caret form, except a tab, which
      // is layout; bytes 0x80..0xFF are data.
      if (ch < 32 && ch != '\r' && ch != '\t') {
        // Adding 64 gives the caret letter: escape, 27, becomes 91 and prints as ^[.
        put_char(c, '^');
        put_char(c, (char)(ch + 64));
      } else {
        put_char(c, (char)ch);
      }
    } else {
      put_char(c, '\n');
    }
  }
  if (c->numConsoleTriggers > 0 && !c->FoundTriggerOnThisLine && c->line_buffered &&
      c->line_buffer) {
    char pattern[512], proc[512];
    if (menv_console_trigger_match(c->M, c, c->line_buffer, pattern, sizeof pattern, proc,
                                   sizeof proc)) {
      menv_console_trigger_stop();
      c->FoundTriggerOnThisLine = 1;
      // The guest's line is one list word: it is never parsed as Tcl.
      char linenum[32];
      // linenum counts finished lines, and the one being matched is still open, hence the added 1.
      snprintf(linenum, sizeof linenum, "%llu", (unsigned long long)(c->linenum + 1));
      const char* words[] = {"sim",     c->M && c->M->name ? c->M->name : "",
                             "match",   pattern,
                             "linenum", linenum,
                             "line",    c->line_buffer};
      // The 8 is the number of entries in words and has to change with that list.
      menv_call_trigger_proc(proc, 8, words);
    }
  }
  if (ch == '\n') {
    c->linenum++;
    // After a bare newline, items that are not raw also get a carriage return, so that their next
    // line starts at the left edge. If the guest sent its own just before, the column is already 0
    // and no second one is added.
    if (c->column != 0) {
      write_items(c, '\r', true);
      c->column = 0;
    }
    flush_line(c);
  } else if (ch == '\r') {
    c->column = 0;
  } else if (ch == 8) {
    // The column stops at 1 because 0 means the start of a line; reaching it would print the
    // header again in the middle of one.
    if (c->column > 1) c->column--;
  } else {
    c->column++;
  }
}

// Returns the next input byte, or -1 when there is none. The first enabled input item that has a
// byte supplies it, and standard input comes last.
int Console_Read(ConsoleDevice* c) {
  if (!c) return -1;
  // The guest asks for input: what it wrote so far (a prompt without its
  // newline) reaches the terminal first.
  flush_line(c);
  fflush(Pelko_Output_File);
  if (Pelko_Output_File != stdout) fflush(stdout);
  if (c->insert_cr) {
    c->insert_cr = 0;
    return 13;
  }
  int result = -1;
  {
    Lock g(*c->fds_lock);
    for (fd_element* e = c->fds; e && result < 0; e = e->next) {
      if (e->state != FDS_ENABLE || !(e->scope & FDS_INPUT)) continue;
      if (e->reason == FDR_STRING) {
        size_t len = strlen(e->info);
        if ((size_t)e->fd < len) {
          result = (unsigned char)e->info[e->fd++];
        } else if (len > 0 && e->info[len - 1] != '\n') {
          e->info[len - 1] = '\n';
          e->fd = (int)len;
          result = '\n';
        } else {
          e->state = FDS_DEAD;
        }
        continue;
      }
      unsigned char b;
      ssize_t n = read(e->fd, &b, 1);
      if (n == 1) {
        result = b;
      } else if (n == 0) {
        // End of input only marks the item. It is unlinked later by SearchConsoleforID or
        // console_list, so this loop can go on following e->next.
        e->state = FDS_DEAD;
      } else if (errno != EAGAIN && errno != EINTR) {
        sim_do_warning(WARN_NORMAL, "read error on %s, name=%s info=%s (fd=%d)",
                       FDR_Format(e->reason), e->name, e->info, e->fd);
        perror(e->name);
        e->state = FDS_DISABLE;
      }
    }
  }
  if (result >= 0 && c->M && c->M->input_delay) menv_add_input_delay_task(c->M);
  if (result < 0) {
    if (!useInline) return -1;
    unsigned char b;
    if (read(0, &b, 1) != 1) return -1;
    result = b;
  }
  // With this option a newline is delivered as two bytes: the newline now, and 13 from the
  // insert_cr test at the next call.
  if (c->M && c->M->options.machine_options[MO_CONSOLE_CR] && result == '\n') c->insert_cr = 1;
  if (DEBUG_CONSOLE_on) SIM_PRINT("%s", printrep(result));
  return result;
}

const char* FDS_Format(int state) {
  switch (state) {
    case FDS_ENABLE:
      return "ENABLE";
    case FDS_DISABLE:
      return "DISABLE";
    case FDS_DEAD:
      return "DEAD";
  }
  return "unknown FDS value";
}

const char* FDSc_Format(int scope) {
  switch (scope) {
    case FDS_INPUT:
      return "input";
    case FDS_OUTPUT:
      return "output";
    case FDS_INPUT | FDS_OUTPUT:
      return "input+output";
  }
  return "unknown scope value";
}

const char* FDR_Format(int reason) {
  switch (reason) {
    case FDR_FILE:
      return "file";
    case FDR_STRING:
      return "string";
    case FDR_SOCKET:
      return "socket";
    case FDR_LISTEN:
      return "listen";
    case FDR_PROGRAM:
      return "program";
  }
  return "unknown FDR value";
}

void console_list(Tcl_Interp* interp, ConsoleDevice* c) {
  if (!c) return;
  Lock g(*c->fds_lock);
  // Dead items are released first so that the listing shows only enabled and disabled ones. This
  // happens even with a null interp, when no text is returned.
  drop_dead(c);
  std::string out;
  for (fd_element* e = c->fds; e; e = e->next) {
    if (!out.empty()) out += "\n";
    out += std::string(e->name) + " :: " + " " + FDS_Format(e->state) + " " +
           FDSc_Format(e->scope) + " " + FDR_Format(e->reason) + " : " + e->info;
  }
  if (interp) Tcl_AppendResult(interp, out.c_str(), (char*)nullptr);
}
