// SPDX-License-Identifier: MIT
// Whole runs: wall time and peak memory of mrvmaint beside /bin/true and a
// plain iostreams program, and the bytes its screen costs on a terminal.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "terminal_session.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A game folder of its own for the runs.
const fs::path& GameFolder() {
  static const fs::path folder = [] {
    char pattern[] = "/tmp/run_bench.XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    return fs::path(pattern);
  }();
  return folder;
}

// Runs a program to its end with standard output on /dev/null and no
// controlling terminal, as cron would.
void RunOnce(const char* program) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  char* argv[] = {const_cast<char*>(program), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program, &actions, &attributes, argv, environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
}

// The peak resident memory of the program's own image, read from /proc when
// it is about to exit. (The rusage of a child also counts the memory of the
// parent it was forked from, which would hide the figure.)
double PeakMemoryMiB(const char* program) {
  const pid_t pid = fork();
  if (pid == 0) {
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    setsid();
    raise(SIGSTOP);
    execl(program, program, nullptr);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC);
  ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  double peak = 0;
  while (waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
    int signal = 0;
    if (status >> 8 == (SIGTRAP | PTRACE_EVENT_EXIT << 8)) {
      std::ifstream proc("/proc/" + std::to_string(pid) + "/status");
      for (std::string line; std::getline(proc, line);) {
        if (line.rfind("VmHWM:", 0) == 0) peak = std::stod(line.substr(6)) / 1024.0;
      }
    } else if (status >> 8 != (SIGTRAP | PTRACE_EVENT_EXEC << 8)) {
      signal = WSTOPSIG(status);
    }
    ptrace(PTRACE_CONT, pid, nullptr, signal);
  }
  return peak;
}

void BM_WholeRun(benchmark::State& state, const char* program) {
  fs::current_path(GameFolder());
  for (auto _ : state) RunOnce(program);
  state.counters["peak_MiB"] = PeakMemoryMiB(program);
}
BENCHMARK_CAPTURE(BM_WholeRun, bin_true, "/bin/true")->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_WholeRun, plain_iostreams, PLAIN_MAINT_PATH)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_WholeRun, mrvmaint, MRVMAINT_PATH)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// The least a hand-written sequence needs for the same screen: white on
// black, clear, three cursor moves, three colour changes and the texts.
size_t LeastScreenBytes() {
  const std::string least =
      "\x1b[0;37;40m\x1b[2J"
      "\x1b[10;10H\x1b[96mMorvandelith! maintenance firing up at 00:00:00 on 01-01-2026"
      "\x1b[12;25H\x1b[91mGiving users their daily turns"
      "\x1b[14;29H\x1b[93mMaintenance complete!";
  return least.size();
}

void BM_ScreenBytesOnTerminal(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    term_test::SessionOptions options;
    options.argv = {MRVMAINT_PATH};
    options.cwd = GameFolder().string();
    term_test::TerminalSession session(options);
    if (!session.WaitExit(std::chrono::seconds(10))) std::abort();
    bytes = session.Output().size();
  }
  state.counters["terminal_bytes"] = static_cast<double>(bytes);
  state.counters["least_bytes"] = static_cast<double>(LeastScreenBytes());
  state.counters["overhead_pct"] =
      100.0 * (static_cast<double>(bytes) / static_cast<double>(LeastScreenBytes()) - 1.0);
}
BENCHMARK(BM_ScreenBytesOnTerminal)->Iterations(5)->Unit(benchmark::kMillisecond);

// mrvreset waiting at its question, in a pseudo-terminal.
class WaitingQuestion {
 public:
  WaitingQuestion() : session_(Options()) {
    if (!session_.WaitForText(10, "reset Morvandelith? ", std::chrono::seconds(10))) std::abort();
  }
  term_test::TerminalSession& session() { return session_; }

 private:
  static term_test::SessionOptions Options() {
    term_test::SessionOptions options;
    options.argv = {MRVRESET_PATH};
    options.cwd = GameFolder().string();
    return options;
  }
  term_test::TerminalSession session_;
};

// From a key written into the terminal to its echo on the emulated screen.
void BM_KeyToEcho(benchmark::State& state) {
  WaitingQuestion question;
  auto& session = question.session();
  for (auto _ : state) {
    session.Send("a");
    if (!session.WaitUntil([&] { return session.CellAt(10, 63).text == "a"; },
                           std::chrono::seconds(5))) {
      std::abort();
    }
    state.PauseTiming();
    session.Send("\x7f");
    if (!session.WaitUntil([&] { return session.CellAt(10, 63).text == " "; },
                           std::chrono::seconds(5))) {
      std::abort();
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_KeyToEcho)->UseRealTime()->Unit(benchmark::kMicrosecond);

double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // Fields after the command's closing parenthesis; utime and stime are 14 and 15.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i >= 14) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The processor time mrvreset spends while it waits 10 s for an answer.
void BM_CpuWhileWaiting(benchmark::State& state) {
  for (auto _ : state) {
    WaitingQuestion question;
    auto& session = question.session();
    const double before = CpuSeconds(session.Pid());
    session.WaitUntil([] { return false; }, std::chrono::seconds(10));
    state.counters["cpu_ms_in_10s"] = 1000.0 * (CpuSeconds(session.Pid()) - before);
  }
}
BENCHMARK(BM_CpuWhileWaiting)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// mrvreset answered yes: the whole reset, its four pauses run out.
void BM_WholeResetCpu(benchmark::State& state) {
  for (auto _ : state) {
    rusage before{};
    getrusage(RUSAGE_CHILDREN, &before);
    {
      WaitingQuestion question;
      question.session().Send("y\r");
      if (!question.session().WaitExit(std::chrono::seconds(30))) std::abort();
    }
    rusage after{};
    getrusage(RUSAGE_CHILDREN, &after);
    auto seconds = [](const timeval& t) {
      return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    state.counters["cpu_ms"] = 1000.0 * (seconds(after.ru_utime) - seconds(before.ru_utime) +
                                         seconds(after.ru_stime) - seconds(before.ru_stime));
  }
}
BENCHMARK(BM_WholeResetCpu)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// From a key pressed during the first pause to the next stage on the screen.
void BM_KeyEndsPause(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    WaitingQuestion question;
    auto& session = question.session();
    session.Send("y\r");
    if (!session.WaitForText(8, "Erasing", std::chrono::seconds(5))) std::abort();
    session.WaitUntil([] { return false; }, std::chrono::milliseconds(200));  // the pause is on
    state.ResumeTiming();
    session.Send("k");
    if (!session.WaitForText(10, "Deleting", std::chrono::seconds(5))) std::abort();
  }
}
BENCHMARK(BM_KeyEndsPause)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(GameFolder());
}
