#pragma once
// The login that every HTTP request to a recording host carries.

#include <string>

namespace tavrin {

// Texts are byte strings in the workstation's code page, sent as held.
struct DeviceCredentials {
    std::string userName;
    std::string password;
    std::string hostAddress;  // dotted IPv4 text, used verbatim
};

}  // namespace tavrin
