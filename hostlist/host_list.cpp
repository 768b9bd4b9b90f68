#include "hostlist/host_list.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "hostlist/diagnostic_output.h"

namespace tavrin::hostlist {

AddResult DeviceList::AddDevice(std::string_view address) {
    DeviceNode node;
    // inet_ntoa text is at most 15 characters; the field keeps its terminator, and a longer
    // text is compared as the field holds it.
    address = address.substr(0, std::min(address.size(), node.hostAddress.size() - 1));
    address = address.substr(0, address.find('\0'));
    std::memcpy(node.hostAddress.data(), address.data(), address.size());
    std::string key(address);
    {
        std::lock_guard guard(lock_);
        if (index_.count(key) != 0) return AddResult::Listed;
        if (nodes_.size() >= kMaxDevices) return AddResult::Full;
        nodes_.push_back(node);
        index_.emplace(std::move(key), std::prev(nodes_.end()));
    }
    Diagnostics().Write("Add new device:" + PrintableText(node.address()) + "\n");
    return AddResult::Added;
}

void DeviceList::RemoveDevice(std::string_view address) {
    {
        std::lock_guard guard(lock_);
        if (nodes_.empty()) return;
        if (const auto it = index_.find(std::string(address)); it != index_.end()) {
            nodes_.erase(it->second);
            index_.erase(it);
        }
    }
    Diagnostics().Write("Delete node \n");
}

void DeviceList::ClearDevices() {
    std::lock_guard guard(lock_);
    nodes_.clear();
    index_.clear();
}

std::vector<std::string> DeviceList::Addresses() const {
    std::lock_guard guard(lock_);
    std::vector<std::string> out;
    out.reserve(nodes_.size());
    for (const DeviceNode& node : nodes_) out.emplace_back(node.address());
    return out;
}

std::size_t DeviceList::size() const {
    std::lock_guard guard(lock_);
    return nodes_.size();
}

DeviceList& TheDeviceList() {
    static DeviceList list;
    return list;
}

// Reads the text the way sscanf "%d . %d . %d . %d %c" does (white space before each number
// and around each dot is optional, a number may carry a sign), but compares the numbers
// without overflow, so 4294967297 is not taken for 1.
bool IsDottedHostAddress(const std::string& text) {
    std::size_t i = 0;
    auto skipSpace = [&] {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    };
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            skipSpace();
            if (i >= text.size() || text[i] != '.') return false;
            ++i;
        }
        skipSpace();
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
        const std::size_t digits = i;
        long value = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            if (value <= 255) value = value * 10 + (text[i] - '0');
            ++i;
        }
        if (i == digits) return false;
        if (value > 255 || (negative && value != 0)) return false;
    }
    skipSpace();
    return i == text.size();
}

}  // namespace tavrin::hostlist
