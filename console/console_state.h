#pragma once
// The state of one console run. Owned by the main window, lives for the whole run.

#include <cstdint>
#include <string>
#include <utility>

#include "preview/vlc_handle.h"
#include "protocol/device_credentials.h"
#include "recording/polled_host.h"

namespace tavrin::console {

// The four command-line values: the host's login (its password a Secret) and the mode. Built
// in the command line's order, host address first.
struct HostLogin : DeviceCredentials {
    HostLogin() = default;
    HostLogin(std::string hostAddress, std::string userName, Secret password,
              std::int32_t maintenanceFlag)
        : DeviceCredentials(std::move(userName), std::move(password), std::move(hostAddress)),
          maintenanceFlag(maintenanceFlag) {}

    std::int32_t maintenanceFlag = 0;
};

using preview::VlcInstance;
using preview::VlcPlayer;
using recording::SharedCredentials;

// credentials, alarmStatus and pollEnabled come from the recording poller's PolledHost.
struct ConsoleState : recording::PolledHost {
    VlcInstance previewInstance;  // declared first: the player goes before it
    VlcPlayer previewPlayer;
    int playing = 0;
    std::int32_t maintenanceMode = 0;
    std::string browserPage;  // UI thread only
};

}  // namespace tavrin::console
