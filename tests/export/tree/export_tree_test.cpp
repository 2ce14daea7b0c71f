// Export folders are never entered through a link, and never one of
// another user's.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "export/tree/export_tree.h"
#include "support/temp_dir.h"

namespace larkbox::exports {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

TEST(ExportTree, CreatingFoldersRefusesEveryLinkBelowTheRoot) {
    test::TempDir dir;
    const fs::path root = dir / "out";
    const fs::path outside = dir / "outside";
    fs::create_directories(outside);
    create_folders_below(root, root / "Stack" / "Notebook");
    EXPECT_TRUE(fs::is_directory(root / "Stack" / "Notebook"));

    fs::create_directory_symlink(outside, root / "Stack" / "Linked");
    try {
        create_folders_below(root, root / "Stack" / "Linked" / "Deeper");
        FAIL() << "no error";
    } catch (const ExportFolderError& e) {
        EXPECT_NE(std::string(e.what()).find((root / "Stack" / "Linked").string() + ": it is a link"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_TRUE(fs::is_empty(outside));

    // The root itself may be a link: the user chose it.
    fs::create_directory_symlink(outside, dir / "chosen");
    create_folders_below(dir / "chosen", dir / "chosen" / "Work");
    EXPECT_TRUE(fs::is_directory(outside / "Work"));
}

TEST(ExportTree, OnlyPathsReachedWithoutLinksLieInside) {
    test::TempDir dir;
    const fs::path root = dir / "out";
    fs::create_directories(root / "Work");
    fs::create_directories(dir / "outside" / "Old");
    fs::create_directory_symlink(dir / "outside", root / "Linked");
    fs::create_directory_symlink(root, dir / "alias");
    const struct {
        fs::path path;
        bool inside;
    } cases[] = {
        {root / "Work" / "a.enex", true},
        {root / "Missing" / "b.enex", true},
        {root / "Linked", true},  // the entry itself: removing a link leaves its target
        {root / "Linked" / "Old", false},
        {root, false},
        {root / ".." / "outside" / "Old", false},
        {dir / "outside" / "Old", false},
    };
    for (const auto& c : cases) EXPECT_EQ(lies_inside(root, c.path), c.inside) << c.path;
    // A root named through a link still accepts what an earlier run recorded
    // under its resolved name.
    EXPECT_TRUE(lies_inside(dir / "alias", root / "Work" / "a.enex"));
    EXPECT_FALSE(lies_inside(dir / "alias", root / "Linked" / "Old"));
}

// A state file may name anything: only real files (and folders) inside the
// root go, never a link, what a link leads to or what lies outside.
TEST(ExportTree, RecordedFilesGoOnlyWhenTheyAreRealAndInside) {
    test::TempDir dir;
    const fs::path root = dir / "out";
    const fs::path outside = dir / "outside";
    fs::create_directories(root / "Work" / "Old");
    fs::create_directories(outside / "Old");
    for (const fs::path& file : {root / "Work" / "a.md", outside / "b.md", outside / "Old" / "c.md"})
        std::ofstream(file) << "x";
    fs::create_symlink(outside / "b.md", root / "Work" / "link.md");
    fs::create_directory_symlink(outside, root / "Linked");
    const struct {
        fs::path path;
        bool removed;
    } cases[] = {
        {root / "Work" / "a.md", true},        {root / "Work" / "link.md", false},
        {root / "Linked" / "b.md", false},     {outside / "b.md", false},
        {root / "Work" / "Old", false},  // a folder where a file was recorded
        {root / "Work" / "missing.md", false},
    };
    for (const auto& c : cases) {
        const bool existed = fs::exists(fs::symlink_status(c.path));
        EXPECT_TRUE(remove_recorded_file(root, c.path)) << c.path;
        EXPECT_EQ(fs::exists(fs::symlink_status(c.path)), existed && !c.removed) << c.path;
    }
    EXPECT_TRUE(fs::exists(outside / "b.md"));

    remove_recorded_folder(root, root / "Linked" / "Old");
    remove_recorded_folder(root, root / "Linked");
    EXPECT_TRUE(fs::exists(outside / "Old" / "c.md"));
    EXPECT_TRUE(fs::is_symlink(root / "Linked"));
    remove_recorded_folder(root, root / "Work");
    EXPECT_FALSE(fs::exists(root / "Work"));
}

TEST(ExportTree, RootOfAnotherUserIsRefused) {
    test::TempDir dir;
    fs::create_directories(dir / "mine");
    EXPECT_NO_THROW(check_export_root_owner(dir / "mine"));
    EXPECT_NO_THROW(check_export_root_owner(dir / "not yet"));
    fs::path foreign = "/";  // owned by the administrator
    if (::geteuid() == 0) {
        foreign = dir / "foreign";
        fs::create_directories(foreign);
        ASSERT_EQ(::chown(foreign.c_str(), kNobody, kNobody), 0);
        fs::create_directory_symlink(dir / "mine", dir / "placed");
        ASSERT_EQ(::lchown((dir / "placed").c_str(), kNobody, kNobody), 0);
        EXPECT_THROW(check_export_root_owner(dir / "placed"), ExportFolderError);
    }
    try {
        check_export_root_owner(foreign);
        FAIL() << "no error";
    } catch (const ExportFolderError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "The export folder " + foreign.string() + " belongs to another user; choose a folder of your own.");
    }
}

}  // namespace
}  // namespace larkbox::exports
