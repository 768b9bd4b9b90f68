#pragma once
// The broadcast address of every interface that is up and can broadcast.

#include <string>
#include <vector>

namespace tavrin::ctl {

std::vector<std::string> BroadcastTargets();

}  // namespace tavrin::ctl
