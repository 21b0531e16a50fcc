// The service's notion of "now", in milliseconds since the epoch. It is handed
// to the service at start-up so that expiry rules can be driven by a test
// without waiting for real time to pass.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>

namespace quelvo {

using Clock = std::function<int64_t()>;

inline Clock systemClock() {
  return [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
}

}  // namespace quelvo
