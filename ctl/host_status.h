#pragma once
// What tavrinctl knows about one host after asking it: the fields of `status` and `export`.

#include <cstdint>
#include <stop_token>
#include <string>

#include "ctl/host_exchange.h"
#include "logins/login_book.h"
#include "protocol/host_vocabulary.h"

namespace tavrin::ctl {

using host::kStorageReady;  // usbinsert/hddinsert value of ready storage
using logins::Login;

// What the host said of the login at the last probe.
enum class LoginState {
    kUnknown,  // no verdict: down, or an answer that is none
    kAccepted,
    kRefused,
    kNone,  // no login known for the host
};

struct HostStatus {
    std::string address;
    std::string identifier;  // the discovery reply's six-byte field, aa:bb:cc:dd:ee:ff
    std::string model;       // the discovery reply's text
    bool alive = false;      // answered the liveness question
    bool answered = false;   // answered over HTTP at all
    LoginState login = LoginState::kUnknown;
    int alarmStatus = -1;        // getalarmstatus, -1 when not read
    int usb = -1;                // usbinsert, -1 when not read
    int hdd = -1;                // hddinsert
    std::string title;           // "title", as UTF-8
    double rttMs = -1;           // the getalarmstatus round trip
    double probeMs = 0;          // the whole probe of this host
    std::int64_t lastSeen = 0;   // Unix time of the last answer, 0: never
    std::int64_t firstSeen = 0;  // Unix time of the first answer, 0: never
    std::string error;           // why a part of the probe failed, empty when none did

    bool up() const { return alive || answered; }
    bool loginAccepted() const { return login == LoginState::kAccepted; }
    bool recording() const { return alarmStatus >= 0 && (alarmStatus & host::kRecordingBit) != 0; }
    static const char* StorageText(int value);  // "ready", "not ready (N)", "-"
};

// Asks one host: the liveness question and the discovery probe (UDP, to its own address) and,
// with a login, getalarmstatus, usbinsert, hddinsert and title (HTTP). At most a couple of
// time-outs long; never throws. A stop request ends it within about 100 ms.
HostStatus ProbeHost(const std::string& address, const Login* login, const ProbeLimits& limits,
                     std::stop_token stop = {});

// Identifier text of a discovery reply's six bytes.
std::string IdentifierText(const unsigned char* six);

}  // namespace tavrin::ctl
