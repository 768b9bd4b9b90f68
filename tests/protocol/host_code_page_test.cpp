// The hosts' code page: its default, the setting, and the conversions.
#include "protocol/host_code_page.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "tests/support/scratch.h"

namespace tavrin {
namespace {

// The hosts speak GBK whatever the desktop speaks: no locale changes the default.
TEST(HostCodePage, GbkForEveryLocale) {
    const test::ScopedEnv config("TAVRIN_CONFIG", "/nonexistent/tavrin.conf");
    const test::ScopedEnv setting(kHostCodePageVariable, nullptr), locale("LC_ALL", nullptr);
    for (const char* name : {"C", "POSIX", "C.UTF-8", "en_US.UTF-8", "de_DE.UTF-8@euro",
                             "ru_RU.UTF-8", "ja_JP.UTF-8", "zh_TW.UTF-8", "zh_CN.UTF-8"}) {
        locale.Set(name);
        EXPECT_EQ(HostCodePage(), "CP936") << name;
    }
}

// What this process's own locale (the test runs under several) makes of a GBK host's texts
// with no setting: a login in GBK bytes, a title and a discovery reply's model read from them.
TEST(HostCodePage, GbkTextsWithoutSetting) {
    const test::ScopedEnv config("TAVRIN_CONFIG", "/nonexistent/tavrin.conf");
    const test::ScopedEnv setting(kHostCodePageVariable, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, ""), nullptr) << "the locale is not installed";
    const std::string login("\xB9\xDC\xC0\xED\xD4\xB1");  // 管理员
    EXPECT_EQ(LocalToHost("管理员"), login);
    EXPECT_EQ(Utf8ToHost("管理员"), login);
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(HostToUtf8ForDisplay("\xBD\xCC\xCA\xD2\xD2\xBB"), "教室一");  // title
    EXPECT_EQ(HostToUtf8ForDisplay("\xD0\xCD\xBA\xC5"), "型号");            // model
}

TEST(HostCodePage, SettingNamesOrNumbers) {
    EXPECT_EQ(CodePageName("936"), "CP936");
    EXPECT_EQ(CodePageName("1251"), "CP1251");
    EXPECT_EQ(CodePageName("GBK"), "GBK");
    EXPECT_EQ(CodePageName("big5"), "big5");

    const test::ScopedEnv config("TAVRIN_CONFIG", "/nonexistent/tavrin.conf");
    const test::ScopedEnv setting(kHostCodePageVariable, "1252");
    EXPECT_EQ(HostCodePage(), "CP1252");
    setting.Set("big5");
    EXPECT_EQ(HostCodePage(), "big5");
    setting.Set("");  // empty: the default
    EXPECT_EQ(HostCodePage(), "CP936");
}

TEST(HostCodePage, Conversions) {
    const test::ScopedEnv config("TAVRIN_CONFIG", "/nonexistent/tavrin.conf");
    const test::ScopedEnv setting(kHostCodePageVariable, "936");
    // "型号" in GBK, the bytes of the measured report.
    EXPECT_EQ(Utf8ToHost("型号"), std::string("\xD0\xCD\xBA\xC5"));
    EXPECT_EQ(HostToUtf8ForDisplay("\xD0\xCD\xBA\xC5"), "型号");
    EXPECT_EQ(Utf8ToHost("\xF0\x9F\x98\x80"), std::nullopt);  // no form in GBK
    // Not valid GBK: one replacement character per byte that is not, the rest shown.
    EXPECT_EQ(HostToUtf8ForDisplay("A\xFF"
                                   "B\xD0"),
              "A\uFFFD"
              "B\uFFFD");
    EXPECT_EQ(HostToUtf8ForDisplay("\xFF\xD0\xCD"), "\uFFFD型");
    // Forms glibc's UTF-8 decoder lets through are ill-formed all the same: five-byte forms,
    // surrogates, overlong forms.
    setting.Set("UTF-8");
    EXPECT_EQ(HostToUtf8ForDisplay("a\xFA\x88\x88\x88\x88z"), "a\uFFFD\uFFFD\uFFFD\uFFFD\uFFFDz");
    EXPECT_EQ(HostToUtf8ForDisplay("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(HostToUtf8ForDisplay("\xC0\xAF"), "\uFFFD\uFFFD");
    EXPECT_EQ(HostToUtf8ForDisplay("教\xF0\x9F\x98\x80"), "教\xF0\x9F\x98\x80");
    EXPECT_EQ(HostToUtf8ForDisplay("ok\xC3"), "ok\uFFFD");
    setting.Set("no-such-code-page");
    EXPECT_EQ(HostToUtf8ForDisplay("a\xD0"), "a\uFFFD");
    EXPECT_EQ(Utf8ToHost("a"), std::nullopt);
}

}  // namespace
}  // namespace tavrin
