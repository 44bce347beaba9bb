// SPDX-License-Identifier: MIT
// Failures injected per call into the recording fakes.
#pragma once

#include <string>
#include <vector>

namespace morv::fake {

/// Calls whose failures can be injected.
enum class Call {
  kOpen,
  kWrite,
  kTruncate,
  kSeek,
  kSync,
  kClose,
  kList,
  kDelete,
  kSyncFolder,
  kCwd,
  kCommand
};

/// The failures a test asked for, and how often each call has come.
class Failures {
 public:
  /// The `nth` call of its kind (counted from 1; on `name` alone when it is
  /// not empty) fails with `error`; with `every`, so do all after it.
  void Add(Call call, int error, int nth, const std::string& name, bool every) {
    failures_.push_back({call, error, nth, name, every});
  }

  /// The error this call is to fail with, or 0.
  int Injected(Call call, const std::string& name) {
    for (Failure& failure : failures_) {
      if (failure.call != call || (!failure.name.empty() && failure.name != name)) continue;
      ++failure.seen;
      if (failure.seen == failure.nth || (failure.every && failure.seen > failure.nth)) {
        return failure.error;
      }
    }
    return 0;
  }

 private:
  struct Failure {
    Call call;
    int error;
    int nth;
    std::string name;
    bool every;
    int seen = 0;
  };
  std::vector<Failure> failures_;
};

}  // namespace morv::fake
