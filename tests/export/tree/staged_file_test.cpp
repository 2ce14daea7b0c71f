/*
 * Writes files through StagedFile into temporary folders and looks at what a reader of the folder
 * sees before the commit, after it and when no commit comes. Inner blocks end the life of each
 * StagedFile before the folder is checked, because dropping the object is what cleans up an
 * uncommitted file. The last test covers what such cleanup cannot reach: partial files left in an
 * output tree, which a separate sweep removes by name and age.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "export/tree/staged_file.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

namespace larkbox::exports {
namespace {

namespace fs = std::filesystem;

// Lists hidden names too, so a leftover partial file makes the comparisons below fail.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// A reader sees the old file or none until the new one is complete, and
// afterwards the final name alone, whether it was free or taken.
TEST(StagedFile, TheFinalNameHoldsTheOldFileOrNoneUntilCommitAndNothingElseStays) {
    // With ".md" this makes 254 bytes, close to the usual limit of 255 for a name, so a staging
    // name made by adding to the final one would not fit.
    const std::string long_name(251, 'n');
    struct Case {
        std::string name;
        std::optional<std::string> before;
    };
    for (const Case& c : {Case{"new.md", std::nullopt}, Case{"old.md", "previous"}, Case{long_name + ".md", "x"}}) {
        test::TempDir dir;
        const fs::path path = dir / c.name;
        if (c.before) std::ofstream(path) << *c.before;
        {
            StagedFile file(path);
            file.write("complete ");
            file.write(std::string(3 << 20, 'b'));  // past the buffer: written while staged
            if (c.before)
                EXPECT_EQ(test::read_file(path), *c.before) << c.name;
            else
                EXPECT_FALSE(fs::exists(path)) << c.name;
            file.commit();
        }
        EXPECT_EQ(test::read_file(path), "complete " + std::string(3 << 20, 'b')) << c.name;
        // The result is readable and writable by its owner alone, also when it replaces a file
        // that was created with default permissions.
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
            << c.name;
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{c.name});
    }

    // Dropped before its commit (the run failed or stopped): nothing stays.
    test::TempDir dir;
    std::ofstream(dir / "kept.md") << "kept";
    {
        // One dropped file has an existing target and the other a free name: the first must leave
        // the old content untouched, the second must leave no file at all.
        StagedFile dropped(dir / "kept.md");
        dropped.write("half");
        StagedFile other(dir / "new.md");
        other.write("half");
    }
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"kept.md"});
    EXPECT_EQ(test::read_file(dir / "kept.md"), "kept");
    // The constructor itself fails when the folder is missing, before anything is written; it does
    // not create the folder.
    EXPECT_THROW(StagedFile(dir / "missing" / "x.md"), fs::filesystem_error);
}

// Bytes of another open file go in between written ones, in the kernel on
// one file system and read and written from another (tmpfs), and a source
// that ends early gives fewer bytes, never a longer or padded file.
TEST(StagedFile, BytesCopiedFromAnotherFileLandInPlace) {
    const test::TempDir dir;
    std::string source_bytes;
    // The letters repeat every 23 bytes, which divides no power of two, so a copy that is off by a
    // whole block shows: a shift of 4096 bytes moves each letter by 2.
    for (int i = 0; i < 300000; ++i) source_bytes += static_cast<char>('a' + i % 23);
    std::vector<fs::path> sources = {dir / "source"};
    std::string shm = "/dev/shm/larkbox-copy-XXXXXX";
    // The mkdtemp call replaces the X's in the string itself. Where there is no /dev/shm the
    // template stays as it is, and the test runs with the one source.
    if (fs::is_directory("/dev/shm") && ::mkdtemp(shm.data())) sources.push_back(fs::path(shm) / "source");
    // A destructor does the removal so that it also happens when a failed ASSERT returns early. A
    // path that still holds the X's names no folder made here and is left alone, and the error
    // code keeps remove_all from throwing out of the destructor.
    const struct RemoveShm {
        std::string path;
        ~RemoveShm() {
            std::error_code ignored;
            if (path.find("XXXXXX") == std::string::npos) fs::remove_all(path, ignored);
        }
    } remove_shm{shm};
    for (const fs::path& source : sources) {
        SCOPED_TRACE(source.string());
        std::ofstream(source, std::ios::binary) << source_bytes;
        const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const fs::path target = dir / "copied";
        {
            StagedFile file(target);
            file.write("head|");
            // The arguments are the descriptor, the offset in the source and the byte count. The
            // copy follows "head|", which may still be in the buffer, so the order of the two must
            // hold in the file.
            EXPECT_EQ(file.copy_from(fd, 7, 200000), 200000u);
            file.write("|middle|");
            EXPECT_EQ(file.copy_from(fd, 0, 3), 3u);
            // The source has 300000 bytes, so from 299990 just 10 of the 50 asked for are left,
            // and the return value tells the caller so.
            EXPECT_EQ(file.copy_from(fd, 299990, 50), 10u);
            file.write("|tail");
            file.commit();
        }
        ::close(fd);
        EXPECT_EQ(test::read_file(target), "head|" + source_bytes.substr(7, 200000) + "|middle|" +
                                               source_bytes.substr(0, 3) + source_bytes.substr(299990) + "|tail");
    }
}

TEST(StaleStagedFiles, OnlyOldFilesOfTheExactPatternGo) {
    test::TempDir dir;
    const fs::path root = dir / "out";
    fs::create_directories(root / "Work");
    fs::create_directories(dir / "outside");
    fs::create_directory_symlink(dir / "outside", root / "Linked");
    // One minute past the age limit, so the files marked old are clearly over it.
    const auto old = fs::file_time_type::clock::now() - STALE_STAGED_FILE_AGE - std::chrono::minutes(1);
    const auto place = [&](const fs::path& path, bool is_old) {
        // The stream is a temporary and closes at the end of this statement. Setting the time
        // while it was still open would be undone when its buffered text is written.
        std::ofstream(path) << "partial";
        if (is_old) fs::last_write_time(path, old);
    };
    place(root / ".larkbox-0123abcd.tmp", true);
    place(root / "Work" / ".larkbox-89abcdef.tmp", true);
    place(root / "Work" / ".larkbox-89abcde0.tmp", false);  // another run may be writing it
    place(root / "Work" / ".larkbox-89ABCDEF.tmp", true);   // not a name the program gives
    place(root / "Work" / ".larkbox-0123abcd.tmp.enex", true);
    place(root / "Work" / "x.larkbox-0123abcd.tmp", true);
    place(dir / "outside" / ".larkbox-0123abcd.tmp", true);  // behind a link
    // The link has a fitting name and an old target, yet it must stay, as must the file it points
    // to.
    fs::create_symlink(dir / "outside" / ".larkbox-0123abcd.tmp", root / "Work" / ".larkbox-00000000.tmp");

    // The two are the old file in the root and the one in Work, so the sweep goes into real
    // subfolders but not through the linked one.
    EXPECT_EQ(remove_stale_staged_files(root), 2U);
    EXPECT_FALSE(fs::exists(root / ".larkbox-0123abcd.tmp"));
    EXPECT_FALSE(fs::exists(root / "Work" / ".larkbox-89abcdef.tmp"));
    // Taking symlink_status checks the link itself; a plain exists would follow it and report on
    // the target.
    for (const char* kept : {".larkbox-89abcde0.tmp", ".larkbox-89ABCDEF.tmp", ".larkbox-0123abcd.tmp.enex",
                             "x.larkbox-0123abcd.tmp", ".larkbox-00000000.tmp"})
        EXPECT_TRUE(fs::exists(fs::symlink_status(root / "Work" / kept))) << kept;
    EXPECT_TRUE(fs::exists(dir / "outside" / ".larkbox-0123abcd.tmp"));
    EXPECT_EQ(remove_stale_staged_files(dir / "missing"), 0U);
}

}  // namespace
}  // namespace larkbox::exports
