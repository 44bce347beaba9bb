// SPDX-License-Identifier: MIT
#include "terminal_session.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace term_test {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void ThrowErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Everything the child needs, built before fork so the child only makes
// async-signal-safe calls. argv/envp point into the storage vectors, which a
// move keeps in place but a copy would not.
struct ChildPlan {
  ChildPlan() = default;
  ChildPlan(ChildPlan&&) = default;
  ChildPlan(const ChildPlan&) = delete;
  ChildPlan& operator=(const ChildPlan&) = delete;

  std::vector<std::string> argv_storage;
  std::vector<std::string> env_storage;
  std::vector<char*> argv;
  std::vector<char*> envp;
  std::string cwd;
  int stdio[3] = {-1, -1, -1};
  int controlling_tty = -1;
  std::vector<std::pair<int, rlim_t>> rlimits;
};

std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> result;
  result.reserve(strings.size() + 1);
  for (std::string& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

std::string EnvName(const std::string& entry) { return entry.substr(0, entry.find('=')); }

std::vector<std::string> BuildEnv(const std::vector<std::string>& extra, bool with_term) {
  const char* home = std::getenv("HOME");
  std::vector<std::string> env = {"PATH=/usr/local/bin:/usr/bin:/bin",
                                  std::string("HOME=") + (home ? home : "/"), "LANG=C.UTF-8"};
  if (with_term) env.emplace_back("TERM=xterm-256color");
  for (const std::string& entry : extra) {
    auto same = std::find_if(env.begin(), env.end(),
                             [&](const auto& e) { return EnvName(e) == EnvName(entry); });
    if (same != env.end()) {
      *same = entry;
    } else {
      env.push_back(entry);
    }
  }
  return env;
}

ChildPlan MakePlan(const std::vector<std::string>& argv, const std::string& cwd,
                   std::vector<std::string> env) {
  if (argv.empty()) throw std::invalid_argument("argv must not be empty");
  ChildPlan plan;
  plan.argv_storage = argv;
  plan.env_storage = std::move(env);
  plan.argv = CStrings(plan.argv_storage);
  plan.envp = CStrings(plan.env_storage);
  plan.cwd = cwd;
  return plan;
}

[[noreturn]] void FailChild(int error_fd) {
  int err = errno;
  ssize_t ignored = write(error_fd, &err, sizeof err);
  (void)ignored;
  _exit(127);
}

[[noreturn]] void RunChild(const ChildPlan& plan, int error_fd) {
  // Dispositions ignored by the test process would survive exec.
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  if (setsid() < 0) FailChild(error_fd);
  if (plan.controlling_tty >= 0 && ioctl(plan.controlling_tty, TIOCSCTTY, 0) < 0) {
    FailChild(error_fd);
  }
  // Lift the sources above 2 first so one dup2 cannot clobber another's
  // source (the test may run with fd 0 closed).
  int high[3];
  for (int i = 0; i < 3; ++i) {
    high[i] = fcntl(plan.stdio[i], F_DUPFD_CLOEXEC, 3);
    if (high[i] < 0) FailChild(error_fd);
  }
  for (int i = 0; i < 3; ++i) {
    if (dup2(high[i], i) < 0) FailChild(error_fd);
  }
  for (const auto& [resource, value] : plan.rlimits) {
    const struct rlimit limit = {value, value};
    if (setrlimit(resource, &limit) < 0) FailChild(error_fd);
  }
  if (!plan.cwd.empty() && chdir(plan.cwd.c_str()) < 0) FailChild(error_fd);
  // Whatever the test process left open without O_CLOEXEC stays out.
  close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  execve(plan.argv[0], plan.argv.data(), plan.envp.data());
  FailChild(error_fd);
}

// Forks and execs; throws with the child's errno if it never reached exec.
pid_t StartChild(const ChildPlan& plan) {
  int error_pipe[2];
  if (pipe2(error_pipe, O_CLOEXEC) < 0) ThrowErrno("pipe2");
  UniqueFd error_read(error_pipe[0]);
  UniqueFd error_write(error_pipe[1]);
  pid_t pid = fork();
  if (pid < 0) ThrowErrno("fork");
  if (pid == 0) RunChild(plan, error_write.Get());
  error_write.Reset();
  int err = 0;
  ssize_t n = 0;
  do {
    n = read(error_read.Get(), &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof err)) {
    waitpid(pid, nullptr, 0);
    throw std::system_error(err, std::generic_category(), "starting " + plan.argv_storage[0]);
  }
  return pid;
}

// A pidfd lets poll() wake on exit without a SIGCHLD handler. Called through
// syscall() because glibc 2.36's <sys/pidfd.h> lacks C linkage for C++.
UniqueFd OpenPidFd(pid_t pid) {
  UniqueFd fd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  if (fd.Get() < 0) {
    int err = errno;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    throw std::system_error(err, std::generic_category(), "pidfd_open");
  }
  return fd;
}

UniqueFd OpenOrThrow(const std::string& path, int flags) {
  UniqueFd fd(open(path.c_str(), flags | O_CLOEXEC, 0644));
  if (fd.Get() < 0) ThrowErrno("open " + path);
  return fd;
}

int PollTimeoutMs(Clock::time_point end) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, INT_MAX));
}

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string CellText(const VTermScreenCell& cell) {
  // libvterm marks the right half of a wide character with -1.
  if (cell.chars[0] == static_cast<uint32_t>(-1)) return "";
  if (cell.chars[0] == 0) return " ";
  std::string text;
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
    AppendUtf8(text, cell.chars[i]);
  }
  return text;
}

// 0.1.4 keeps default colours as RGB with a flag; only the flag tells them
// apart from an explicit colour of the same value.
int ColorIndex(const VTermColor& color, bool is_default) {
  if (is_default) return kDefaultColor;
  if (VTERM_COLOR_IS_INDEXED(&color)) return color.indexed.idx;
  return kDirectColor;
}

// Reads once; returns false (and closes) at end of file or on error.
bool ReadOnce(UniqueFd& fd, std::string& sink) {
  char buf[16384];
  ssize_t n = read(fd.Get(), buf, sizeof buf);
  if (n > 0) {
    sink.append(buf, static_cast<size_t>(n));
    return true;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  fd.Reset();
  return false;
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) Reset(other.Release());
  return *this;
}

int UniqueFd::Release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

struct EmulatorCallbacks {
  static void Output(const char* bytes, size_t len, void* user) {
    auto* session = static_cast<TerminalSession*>(user);
    if (session->silent_) return;
    // libvterm answers these from its own state, which knows no mode 1036:
    // the session answers them itself.
    const std::string_view reply(bytes, len);
    if (session->changed_modes_ && (reply.starts_with("\x1b[?1036;") ||
                                    reply.starts_with("\x1b[?7;") || reply.starts_with("\x1bP"))) {
      return;
    }
    session->pending_input_.append(reply);
  }
  static int SetTermProp(VTermProp prop, VTermValue* value, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE) {
      static_cast<TerminalSession*>(user)->cursor_visible_ = value->boolean;
    }
    return 1;
  }
  static const VTermScreenCallbacks* Screen() {
    static const VTermScreenCallbacks callbacks = [] {
      VTermScreenCallbacks c{};
      c.settermprop = &SetTermProp;
      return c;
    }();
    return &callbacks;
  }
};

void TerminalSession::VTermDeleter::operator()(VTerm* vt) const { vterm_free(vt); }

TerminalSession::TerminalSession(const SessionOptions& options)
    : rows_(options.rows),
      cols_(options.cols),
      kitty_keyboard_(options.kitty_keyboard),
      silent_(options.silent),
      changed_modes_(options.changed_modes) {
  if (rows_ <= 0 || cols_ <= 0 || rows_ > USHRT_MAX || cols_ > USHRT_MAX) {
    throw std::invalid_argument("bad terminal size");
  }
  ChildPlan plan = MakePlan(options.argv, options.cwd, BuildEnv(options.env, /*with_term=*/true));
  plan.rlimits = options.rlimits;

  vt_.reset(vterm_new(rows_, cols_));
  vterm_set_utf8(vt_.get(), 1);
  VTermScreen* screen = vterm_obtain_screen(vt_.get());
  vterm_screen_set_callbacks(screen, EmulatorCallbacks::Screen(), this);
  vterm_screen_enable_altscreen(screen, 1);
  // Without this reset 0.1.4 crashes on the first input.
  vterm_screen_reset(screen, 1);
  vterm_output_set_callback(vt_.get(), &EmulatorCallbacks::Output, this);
  vterm_input_write(vt_.get(), options.preload.data(), options.preload.size());
  if (changed_modes_) {
    const std::string_view changed = "\x1b[?7l\x1b[6 q";  // 1036 is not libvterm's
    vterm_input_write(vt_.get(), changed.data(), changed.size());
    modes_ = {true, false, 6};
  }
  // Answers to queries in the preload were meant for the shell, not the child.
  pending_input_.clear();

  master_.Reset(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (master_.Get() < 0) ThrowErrno("posix_openpt");
  if (grantpt(master_.Get()) < 0) ThrowErrno("grantpt");
  if (unlockpt(master_.Get()) < 0) ThrowErrno("unlockpt");
  char slave_name[128];
  int err = ptsname_r(master_.Get(), slave_name, sizeof slave_name);
  if (err != 0) {
    throw std::system_error(err, std::generic_category(), "ptsname");
  }
  const struct winsize size = {static_cast<unsigned short>(rows_),
                               static_cast<unsigned short>(cols_), 0, 0};
  if (ioctl(master_.Get(), TIOCSWINSZ, &size) < 0) ThrowErrno("TIOCSWINSZ");
  UniqueFd slave = OpenOrThrow(slave_name, O_RDWR | O_NOCTTY);
  struct termios modes;
  if (tcgetattr(slave.Get(), &modes) == 0) {
    // What a terminal running a UTF-8 locale sets, so erase removes whole
    // characters.
    modes.c_iflag |= IUTF8;
    tcsetattr(slave.Get(), TCSANOW, &modes);
  }
  slave_name_ = slave_name;
  tcgetattr(slave.Get(), &start_mode_);
  if (fcntl(master_.Get(), F_SETFL, O_NONBLOCK) < 0) ThrowErrno("O_NONBLOCK");

  UniqueFd stdin_file;
  UniqueFd stdout_file;
  if (!options.stdin_path.empty()) {
    stdin_file = OpenOrThrow(options.stdin_path, O_RDONLY);
  }
  if (!options.stdout_path.empty()) {
    stdout_file = OpenOrThrow(options.stdout_path, O_WRONLY | O_CREAT | O_TRUNC);
  }
  plan.stdio[0] = stdin_file.Get() >= 0 ? stdin_file.Get() : slave.Get();
  plan.stdio[1] = stdout_file.Get() >= 0 ? stdout_file.Get() : slave.Get();
  plan.stdio[2] = slave.Get();
  plan.controlling_tty = slave.Get();
  pid_ = StartChild(plan);
  pidfd_ = OpenPidFd(pid_);
  // The slave closes here, so the master sees EIO once the child side is
  // gone.
}

TerminalSession::~TerminalSession() {
  if (pid_ <= 0 || status_) return;
  // Until reaped the pid cannot be reused, so the group kill is safe.
  kill(-pid_, SIGKILL);
  kill(pid_, SIGKILL);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

bool TerminalSession::WaitUntil(const std::function<bool()>& condition,
                                std::chrono::milliseconds deadline) {
  const Clock::time_point end = Clock::now() + deadline;
  for (;;) {
    if (condition()) return true;
    // Nothing can change the screen any more.
    if (master_eof_) return false;
    if (Clock::now() >= end) return false;
    Pump(std::min(std::chrono::milliseconds(PollTimeoutMs(end)), kRecheck));
  }
}

bool TerminalSession::WaitForText(int row, const std::string& text,
                                  std::chrono::milliseconds deadline) {
  CheckPosition(row, 1);
  return WaitUntil([&] { return RowText(row).find(text) != std::string::npos; }, deadline);
}

void TerminalSession::Send(std::string_view bytes) {
  // Nobody can read them once every slave descriptor is closed.
  if (master_eof_) return;
  pending_input_.append(bytes);
  // A child that stops reading would otherwise hang the test forever.
  const Clock::time_point end = Clock::now() + std::chrono::seconds(10);
  FlushPending();
  while (!pending_input_.empty()) {
    if (Clock::now() >= end) {
      throw std::runtime_error("child does not read its terminal input");
    }
    Pump(std::chrono::milliseconds(PollTimeoutMs(end)));
  }
}

void TerminalSession::Resize(int rows, int cols, int shift) {
  Pump(std::chrono::milliseconds(0));
  if (shift > 0) {
    // Save the cursor, insert lines at the top, put the cursor back.
    Feed(
        "\x1b"
        "7\x1b[H\x1b[" +
        std::to_string(shift) +
        "L\x1b"
        "8");
  }
  vterm_set_size(vt_.get(), rows, cols);
  rows_ = rows;
  cols_ = cols;
  const struct winsize size = {static_cast<unsigned short>(rows), static_cast<unsigned short>(cols),
                               0, 0};
  if (ioctl(master_.Get(), TIOCSWINSZ, &size) < 0) ThrowErrno("TIOCSWINSZ");
}

bool TerminalSession::ModeIsAsAtStart() const {
  UniqueFd slave = OpenOrThrow(slave_name_, O_RDWR | O_NOCTTY);
  termios mode{};
  if (tcgetattr(slave.Get(), &mode) != 0) ThrowErrno("tcgetattr");
  const termios& start = start_mode_;
  return mode.c_iflag == start.c_iflag && mode.c_oflag == start.c_oflag &&
         mode.c_cflag == start.c_cflag && mode.c_lflag == start.c_lflag &&
         std::equal(std::begin(mode.c_cc), std::end(mode.c_cc), std::begin(start.c_cc));
}

void TerminalSession::StopOutput(bool stopped) {
  UniqueFd slave(open(slave_name_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (slave.Get() < 0) ThrowErrno("open the slave");
  if (tcflow(slave.Get(), stopped ? TCOOFF : TCOON) < 0) ThrowErrno("tcflow");
}

int TerminalSession::InputWaiting() const {
  UniqueFd slave = OpenOrThrow(slave_name_, O_RDWR | O_NOCTTY);
  int count = 0;
  if (ioctl(slave.Get(), FIONREAD, &count) < 0) ThrowErrno("FIONREAD");
  return count;
}

std::optional<int> TerminalSession::WaitExit(std::chrono::milliseconds deadline) {
  const Clock::time_point end = Clock::now() + deadline;
  for (;;) {
    ReapIfExited();
    if (status_ && master_eof_) return status_;
    // A leftover descendant may hold the pty open; the exit still counts.
    if (Clock::now() >= end) return status_;
    Pump(std::chrono::milliseconds(PollTimeoutMs(end)));
  }
}

void TerminalSession::Signal(int sig) {
  if (!status_) kill(pid_, sig);
}

void TerminalSession::HangUp() {
  Pump(std::chrono::milliseconds(0));
  master_.Reset();
  master_eof_ = true;
  pending_input_.clear();
}

std::string TerminalSession::RowText(int row) const {
  CheckPosition(row, 1);
  std::string text;
  for (int col = 1; col <= cols_; ++col) text += CellAt(row, col).text;
  return text;
}

std::string TerminalSession::ScreenText() const {
  std::string text;
  for (int row = 1; row <= rows_; ++row) {
    std::string line = RowText(row);
    line.erase(line.find_last_not_of(' ') + 1);
    text += line;
    if (row < rows_) text += '\n';
  }
  return text;
}

Cell TerminalSession::CellAt(int row, int col) const {
  CheckPosition(row, col);
  VTermScreenCell cell;
  vterm_screen_get_cell(vterm_obtain_screen(vt_.get()), VTermPos{row - 1, col - 1}, &cell);
  Cell result;
  result.text = CellText(cell);
  result.fg = ColorIndex(cell.fg, VTERM_COLOR_IS_DEFAULT_FG(&cell.fg));
  result.bg = ColorIndex(cell.bg, VTERM_COLOR_IS_DEFAULT_BG(&cell.bg));
  result.blink = cell.attrs.blink != 0;
  result.bold = cell.attrs.bold != 0;
  result.reverse = cell.attrs.reverse != 0;
  return result;
}

int TerminalSession::CursorRow() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_.get()), &pos);
  return pos.row + 1;
}

int TerminalSession::CursorCol() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_.get()), &pos);
  return pos.col + 1;
}

bool TerminalSession::CursorVisible() const { return cursor_visible_; }

void TerminalSession::Feed(std::string_view bytes) {
  output_.append(bytes);
  if (kitty_keyboard_) PlayKittyKeyboard(bytes);
  TrackModes();
  vterm_input_write(vt_.get(), bytes.data(), bytes.size());
}

// Follows the mode changes in the output, and answers the queries about
// them before what follows (DA1 among it) reaches the emulator.
void TerminalSession::TrackModes() {
  for (;;) {
    const size_t at = output_.find('\x1b', modes_tracked_to_);
    if (at == std::string::npos || at + 1 >= output_.size()) {
      modes_tracked_to_ = at == std::string::npos ? output_.size() : at;
      return;
    }
    if (output_[at + 1] == '[') {
      size_t end = at + 2;  // parameters and intermediates: 0x20-0x3F
      while (end < output_.size() && output_[end] >= 0x20 && output_[end] <= 0x3F) ++end;
      if (end == output_.size()) {
        modes_tracked_to_ = at;
        return;
      }
      TakeCsi(std::string_view(output_).substr(at + 2, end - at - 2), output_[end]);
      modes_tracked_to_ = end + 1;
    } else if (output_[at + 1] == 'P') {
      const size_t st = output_.find("\x1b\\", at + 2);
      if (st == std::string::npos) {
        modes_tracked_to_ = at;
        return;
      }
      TakeDcs(std::string_view(output_).substr(at + 2, st - at - 2));
      modes_tracked_to_ = st + 2;
    } else {
      modes_tracked_to_ = at + 1;
    }
  }
}

void TerminalSession::TakeCsi(std::string_view body, char final) {
  const bool dec_private = body.starts_with('?');
  if (dec_private && (final == 'h' || final == 'l') &&
      body.find_first_not_of("0123456789;", 1) == std::string_view::npos) {
    std::istringstream modes{std::string(body.substr(1))};
    for (std::string mode; std::getline(modes, mode, ';');) {
      if (mode == "1036") modes_.alt_escape = final == 'h';
      if (mode == "7") modes_.autowrap = final == 'h';
    }
  } else if (final == 'q' && body.ends_with(' ')) {  // DECSCUSR
    modes_.cursor_style = std::atoi(std::string(body).c_str());
  } else if (changed_modes_ && dec_private && final == 'p' && body.ends_with('$')) {  // DECRQM
    const int mode = std::atoi(std::string(body.substr(1)).c_str());
    const bool set = mode == 1036 ? modes_.alt_escape : modes_.autowrap;
    const int state = mode == 1036 || mode == 7 ? (set ? 1 : 2) : 0;
    pending_input_ += "\x1b[?" + std::to_string(mode) + ";" + std::to_string(state) + "$y";
  }
}

void TerminalSession::TakeDcs(std::string_view body) {
  if (changed_modes_ && body == "$q q") {  // DECRQSS for the cursor style
    pending_input_ += "\x1bP1$r" + std::to_string(modes_.cursor_style) + " q\x1b\\";
  }
}

// The protocol's query is answered before what follows it (a DA1 query
// among them) reaches the emulator, as a terminal that knows it would.
void TerminalSession::PlayKittyKeyboard(std::string_view bytes) {
  for (size_t at = bytes.find("\x1b["); at != std::string_view::npos;
       at = bytes.find("\x1b[", at + 2)) {
    const std::string_view rest = bytes.substr(at + 2);
    const size_t end = rest.find_first_not_of("0123456789;<>=?");
    if (end == std::string_view::npos || rest[end] != 'u' || end == 0) continue;
    const std::string_view body = rest.substr(0, end);
    const int number = body.size() > 1 ? std::atoi(std::string(body.substr(1)).c_str()) : 0;
    if (body == "?") {
      pending_input_ += "\x1b[?" + std::to_string(KittyFlags()) + "u";
    } else if (body[0] == '>') {
      kitty_stack_.push_back(number);
    } else if (body[0] == '<') {
      for (int i = 0; i < std::max(number, 1) && !kitty_stack_.empty(); ++i)
        kitty_stack_.pop_back();
    }
  }
}

void TerminalSession::Pump(std::chrono::milliseconds timeout) {
  pollfd fds[2];
  nfds_t count = 0;
  int master_slot = -1;
  int pid_slot = -1;
  if (!master_eof_) {
    const short events = static_cast<short>(POLLIN | (pending_input_.empty() ? 0 : POLLOUT));
    fds[count] = {master_.Get(), events, 0};
    master_slot = static_cast<int>(count++);
  }
  if (!status_) {
    fds[count] = {pidfd_.Get(), POLLIN, 0};
    pid_slot = static_cast<int>(count++);
  }
  if (count == 0) return;
  const int ms =
      static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, INT_MAX));
  if (poll(fds, count, ms) <= 0) return;
  if (master_slot >= 0) {
    const short revents = fds[master_slot].revents;
    if (revents & (POLLIN | POLLHUP | POLLERR)) ReadAvailable();
    if (revents & POLLOUT) FlushPending();
  }
  if (pid_slot >= 0 && fds[pid_slot].revents != 0) ReapIfExited();
}

void TerminalSession::ReadAvailable() {
  // One read per call keeps a chatty child from starving the deadline check.
  char buf[16384];
  ssize_t n = read(master_.Get(), buf, sizeof buf);
  if (n > 0) {
    Feed(std::string_view(buf, static_cast<size_t>(n)));
    FlushPending();
    return;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  // EIO (or 0): every slave descriptor is closed and the buffer is drained.
  master_eof_ = true;
  pending_input_.clear();
}

void TerminalSession::FlushPending() {
  while (!pending_input_.empty() && !master_eof_) {
    ssize_t n = write(master_.Get(), pending_input_.data(), pending_input_.size());
    if (n > 0) {
      pending_input_.erase(0, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      return;
    } else {
      // Nobody is left on the other side to read it.
      pending_input_.clear();
    }
  }
}

void TerminalSession::ReapIfExited() {
  if (status_) return;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
}

void TerminalSession::CheckPosition(int row, int col) const {
  if (row < 1 || row > rows_ || col < 1 || col > cols_) {
    throw std::out_of_range("screen position " + std::to_string(row) + "," + std::to_string(col));
  }
}

bool RunAsUser(uid_t uid, const std::function<bool()>& action) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    const bool done =
        setgroups(0, nullptr) == 0 && setgid(uid) == 0 && setuid(uid) == 0 && action();
    _exit(done ? 0 : 1);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

HeadlessResult RunHeadless(const std::vector<std::string>& argv, const std::string& cwd,
                           const std::vector<std::string>& env, std::chrono::milliseconds deadline,
                           bool stdout_reader_gone) {
  ChildPlan plan = MakePlan(argv, cwd, BuildEnv(env, /*with_term=*/false));
  UniqueFd dev_null = OpenOrThrow("/dev/null", O_RDONLY);
  int out_pipe[2];
  int err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) < 0) ThrowErrno("pipe2");
  UniqueFd out_read(out_pipe[0]);
  UniqueFd out_write(out_pipe[1]);
  if (pipe2(err_pipe, O_CLOEXEC) < 0) ThrowErrno("pipe2");
  UniqueFd err_read(err_pipe[0]);
  UniqueFd err_write(err_pipe[1]);
  plan.stdio[0] = dev_null.Get();
  plan.stdio[1] = out_write.Get();
  plan.stdio[2] = err_write.Get();
  if (stdout_reader_gone) out_read.Reset();

  const Clock::time_point end = Clock::now() + deadline;
  const pid_t pid = StartChild(plan);
  UniqueFd pidfd = OpenPidFd(pid);
  out_write.Reset();
  err_write.Reset();

  HeadlessResult result;
  bool reaped = false;
  while (!reaped || out_read.Get() >= 0 || err_read.Get() >= 0) {
    const int ms = PollTimeoutMs(end);
    pollfd fds[3] = {{out_read.Get(), POLLIN, 0},
                     {err_read.Get(), POLLIN, 0},
                     {reaped ? -1 : pidfd.Get(), POLLIN, 0}};
    if (ms == 0 || poll(fds, 3, ms) == 0) {
      result.timed_out = true;
      break;
    }
    if (fds[0].revents != 0) ReadOnce(out_read, result.stdout_bytes);
    if (fds[1].revents != 0) ReadOnce(err_read, result.stderr_bytes);
    if (fds[2].revents != 0) {
      reaped = waitpid(pid, &result.status, WNOHANG) == pid;
    }
  }
  if (!reaped) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    while (waitpid(pid, &result.status, 0) < 0 && errno == EINTR) {
    }
  }
  return result;
}

std::vector<int> SgrParameters(std::string_view out) {
  std::vector<int> parameters;
  for (size_t at = out.find("\x1b["); at != std::string_view::npos;
       at = out.find("\x1b[", at + 2)) {
    const size_t end = out.find_first_not_of("0123456789;", at + 2);
    if (end == std::string_view::npos || out[end] != 'm') continue;
    std::string_view list = out.substr(at + 2, end - at - 2);
    for (;;) {
      const size_t semicolon = list.find(';');
      const std::string_view part = list.substr(0, semicolon);
      parameters.push_back(part.empty() ? 0 : std::atoi(std::string(part).c_str()));
      if (semicolon == std::string_view::npos) break;
      list.remove_prefix(semicolon + 1);
    }
  }
  return parameters;
}

bool IsColourOrBlink(int sgr) {
  return sgr == 5 || (sgr >= 30 && sgr <= 49) || (sgr >= 90 && sgr <= 107);
}

namespace {

// A file of /proc whole, empty when it cannot be read. Read by hand: a
// process that ends during the read makes it fail (ESRCH), which a
// std::ifstream reports by throwing.
std::string ReadProcFile(const std::string& path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (ssize_t n = read(fd, buffer, sizeof buffer); n > 0; n = read(fd, buffer, sizeof buffer)) {
    text.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return text;
}

}  // namespace

pid_t FirstChildOf(pid_t parent) {
  const std::string task = std::to_string(parent);
  std::istringstream in(ReadProcFile("/proc/" + task + "/task/" + task + "/children"));
  pid_t child = -1;
  in >> child;
  return child;
}

char ProcessState(pid_t pid) {
  const std::string stat = ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
  // The state follows the command name, which is in parentheses.
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

std::optional<int> ExitStatusOfZombie(pid_t pid) {
  const std::string stat = ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'Z') {
    return std::nullopt;
  }
  // Fields from the state on (the third); the exit code is the 52nd.
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  for (int i = 3; i <= 52 && fields >> field; ++i) {
    if (i == 52) return std::stoi(field);
  }
  return std::nullopt;
}

namespace {

// The call a process is blocked in: its number and arguments, as
// /proc/PID/syscall shows them; nullopt when it runs or is gone. The stack
// and instruction pointers that follow are kept to tell one call from the next.
struct BlockedCall {
  long number = -1;
  unsigned long args[6] = {};
  std::string rest;
  bool operator==(const BlockedCall&) const = default;
};

std::optional<BlockedCall> ReadBlockedCall(pid_t pid) {
  std::istringstream in(ReadProcFile("/proc/" + std::to_string(pid) + "/syscall"));
  BlockedCall call;
  if (!(in >> call.number) || call.number < 0) return std::nullopt;  // "running", or no call
  for (unsigned long& arg : call.args) {
    std::string hex;
    in >> hex;
    arg = std::strtoul(hex.c_str(), nullptr, 16);
  }
  std::getline(in, call.rest);
  return call;
}

// A limit in milliseconds as poll takes it: a negative int is none.
std::optional<std::chrono::microseconds> MillisecondLimit(unsigned long arg) {
  const int ms = static_cast<int>(static_cast<unsigned int>(arg));
  if (ms < 0) return std::nullopt;
  return std::chrono::milliseconds(ms);
}

template <typename T>
bool ReadFromProcess(pid_t pid, unsigned long address, T& value) {
  iovec local{&value, sizeof value};
  iovec remote{reinterpret_cast<void*>(address), sizeof value};
  return process_vm_readv(pid, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(sizeof value);
}

// Whether the call waits with a time limit, and the limit when it can be read.
bool HasTimeLimit(const BlockedCall& call) {
  switch (call.number) {
#ifdef SYS_poll
    case SYS_poll:
      return MillisecondLimit(call.args[2]).has_value();
#endif
#ifdef SYS_select
    case SYS_select:
      return call.args[4] != 0;
#endif
#ifdef SYS_nanosleep
    case SYS_nanosleep:
      return true;
#endif
#ifdef SYS_epoll_wait
    case SYS_epoll_wait:
      return MillisecondLimit(call.args[3]).has_value();
#endif
    case SYS_epoll_pwait:
      return MillisecondLimit(call.args[3]).has_value();
    case SYS_ppoll:
    case SYS_pselect6:
      return call.args[call.number == SYS_ppoll ? 2 : 4] != 0;
    case SYS_clock_nanosleep:
      return true;
    default:
      return false;
  }
}

std::optional<std::chrono::microseconds> LimitOf(pid_t pid, const BlockedCall& call) {
  using std::chrono::microseconds;
  const auto from_timespec = [&](unsigned long address) -> std::optional<microseconds> {
    timespec limit{};
    if (!ReadFromProcess(pid, address, limit)) return std::nullopt;
    return std::chrono::seconds(limit.tv_sec) +
           std::chrono::duration_cast<microseconds>(std::chrono::nanoseconds(limit.tv_nsec));
  };
  switch (call.number) {
#ifdef SYS_poll
    case SYS_poll:
      return MillisecondLimit(call.args[2]);
#endif
#ifdef SYS_select
    case SYS_select: {
      timeval limit{};
      if (!ReadFromProcess(pid, call.args[4], limit)) return std::nullopt;
      return std::chrono::seconds(limit.tv_sec) + microseconds(limit.tv_usec);
    }
#endif
#ifdef SYS_nanosleep
    case SYS_nanosleep:
      return from_timespec(call.args[0]);
#endif
#ifdef SYS_epoll_wait
    case SYS_epoll_wait:
      return MillisecondLimit(call.args[3]);
#endif
    case SYS_epoll_pwait:
      return MillisecondLimit(call.args[3]);
    case SYS_ppoll:
      return from_timespec(call.args[2]);
    case SYS_pselect6:
      return from_timespec(call.args[4]);
    case SYS_clock_nanosleep: {
      std::optional<microseconds> limit = from_timespec(call.args[2]);
      if (limit && (call.args[1] & TIMER_ABSTIME) != 0) {
        timespec now{};
        clock_gettime(static_cast<clockid_t>(call.args[0]), &now);
        *limit -= std::chrono::seconds(now.tv_sec) +
                  std::chrono::duration_cast<microseconds>(std::chrono::nanoseconds(now.tv_nsec));
      }
      return limit;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

Blocked BlockedIn(pid_t pid) {
  const std::optional<BlockedCall> call = ReadBlockedCall(pid);
  if (!call) return Blocked::kOther;
  if (HasTimeLimit(*call)) return Blocked::kTimeLimit;
  if (call->number != SYS_ppoll) return Blocked::kOther;
  if (call->args[1] == 1) return Blocked::kRoomToWrite;
  if (call->args[1] == 2) return Blocked::kKeys;
  return Blocked::kOther;
}

bool WaitsForRoomToWrite(pid_t pid) { return BlockedIn(pid) == Blocked::kRoomToWrite; }

std::optional<std::chrono::microseconds> TimeLimitOfWait(pid_t pid) {
  const std::optional<BlockedCall> call = ReadBlockedCall(pid);
  if (!call || !HasTimeLimit(*call)) return std::nullopt;
  const std::optional<std::chrono::microseconds> limit = LimitOf(pid, *call);
  // Read while the process was still in that same call: else the memory read
  // may be of a call that has returned, and may hold anything.
  if (ReadBlockedCall(pid) != call) return std::nullopt;
  return limit;
}

std::string Describe(const BorrowedModes& modes) {
  return "alt_escape=" + std::to_string(modes.alt_escape) +
         " autowrap=" + std::to_string(modes.autowrap) +
         " cursor_style=" + std::to_string(modes.cursor_style);
}

int ExitCode(std::optional<int> status) {
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

std::optional<int> PressUntilExit(TerminalSession& session, const std::string& key) {
  for (int i = 0; i < 40; ++i) {
    session.Send(key);
    if (auto status = session.WaitExit(std::chrono::milliseconds(250))) return status;
  }
  return std::nullopt;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

namespace {

// One word for the shell, whatever it holds.
std::string ShellQuoted(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Where the launch scripts are, for as long as the test program runs.
class ScriptFolder {
 public:
  ScriptFolder() {
    std::string pattern = "/tmp/morv-launch.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) ThrowErrno("mkdtemp");
    path_ = pattern;
  }
  ~ScriptFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScriptFolder(const ScriptFolder&) = delete;
  ScriptFolder& operator=(const ScriptFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

std::string Launched(const std::string& program) {
  const std::vector<std::string> launcher = ToolLauncher();
  if (launcher.empty()) return program;
  // A script, since the kernel runs one without binfmt_misc, which a
  // machine may lack; exec keeps the process the shell's job. bash, since
  // dash moves a script's descriptor to 10 or above, which a test's low
  // `ulimit -n` forbids.
  static const ScriptFolder folder;
  std::string script = folder.Path() + "/" + std::filesystem::path(program).filename().string();
  std::string text = "#!/bin/bash\nexec";
  for (const std::string& word : launcher) text += " " + ShellQuoted(word);
  text += " " + ShellQuoted(program) + " \"$@\"\n";
  {
    std::ofstream out(script, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) throw std::runtime_error("cannot write " + script);
  }
  std::filesystem::permissions(
      script, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                  std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                  std::filesystem::perms::others_exec);
  return script;
}

}  // namespace term_test
