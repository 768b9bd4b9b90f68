#pragma once
// Scratch space for a test: a private temporary directory removed with everything in it,
// and an environment variable set for a scope. Plain C++, no Qt; for GoogleTest and Qt Test.

#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace tavrin::test {

// $TMPDIR (or /tmp)/tavrin-<tag>-XXXXXX, owner-only. A test cannot go on without its
// directory, so one that cannot be made ends the test program with the reason. Removed at the
// end of the scope, also where a test took away the owner's permissions inside it.
class ScratchDir {
  public:
    explicit ScratchDir(std::string_view tag = "test") {
        std::error_code ec;
        std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        if (ec) base = "/tmp";
        std::string pattern = (base / ("tavrin-" + std::string(tag) + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::fprintf(stderr, "no scratch directory %s: %s\n", pattern.c_str(),
                         std::strerror(errno));
            std::abort();
        }
        path_ = pattern;
    }
    ~ScratchDir() {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        for (auto it = fs::recursive_directory_iterator(path_, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    // A path inside: dir.file("key") is "<dir>/key" (nothing is made).
    std::string file(std::string_view name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

// Sets (or with std::nullopt or nullptr unsets) an environment variable; at the end of the
// scope the variable has again the value it had before, or is unset if it was.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) before_ = old;
        Set(value);
    }
    ScopedEnv(std::string name, const char* value)
        : ScopedEnv(std::move(name), value ? std::optional<std::string>(value) : std::nullopt) {}
    ~ScopedEnv() { Set(before_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    // Another value within the same scope; the one from before still comes back at the end.
    void Set(const std::optional<std::string>& value) const {
        if (value)
            ::setenv(name_.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    void Set(const char* value) const {
        Set(value ? std::optional<std::string>(value) : std::nullopt);
    }

  private:
    std::string name_;
    std::optional<std::string> before_;
};

}  // namespace tavrin::test
