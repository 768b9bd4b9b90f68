#pragma once
// The process_* series every Prometheus exporter serves (CPU time, memory, descriptors,
// start time), read from /proc/self as the official client libraries do.

#include <string>

namespace tavrin::ctl {

// The families in text exposition format; those that cannot be read are left out.
std::string ProcessMetrics();

}  // namespace tavrin::ctl
