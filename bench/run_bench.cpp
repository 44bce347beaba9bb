// SPDX-License-Identifier: MIT
// Whole runs: wall time and peak memory of mrvmaint beside /bin/true, plain
// C++ and C programs and a curses one, and the bytes its screen costs on a
// terminal.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "child_runs.h"
#include "testing/terminal_session.h"

namespace {

namespace fs = std::filesystem;

fs::path MakeFolder(const char* parent) {
  std::string pattern = std::string(parent) + "/run_bench.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

// A game folder of its own for the runs.
const fs::path& GameFolder() {
  static const fs::path folder = MakeFolder("/tmp");
  return folder;
}

// One in memory where there is such a file system: truncating the list on a
// disk costs some file systems more than a whole start-up, the same for
// every program, and would drown what sets them apart.
const fs::path& MemoryFolder() {
  static const fs::path folder = MakeFolder(fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp");
  return folder;
}

void BM_WholeRun(benchmark::State& state, const char* program) {
  fs::current_path(GameFolder());
  for ([[maybe_unused]] auto _ : state) bench::TimedRun(program, bench::Console::kNone);
  state.counters["peak_MiB"] = bench::PeakMemoryMiB(program, bench::Console::kNone);
}
BENCHMARK_CAPTURE(BM_WholeRun, bin_true, "/bin/true")->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_WholeRun, plain_iostreams, PLAIN_MAINT_PATH)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_WholeRun, mrvmaint, MRVMAINT_PATH)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// A program measured beside mrvmaint.
struct Contender {
  const char* name;
  const char* path;
  std::vector<double> micros;  // one entry a run
  double median_us = 0;
  double peak_mib = 0;
};

// The figures of each side-by-side run, by where the game folder was.
std::vector<std::pair<const char*, std::vector<Contender>>> g_side_by_side;

double Median(std::vector<double> values) {
  auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// Every program once an iteration, in turn, each on a terminal of its own:
// a build that starts on the machine meanwhile slows them all alike. In a
// folder in memory, and on the disk, where syncing the list costs.
void BM_SideBySideOnTerminal(benchmark::State& state, const char* where) {
  fs::current_path(std::string(where) == "disk" ? GameFolder() : MemoryFolder());
  std::vector<Contender> contenders = {{"mrvmaint", MRVMAINT_PATH, {}},
                                       {"plain C++", PLAIN_MAINT_PATH, {}},
#ifdef CURSES_MAINT_PATH
                                       {"ncurses C", CURSES_MAINT_PATH, {}},
#endif
                                       {"printf C", PRINTF_MAINT_PATH, {}},
                                       {"/bin/true", "/bin/true", {}}};
  size_t first = 0;
  for ([[maybe_unused]] auto _ : state) {
    for (size_t i = 0; i < contenders.size(); ++i) {
      Contender& c = contenders[(first + i) % contenders.size()];
      const auto elapsed = bench::TimedRun(c.path, bench::Console::kTerminal);
      c.micros.push_back(std::chrono::duration<double, std::micro>(elapsed).count());
    }
    first = (first + 1) % contenders.size();
  }
  for (Contender& c : contenders) {
    c.median_us = Median(c.micros);
    c.peak_mib = bench::PeakMemoryMiB(c.path, bench::Console::kTerminal);
    state.counters[std::string(c.name) + " us"] = c.median_us;
    state.counters[std::string(c.name) + " MiB"] = c.peak_mib;
  }
  g_side_by_side.emplace_back(where, std::move(contenders));
}
BENCHMARK_CAPTURE(BM_SideBySideOnTerminal, memory, "memory")
    ->Iterations(500)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SideBySideOnTerminal, disk, "disk")
    ->Iterations(500)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The side-by-side figures with mrvmaint's ratio to each program.
void PrintSideBySide() {
  for (const auto& [where, contenders] : g_side_by_side) {
    const Contender& maint = contenders.front();
    std::printf("\nEach on a pseudo-terminal, the game folder on %s, median of %zu runs:\n", where,
                maint.micros.size());
    std::printf("%-10s %10s %10s %16s %18s\n", "program", "wall us", "peak MiB", "mrvmaint's time",
                "mrvmaint's memory");
    for (const Contender& c : contenders) {
      std::printf("%-10s %10.1f %10.2f %15.2fx %17.2fx\n", c.name, c.median_us, c.peak_mib,
                  maint.median_us / c.median_us, maint.peak_mib / c.peak_mib);
    }
  }
}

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
  for ([[maybe_unused]] auto _ : state) {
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
  for ([[maybe_unused]] auto _ : state) {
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
  for ([[maybe_unused]] auto _ : state) {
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
  for ([[maybe_unused]] auto _ : state) {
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
  for ([[maybe_unused]] auto _ : state) {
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

// The question answered "n" and Enter, from the start to the end: the keys
// typed once the question shows, or typed ahead, before the program has
// the terminal (as a paste or a script does), into its cooked mode.
void BM_AnsweredNo(benchmark::State& state, const char* program, bool typed_ahead) {
  for ([[maybe_unused]] auto _ : state) {
    term_test::SessionOptions options;
    options.argv = {program};
    options.cwd = GameFolder().string();
    term_test::TerminalSession session(options);
    if (typed_ahead) {
      session.Send("n\r");
    } else {
      if (!session.WaitForText(10, "reset Morvandelith? ", std::chrono::seconds(10))) std::abort();
      session.Send("n\r");
    }
    if (!session.WaitExit(std::chrono::seconds(10))) std::abort();
  }
}
BENCHMARK_CAPTURE(BM_AnsweredNo, mrvreset_after_question, MRVRESET_PATH, false)
    ->Iterations(100)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AnsweredNo, c_peer_after_question, DIALOGUE_PEER_PATH, false)
    ->Iterations(100)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AnsweredNo, mrvreset_typed_ahead, MRVRESET_PATH, true)
    ->Iterations(100)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AnsweredNo, c_peer_typed_ahead, DIALOGUE_PEER_PATH, true)
    ->Iterations(100)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// 1 MB pasted at the question: the time until mrvreset has taken it all and
// waits for the next key, and the beeps it sent for the refused characters.
void BM_PasteAtQuestion(benchmark::State& state) {
  const std::string paste(1 << 20, 'x');
  for ([[maybe_unused]] auto _ : state) {
    WaitingQuestion question;
    auto& session = question.session();
    const size_t written = session.Output().size();
    session.Send(paste);
    if (!session.WaitUntil(
            [&] {
              return session.InputWaiting() == 0 &&
                     term_test::BlockedIn(session.Pid()) == term_test::Blocked::kKeys;
            },
            std::chrono::seconds(120))) {
      std::abort();
    }
    state.counters["beeps"] = static_cast<double>(
        std::count(session.Output().begin() + static_cast<std::ptrdiff_t>(written),
                   session.Output().end(), '\a'));
  }
}
BENCHMARK(BM_PasteAtQuestion)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  PrintSideBySide();
  benchmark::Shutdown();
  fs::current_path("/");
  fs::remove_all(GameFolder());
  fs::remove_all(MemoryFolder());
}
