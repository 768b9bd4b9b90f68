// UniqueFd closes what it holds exactly once: when it goes, on Reset and on a move onto it.

#include "protocol/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <utility>

namespace tavrin {
namespace {

bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, ClosesOnceWhateverPathItTakes) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        UniqueFd first(fds[0]);
        UniqueFd moved(std::move(first));
        // NOLINTNEXTLINE(bugprone-use-after-move,clang-analyzer-cplusplus.Move): the promise tested
        EXPECT_FALSE(first.valid());
        EXPECT_EQ(moved.get(), fds[0]);
        UniqueFd other(fds[1]);
        other = std::move(moved);  // closes fds[1], takes fds[0]
        EXPECT_FALSE(IsOpen(fds[1]));
        EXPECT_TRUE(IsOpen(fds[0]));
    }
    EXPECT_FALSE(IsOpen(fds[0]));

    ASSERT_EQ(::pipe(fds), 0);
    UniqueFd kept(fds[0]);
    kept.Reset(fds[1]);
    EXPECT_FALSE(IsOpen(fds[0]));
    const int released = kept.Release();
    EXPECT_FALSE(kept.valid());
    kept.Reset();
    EXPECT_TRUE(IsOpen(released));  // given up, not closed
    ::close(released);
}

}  // namespace
}  // namespace tavrin
