// The tests' scratch helpers: the directory is private and goes with everything in it; an
// environment variable comes back as it was, set or unset.
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tavrin::test {
namespace {

namespace fs = std::filesystem;

TEST(ScratchDir, OwnerOnlyAndRemovedEvenWhereATestLockedItself) {
    // Declared outside the inner scope so the path is still known once the ScratchDir destructor
    // has run.
    fs::path kept;
    {
        const ScratchDir dir("scratch-test");
        kept = dir.path();
        ASSERT_TRUE(fs::is_directory(kept));
        // perms::all also covers the set-id and sticky bits, so the mode must be exactly 0700.
        EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all, fs::perms::owner_all);
        EXPECT_EQ(dir.file("a"), (kept / "a").string());
        fs::create_directories(kept / "locked/inner");
        std::ofstream(kept / "locked/inner/file") << "x";
        // The inner directory is locked first: with its parent at mode 0, an ordinary user could
        // no longer reach it by path. The destructor works the other way, giving each directory
        // its owner bits back before descending into it.
        fs::permissions(kept / "locked/inner", fs::perms::none);
        fs::permissions(kept / "locked", fs::perms::none);
    }
    EXPECT_FALSE(fs::exists(kept));
}

TEST(ScopedEnv, PutsBackWhatWasThere) {
    constexpr const char* kName = "TAVRIN_SCRATCH_TEST_VARIABLE";
    struct Case {
        const char* before;  // nullptr: unset
        const char* during;
        const char* changedTo;
    };
    // An empty value and an unset variable count as different states: {"old", nullptr, ""} goes
    // from "old" to unset to "" and must end at "old".
    for (const Case& c :
         {Case{nullptr, "a", "b"}, Case{nullptr, nullptr, "b"}, Case{"old", "a", nullptr},
          Case{"old", nullptr, ""}, Case{"", "a", "b"}}) {
        if (c.before)
            ::setenv(kName, c.before, 1);
        else
            ::unsetenv(kName);
        {
            const ScopedEnv env(kName, c.during);
            const char* now = std::getenv(kName);
            // Wrapping in optional compares text rather than pointers and keeps a null from
            // reaching std::string.
            EXPECT_EQ(now ? std::optional<std::string>(now) : std::nullopt,
                      c.during ? std::optional<std::string>(c.during) : std::nullopt);
            // Set leaves the value saved by the constructor alone, so c.before is still what
            // returns.
            env.Set(c.changedTo);
            now = std::getenv(kName);
            EXPECT_EQ(now ? std::optional<std::string>(now) : std::nullopt,
                      c.changedTo ? std::optional<std::string>(c.changedTo) : std::nullopt);
        }
        const char* after = std::getenv(kName);
        EXPECT_EQ(after ? std::optional<std::string>(after) : std::nullopt,
                  c.before ? std::optional<std::string>(c.before) : std::nullopt)
            << (c.before ? c.before : "(unset)");
    }
    ::unsetenv(kName);
}

}  // namespace
}  // namespace tavrin::test
