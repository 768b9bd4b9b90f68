#pragma once
// The searcher's host list: DeviceNodes in order of discovery, no address twice, guarded by
// the one DeviceList lock. The lock is held only for the list operation itself, never while
// waiting for the network, a sleep or the UI thread. Plain C++, no Qt.

#include <array>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::searcher {

struct DeviceNode {
    std::array<char, 20> hostAddress{};  // dotted quad as inet_ntoa writes it, zero-terminated
    std::string_view address() const { return hostAddress.data(); }
};

class DeviceList {
  public:
    // Appends address unless it is listed; prints "Add new device:%s\n" when it adds.
    void AddDevice(std::string_view address);
    // On a non-empty list prints "Delete node \n", then drops address if listed.
    void RemoveDevice(std::string_view address);
    void ClearDevices();
    // The host addresses in list order.
    std::vector<std::string> Addresses() const;
    std::size_t size() const;

  private:
    mutable std::mutex lock_;
    std::list<DeviceNode> nodes_;
};

// The process-wide list that the searcher's window and threads share.
DeviceList& TheDeviceList();

inline void AddDevice(std::string_view address) { TheDeviceList().AddDevice(address); }
inline void RemoveDevice(std::string_view address) { TheDeviceList().RemoveDevice(address); }
inline void ClearDevices() { TheDeviceList().ClearDevices(); }

// The double-click rule: text is four numbers 0..255 as sscanf "%d . %d . %d . %d %c" reads
// them, with nothing but white space after the fourth.
bool IsDottedHostAddress(const std::string& text);

}  // namespace tavrin::searcher
