#pragma once
// What the recording poller reads and writes of one host: its login, shared with the windows
// and workers that ask the same host, and the last recording state it read.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "protocol/device_credentials.h"

namespace tavrin::recording {

// credentials are read by the UI thread, the poller and the network-apply worker; only the
// host address is ever rewritten. Readers take a copy under the lock, so a rewrite never
// overlaps a request that is reading them.
class SharedCredentials {
  public:
    DeviceCredentials Snapshot() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    std::string HostAddress() const {
        std::lock_guard lock(mutex_);
        return value_.hostAddress;
    }
    void Set(DeviceCredentials value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }
    void SetHostAddress(std::string address) {
        std::lock_guard lock(mutex_);
        value_.hostAddress = std::move(address);
    }

  private:
    mutable std::mutex mutex_;
    DeviceCredentials value_;
};

struct PolledHost {
    SharedCredentials credentials;
    std::atomic<std::uint16_t> alarmStatus{0};
    std::atomic<int> pollEnabled{1};  // 0: the poller skips its passes
};

}  // namespace tavrin::recording
