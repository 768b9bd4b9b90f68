#pragma once
// HTTP Basic authentication against bcrypt hashes (the web configuration's basic_auth_users),
// checked with libcrypt. bcrypt is slow on purpose (tens of ms at cost 10), so a login that
// was granted is remembered: its Authorization header, as a salted SHA-256 digest (never the
// header itself), in a small cache of the most recently used ones; a scraper every few
// seconds costs one bcrypt, once. Checks that miss the cache are limited to a few a second,
// so a flood of wrong logins cannot keep the serving thread in bcrypt; beyond that an answer
// is kBusy (the caller says 429) without looking at the password.
//
// Not thread-safe: one per serving thread.

#include <array>
#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/secret.h"

namespace tavrin::ctl {

class BasicAuth {
  public:
    using Clock = std::chrono::steady_clock;
    enum class Verdict { kGranted, kRefused, kBusy };

    static constexpr std::size_t kDefaultCacheSize = 64;
    static constexpr int kChecksPerSecond = 5;  // uncached bcrypt checks, also the burst

    explicit BasicAuth(std::map<std::string, std::string> users,
                       std::size_t cacheSize = kDefaultCacheSize);
    BasicAuth(const BasicAuth&) = delete;
    BasicAuth& operator=(const BasicAuth&) = delete;

    // authorization: the Authorization header's value ("Basic dXNlcjpwYXNz"), "" when none.
    Verdict Check(std::string_view authorization, Clock::time_point now = Clock::now());

    std::size_t cached() const { return cache_.size(); }
    std::size_t bcryptChecks() const { return bcryptChecks_; }  // for tests: cache misses run

  private:
    using Digest = std::array<unsigned char, 32>;
    struct Entry {
        Digest digest;
        Clock::time_point used;
    };
    Digest DigestOf(std::string_view authorization) const;
    bool Verify(const std::string& user, const Secret& password);

    std::map<std::string, std::string> users_;
    std::size_t cacheSize_;
    std::vector<Entry> cache_;
    static constexpr std::size_t kSaltSize = 32;
    Secret salt_;  // of the digests, random per process
    double tokens_ = kChecksPerSecond;
    Clock::time_point refilled_{};
    std::size_t bcryptChecks_ = 0;
};

}  // namespace tavrin::ctl
