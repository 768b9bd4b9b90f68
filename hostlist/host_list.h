#pragma once
// The list of recording hosts that discovery finds (the searcher's, and the wall's own):
// DeviceNodes in order of discovery, no address twice, at most kMaxDevices of them, guarded
// by the one DeviceList lock. The lock is held only for the list operation itself, never
// while waiting for the network, a sleep, the UI thread or the output: the diagnostic lines
// are written after it is released (diagnostic_output.h).
// Lookups go through a hash index, so a large list costs no scan. Plain C++, no Qt.

#include <array>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavrin::hostlist {

struct DeviceNode {
    std::array<char, 20> hostAddress{};  // dotted quad as inet_ntoa writes it, zero-terminated
    std::string_view address() const { return hostAddress.data(); }
};

// No LAN can make the list grow without bound: further hosts are ignored.
inline constexpr std::size_t kMaxDevices = 4096;

enum class AddResult { Added, Listed, Full };

class DeviceList {
  public:
    // Appends address unless it is listed or the list is full; prints "Add new device:%s\n"
    // when it adds.
    AddResult AddDevice(std::string_view address);
    // On a non-empty list prints "Delete node \n", then drops address if listed.
    void RemoveDevice(std::string_view address);
    void ClearDevices();
    // The host addresses in list order.
    std::vector<std::string> Addresses() const;
    std::size_t size() const;

  private:
    mutable std::mutex lock_;
    std::list<DeviceNode> nodes_;
    std::unordered_map<std::string, std::list<DeviceNode>::iterator> index_;  // into nodes_
};

// The process-wide list that the searcher's window and threads share.
DeviceList& TheDeviceList();

inline AddResult AddDevice(std::string_view address) { return TheDeviceList().AddDevice(address); }
inline void RemoveDevice(std::string_view address) { TheDeviceList().RemoveDevice(address); }
inline void ClearDevices() { TheDeviceList().ClearDevices(); }

// The double-click rule: text is four numbers 0..255 as sscanf "%d . %d . %d . %d %c" reads
// them, with nothing but white space after the fourth.
bool IsDottedHostAddress(const std::string& text);

}  // namespace tavrin::hostlist
