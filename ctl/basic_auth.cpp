#include "ctl/basic_auth.h"

#include <crypt.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "protocol/secret.h"

namespace tavrin::ctl {

namespace {

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Standard base64 with padding, decoded into out in place; false on anything else.
bool DecodeBase64(std::string_view in, Secret& out) {
    if (in.empty() || in.size() % 4 != 0) return false;
    out = Secret::Zeros(in.size() / 4 * 3);
    std::size_t at = 0;
    unsigned bits = 0;
    int count = 0;
    std::size_t pad = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '=') {
            if (i + 2 < in.size()) return false;
            ++pad;
            continue;
        }
        const int v = Base64Value(in[i]);
        if (v < 0 || pad) return false;
        bits = (bits << 6) | static_cast<unsigned>(v);
        if (++count == 4) {
            out.data()[at++] = static_cast<char>((bits >> 16) & 0xff);
            out.data()[at++] = static_cast<char>((bits >> 8) & 0xff);
            out.data()[at++] = static_cast<char>(bits & 0xff);
            bits = 0;
            count = 0;
        }
    }
    if (pad == 1) {
        bits <<= 6;
        out.data()[at++] = static_cast<char>((bits >> 16) & 0xff);
        out.data()[at++] = static_cast<char>((bits >> 8) & 0xff);
    } else if (pad == 2) {
        bits <<= 12;
        out.data()[at++] = static_cast<char>((bits >> 16) & 0xff);
    }
    out.Truncate(at);
    return true;
}

}  // namespace

BasicAuth::BasicAuth(std::map<std::string, std::string> users, std::size_t cacheSize)
    : users_(std::move(users)), cacheSize_(cacheSize), salt_(Secret::Zeros(kSaltSize)) {
    // Without random bytes the salt stays zero: the digests are then plain SHA-256.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt_.data()),
                   static_cast<int>(salt_.size())) != 1)
        salt_ = Secret::Zeros(kSaltSize);
}

BasicAuth::Digest BasicAuth::DigestOf(std::string_view authorization) const {
    Digest d{};
    unsigned int n = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1 &&
        EVP_DigestUpdate(ctx, salt_.Reveal().data(), salt_.size()) == 1 &&
        EVP_DigestUpdate(ctx, authorization.data(), authorization.size()) == 1)
        EVP_DigestFinal_ex(ctx, d.data(), &n);
    EVP_MD_CTX_free(ctx);
    return d;
}

bool BasicAuth::Verify(const std::string& user, const Secret& password) {
    ++bcryptChecks_;
    const auto found = users_.find(user);
    // An unknown user costs a bcrypt too, so the time taken does not tell which users exist.
    const std::string& hash = found != users_.end() ? found->second : users_.begin()->second;
    // libcrypt's working memory holds the password: a Secret, wiped when it goes.
    Secret area = Secret::Zeros(sizeof(crypt_data));
    const char* got =
        crypt_rn(password.c_str(), hash.c_str(), area.data(), static_cast<int>(area.size()));
    return got && std::strlen(got) == hash.size() &&
           CRYPTO_memcmp(got, hash.data(), hash.size()) == 0 && found != users_.end();
}

BasicAuth::Verdict BasicAuth::Check(std::string_view authorization, Clock::time_point now) {
    if (users_.empty()) return Verdict::kRefused;
    while (!authorization.empty() && authorization.back() == ' ') authorization.remove_suffix(1);
    if (authorization.size() < 7 || ::strncasecmp(authorization.data(), "Basic ", 6) != 0)
        return Verdict::kRefused;
    std::string_view token = authorization.substr(6);
    while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
    if (token.size() > 1024) return Verdict::kRefused;

    const Digest digest = DigestOf(token);
    for (Entry& e : cache_)
        if (CRYPTO_memcmp(e.digest.data(), digest.data(), digest.size()) == 0) {
            e.used = now;
            return Verdict::kGranted;
        }

    if (refilled_ == Clock::time_point{}) refilled_ = now;
    tokens_ = std::min<double>(
        kChecksPerSecond,
        tokens_ + std::chrono::duration<double>(now - refilled_).count() * kChecksPerSecond);
    refilled_ = now;
    if (tokens_ < 1) return Verdict::kBusy;
    tokens_ -= 1;

    Secret pair;  // "user:password"
    if (!DecodeBase64(token, pair)) return Verdict::kRefused;
    const std::size_t colon = pair.Reveal().find(':');
    if (colon == std::string_view::npos) return Verdict::kRefused;
    const Secret password(pair.Reveal().substr(colon + 1));
    if (password.Reveal().find('\0') != std::string_view::npos ||
        !Verify(std::string(pair.Reveal().substr(0, colon)), password))
        return Verdict::kRefused;
    if (cacheSize_ == 0) return Verdict::kGranted;
    if (cache_.size() >= cacheSize_) {
        // The least recently used login goes.
        const auto oldest =
            std::min_element(cache_.begin(), cache_.end(),
                             [](const Entry& a, const Entry& b) { return a.used < b.used; });
        *oldest = Entry{digest, now};
    } else {
        cache_.push_back(Entry{digest, now});
    }
    return Verdict::kGranted;
}

}  // namespace tavrin::ctl
