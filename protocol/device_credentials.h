#pragma once
// The login that every HTTP request to a recording host carries, and the user name and
// password it is made of: the one login type of every program (a host's login in tavrinctl's
// and the wall's login book, a row of the credential store, the console's command line).
// Passwords are Secrets, so every copy wipes itself.

#include <string>
#include <utility>

#include "protocol/secret.h"

namespace tavrin {

// Texts are byte strings in the workstation's code page, sent as held.
struct Login {
    std::string userName;
    Secret password;
};

struct DeviceCredentials : Login {
    DeviceCredentials() = default;
    DeviceCredentials(std::string userName, Secret password, std::string hostAddress)
        : Login{std::move(userName), std::move(password)}, hostAddress(std::move(hostAddress)) {}

    std::string hostAddress;  // dotted IPv4 text, used verbatim
};

}  // namespace tavrin
