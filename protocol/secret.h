#pragma once
// A secret text (a password, a key, a "user:password" buffer) that wipes itself: it owns its
// bytes and zeroes them when it goes, is replaced or moved from, so no copy outlives its use.
// It has no stream operator and no conversion to a text: Reveal() is the one way to its bytes.
// Plain C++, no Qt.
//
// Its bytes always live on the heap (never in std::string's small buffer inside the object),
// so a move hands the buffer over instead of copying the bytes, and growing by Append()
// zeroes the old buffer before it is freed.

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

namespace tavrin {

class Secret {
  public:
    Secret() noexcept = default;
    // Copies the bytes; the caller's text stays as it was. Implicit, so a login can be written
    // with its password in place ({"admin", "123456", address}).
    Secret(const char* text);         // NOLINT(google-explicit-constructor)
    Secret(const std::string& text);  // NOLINT(google-explicit-constructor)
    // Takes the bytes and zeroes the given text (it is left empty).
    Secret(std::string&& text);  // NOLINT(google-explicit-constructor)
    explicit Secret(std::string_view text);
    ~Secret();

    // Copies wipe themselves too; the one assigned to is wiped first.
    Secret(const Secret& other);
    Secret& operator=(const Secret& other);
    Secret(Secret&& other) noexcept;
    Secret& operator=(Secret&& other) noexcept;

    // The bytes of a C string, zeroed where they stood (an argument of the process's
    // argument vector, so /proc/<pid>/cmdline no longer shows it). Null gives an empty one.
    static Secret Take(char* text) noexcept;
    // size zero bytes, to be filled in place through data().
    static Secret Zeros(std::size_t size);

    std::string_view Reveal() const noexcept { return text_; }
    const char* c_str() const noexcept { return text_.c_str(); }
    char* data() noexcept { return text_.data(); }
    std::size_t size() const noexcept { return text_.size(); }
    bool empty() const noexcept { return text_.empty(); }

    // Appends bytes; a larger buffer gets the bytes and the old one is zeroed.
    void Append(std::string_view bytes);
    // Keeps the first size bytes and zeroes the rest.
    void Truncate(std::size_t size) noexcept;
    // Zeroes the bytes and empties it; its buffer stays, zeroed, for reuse.
    void Wipe() noexcept;

    // Byte for byte, in a time that does not tell where two texts of one length differ.
    friend bool operator==(const Secret& a, const Secret& b) noexcept;
    // Never printed: a test or log line that tries does not build.
    friend std::ostream& operator<<(std::ostream&, const Secret&) = delete;
    friend bool ReadSecret(int fd, std::size_t limit, Secret& out);

  private:
    void reserve(std::size_t size);

    std::string text_;
};

// Reads fd to its end into out (replacing what it held), reading straight into the secret's
// own buffer. false when a read fails or the input holds limit bytes or more; out is wiped then.
bool ReadSecret(int fd, std::size_t limit, Secret& out);

}  // namespace tavrin
