/*
 * Checks that a file's recorded identity stops matching once the file is changed or replaced, and
 * that it is given only where it can be relied on. The tests record with settled_file_identity,
 * alter the file, and read the identity again through an open descriptor. The last test covers the
 * text form, which must come back equal or be refused.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "export/tree/file_identity.h"
#include "support/temp_dir.h"

namespace larkbox::exports {
namespace {

namespace fs = std::filesystem;

// Empty when the file cannot be opened. The descriptor is closed only after the identity has been
// read from it.
std::optional<FileIdentity> identity_of(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    auto identity = file_identity(fd);
    ::close(fd);
    return identity;
}

void set_times(const fs::path& path, const FileIdentity& to) {
    // Splits nanoseconds into seconds and the rest: 1,700,000,000,120,000,000 gives 1,700,000,000
    // s and 120,000,000 ns. The first entry is the access time, the second the modification time.
    // The call itself moves the file's change time to now, and utimensat cannot set that one back.
    const struct timespec times[2] = {{to.modified_ns / 1'000'000'000, to.modified_ns % 1'000'000'000},
                                      {to.modified_ns / 1'000'000'000, to.modified_ns % 1'000'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Whatever is done to a file after its identity was recorded, the identity
// tells: also an edit of the same size whose modification time is set back.
TEST(FileIdentity, AnyChangeToTheFileGivesAnotherIdentity) {
    const test::TempDir dir;
    const struct {
        const char* name;
        void (*change)(const fs::path& path, const FileIdentity& recorded);
    } cases[] = {
        {"touched", [](const fs::path& path, const FileIdentity&) { fs::last_write_time(path, fs::file_time_type::clock::now()); }},
        {"times set back after touching",
         [](const fs::path& path, const FileIdentity& recorded) {
             fs::last_write_time(path, fs::file_time_type::clock::now());
             set_times(path, recorded);
         }},
        {"a byte edited, same size, times set back",
         [](const fs::path& path, const FileIdentity& recorded) {
             // Opening for reading and writing does not truncate, so X replaces the first byte and
             // the size stays. The temporary stream is closed at the end of this statement; a
             // later flush would undo the time set next.
             std::fstream(path, std::ios::in | std::ios::out | std::ios::binary).put('X');
             set_times(path, recorded);
         }},
        {"copied back over itself",
         [](const fs::path& path, const FileIdentity&) {
             // The rename puts a new file with the same bytes and size under the old name.
             fs::copy_file(path, path.string() + ".copy");
             fs::rename(path.string() + ".copy", path);
         }},
        {"grown", [](const fs::path& path, const FileIdentity&) { std::ofstream(path, std::ios::app) << "more"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / c.name;
        // The stream is closed by the end of the statement, so the bytes are written before the
        // identity is taken.
        std::ofstream(path) << "the bytes this run wrote";
        const auto recorded = settled_file_identity(path);
        // Must stop the test here, because recorded is dereferenced below.
        ASSERT_TRUE(recorded);
        EXPECT_EQ(identity_of(path), recorded);  // left alone, it is the same
        c.change(path, *recorded);
        EXPECT_NE(identity_of(path), recorded);
    }
}

// Coarse times cannot tell two writes of one stretch apart, and a link or
// folder is not a file to trust.
TEST(FileIdentity, OnlyAPlainFileWithFineTimesGetsOneToRecord) {
    const test::TempDir dir;
    std::ofstream(dir / "coarse") << "bytes";
    // Whole seconds (FAT, older file systems) and hundredths (exFAT).
    for (const long nanoseconds : {0L, 120'000'000L}) {
        // 120,000,000 ns is 0.12 s, a whole number of hundredths, so a check for zero nanoseconds
        // alone would miss it.
        const struct timespec coarse[2] = {{1700000000, nanoseconds}, {1700000000, nanoseconds}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "coarse").c_str(), coarse, 0), 0);
        EXPECT_FALSE(settled_file_identity(dir / "coarse")) << nanoseconds;
    }
    fs::create_symlink(dir / "coarse", dir / "link");
    EXPECT_FALSE(settled_file_identity(dir / "link"));
    EXPECT_FALSE(settled_file_identity(dir.path()));
    EXPECT_FALSE(settled_file_identity(dir / "missing"));
}

TEST(FileIdentity, TextRoundTripsAndDamagedTextIsNone) {
    // The last number is negative on purpose: a minus sign is refused on the first number below
    // but must survive here.
    const FileIdentity identity{65024, 11264452, 29193811, 1798630871997955359, -5};
    EXPECT_EQ(FileIdentity::parse(identity.text()), identity);
    for (const char* text : {"", "1:2:3:4", "1:2:3:4:5:6", "1:2:x:4:5", "1::3:4:5", "1:2:3:4:5 ", "-1:2:3:4:5"})
        EXPECT_FALSE(FileIdentity::parse(text)) << text;
}

}  // namespace
}  // namespace larkbox::exports
