#include "platform/version_resource.h"

#include <elf.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>

namespace tavrin::platform {

namespace {

constexpr std::size_t kModuleBufferSize = 200;

std::size_t Align4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

void PutU16(std::string& out, std::size_t at, std::uint16_t v) {
    out[at] = static_cast<char>(v & 0xff);
    out[at + 1] = static_cast<char>(v >> 8);
}

std::uint16_t GetU16(std::string_view in, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(in[at]) |
                                      (static_cast<unsigned char>(in[at + 1]) << 8));
}

struct Node {
    std::string key;
    std::string value;
    bool text = false;
    std::vector<Node> children;
};

void Pad(std::string& out) { out.resize(Align4(out.size()), '\0'); }

void Write(const Node& node, std::string& out) {
    Pad(out);
    const std::size_t start = out.size();
    out.append(6, '\0');
    out += node.key;
    out += '\0';
    Pad(out);
    out += node.value;
    for (const Node& child : node.children) Write(child, out);
    PutU16(out, start, static_cast<std::uint16_t>(out.size() - start));
    PutU16(out, start + 2, static_cast<std::uint16_t>(node.value.size()));
    PutU16(out, start + 4, node.text ? 1 : 0);
}

struct View {
    std::size_t start = 0, end = 0;  // the node's bytes
    std::string_view key;
    std::size_t valueAt = 0, valueLength = 0, childrenAt = 0;
};

std::optional<View> ReadNode(std::string_view block, std::size_t at, std::size_t limit) {
    if (at + 6 > limit) return std::nullopt;
    View v;
    v.start = at;
    const std::size_t length = GetU16(block, at);
    if (length < 6 || at + length > limit) return std::nullopt;
    v.end = at + length;
    v.valueLength = GetU16(block, at + 2);
    const std::size_t keyAt = at + 6;
    const std::size_t zero = block.find('\0', keyAt);
    if (zero == std::string_view::npos || zero >= v.end) return std::nullopt;
    v.key = block.substr(keyAt, zero - keyAt);
    v.valueAt = Align4(zero + 1);
    if (v.valueAt + v.valueLength > v.end) return std::nullopt;
    v.childrenAt = Align4(v.valueAt + v.valueLength);
    return v;
}

bool SameKey(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The ".tavrin_version" section of an ELF file: its offset and size.
std::optional<std::pair<std::uint64_t, std::uint64_t>> FindSection(std::ifstream& file) {
    Elf64_Ehdr header{};
    if (!file.read(reinterpret_cast<char*>(&header), sizeof header)) return std::nullopt;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shstrndx >= header.e_shnum)
        return std::nullopt;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    file.seekg(static_cast<std::streamoff>(header.e_shoff));
    if (!file.read(reinterpret_cast<char*>(sections.data()),
                   static_cast<std::streamsize>(sections.size() * sizeof(Elf64_Shdr))))
        return std::nullopt;
    const Elf64_Shdr& names = sections[header.e_shstrndx];
    if (names.sh_size > (1u << 20)) return std::nullopt;
    std::string table(names.sh_size, '\0');
    file.seekg(static_cast<std::streamoff>(names.sh_offset));
    if (!file.read(table.data(), static_cast<std::streamsize>(table.size()))) return std::nullopt;
    for (const Elf64_Shdr& s : sections) {
        if (s.sh_name >= table.size() || s.sh_type == SHT_NOBITS) continue;
        if (std::strcmp(table.c_str() + s.sh_name, kVersionSectionName) == 0)
            return std::make_pair(std::uint64_t{s.sh_offset}, std::uint64_t{s.sh_size});
    }
    return std::nullopt;
}

}  // namespace

std::string BuildVersionResource(const std::vector<VersionStrings>& tables) {
    Node root{"VS_VERSION_INFO", {}, false, {}};
    Node strings{"StringFileInfo", {}, true, {}};
    Node translation{"Translation", {}, false, {}};
    for (const VersionStrings& t : tables) {
        char key[9];
        std::snprintf(key, sizeof key, "%04x%04x", t.language, t.codePage);
        Node table{key, {}, true, {}};
        if (!t.fileVersion.empty())
            table.children.push_back({"FileVersion", t.fileVersion + '\0', true, {}});
        strings.children.push_back(std::move(table));
        const char entry[4] = {
            static_cast<char>(t.language & 0xff), static_cast<char>(t.language >> 8),
            static_cast<char>(t.codePage & 0xff), static_cast<char>(t.codePage >> 8)};
        translation.value.append(entry, 4);
    }
    root.children.push_back(std::move(strings));
    root.children.push_back({"VarFileInfo", {}, true, {std::move(translation)}});
    std::string out;
    Write(root, out);
    return out;
}

std::string CutToBuffer(std::string_view path, std::size_t bufferSize) {
    if (bufferSize == 0) return {};
    return std::string(path.substr(0, std::min(path.size(), bufferSize - 1)));
}

std::string GetModuleFileNameA(std::size_t bufferSize) {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n <= 0) return {};
    return CutToBuffer(std::string_view(buffer, static_cast<std::size_t>(n)), bufferSize);
}

std::uint32_t GetFileVersionInfoSizeA(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return 0;
    const auto section = FindSection(file);
    if (!section || section->second == 0 || section->second > 0xffff) return 0;
    return static_cast<std::uint32_t>(section->second);
}

bool GetFileVersionInfoA(const std::string& path, std::uint32_t size, std::string& data) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    const auto section = FindSection(file);
    if (!section || section->second == 0) return false;
    data.assign(std::min<std::uint64_t>(size, section->second), '\0');
    file.seekg(static_cast<std::streamoff>(section->first));
    return static_cast<bool>(file.read(data.data(), static_cast<std::streamsize>(data.size())));
}

bool VerQueryValueA(std::string_view block, std::string_view subBlock, const char** value,
                    std::uint32_t* length) {
    auto node = ReadNode(block, 0, block.size());
    if (!node) return false;
    std::size_t pos = 0;
    while (pos < subBlock.size()) {
        while (pos < subBlock.size() && subBlock[pos] == '\\') ++pos;
        if (pos == subBlock.size()) break;
        const std::size_t next = std::min(subBlock.find('\\', pos), subBlock.size());
        const std::string_view key = subBlock.substr(pos, next - pos);
        pos = next;
        std::optional<View> found;
        for (std::size_t at = node->childrenAt; at + 6 <= node->end;) {
            auto child = ReadNode(block, at, node->end);
            if (!child) break;
            if (SameKey(child->key, key)) {
                found = child;
                break;
            }
            at = Align4(child->end);
        }
        if (!found) return false;
        node = found;
    }
    if (value) *value = block.data() + node->valueAt;
    if (length) *length = static_cast<std::uint32_t>(node->valueLength);
    return true;
}

std::string FileVersionLine(std::string_view block) {
    const char* translations = nullptr;
    std::uint32_t size = 0;
    std::string line;
    if (!VerQueryValueA(block, "\\VarFileInfo\\Translation", &translations, &size)) return line;
    const std::string_view entries(translations, size);
    for (std::size_t at = 0; at + 4 <= entries.size(); at += 4) {
        char key[64];
        std::snprintf(key, sizeof key, "\\StringFileInfo\\%04x%04x\\FileVersion",
                      GetU16(entries, at), GetU16(entries, at + 2));
        const char* text = nullptr;
        std::uint32_t textSize = 0;
        if (VerQueryValueA(block, key, &text, &textSize))
            line += std::string(text, strnlen(text, textSize));
    }
    return line;
}

bool ReadFileVersionLine(const std::string& modulePath, std::string& line) {
    const std::string path = CutToBuffer(modulePath, kModuleBufferSize);
    const std::uint32_t size = GetFileVersionInfoSizeA(path);
    if (size == 0) return false;
    std::string block;
    if (!GetFileVersionInfoA(path, size, block)) return false;
    line = FileVersionLine(block);
    return true;
}

}  // namespace tavrin::platform
