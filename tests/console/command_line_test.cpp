// The console's command line: four arguments into HostLogin, the mode read like atoi, and
// the password read from standard input when its argument is "-".

#include <gtest/gtest.h>

#include <cstdio>

#include "console/console_app.h"

namespace tavrin::console {
namespace {

// The fourth command-line argument and the number it must become.
struct ModeCase {
    std::string argument;
    int mode;
};

class ModeArgument : public testing::TestWithParam<ModeCase> {};

TEST_P(ModeArgument, ReadLikeAtoi) {
    const auto login = HostLoginFrom({"10.0.0.5", "admin", "123456", GetParam().argument});
    ASSERT_TRUE(login.has_value());
    EXPECT_EQ(login->maintenanceFlag, GetParam().mode);
}

// Reading stops at the first character that is no digit, so "1x" gives 1. Text without a leading
// number, "abc" or the empty string, gives 0 and still a login. In " -3" the blank is skipped and
// the sign kept.
INSTANTIATE_TEST_SUITE_P(Table, ModeArgument,
                         testing::Values(ModeCase{"0", 0}, ModeCase{"1", 1}, ModeCase{"01", 1},
                                         ModeCase{"1x", 1}, ModeCase{"2", 2}, ModeCase{"abc", 0},
                                         ModeCase{"", 0}, ModeCase{" -3", -3}));

TEST(HostLoginFrom, TakesTheFourArgumentsVerbatimAndIgnoresMore) {
    // The s after \xa1 ends the hex escape; a letter from a to f there would be read as part of
    // it.
    const auto login = HostLoginFrom({"host name", "", "p\xb0\xa1ss", "0", "extra", "more"});
    ASSERT_TRUE(login.has_value());
    EXPECT_EQ(login->hostAddress, "host name");
    EXPECT_EQ(login->userName, "");
    EXPECT_EQ(login->password, "p\xb0\xa1ss");  // code-page bytes pass unchanged
    EXPECT_EQ(login->maintenanceFlag, 0);
}

// With three arguments the mode is the one lacking, and no default stands in for it.
TEST(HostLoginFrom, FewerThanFourArgumentsGiveNoLogin) {
    EXPECT_FALSE(HostLoginFrom({}).has_value());
    EXPECT_FALSE(HostLoginFrom({"10.0.0.5", "admin", "123456"}).has_value());
}

struct StdinCase {
    std::string input;
    std::string password;
};

class PasswordFromStdin : public testing::TestWithParam<StdinCase> {};

TEST_P(PasswordFromStdin, ReadsOneLineWithoutItsEnd) {
    // A copy, since the parameter is const and fmemopen takes a writable buffer; it must outlive
    // the stream, which reads from it.
    std::string input = GetParam().input;
    std::FILE* in = fmemopen(input.data(), input.size(), "r");
    ASSERT_NE(in, nullptr);
    const auto login = HostLoginFrom({"10.0.0.5", "admin", "-", "0"}, in);
    // Closed before the assertions, because a failing ASSERT returns from the test at once.
    std::fclose(in);
    ASSERT_TRUE(login.has_value());
    EXPECT_EQ(login->password, GetParam().password);
}

// Only the first line counts, and both \r and \n are dropped from its end. End of input ends a
// line too, and an empty line or no input at all is an empty password, not a refusal.
INSTANTIATE_TEST_SUITE_P(Table, PasswordFromStdin,
                         testing::Values(StdinCase{"secret\n", "secret"},
                                         StdinCase{"two words\r\nnext line\n", "two words"},
                                         StdinCase{"no line end", "no line end"},
                                         StdinCase{"\n", ""}, StdinCase{"", ""}));

struct LongLineCase {
    const char* name;
    std::size_t length;
    const char* end;
    bool accepted;
};

class PasswordLineLimit : public testing::TestWithParam<LongLineCase> {};

// At most kStdinLineLimit bytes before the line end; a longer line is an invalid argument.
TEST_P(PasswordLineLimit, LongerThanTheLimitIsRefused) {
    const LongLineCase& c = GetParam();
    // The second line shows that reading stops at the first: any of it in the password would fail
    // the comparison below.
    std::string input = std::string(c.length, 'p') + c.end + "next\n";
    std::FILE* in = fmemopen(input.data(), input.size(), "r");
    ASSERT_NE(in, nullptr);
    const auto login = HostLoginFrom({"10.0.0.5", "admin", "-", "0"}, in);
    std::fclose(in);
    ASSERT_EQ(login.has_value(), c.accepted);
    if (c.accepted) {
        EXPECT_EQ(login->password, std::string(c.length, 'p'));
    }
}

// The line end does not count towards the limit: with \r\n at the limit, the \r is one byte past
// it and the line is still accepted. The names become part of the test names, so they must be
// unique and hold no blanks or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, PasswordLineLimit,
    testing::Values(LongLineCase{"AtTheLimit", kStdinLineLimit, "\n", true},
                    LongLineCase{"AtTheLimitWithCrLf", kStdinLineLimit, "\r\n", true},
                    LongLineCase{"OneByteMore", kStdinLineLimit + 1, "\n", false},
                    LongLineCase{"OneByteMoreWithCrLf", kStdinLineLimit + 1, "\r\n", false},
                    LongLineCase{"FarMoreWithoutLineEnd", 100000, "", false}),
    [](const testing::TestParamInfo<LongLineCase>& info) { return info.param.name; });

TEST(HostLoginFrom, ReadsNothingFromStdinForAPlainPassword) {
    std::string input = "unused\n";
    std::FILE* in = fmemopen(input.data(), input.size(), "r");
    const auto login = HostLoginFrom({"10.0.0.5", "admin", "123456", "0"}, in);
    // The first byte is still there to read, so the stream was left untouched.
    EXPECT_EQ(std::fgetc(in), 'u');
    std::fclose(in);
    EXPECT_EQ(login->password, "123456");
}

}  // namespace
}  // namespace tavrin::console
