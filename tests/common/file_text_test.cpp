// A whole file's bytes, exactly, or nothing for what is not a readable file.

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_text.h"
#include "support/temp_dir.h"

namespace larkbox {
namespace {

namespace fs = std::filesystem;

TEST(ReadFileText, GivesEveryByteOrNothing) {
    test::TempDir dir;
    const auto file_of = [&](const std::string& name, const std::string& bytes) {
        const fs::path path = dir / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    };
    std::string binary(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>((i * 131) % 251);
    fs::create_directories(dir / "folder");
    struct Case {
        const char* what;
        fs::path path;
        std::optional<std::string> bytes;
    };
    const std::vector<Case> cases{
        {"an empty file", file_of("empty", ""), std::string()},
        {"a short text", file_of("short", "one line\n"), std::string("one line\n")},
        {"bytes with zeros, larger than a read", file_of("binary", binary), binary},
        {"a missing file", dir / "missing", std::nullopt},
        {"a folder", dir / "folder", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(read_file_text(c.path), c.bytes) << c.what;
}

TEST(ReadFileText, ReadsToTheEndOfAFileThatGivesNoSize) {
    // The system's own files say they are empty and are not; this one is
    // longer than the first read.
    const std::optional<std::string> maps = read_file_text("/proc/self/smaps");
    ASSERT_TRUE(maps);
    EXPECT_GT(maps->size(), 4096u);
    EXPECT_TRUE(maps->ends_with("\n")) << "read to its end";
}

}  // namespace
}  // namespace larkbox
