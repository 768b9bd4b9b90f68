// The hosts' code page: its default per locale, the setting, and the conversions.
#include "protocol/host_code_page.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tavrin {
namespace {

TEST(HostCodePage, DefaultPerLocale) {
    struct Case {
        const char* locale;
        const char* charset;  // the locale's own character set
        const char* codePage;
    } cases[] = {
        {"zh_CN.UTF-8", "UTF-8", "CP936"},
        {"zh_SG.UTF-8", "UTF-8", "CP936"},
        {"zh_CN.GB18030", "GB18030", "CP936"},
        {"zh", "UTF-8", "CP936"},
        {"zh_TW.UTF-8", "UTF-8", "CP950"},
        {"zh_HK.UTF-8", "UTF-8", "CP950"},
        {"ja_JP.UTF-8", "UTF-8", "CP932"},
        {"ko_KR.UTF-8", "UTF-8", "CP949"},
        {"ru_RU.UTF-8", "UTF-8", "CP1251"},
        {"uk_UA.UTF-8", "UTF-8", "CP1251"},
        {"bg_BG.UTF-8", "UTF-8", "CP1251"},
        {"sr_RS.UTF-8", "UTF-8", "CP1251"},
        {"sr_RS.UTF-8@latin", "UTF-8", "UTF-8"},
        {"de_DE.UTF-8", "UTF-8", "CP1252"},
        {"fr_FR.UTF-8@euro", "UTF-8", "CP1252"},
        {"en_US.UTF-8", "UTF-8", "CP1252"},
        {"en_GB.ISO-8859-1", "ISO-8859-1", "CP1252"},
        {"pl_PL.ISO-8859-2", "ISO-8859-2", "ISO-8859-2"},
        {"el_GR.UTF-8", "UTF-8", "UTF-8"},
        {"C.UTF-8", "UTF-8", "UTF-8"},
        {"C", "ANSI_X3.4-1968", "UTF-8"},
        {"POSIX", "", "UTF-8"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DefaultHostCodePage(c.locale, c.charset), c.codePage) << c.locale;
}

TEST(HostCodePage, SettingNamesOrNumbers) {
    EXPECT_EQ(CodePageName("936"), "CP936");
    EXPECT_EQ(CodePageName("1251"), "CP1251");
    EXPECT_EQ(CodePageName("GBK"), "GBK");
    EXPECT_EQ(CodePageName("big5"), "big5");

    setenv("TAVRIN_CONFIG", "/nonexistent/tavrin.conf", 1);
    setenv("LC_ALL", "ja_JP.UTF-8", 1);
    unsetenv(kHostCodePageVariable);
    EXPECT_EQ(HostCodePage(), "CP932");
    setenv(kHostCodePageVariable, "936", 1);
    EXPECT_EQ(HostCodePage(), "CP936");
    setenv(kHostCodePageVariable, "", 1);  // empty: the default
    EXPECT_EQ(HostCodePage(), "CP932");
    unsetenv(kHostCodePageVariable);
    unsetenv("LC_ALL");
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
