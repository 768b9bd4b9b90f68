#pragma once
// A program's version resource and the calls that read it, in the platform's shape: a tree
// of keyed nodes ("\\VarFileInfo\\Translation", "\\StringFileInfo\\080404b0\\FileVersion")
// kept in the ELF section ".tavrin_version" of the program file. Plain C++, no Qt.
//
// Node layout (little-endian, every node 4-byte aligned from the start of the block):
//   u16 length         bytes of the node with its children
//   u16 valueLength    bytes of the value (text values count their terminating zero)
//   u16 type           0 binary, 1 text
//   key                zero-terminated byte string, then padding to 4
//   value              valueLength bytes, then padding to 4
//   children           nodes
// The root is "VS_VERSION_INFO" with no value; the Translation value is an array of
// (u16 language, u16 code page) entries.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::platform {

inline constexpr const char* kVersionSectionName = ".tavrin_version";

struct VersionStrings {
    std::uint16_t language = 0;  // e.g. 0x0804 Chinese (Simplified)
    std::uint16_t codePage = 0;  // e.g. 0x04b0 Unicode
    std::string fileVersion;     // empty: the table has no FileVersion entry
};

// A version resource with one translation and string table per entry, in order.
std::string BuildVersionResource(const std::vector<VersionStrings>& tables);

// The full path of the running program's own file, cut to fit bufferSize characters with
// the terminating zero (a longer path loses its tail, as GetModuleFileNameA cuts it).
std::string GetModuleFileNameA(std::size_t bufferSize);
std::string CutToBuffer(std::string_view path, std::size_t bufferSize);

// Size of the version resource in the file at path; 0 when the file cannot be read or has
// none.
std::uint32_t GetFileVersionInfoSizeA(const std::string& path);
// Reads the whole resource into data. False when it cannot.
bool GetFileVersionInfoA(const std::string& path, std::uint32_t size, std::string& data);
// Looks up subBlock ("\\" separated keys, matched without regard to letter case; "\\" alone
// is the root). value points into block; length is the value's byte count. False when a key
// is missing.
bool VerQueryValueA(std::string_view block, std::string_view subBlock, const char** value,
                    std::uint32_t* length);

// The version line of the About dialog: the FileVersion of every translation, in order, run
// together. False when modulePath (after the 200-character buffer) has no version resource.
bool ReadFileVersionLine(const std::string& modulePath, std::string& line);
// From a resource already read.
std::string FileVersionLine(std::string_view block);

}  // namespace tavrin::platform
