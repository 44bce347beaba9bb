// SPDX-License-Identifier: MIT
#include "fake_clock.h"

#include <algorithm>
#include <utility>

#include "fake_process.h"

namespace morv::fake {

FakeClock::FakeClock(const FakeProcess* process) : process_(process) {
  os::UseFake<os::Clock>(this);
}

FakeClock::~FakeClock() { os::UseFake<os::Clock>(nullptr); }

// An arrival due at or before now happens at once and is not queued; upper_bound places a later
// one after all arrivals due at the same time, which keeps them in the order they were given.
void FakeClock::At(long long after, std::function<void()> arrival) {
  const long long at = now + after;
  if (at <= now) {
    arrival();
    return;
  }
  const auto place = std::upper_bound(arrivals_.begin(), arrivals_.end(), at,
                                      [](long long time, const Arrival& a) { return time < a.at; });
  arrivals_.insert(place, Arrival{at, std::move(arrival)});
}

bool FakeClock::NextEvent(long long deadline) {
  // With no deadline and nothing queued the wait could never end; otherwise the clock jumps to the
  // deadline and never goes backwards.
  if (arrivals_.empty() || (deadline >= 0 && arrivals_.front().at > deadline)) {
    if (deadline < 0) throw WaitsForever{};
    now = std::max(now, deadline);
    return false;
  }
  // Everything due at that instant has arrived before the code looks.
  const long long at = arrivals_.front().at;
  while (!arrivals_.empty() && arrivals_.front().at == at) {
    const Arrival arrival = std::move(arrivals_.front());
    arrivals_.erase(arrivals_.begin());
    arrival.happen();
  }
  now = std::max(now, at);
  return true;
}

void FakeClock::SleepUntil(long long deadline) {
  // Each step runs the next arrivals or moves the clock to the deadline, so the loop ends at the
  // deadline or once a termination has arrived.
  while ((process_ == nullptr || process_->termination == 0) && now < deadline) {
    NextEvent(deadline);
  }
}

}  // namespace morv::fake
