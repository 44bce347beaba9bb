// SPDX-License-Identifier: MIT
#include "fake_system.h"

#include <algorithm>

namespace morv::fake {

using os::Request;
using os::Woken;

FakeSystem::FakeSystem() { os::UseSystem(this); }

FakeSystem::~FakeSystem() { os::UseSystem(nullptr); }

void FakeSystem::Fail(Call call, int error, int nth, const std::string& name, bool every) {
  failures_.push_back({call, error, nth, name, every});
}

void FakeSystem::Schedule(Event event) {
  if (event.at <= now) {
    Apply(event);  // now: at once, as a signal interrupts whatever runs
    return;
  }
  // Stable: events at one time arrive in the order they were given.
  const auto at = std::upper_bound(events_.begin(), events_.end(), event,
                                   [](const Event& a, const Event& b) { return a.at < b.at; });
  events_.insert(at, std::move(event));
}

void FakeSystem::Type(const std::string& bytes, long long after) {
  Schedule({now + after, Event::kInput, bytes});
}

void FakeSystem::Terminate(int signal, long long after) {
  Schedule({now + after, Event::kTermination, "", signal});
}

void FakeSystem::Ask(Request request, long long after) {
  Schedule({now + after, Event::kRequest, "", 0, request});
}

void FakeSystem::HangUp(long long after) { Schedule({now + after, Event::kHangUp, ""}); }

bool FakeSystem::NextEvent(long long deadline) {
  if (events_.empty() || (deadline >= 0 && events_.front().at > deadline)) {
    if (deadline < 0) throw WaitsForever{};
    now = std::max(now, deadline);
    return false;
  }
  // Everything due at that instant has arrived before the code looks.
  const long long at = events_.front().at;
  while (!events_.empty() && events_.front().at == at) {
    const Event event = events_.front();
    events_.erase(events_.begin());
    Apply(event);
  }
  now = std::max(now, at);
  return true;
}

void FakeSystem::Apply(const Event& event) {
  switch (event.kind) {
    case Event::kInput:
      input_ += event.bytes;
      if (on_input_ != nullptr && InForeground()) on_input_();
      break;
    case Event::kTermination:
      if (termination == 0) termination = event.signal;
      if (on_request_ != nullptr) on_request_();
      break;
    case Event::kRequest:
      requests_[static_cast<int>(event.request)] = true;
      if (on_request_ != nullptr) on_request_();
      break;
    case Event::kHangUp:
      hung_up_ = true;
      break;
  }
}

int FakeSystem::InstallSignalHandlers(void (*on_request)()) {
  on_request_ = on_request;
  return 0;
}

void FakeSystem::EndForBrokenPipe() {
  if (termination == 0) termination = 13;  // SIGPIPE
}

bool FakeSystem::TakeRequest(Request request) {
  bool& pending = requests_[static_cast<int>(request)];
  const bool taken = pending;
  pending = false;
  return taken;
}

void FakeSystem::StopProcess() {
  ++stops;
  terminal_at_stop = terminal;
  raw_at_stop = raw;
  requests_[static_cast<int>(Request::kContinued)] = true;  // what ends the stop
}

void FakeSystem::Exit(int status) { throw ProgramEnded{status, 0}; }

void FakeSystem::DieOfSignal(int signal) { throw ProgramEnded{128 + signal, signal}; }

const char* FakeSystem::Environment(const char* name) {
  const auto found = environment.find(name);
  return found == environment.end() ? nullptr : found->second.c_str();
}

void FakeSystem::WaitUntil(long long deadline) {
  while (termination == 0 && now < deadline) NextEvent(deadline);
}

bool FakeSystem::StreamIsTerminal(int stream) {
  if (!has_terminal) return false;
  return stream == 0 ? stdin_is_terminal : stdout_is_terminal;
}

bool FakeSystem::AwaitForeground() {
  // A termination that came first ends the wait, as on the real system.
  if (!has_terminal || foreground || termination != 0) return InForeground();
  ++stops;
  terminal_at_stop = terminal;
  raw_at_stop = raw;
  foreground = foreground_after_stop;
  if (foreground) requests_[static_cast<int>(Request::kContinued)] = true;
  return foreground;
}

void FakeSystem::EnterRawMode() {
  if (InForeground()) raw = true;
}

void FakeSystem::WriteTerminal(std::string_view bytes) {
  if (!has_terminal) return;
  terminal += bytes;
  // Every terminal answers the primary device attributes query at once.
  if (answers_queries && bytes.find("\x1b[c") != std::string_view::npos) input_ += "\x1b[?62;22c";
}

bool FakeSystem::TerminalSize(int& rows_out, int& cols_out) {
  rows_out = rows;
  cols_out = cols;
  return has_terminal;
}

Woken FakeSystem::WaitForInput(long long deadline) {
  for (;;) {
    const bool requested =
        std::find(std::begin(requests_), std::end(requests_), true) != std::end(requests_);
    if (termination != 0 || requested) return Woken::kSignal;
    if (InForeground() && hung_up_) return Woken::kGone;
    if (InForeground() && !input_.empty()) return Woken::kInput;
    if (deadline >= 0 && now >= deadline) return Woken::kTimeUp;
    if (!NextEvent(deadline)) return Woken::kTimeUp;
  }
}

bool FakeSystem::ReadInput(std::string& into) {
  if (hung_up_) return false;
  into += input_;
  input_.clear();
  return true;
}

int FakeSystem::ReadStdinByte() {
  if (termination != 0) return os::kStdinInterrupted;
  if (stdin_at_ >= stdin_bytes.size()) return os::kStdinEnded;
  return static_cast<unsigned char>(stdin_bytes[stdin_at_++]);
}

int FakeSystem::WriteStdout(std::string_view bytes) {
  if (stdout_error != 0) return stdout_error;
  stdout_bytes += bytes;
  if (StreamIsTerminal(1)) terminal += bytes;
  return 0;
}

int FakeSystem::WriteStderr(std::string_view bytes) {
  stderr_bytes += bytes;
  return 0;
}

int FakeSystem::Injected(Call call, const std::string& name) {
  for (Failure& failure : failures_) {
    if (failure.call != call || (!failure.name.empty() && failure.name != name)) continue;
    ++failure.seen;
    if (failure.seen == failure.nth || (failure.every && failure.seen > failure.nth)) {
      return failure.error;
    }
  }
  return 0;
}

std::string FakeSystem::NameOf(const std::string& path) const {
  const std::string folder = cwd + "/";
  if (path.compare(0, folder.size(), folder) == 0) return path.substr(folder.size());
  if (path.compare(0, 2, "./") == 0) return path.substr(2);
  return path;
}

bool FakeSystem::Listed(const std::vector<std::string>& names, const std::string& name) const {
  return std::find(names.begin(), names.end(), name) != names.end();
}

os::OpenedFile FakeSystem::OpenForOutput(const std::string& path, bool create) {
  const std::string name = NameOf(path);
  opened.emplace_back(name, Elapsed());
  os::OpenedFile file;
  if (const int error = Injected(Call::kOpen, name)) {
    file.error = error;
    return file;
  }
  if (name.find('/') != std::string::npos) {
    file.error = ENOENT;  // the fake has one folder
    return file;
  }
  if (!files.contains(name)) {
    if (!create) {
      file.error = ENOENT;
      return file;
    }
    files[name] = "";
  }
  if (Listed(read_only, name)) {
    file.error = EACCES;
    return file;
  }
  file.fd = next_fd_++;
  file.device = Listed(devices, name);
  open_[file.fd] = {name, 0};
  return file;
}

int FakeSystem::WriteFile(int fd, std::string_view bytes) {
  OpenFile& file = open_.at(fd);
  if (const int error = Injected(Call::kWrite, file.name)) return error;
  std::string& content = files[file.name];
  content.resize(std::max(content.size(), file.position + bytes.size()));
  content.replace(file.position, bytes.size(), bytes);
  file.position += bytes.size();
  return 0;
}

int FakeSystem::TruncateFile(int fd) {
  OpenFile& file = open_.at(fd);
  if (const int error = Injected(Call::kTruncate, file.name)) return error;
  files[file.name].clear();
  file.position = 0;
  return 0;
}

int FakeSystem::SeekToEnd(int fd) {
  OpenFile& file = open_.at(fd);
  if (const int error = Injected(Call::kSeek, file.name)) return error;
  file.position = files[file.name].size();
  return 0;
}

int FakeSystem::SyncFile(int fd) {
  const std::string name = open_.at(fd).name;
  journal.push_back({"sync", name, terminal.size()});
  return Injected(Call::kSync, name);
}

int FakeSystem::CloseFile(int fd) {
  const std::string name = open_.at(fd).name;
  journal.push_back({"close", name, terminal.size()});
  open_.erase(fd);  // the descriptor is gone whatever close says
  return Injected(Call::kClose, name);
}

bool FakeSystem::IsOpen(const std::string& name) const {
  return std::any_of(open_.begin(), open_.end(),
                     [&](const auto& entry) { return entry.second.name == name; });
}

int FakeSystem::CurrentDirectory(std::string& directory) {
  if (const int error = Injected(Call::kCwd, "")) return error;
  directory = cwd;
  return 0;
}

int FakeSystem::ListDirectory(const std::string& directory, std::vector<std::string>& names) {
  if (const int error = Injected(Call::kList, directory)) return error;
  if (directory != "." && directory != cwd && directory != cwd + "/") return ENOENT;
  for (const auto& [name, content] : files) names.push_back(name);
  return 0;
}

bool FakeSystem::IsFileOrLink(const std::string& name) {
  return files.contains(NameOf(name)) && !Listed(devices, NameOf(name));
}

int FakeSystem::DeleteFile(const std::string& name) {
  if (const int error = Injected(Call::kDelete, name)) return error;
  if (files.erase(NameOf(name)) == 0) return ENOENT;
  deleted.push_back(name);
  journal.push_back({"delete", name, terminal.size()});
  return 0;
}

int FakeSystem::SyncFolder(const std::string& directory) {
  journal.push_back({"sync folder", directory, terminal.size()});
  return Injected(Call::kSyncFolder, directory);
}

bool FakeSystem::IsRunnable(const std::string& path) { return Listed(runnable, path); }

int FakeSystem::RunCommand(const std::string& interpreter, const std::string& command) {
  if (const int error = Injected(Call::kCommand, command)) return error;
  commands.push_back(interpreter + "|" + command);
  if (on_command) on_command(*this, command);
  return 0;
}

int FakeSystem::WritePrinter(std::string_view bytes) {
  if (printer_error != 0) {
    const int error = printer_error;
    if (printer_fails_once) printer_error = 0;
    return error;
  }
  printed += bytes;
  return 0;
}

}  // namespace morv::fake
