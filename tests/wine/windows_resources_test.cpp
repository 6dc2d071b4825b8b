// The resources compiled into vornikel.exe, read back from the file with a small reader
// of the PE format: the icon group and its pictures (the data generator's icon, byte for
// byte), the version information (the project version, product name, description,
// copyright) and the application manifest (DPI awareness, the supported Windows versions,
// no elevation). Needs no Wine: it reads the file that scripts/windows_test.sh built.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "../tools/icon_file.h"
#include "run_program.h"

namespace {

using icon_file::le16;
using icon_file::le32;

// Windows' own numbers for these resource types, as stored in the first level of the resource
// tree; windows.h is not included here.
constexpr uint32_t RT_ICON = 3, RT_GROUP_ICON = 14, RT_VERSION = 16, RT_MANIFEST = 24;

// A file that cannot be opened gives an empty vector, which readResources then refuses as having
// no DOS header.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Resources by type and numeric id (the first language of each); named ones are skipped,
// the program has none.
using Resources = std::map<uint32_t, std::map<uint32_t, std::vector<uint8_t>>>;

// Reads the resource tree of a 64-bit PE file. False with the reason in *error.
bool readResources(const std::vector<uint8_t>& pe, Resources* resources, std::string* error) {
    // Stores the reason and yields false, so that each check below can report and leave in one
    // statement.
    auto fail = [&](const std::string& why) {
        *error = why;
        return false;
    };
    // 0x40 bytes are the whole DOS header; its last field, the four bytes at 0x3c, holds the
    // offset of the PE header.
    if (pe.size() < 0x40 || pe[0] != 'M' || pe[1] != 'Z') return fail("no DOS header");
    const size_t header = le32(pe, 0x3c);
    // The 24 bytes are the 4-byte signature and the 20-byte file header after it. The signature is
    // "PE" and two zero bytes, read as a little-endian number.
    if (header + 24 > pe.size() || le32(pe, header) != 0x00004550) return fail("no PE signature");
    const size_t sections = le16(pe, header + 6), optionalSize = le16(pe, header + 20);
    const size_t optional = header + 24;
    // 0x20b marks the 64-bit optional header. The offsets 108 and 112 used next hold for that
    // layout; in the 32-bit one the directories start elsewhere.
    if (optional + optionalSize > pe.size() || le16(pe, optional) != 0x20b) return fail("not a 64-bit PE");
    // Offset 108 holds the number of data directories. Resources are the one with index 2, so at
    // least three must be present.
    if (le32(pe, optional + 108) < 3) return fail("no resource directory entry");
    // Directory entries are 8 bytes each, address then size, starting at 112: index 2 puts the
    // address at 128 and the size at 132.
    const uint32_t resourceRva = le32(pe, optional + 112 + 2 * 8), resourceSize = le32(pe, optional + 112 + 2 * 8 + 4);
    if (resourceRva == 0 || resourceSize == 0) return fail("the program has no resources");
    // Relative virtual addresses to file offsets, through the section table.
    const size_t table = optional + optionalSize;
    // Finds the section whose stored bytes cover the whole range. With a section at address 0x5000
    // stored at file offset 0x3000, address 0x5120 becomes 0x3120. The sums are made in 64 bits so
    // that a huge address or size cannot wrap round and seem to fit.
    auto fileOffset = [&](uint32_t rva, uint32_t size, size_t* offset) {
        for (size_t s = 0; s < sections; ++s) {
            const size_t at = table + 40 * s;
            if (at + 40 > pe.size()) return false;
            const uint32_t address = le32(pe, at + 12), rawSize = le32(pe, at + 16), raw = le32(pe, at + 20);
            if (rva >= address && uint64_t(rva) + size <= uint64_t(address) + rawSize) {
                *offset = raw + (rva - address);
                // The section table may promise more bytes than a cut-off file has, so the end is
                // checked against the file too.
                return *offset + size <= pe.size();
            }
        }
        return false;
    };
    size_t root = 0;
    if (!fileOffset(resourceRva, resourceSize, &root)) return fail("the resource directory lies outside the file");
    // The tree has three levels: type, id, language. Offsets are relative to its root.
    auto entries = [&](size_t directory, std::vector<std::pair<uint32_t, uint32_t>>* out) {
        // The callers reuse the same vectors for every directory, so entries of the previous one
        // must go.
        out->clear();
        // A directory starts with a 16-byte header whose last two words count the named and the
        // numbered entries; 8 bytes per entry follow.
        if (directory + 16 > resourceSize) return false;
        const size_t named = le16(pe, root + directory + 12), numbered = le16(pe, root + directory + 14);
        if (directory + 16 + 8 * (named + numbered) > resourceSize) return false;
        // Named entries are stored ahead of the numbered ones, so starting at their count skips
        // them.
        for (size_t i = named; i < named + numbered; ++i) {
            const size_t at = root + directory + 16 + 8 * i;
            out->push_back({le32(pe, at), le32(pe, at + 4)});
        }
        return true;
    };
    std::vector<std::pair<uint32_t, uint32_t>> types, ids, languages;
    if (!entries(0, &types)) return fail("a damaged type directory");
    for (const auto& type : types) {
        // The top bit of an entry's offset says that it leads to another directory; the other 31
        // bits are the offset from the root. On the language level the bit must be clear, as the
        // entry leads to the data.
        if (!(type.second & 0x80000000u) || !entries(type.second & 0x7fffffffu, &ids))
            return fail("type " + std::to_string(type.first) + " has no id directory");
        for (const auto& id : ids) {
            if (!(id.second & 0x80000000u) || !entries(id.second & 0x7fffffffu, &languages) || languages.empty())
                return fail("resource " + std::to_string(id.first) + " has no language directory");
            const size_t dataEntry = languages.front().second;
            if (dataEntry & 0x80000000u || dataEntry + 16 > resourceSize) return fail("a damaged data entry");
            // Unlike the directory offsets, the data's address is relative to the loaded image,
            // not to the tree's root, so it goes through the section table again.
            const uint32_t rva = le32(pe, root + dataEntry), size = le32(pe, root + dataEntry + 4);
            size_t offset = 0;
            if (!fileOffset(rva, size, &offset)) return fail("resource data outside the file");
            (*resources)[type.first][id.first].assign(pe.begin() + long(offset), pe.begin() + long(offset + size));
        }
    }
    return true;
}

// ---- Version information: nested blocks of length, value length, type, UTF-16 key ----

std::string narrow(const std::vector<uint8_t>& bytes, size_t at, size_t end, size_t* after) {
    // Keeps the low byte of each UTF-16 unit, which is enough for ASCII text. Reading stops at a
    // zero unit or at the end of the block. The position handed back lies past the terminator and
    // may exceed the end, so callers must check it before reading on.
    std::string text;
    while (at + 1 < end && le16(bytes, at) != 0) {
        text += char(le16(bytes, at));
        at += 2;
    }
    *after = at + 2;
    return text;
}

struct VersionInfo {
    bool fixedFound = false;
    // A version has four 16-bit parts, two in each number: 1.2.3 is stored as Ms 0x00010002 and Ls
    // 0x00030000.
    uint32_t signature = 0, fileVersionMs = 0, fileVersionLs = 0, productVersionMs = 0, productVersionLs = 0;
    std::map<std::string, std::string> strings;  // StringFileInfo's name -> value
};

// Walks one block at `at` (and its children), collecting the fixed part and the strings.
bool walkVersionBlock(const std::vector<uint8_t>& bytes, size_t at, size_t limit, VersionInfo* info, int depth) {
    // Three 16-bit words head each block. Strings sit at depth 3, below the root, StringFileInfo
    // and a string table; the depth limit keeps damaged data from recursing far.
    if (at + 6 > limit || depth > 4) return false;
    const size_t length = le16(bytes, at), valueLength = le16(bytes, at + 2);
    const uint32_t type = le16(bytes, at + 4);
    const size_t end = at + length;
    // The limit passed down is the parent's end, so a child can never reach outside its parent.
    if (length < 6 || end > limit) return false;
    size_t cursor = 0;
    const std::string key = narrow(bytes, at + 6, end, &cursor);
    // Values and children start at multiples of four, counted from the start of the resource. The
    // root's key has 15 characters and a terminator, so it ends at 6 + 32 = 38 and the value
    // starts at 40.
    cursor = (cursor + 3) & ~size_t(3);
    // 52 bytes is the size of the fixed part, all of which must lie in the block before its fields
    // are read.
    if (key == "VS_VERSION_INFO" && valueLength >= 52 && cursor + 52 <= end) {
        info->fixedFound = true;
        info->signature = le32(bytes, cursor);
        info->fileVersionMs = le32(bytes, cursor + 8);
        info->fileVersionLs = le32(bytes, cursor + 12);
        info->productVersionMs = le32(bytes, cursor + 16);
        info->productVersionLs = le32(bytes, cursor + 20);
    }
    // The text is read up to its terminator instead of by the stated value length.
    if (depth == 3 && type == 1) {  // a string of a string table: the value is text
        size_t ignored = 0;
        info->strings[key] = narrow(bytes, cursor, end, &ignored);
        return true;
    }
    // Text blocks count their value in 2-byte characters, binary ones in bytes.
    cursor += type == 1 ? 2 * valueLength : valueLength;
    cursor = (cursor + 3) & ~size_t(3);
    while (cursor + 6 <= end) {
        const size_t childLength = le16(bytes, cursor);
        // A zero length is taken as padding after the last child and ends the walk without an
        // error.
        if (childLength == 0) break;
        if (!walkVersionBlock(bytes, cursor, end, info, depth + 1)) return false;
        cursor = (cursor + childLength + 3) & ~size_t(3);
    }
    return true;
}

// ---- The test ----

class WindowsResources : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can count on a tree that
    // was read in full.
    void SetUp() override {
        ASSERT_FALSE(windowsRunDirectory().empty())
            << "VORNIKEL_WINDOWS_RUN_DIR is not set: run these tests through scripts/windows_test.sh";
        const std::string exe = windowsRunDirectory() + "/vornikel.exe";
        std::string error;
        ASSERT_TRUE(readResources(readFile(exe), &resources, &error)) << exe << ": " << error;
    }
    // Returns a pointer into the fixture's own map, or null when the type or id is absent; nothing
    // is inserted by the lookup.
    const std::vector<uint8_t>* find(uint32_t type, uint32_t id) const {
        auto t = resources.find(type);
        if (t == resources.end()) return nullptr;
        auto r = t->second.find(id);
        return r == t->second.end() ? nullptr : &r->second;
    }
    Resources resources;
};

TEST_F(WindowsResources, IconGroupHoldsTheGeneratorsPicturesByteForByte) {
    std::vector<icon_file::Entry> expected;
    std::string error;
    ASSERT_TRUE(icon_file::readIconFile(readFile(VORNIKEL_ICON_FILE), &expected, &error))
        << VORNIKEL_ICON_FILE << ": " << error;
    // Explorer shows the first group: there is exactly one.
    ASSERT_EQ(resources[RT_GROUP_ICON].size(), 1u);
    // The group is a 6-byte header, with the picture count at offset 4, followed by 14 bytes per
    // picture. Four pictures would make 6 + 56 = 62 bytes.
    const std::vector<uint8_t>& group = resources[RT_GROUP_ICON].begin()->second;
    ASSERT_GE(group.size(), 6u);
    EXPECT_EQ(le16(group, 0), 0u);
    EXPECT_EQ(le16(group, 2), 1u) << "an icon group, not a cursor group";
    const size_t count = le16(group, 4);
    ASSERT_EQ(count, expected.size());
    ASSERT_EQ(group.size(), 6 + 14 * count);
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(expected[i].width);
        const size_t at = 6 + 14 * i;
        // Width and height are single bytes, so 256 is stored as 0.
        EXPECT_EQ(group[at] ? group[at] : 256, expected[i].width);
        EXPECT_EQ(group[at + 1] ? group[at + 1] : 256, expected[i].height);
        EXPECT_EQ(int(le16(group, at + 6)), expected[i].bitCount);
        // The last word of an entry is the id of the RT_ICON resource that holds the picture; an
        // .ico file has a file offset in this place.
        const std::vector<uint8_t>* picture = find(RT_ICON, le16(group, at + 12));
        ASSERT_NE(picture, nullptr) << "the group names icon " << le16(group, at + 12) << ", which is missing";
        EXPECT_EQ(le32(group, at + 8), picture->size());
        EXPECT_TRUE(*picture == expected[i].bytes) << "not the generator's picture";
        // Equal bytes would also pass if the generator's file itself were damaged, so the picture
        // must decode as well.
        icon_file::Picture decoded;
        EXPECT_TRUE(icon_file::decodePicture(*picture, &decoded, &error)) << error;
    }
}

TEST_F(WindowsResources, VersionInformationCarriesTheProjectVersion) {
    const std::vector<uint8_t>* block = find(RT_VERSION, 1);
    ASSERT_NE(block, nullptr) << "no version information";
    VersionInfo info;
    ASSERT_TRUE(walkVersionBlock(*block, 0, block->size(), &info, 0)) << "damaged version information";
    ASSERT_TRUE(info.fixedFound);
    EXPECT_EQ(info.signature, 0xfeef04bdu);
    unsigned major = 0, minor = 0, patch = 0;
    ASSERT_EQ(std::sscanf(VORNIKEL_VERSION, "%u.%u.%u", &major, &minor, &patch), 3) << VORNIKEL_VERSION;
    struct Case {
        const char* what;
        uint32_t ms, ls;
    };
    const Case fixed[] = {{"file version", info.fileVersionMs, info.fileVersionLs},
                          {"product version", info.productVersionMs, info.productVersionLs}};
    for (const Case& c : fixed) {
        SCOPED_TRACE(c.what);
        // For version 1.2.3 this expects 0x00010002 here and 0x00030000 below; the fourth part
        // must be zero.
        EXPECT_EQ(c.ms, major << 16 | minor);
        EXPECT_EQ(c.ls, patch << 16);
    }
    const std::map<std::string, std::string> expected = {
        {"ProductName", "Vornikel"},
        {"FileDescription", "Vornikel, a real-time demo"},
        {"FileVersion", VORNIKEL_VERSION},
        {"ProductVersion", VORNIKEL_VERSION},
        {"OriginalFilename", "vornikel.exe"},
    };
    // Looking up an absent name yields an empty string, so a missing entry shows up as a mismatch
    // under its name.
    for (const auto& [name, value] : expected) EXPECT_EQ(info.strings[name], value) << name;
    EXPECT_EQ(info.strings["LegalCopyright"].rfind("Copyright (C) ", 0), 0u) << info.strings["LegalCopyright"];
}

// The names of the elements of an XML text, in order; false when a tag is left open,
// closed out of order or cut short (Windows refuses to start a program whose manifest
// does not parse).
bool elementNames(const std::string& xml, std::vector<std::string>* names) {
    // The elements still open, innermost last; a closing tag must match the last one, so
    // <a><b></a> is refused.
    std::vector<std::string> open;
    for (size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1)) {
        if (xml.compare(at, 4, "<!--") == 0) {
            // Jumps to the end of the comment, so tags written inside it are not counted as
            // elements.
            at = xml.find("-->", at);
            if (at == std::string::npos) return false;
            continue;
        }
        const size_t end = xml.find('>', at);
        if (end == std::string::npos) return false;
        // The <?xml ...?> declaration is no element and has no closing tag.
        if (xml[at + 1] == '?') continue;
        // An element such as <a/> is listed but not kept open, as no closing tag will follow.
        const bool closing = xml[at + 1] == '/', empty = xml[end - 1] == '/';
        const size_t nameStart = at + (closing ? 2 : 1);
        // The name ends at the first blank, slash or bracket, so attributes are left out. The
        // search cannot fail, because a closing bracket was found above.
        const std::string name = xml.substr(nameStart, xml.find_first_of(" \t\r\n/>", nameStart) - nameStart);
        if (closing) {
            if (open.empty() || open.back() != name) return false;
            open.pop_back();
        } else {
            names->push_back(name);
            if (!empty) open.push_back(name);
        }
    }
    // A text without a single element fails too, which lets the caller use names.front() directly.
    return open.empty() && !names->empty();
}

TEST_F(WindowsResources, ManifestAsksForNoElevationDeclaresDpiAwarenessAndWindowsVersions) {
    // The process's manifest has the id CREATEPROCESS_MANIFEST_RESOURCE_ID.
    const std::vector<uint8_t>* bytes = find(RT_MANIFEST, 1);
    ASSERT_NE(bytes, nullptr) << "no application manifest";
    const std::string manifest(bytes->begin(), bytes->end());
    std::vector<std::string> names;
    ASSERT_TRUE(elementNames(manifest, &names)) << manifest;
    EXPECT_EQ(names.front(), "assembly");
    // These are searched as literal text, so a manifest with other spacing or quotes fails even if
    // it means the same.
    const char* const required[] = {
        "level=\"asInvoker\"",
        ">true/pm</dpiAware>",
        ">PerMonitorV2, PerMonitor</dpiAwareness>",
        "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // Windows 7
        "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // Windows 8
        "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // Windows 8.1
        "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // Windows 10 and 11
    };
    for (const char* text : required) EXPECT_NE(manifest.find(text), std::string::npos) << text;
    EXPECT_NE(manifest.find(std::string("version=\"") + VORNIKEL_VERSION + ".0\""), std::string::npos)
        << "the assembly's version is not the project's";
}

}  // namespace
