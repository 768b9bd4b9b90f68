// The hosts' code page: its default, the setting, and the conversions.
#include "protocol/host_code_page.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace tavrin {
namespace {

// The hosts speak GBK whatever the desktop speaks: no locale changes the default.
TEST(HostCodePage, GbkForEveryLocale) {
    setenv("TAVRIN_CONFIG", "/nonexistent/tavrin.conf", 1);
    unsetenv(kHostCodePageVariable);
    const char* own = std::getenv("LC_ALL");
    const std::string kept = own ? own : "";
    for (const char* locale : {"C", "POSIX", "C.UTF-8", "en_US.UTF-8", "de_DE.UTF-8@euro",
                               "ru_RU.UTF-8", "ja_JP.UTF-8", "zh_TW.UTF-8", "zh_CN.UTF-8"}) {
        setenv("LC_ALL", locale, 1);
        EXPECT_EQ(HostCodePage(), "CP936") << locale;
    }
    if (own)
        setenv("LC_ALL", kept.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

// What this process's own locale (the test runs under several) makes of a GBK host's texts
// with no setting: a login in GBK bytes, a title and a discovery reply's model read from them.
TEST(HostCodePage, GbkTextsWithoutSetting) {
    setenv("TAVRIN_CONFIG", "/nonexistent/tavrin.conf", 1);
    unsetenv(kHostCodePageVariable);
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

    setenv("TAVRIN_CONFIG", "/nonexistent/tavrin.conf", 1);
    setenv(kHostCodePageVariable, "1252", 1);
    EXPECT_EQ(HostCodePage(), "CP1252");
    setenv(kHostCodePageVariable, "big5", 1);
    EXPECT_EQ(HostCodePage(), "big5");
    setenv(kHostCodePageVariable, "", 1);  // empty: the default
    EXPECT_EQ(HostCodePage(), "CP936");
    unsetenv(kHostCodePageVariable);
}

TEST(HostCodePage, Conversions) {
    setenv("TAVRIN_CONFIG", "/nonexistent/tavrin.conf", 1);
    setenv(kHostCodePageVariable, "936", 1);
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
    setenv(kHostCodePageVariable, "UTF-8", 1);
    EXPECT_EQ(HostToUtf8ForDisplay("ok\xC3"), "ok\uFFFD");
    setenv(kHostCodePageVariable, "no-such-code-page", 1);
    EXPECT_EQ(HostToUtf8ForDisplay("a\xD0"), "a\uFFFD");
    EXPECT_EQ(Utf8ToHost("a"), std::nullopt);
    unsetenv(kHostCodePageVariable);
}

}  // namespace
}  // namespace tavrin
