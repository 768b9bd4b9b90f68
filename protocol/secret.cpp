#include "protocol/secret.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "protocol/secret_wipe.h"

namespace tavrin {
namespace {

// More than std::string keeps inside the object in any of the standard libraries we build
// with (15 bytes in libstdc++, 22 in libc++), so the bytes are always on the heap.
constexpr std::size_t kMinCapacity = 32;

}  // namespace

Secret::Secret(const char* text) : Secret(std::string_view(text != nullptr ? text : "")) {}

Secret::Secret(const std::string& text) : Secret(std::string_view(text)) {}

Secret::Secret(std::string&& text) : Secret(std::string_view(text)) { WipeSecret(text); }

Secret::Secret(std::string_view text) { Append(text); }

Secret::~Secret() { Wipe(); }

Secret::Secret(const Secret& other) : Secret(other.Reveal()) {}

Secret& Secret::operator=(const Secret& other) {
    if (this != &other) {
        Wipe();
        Append(other.Reveal());
    }
    return *this;
}

// The moved-from one keeps an empty string in its small buffer: no byte was left there.
Secret::Secret(Secret&& other) noexcept : text_(std::move(other.text_)) { other.text_.clear(); }

Secret& Secret::operator=(Secret&& other) noexcept {
    if (this != &other) {
        Wipe();
        text_.swap(other.text_);
    }
    return *this;
}

Secret Secret::Take(char* text) noexcept {
    Secret taken;
    if (text == nullptr) return taken;
    const std::size_t size = std::strlen(text);
    try {
        taken.Append(std::string_view(text, size));
    } catch (...) {  // out of memory: the argument is blanked all the same
        taken.Wipe();
    }
    WipeSecret(text, size);
    return taken;
}

Secret Secret::Zeros(std::size_t size) {
    Secret zeros;
    zeros.reserve(size);
    zeros.text_.assign(size, '\0');
    return zeros;
}

void Secret::reserve(std::size_t size) {
    if (size <= text_.capacity() && text_.capacity() >= kMinCapacity) return;
    std::string grown;
    grown.reserve(std::max({size, kMinCapacity, 2 * text_.capacity()}));
    grown.assign(text_);
    WipeSecret(text_);
    text_.swap(grown);  // grown now holds the old, zeroed buffer and frees it
}

void Secret::Append(std::string_view bytes) {
    if (bytes.empty()) return;
    reserve(text_.size() + bytes.size());
    text_.append(bytes);
}

void Secret::Truncate(std::size_t size) noexcept {
    if (size >= text_.size()) return;
    WipeSecret(text_.data() + size, text_.size() - size);
    text_.resize(size);
}

void Secret::Wipe() noexcept { WipeSecret(text_); }

bool operator==(const Secret& a, const Secret& b) noexcept {
    if (a.size() != b.size()) return false;
    unsigned char differ = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        differ |= static_cast<unsigned char>(a.text_[i] ^ b.text_[i]);
    return differ == 0;
}

bool ReadSecret(int fd, std::size_t limit, Secret& out) {
    out.Wipe();
    constexpr std::size_t kChunk = 4096;
    while (out.size() < limit) {
        const std::size_t have = out.size();
        const std::size_t chunk = std::min(kChunk, limit - have);
        out.reserve(have + chunk);
        out.text_.resize(have + chunk);  // within the buffer: nothing moves
        ssize_t n;
        while ((n = ::read(fd, out.text_.data() + have, chunk)) < 0 && errno == EINTR) {
        }
        out.Truncate(have + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        if (n < 0) break;
        if (n == 0) return true;
    }
    out.Wipe();
    return false;
}

}  // namespace tavrin
