#include <chrono>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "export/tree/staged_file.h"
#include "support/temp_dir.h"

namespace larkbox::exports {
namespace {

namespace fs = std::filesystem;

TEST(StaleStagedFiles, OnlyOldFilesOfTheExactPatternGo) {
    test::TempDir dir;
    const fs::path root = dir / "out";
    fs::create_directories(root / "Work");
    fs::create_directories(dir / "outside");
    fs::create_directory_symlink(dir / "outside", root / "Linked");
    const auto old = fs::file_time_type::clock::now() - STALE_STAGED_FILE_AGE - std::chrono::minutes(1);
    const auto place = [&](const fs::path& path, bool is_old) {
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
    fs::create_symlink(dir / "outside" / ".larkbox-0123abcd.tmp", root / "Work" / ".larkbox-00000000.tmp");

    EXPECT_EQ(remove_stale_staged_files(root), 2U);
    EXPECT_FALSE(fs::exists(root / ".larkbox-0123abcd.tmp"));
    EXPECT_FALSE(fs::exists(root / "Work" / ".larkbox-89abcdef.tmp"));
    for (const char* kept : {".larkbox-89abcde0.tmp", ".larkbox-89ABCDEF.tmp", ".larkbox-0123abcd.tmp.enex",
                             "x.larkbox-0123abcd.tmp", ".larkbox-00000000.tmp"})
        EXPECT_TRUE(fs::exists(fs::symlink_status(root / "Work" / kept))) << kept;
    EXPECT_TRUE(fs::exists(dir / "outside" / ".larkbox-0123abcd.tmp"));
    EXPECT_EQ(remove_stale_staged_files(dir / "missing"), 0U);
}

}  // namespace
}  // namespace larkbox::exports
