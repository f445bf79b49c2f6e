// The command server: one remote client at a time drives the simulator over
// TCP with the same Tcl commands a user types.
//
// The server listens on the loopback address unless the -s option names
// another one, and says where it listens on standard error. Input from the
// client is collected until it holds a complete Tcl command ending in a
// newline; each such command is evaluated once and answered with its result
// followed by "\nDONE\n". A failed command's answer starts with "ERROR: ".
// Text still open when the client closes its sending side is evaluated if it
// forms a complete command.
//
// Two paths serve the client. While Tcl waits at the prompt, its standard
// input is a channel of our own that waits on the terminal and the socket
// together. While a simulation runs, a job in each machine's event kernel
// serves the socket whenever SIGIO reports activity; a "stop" sent then stops
// the running simulation.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <tcl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "command/command.h"
#include "foundation/messages.h"
#include "machine/generic_machine.h"
#include "tsim/tsim.h"

namespace {

constexpr const char* kDone = "\nDONE\n";
constexpr const char* kErrorMarker = "ERROR: ";
// Input held for one unfinished command; a client that exceeds it is dropped.
constexpr size_t kMaxPending = 1 << 20;
constexpr uint32_t kJobStack = 1048576;

std::string bind_address = "127.0.0.1";
int listen_fd = -1;
int client_fd = -1;
unsigned client_generation = 0;  // tells a reconnected client from the one a reply was for
std::string pending;             // received text not yet evaluated

void set_async(int fd) {
  fcntl(fd, F_SETOWN, getpid());
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_ASYNC | O_NONBLOCK);
}

void close_client(void) {
  if (client_fd >= 0) close(client_fd);
  client_fd = -1;
  pending.clear();
}

void send_all(unsigned generation, const char* data, size_t len) {
  while (len > 0 && client_fd >= 0 && generation == client_generation) {
    ssize_t n = send(client_fd, data, len, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      fd_set w;
      FD_ZERO(&w);
      FD_SET(client_fd, &w);
      select(client_fd + 1, nullptr, &w, nullptr, nullptr);
      continue;
    }
    if (n <= 0) {
      close_client();
      return;
    }
    data += n;
    len -= (size_t)n;
  }
}

struct Evaluation {
  const char* script;
  int status;
  std::string result;
};

void* evaluate_body(job_p, void* a0, void*, void*, void*) {
  Evaluation* e = static_cast<Evaluation*>(a0);
  Tcl_Interp* interp = pelko_common.interp;
  e->status = Tcl_EvalEx(interp, e->script, -1, TCL_EVAL_GLOBAL);
  e->result = Tcl_GetStringResult(interp);
  return nullptr;
}

// Evaluates one command and answers it. The interpreter's result is kept, so
// a command served while another runs (a "stop" during "go") leaves the
// running command's result alone. Inside an event-kernel job the evaluation
// runs on the kernel's main stack.
void evaluate_and_answer(const std::string& command) {
  Tcl_Interp* interp = pelko_common.interp;
  if (!interp) return;
  unsigned generation = client_generation;
  Evaluation e{command.c_str(), TCL_ERROR, {}};
  Tcl_Obj* saved = Tcl_GetObjResult(interp);
  Tcl_IncrRefCount(saved);
  if (tsim_active_job)
    current_call(evaluate_body, &e, nullptr, nullptr, nullptr);
  else
    evaluate_body(nullptr, &e, nullptr, nullptr, nullptr);
  Tcl_SetObjResult(interp, saved);
  Tcl_DecrRefCount(saved);
  std::string reply;
  if (e.status == TCL_ERROR) reply = kErrorMarker;
  reply += e.result;
  reply += kDone;
  send_all(generation, reply.data(), reply.size());
}

// Where the shortest prefix of the pending text that ends in a newline and
// that Tcl calls complete ends, or 0. The commands are parsed one after the
// other from the start, each once, so that a long command (a procedure of
// thousands of lines, sent in many pieces) costs a pass over its text per
// piece rather than a test of every line's prefix: a prefix is complete
// where a command ends with its newline, where a comment line ends, or at
// the end of a line of blanks between commands; any other newline lies
// inside a command, whose prefix is not complete. Text that Tcl cannot
// parse for another reason than its end is tested line by line as before,
// from the command where it starts.
size_t complete_prefix(void) {
  size_t last = pending.rfind('\n');
  if (last == std::string::npos) return 0;
  const size_t end = last + 1;
  const char* text = pending.data();
  size_t p = 0;
  while (p < end) {
    // Blanks between commands: their line is a complete prefix.
    while (p < end && (text[p] == ' ' || text[p] == '\t' || text[p] == '\r' || text[p] == '\n')) {
      if (text[p] == '\n') return p + 1;
      p++;
    }
    if (p >= end) break;
    if (text[p] == '#') {
      // A comment ends at a newline that no backslash escapes.
      for (; p < end; p++) {
        if (text[p] == '\\') {
          p++;
          continue;
        }
        if (text[p] == '\n') return p + 1;
      }
      return 0;
    }
    Tcl_Parse parse;
    if (Tcl_ParseCommand(nullptr, text + p, (int)(end - p), 0, &parse) != TCL_OK) {
      if (parse.incomplete) return 0;
      for (size_t nl = pending.find('\n', p); nl != std::string::npos && nl < end;
           nl = pending.find('\n', nl + 1)) {
        std::string from_here = pending.substr(p, nl + 1 - p);
        if (Tcl_CommandComplete(from_here.c_str())) return nl + 1;
      }
      return 0;
    }
    size_t next = (size_t)(parse.commandStart + parse.commandSize - text);
    Tcl_FreeParse(&parse);
    if (next <= p) return 0;  // no progress: cannot happen with text left
    if (text[next - 1] == '\n') return next;
    p = next;  // a command ended by ';': the line goes on
  }
  return 0;
}

// Takes the next complete command off the pending text: the shortest prefix
// that ends in a newline and that Tcl calls complete. At end of input the
// rest counts too when it is complete.
bool next_command(std::string& command, bool at_end) {
  if (size_t n = complete_prefix()) {
    command = pending.substr(0, n);
    pending.erase(0, n);
    return true;
  }
  if (at_end && !pending.empty() && Tcl_CommandComplete(pending.c_str())) {
    command.swap(pending);
    pending.clear();
    return true;
  }
  return false;
}

bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

// Evaluates every complete command received so far. Commands may nest (a
// command served while another runs takes its text off the same buffer), so
// each one is removed before it runs.
void run_pending(bool at_end) {
  std::string command;
  unsigned generation = client_generation;
  while (client_fd >= 0 && generation == client_generation && next_command(command, at_end)) {
    if (blank(command)) continue;
    evaluate_and_answer(command);
  }
}

void accept_client(void) {
  int fd = accept(listen_fd, nullptr, nullptr);
  if (fd < 0) return;
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  client_fd = fd;
  client_generation++;
  pending.clear();
  set_async(fd);
}

// Reads what the client has sent and evaluates the complete commands in it,
// until no more data is waiting or the client has gone.
void serve_client(void) {
  char buf[4096];
  while (client_fd >= 0) {
    ssize_t n = recv(client_fd, buf, sizeof buf, 0);
    if (n > 0) {
      pending.append(buf, (size_t)n);
      if (pending.size() > kMaxPending) {
        std::string reply = std::string(kErrorMarker) + "command longer than " +
                            std::to_string(kMaxPending) + " bytes" + kDone;
        send_all(client_generation, reply.data(), reply.size());
        close_client();
        return;
      }
      run_pending(false);
      continue;
    }
    if (n == 0) {  // the client closed its side: finish what is complete
      run_pending(true);
      close_client();
      return;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    if (errno != ECONNRESET) fprintf(stderr, "Command server: recv failed: %s\n", strerror(errno));
    close_client();
    return;
  }
}

// Serves what is waiting: the client's commands, and when it has gone (or
// none was connected) the next connection with whatever it has sent already.
// SIGIO reports a change only once, and the data a client sends before it is
// accepted raises none on its socket, so a run's server job that took only
// one step per signal would leave such a client unanswered.
void serve_socket(void) {
  for (;;) {
    if (client_fd < 0) {
      accept_client();
      if (client_fd < 0) return;
    }
    serve_client();
    if (client_fd >= 0) return;  // nothing more from the client for now
  }
}

void sigio_handler(int) { GenericMachine_Schedule_All_Asynchronous_Jobs(); }

// --- the standard-input channel that also serves the socket -------------------

int select_close(ClientData, Tcl_Interp*) { return EINVAL; }

int select_output(ClientData, const char*, int, int* error) {
  *error = EINVAL;
  return -1;
}

void select_watch(ClientData, int) {}

int select_get_handle(ClientData, int direction, ClientData* handle) {
  if (direction == TCL_READABLE) {
    *handle = (ClientData)(intptr_t)0;
    return TCL_OK;
  }
  if (direction == TCL_WRITABLE) {
    *handle = (ClientData)(intptr_t)1;
    return TCL_OK;
  }
  return TCL_ERROR;
}

// Waits on the socket and, when standard input is a terminal, on it too;
// serves the socket until the terminal has input. Standard input that is not
// a terminal is never read: the prompt then only serves the socket.
int select_input(ClientData, char* buf, int size, int* error) {
  bool tty = isatty(0);
  for (;;) {
    int sock = client_fd >= 0 ? client_fd : listen_fd;
    fd_set r;
    FD_ZERO(&r);
    FD_SET(sock, &r);
    if (tty) FD_SET(0, &r);
    int rc = select(sock + 1, &r, nullptr, nullptr, nullptr);
    if (rc < 0) {
      if (errno == EINTR) continue;
      *error = errno;
      return -1;
    }
    if (FD_ISSET(sock, &r)) {
      serve_socket();
      continue;
    }
    if (tty && FD_ISSET(0, &r)) {
      ssize_t n = read(0, buf, (size_t)size);
      if (n < 0) *error = errno;
      return (int)n;
    }
  }
}

Tcl_ChannelType select_channel_type = {
    "select",               // type name
    TCL_CHANNEL_VERSION_2,  // version
    select_close,           // close
    select_input,           // input
    select_output,          // output
    nullptr,                // seek
    nullptr,                // set option
    nullptr,                // get option
    select_watch,           // watch
    select_get_handle,      // get handle
    nullptr,                // close2
    nullptr,                // block mode
    nullptr,                // flush
    nullptr,                // handler
    nullptr,                // wide seek
    nullptr,                // thread action
    nullptr,                // truncate
};

// --- the server job of each machine ---------------------------------------------

void server_job_body(void* arg) {
  GenericMachine* M = static_cast<GenericMachine*>(arg);
  for (;;) {
    serve_socket();
    tsim_p sim = M->sim;
    job_p self = tsim_active_job;
    if (!sim || !self) return;
    job_waitq_add(&self->proxy, &sim->asynchronous_job_waitq, JOB_BLOCKED, 0);
    tsim_dispatch(sim);
  }
}

}  // namespace

extern "C" void PelkoServer_Set_Address(const char* address) {
  bind_address = address && *address ? address : "127.0.0.1";
}

extern "C" void PelkoServer_Init(Tcl_Interp* interp) {
  int port = pelko_common.server_port;
  if (port <= 0) return;
  if (port > 65535) {
    fprintf(stderr, "Command server: port %d is out of range (1 to 65535); no server\n", port);
    return;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons((uint16_t)port);
  if (inet_pton(AF_INET, bind_address.c_str(), &addr.sin_addr) != 1) {
    fprintf(stderr, "Command server: '%s' is not an IPv4 address; no server\n",
            bind_address.c_str());
    return;
  }
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    fprintf(stderr, "Command server: can't create socket: %s; no server\n", strerror(errno));
    return;
  }
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    fprintf(stderr, "Command server: bind to %s port %d failed: %s; no server\n",
            bind_address.c_str(), port, strerror(errno));
    close(fd);
    return;
  }
  if (listen(fd, 1) != 0) {
    fprintf(stderr, "Command server: listen on %s port %d failed: %s; no server\n",
            bind_address.c_str(), port, strerror(errno));
    close(fd);
    return;
  }
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = sigio_handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  if (sigaction(SIGIO, &sa, nullptr) != 0) perror("sigaction(SIGIO)");
  set_async(fd);
  listen_fd = fd;
  Tcl_Channel chan =
      Tcl_CreateChannel(&select_channel_type, "SelectChannel", nullptr, TCL_READABLE);
  Tcl_RegisterChannel(interp, chan);
  Tcl_SetStdChannel(chan, TCL_STDIN);
  fprintf(stderr, "Command server listening on %s port %d\n", bind_address.c_str(), port);
  if (bind_address != "127.0.0.1")
    fprintf(stderr, "Command server: any host that reaches %s can run commands here\n",
            bind_address.c_str());
}

extern "C" void PelkoServer_Machine_Init(GenericMachine* M) {
  if (listen_fd < 0 || !M || !M->sim) return;
  job_new_stack(M->sim, "ServerSocket", server_job_body, M, kJobStack);
}
