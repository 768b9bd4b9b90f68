#pragma once
// The state of one console run. Owned by the main window, lives for the whole run.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "console/vlc_handle.h"
#include "protocol/device_credentials.h"

namespace tavrin::console {

// The four command-line values.
struct HostLogin {
    std::string hostAddress;
    std::string userName;
    std::string password;
    std::int32_t maintenanceFlag = 0;
};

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

struct ConsoleState {
    VlcInstance previewInstance;  // declared first: the player goes before it
    VlcPlayer previewPlayer;
    int playing = 0;
    SharedCredentials credentials;
    std::int32_t maintenanceMode = 0;
    std::string browserPage;  // UI thread only
    std::atomic<std::uint16_t> alarmStatus{0};
    std::atomic<int> pollEnabled{1};
};

}  // namespace tavrin::console
