#pragma once
// The state of one console run. Owned by the main window, lives for the whole run.

#include <cstdint>
#include <string>

#include "preview/vlc_handle.h"
#include "recording/polled_host.h"

namespace tavrin::console {

// The four command-line values.
struct HostLogin {
    std::string hostAddress;
    std::string userName;
    std::string password;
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
