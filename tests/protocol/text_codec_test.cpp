// The number-list splitter and the code-page converters, in the plain C locale (taken as
// UTF-8) and, where the system can build one, in a GBK locale.
#include "protocol/text_codec.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>

#include "tests/support/scratch.h"

namespace tavrin {
namespace {

struct SplitCase {
    std::string text;
    char separator;
    int result;
    std::vector<std::string> parts;
};

void ExpectSplits(const SplitCase& c) {
    SCOPED_TRACE("\"" + c.text + "\" by '" + std::string(1, c.separator) + "'");
    std::vector<std::string> list = {"kept"};
    EXPECT_EQ(SplitNumberList(c.text, c.separator, list), c.result);
    std::vector<std::string> expected = {"kept"};
    expected.insert(expected.end(), c.parts.begin(), c.parts.end());
    EXPECT_EQ(list, expected);
}

TEST(SplitNumberList, Table) {
    using namespace std::string_literals;
    const SplitCase cases[] = {
        {"192.168.001.010", '.', 0, {"192", "168", "1", "10"}},
        {"1..2", '.', 0, {"1", "0", "2"}},
        {"1.2.", '.', 0, {"1", "2"}},
        {".", '.', 0, {"0"}},
        {"", '.', -1, {}},
        {"abc", '.', 0, {"0"}},
        {"255.255.255.0", '.', 0, {"255", "255", "255", "0"}},
        {" 12 . -3.+4x", '.', 0, {"12", "-3", "4"}},
        {"- 5.\t\n7", '.', 0, {"0", "7"}},
        {"99999999999.-99999999999", '.', 0, {"2147483647", "-2147483648"}},
        {"2147483647.-2147483648", '.', 0, {"2147483647", "-2147483648"}},
        {"8,9", ',', 0, {"8", "9"}},
        {"8,9", '.', 0, {"8"}},
        {"1.2\0.3"s, '.', 0, {"1", "2"}},
        {"\0"
         "1.2"s,
         '.',
         -1,
         {}},
        {"\xe5\xbd\x95.5", '.', 0, {"0", "5"}},
    };
    for (const SplitCase& c : cases) ExpectSplits(c);
}

TEST(AtoiPrefix, StopsAtTheViewsEnd) {
    EXPECT_EQ(AtoiPrefix(std::string_view("123456", 3)), 123);
    EXPECT_EQ(AtoiPrefix(std::string_view("-", 1)), 0);
    EXPECT_EQ(AtoiPrefix({}), 0);
}

TEST(TextCodec, PlainLocaleIsTakenAsUtf8) {
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    EXPECT_EQ(AnsiCodePage(), "UTF-8");
    EXPECT_EQ(AnsiToWide("录播主机 A1"), std::u16string(u"录播主机 A1"));
    EXPECT_EQ(AnsiToWide(""), std::u16string());
    EXPECT_EQ(AnsiToWide("\xff"), std::nullopt);
    EXPECT_EQ(AnsiToWide("\xe5\xbd"), std::nullopt);  // cut inside a character
    EXPECT_EQ(WideToUtf8(u"/home/操作员/nothing.db"), std::string("/home/操作员/nothing.db"));
    EXPECT_EQ(WideToUtf8(u"\U0001F600"), std::string("\xf0\x9f\x98\x80"));
    EXPECT_EQ(WideToUtf8(std::u16string(1, u'\xd800')), std::nullopt);  // lone surrogate
    EXPECT_EQ(AnsiToUtf8("设置失败"), std::string("设置失败"));
    EXPECT_EQ(Utf8ToAnsi("\xc0\xaf"), std::nullopt);  // overlong form
}

// Builds a zh_CN.GBK locale into a private directory (LOCPATH), as a Chinese workstation has.
class GbkLocale : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string command =
            "localedef -c -i zh_CN -f GBK " + dir_ + "/zh_CN.GBK >/dev/null 2>&1";
        (void)!std::system(command.c_str());
        if (!std::setlocale(LC_ALL, "zh_CN.GBK")) GTEST_SKIP() << "GBK locale not buildable here";
    }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
    tavrin::test::ScratchDir scratch_{"gbk"};
    const std::string dir_ = scratch_.str();
    tavrin::test::ScopedEnv locales_{"LOCPATH", dir_};
};

TEST_F(GbkLocale, TrailBytesNeverMatchTheSeparator) {
    EXPECT_EQ(AnsiCodePage(), "GBK");
    const SplitCase cases[] = {
        // 0x81 0x40 is one character whose trail byte is '@'.
        {"1\x81\x40"
         "2@3",
         '@',
         0,
         {"1", "3"}},
        // 0x95 0x5C: the trail byte is a backslash.
        {"5\x95\\6\\7", '\\', 0, {"5", "7"}},
        {"\xc2\xbc.9", '.', 0, {"0", "9"}},
        // A lead byte without a valid trail: the separator after it still counts.
        {"4\x81.6", '.', 0, {"4", "6"}},
    };
    for (const SplitCase& c : cases) ExpectSplits(c);
}

TEST_F(GbkLocale, ConvertsFromAndToTheCodePage) {
    const std::string gbk = "\xc2\xbc\xb2\xa5\xd6\xf7\xbb\xfa";  // 录播主机
    EXPECT_EQ(AnsiToWide(gbk), std::u16string(u"录播主机"));
    EXPECT_EQ(AnsiToUtf8(gbk), std::string("录播主机"));
    EXPECT_EQ(Utf8ToAnsi("录播主机"), gbk);
    EXPECT_EQ(WideToUtf8(*AnsiToWide("C:\\\xc2\xbc\\nothing.db")),
              std::string("C:\\录\\nothing.db"));
    EXPECT_EQ(AnsiToWide("\xc2"), std::nullopt);
    EXPECT_EQ(Utf8ToAnsi("\U0001F600"), std::nullopt);  // no GBK form
}

}  // namespace
}  // namespace tavrin
