// The version resource: its layout, the lookups, and the version line read from it.
#include "platform/version_resource.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace tavrin::platform;

namespace {

std::string Query(const std::string& block, const char* key, bool* found = nullptr) {
    const char* value = nullptr;
    std::uint32_t size = 0;
    const bool ok = VerQueryValueA(block, key, &value, &size);
    if (found) *found = ok;
    return ok ? std::string(value, size) : std::string("<none>");
}

}  // namespace

TEST(VersionResource, ShippedFormReadsAsTheSearcherShows) {
    const std::string block = BuildVersionResource({{0x0804, 0x04b0, "0.1.1.4"}});
    EXPECT_EQ(block.size() % 4, 0u);
    // Language and code page are stored as 16-bit numbers, low byte first: 0x0804 becomes 04 08
    // and 0x04b0 becomes b0 04. The table's name below is the same pair in hex, "080404b0".
    EXPECT_EQ(Query(block, "\\VarFileInfo\\Translation"), std::string("\x04\x08\xb0\x04", 4));
    // The size counts the ending NUL: 7 characters and 1 make 8.
    EXPECT_EQ(Query(block, "\\StringFileInfo\\080404b0\\FileVersion"), std::string("0.1.1.4\0", 8));
    EXPECT_EQ(Query(block, "\\stringfileinfo\\080404B0\\fileversion"), std::string("0.1.1.4\0", 8));
    EXPECT_EQ(FileVersionLine(block), "0.1.1.4");
}

struct LineCase {
    const char* name;
    std::vector<VersionStrings> tables;
    std::string line;
};

class VersionLine : public testing::TestWithParam<LineCase> {};

TEST_P(VersionLine, RunsTheTranslationsTogether) {
    EXPECT_EQ(FileVersionLine(BuildVersionResource(GetParam().tables)), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, VersionLine,
    testing::Values(
        LineCase{"one", {{0x0804, 0x04b0, "0.1.1.4"}}, "0.1.1.4"},
        LineCase{"two", {{0x0804, 0x04b0, "0.1.1.4"}, {0x0409, 0x04e4, "2.0"}}, "0.1.1.42.0"},
        LineCase{
            "second without FileVersion", {{0x0804, 0x04b0, "1.2"}, {0x0409, 0x04b0, ""}}, "1.2"},
        LineCase{"none", {}, ""}),
    [](const auto& info) {
        // GoogleTest takes only letters, digits and underscores in these names, so the spaces in
        // "second without FileVersion" become underscores.
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST(VersionResource, MissingKeysAndDamagedBlocksAreNotFound) {
    const std::string block = BuildVersionResource({{0x0804, 0x04b0, "0.1.1.4"}});
    // Starts as true, so that the first false must come from the lookup.
    bool found = true;
    Query(block, "\\StringFileInfo\\040904b0\\FileVersion", &found);
    EXPECT_FALSE(found);
    Query(block, "\\StringFileInfo\\080404b0\\ProductName", &found);
    EXPECT_FALSE(found);
    // A cut block never reads beyond its end.
    for (std::size_t n = 0; n < block.size(); n += 3) {
        // The longest cut lacks only one to three bytes and must still fail.
        const std::string cut = block.substr(0, n);
        Query(cut, "\\StringFileInfo\\080404b0\\FileVersion", &found);
        EXPECT_FALSE(found) << n;
    }
    // Any 16-bit length in this block reads as 65535, far beyond its 40 bytes.
    EXPECT_EQ(FileVersionLine(std::string(40, '\xff')), "");
}

TEST(VersionResource, ModulePathIsCutToTheBuffer) {
    // One place of the 200 is kept for the ending NUL, so 199 characters stay.
    EXPECT_EQ(CutToBuffer(std::string(250, 'a'), 200).size(), 199u);
    EXPECT_EQ(CutToBuffer("/usr/bin/x", 200), "/usr/bin/x");
    EXPECT_EQ(CutToBuffer(std::string(199, 'a'), 200).size(), 199u);
    EXPECT_FALSE(GetModuleFileNameA(200).empty());
}

TEST(VersionResource, ProgramFiles) {
    EXPECT_GT(GetFileVersionInfoSizeA(TAVRIN_SEARCHER_PROGRAM), 0u);
    std::string line;
    ASSERT_TRUE(ReadFileVersionLine(TAVRIN_SEARCHER_PROGRAM, line));
    EXPECT_EQ(line, "0.1.1.4");
    // This test program has no resource; a missing file has none either.
    EXPECT_EQ(GetFileVersionInfoSizeA(GetModuleFileNameA(4096)), 0u);
    EXPECT_FALSE(ReadFileVersionLine("/nonexistent/TavrinSearcher", line));
    EXPECT_FALSE(ReadFileVersionLine("/etc/hostname", line));
}
