// The secret holder: its bytes never stay behind where it took them from, moves hand its
// buffer over instead of copying it, it cannot be printed, and files are read straight into it.

#include "protocol/secret.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>

namespace tavrin {
namespace {

template <typename T, typename = void>
struct Printable : std::false_type {};
template <typename T>
struct Printable<T,
                 std::void_t<decltype(std::declval<std::ostream&>() << std::declval<const T&>())>>
    : std::true_type {};

static_assert(!Printable<Secret>::value, "a secret must not reach a stream");
static_assert(!std::is_convertible_v<Secret, std::string_view>);
static_assert(!std::is_convertible_v<Secret, std::string>);

bool AllZero(const char* bytes, std::size_t size) {
    return std::all_of(bytes, bytes + size, [](char c) { return c == 0; });
}

TEST(Secret, TakingAStringZeroesIt) {
    std::string text(40, 'p');
    const char* where = text.data();
    const Secret secret(std::move(text));
    EXPECT_EQ(secret.Reveal(), std::string(40, 'p'));
    EXPECT_TRUE(text.empty());  // NOLINT(bugprone-use-after-move): Secret wipes, not moves
    EXPECT_TRUE(AllZero(where, 40));
}

TEST(Secret, TakingACStringZeroesItInPlace) {
    char argument[] = "hunter2";
    const Secret secret = Secret::Take(argument);
    EXPECT_EQ(secret.Reveal(), "hunter2");
    EXPECT_TRUE(AllZero(argument, sizeof argument));
    EXPECT_TRUE(Secret::Take(nullptr).empty());
}

// A short password too: were it kept in std::string's small buffer, a move would copy it and
// leave the bytes in the object moved from.
TEST(Secret, MovesHandTheBufferOver) {
    for (const char* text : {"x", "123456", "a password longer than any small-string buffer"}) {
        Secret from(text);
        const char* bytes = from.c_str();
        Secret to(std::move(from));
        EXPECT_EQ(to.c_str(), bytes) << text;
        EXPECT_TRUE(from.empty());  // NOLINT(bugprone-use-after-move)
        Secret assigned;
        assigned = std::move(to);
        EXPECT_EQ(assigned.c_str(), bytes) << text;
        EXPECT_EQ(assigned.Reveal(), text);
    }
}

TEST(Secret, WipeAndReplacementZeroTheOldBytes) {
    Secret secret("123456");
    const char* bytes = secret.c_str();
    secret.Wipe();
    EXPECT_TRUE(secret.empty());
    EXPECT_TRUE(AllZero(bytes, 6));

    Secret replaced("old password");
    bytes = replaced.c_str();
    const Secret fresh("new");
    replaced = fresh;
    ASSERT_EQ(replaced.c_str(), bytes);  // the buffer is kept, so the old tail can be checked
    EXPECT_EQ(replaced.Reveal(), "new");
    EXPECT_TRUE(AllZero(bytes + 4, 8));

    Secret truncated("123456\r");
    truncated.Truncate(6);
    EXPECT_EQ(truncated.Reveal(), "123456");
    EXPECT_EQ(truncated.c_str()[6], '\0');
}

TEST(Secret, ComparesByteForByte) {
    EXPECT_TRUE(Secret("123456") == Secret(std::string("123456")));
    EXPECT_FALSE(Secret("123456") == Secret("123457"));
    EXPECT_FALSE(Secret("123456") == Secret("12345"));
    EXPECT_TRUE(Secret() == Secret(""));
    const std::string withNul("a\0b", 3);
    EXPECT_EQ(Secret(withNul).size(), 3u);
}

TEST(ReadSecret, ReadsToTheEndOrRefusesWhatReachesTheLimit) {
    struct Case {
        std::size_t bytes;
        std::size_t limit;
        bool read;
    };
    for (const Case c : {Case{0, 16, true}, Case{15, 16, true}, Case{16, 16, false},
                         Case{10000, 10001, true}, Case{10000, 9000, false}}) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        std::string text(c.bytes, 'k');
        for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
        ASSERT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fds[1]);
        Secret out("left from before");
        EXPECT_EQ(ReadSecret(fds[0], c.limit, out), c.read) << c.bytes << " of " << c.limit;
        EXPECT_EQ(out.Reveal(), c.read ? text : std::string()) << c.bytes;
        ::close(fds[0]);
    }
}

}  // namespace
}  // namespace tavrin
