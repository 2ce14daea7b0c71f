// The list of files an export wrote: what a later run may remove, and that
// it removes nothing else.

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "export/tree/export_ledger.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

namespace larkbox::exports {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

TEST(ExportLedger, RemovesOnlyListedRegularFilesInsideTheRootThatThisRunDidNotKeep) {
    test::TempDir dir;
    const fs::path root = dir / "out";
    write(root / "Old" / "Gone.enex", "old");           // listed, not kept: goes with its folder
    write(root / "Kept.enex", "kept");                  // listed and kept
    write(root / "Shared" / "Gone.md", "old");          // listed, its folder holds a file of the user
    write(root / "Shared" / "mine.txt", "mine");        // never listed
    write(root / "Used" / "Gone.md", "old");            // listed, its folder used by this run
    write(dir / "outside.txt", "outside");              // listed by a path leading out
    write(dir / "elsewhere" / "target.txt", "target");  // reached through a link
    fs::create_directory_symlink(dir / "elsewhere", root / "link");
    fs::create_directories(root / "Folder.enex");  // a folder where a file was
    write(root / ".export-state-files.json",
          nlohmann::json({{"version", 1},
                          {"files",
                           {"Old/Gone.enex", "Kept.enex", "Shared/Gone.md", "Used/Gone.md", "../outside.txt",
                            "link/target.txt", "Folder.enex", "Missing.enex"}}})
              .dump());

    ExportLedger ledger(root);
    ledger.keep(root / "Kept.enex");
    ledger.keep(root / "New" / "New.enex");
    ledger.keep_folder(root / "Used");
    EXPECT_EQ(ledger.remove_stale(), 3u);
    EXPECT_FALSE(fs::exists(root / "Old"));
    EXPECT_EQ(test::read_file(root / "Kept.enex"), "kept");
    EXPECT_FALSE(fs::exists(root / "Shared" / "Gone.md"));
    EXPECT_EQ(test::read_file(root / "Shared" / "mine.txt"), "mine");
    EXPECT_TRUE(fs::is_directory(root / "Used"));
    EXPECT_FALSE(fs::exists(root / "Used" / "Gone.md"));
    EXPECT_EQ(test::read_file(dir / "outside.txt"), "outside");
    EXPECT_EQ(test::read_file(dir / "elsewhere" / "target.txt"), "target");
    EXPECT_TRUE(fs::is_directory(root / "Folder.enex"));

    // What went, and what is not the export's, is forgotten; the new file listed.
    ledger.save();
    const auto saved = nlohmann::json::parse(test::read_file(root / ".export-state-files.json"));
    EXPECT_EQ(saved["files"], nlohmann::json({"Kept.enex", "New/New.enex"}));
}

TEST(ExportLedger, ARunStoppedBeforeItsEndForgetsNoFile) {
    test::TempDir dir;
    const fs::path root = dir / "out";
    write(root / "A.enex", "a");
    write(root / ".export-state-files.json", R"({"version": 1, "files": ["A.enex", "C/x.md", "D.enex"]})");
    ExportLedger ledger(root);
    ledger.keep(root / "B.enex");
    ledger.keep(root / "C/x.md");  // written again: listed once
    ledger.keep(root / "E.enex");
    ledger.save();  // a save along the way lists the earlier files too, in name order
    const auto saved = nlohmann::json::parse(test::read_file(root / ".export-state-files.json"));
    EXPECT_EQ(saved["files"], nlohmann::json({"A.enex", "B.enex", "C/x.md", "D.enex", "E.enex"}));

    for (const char* damaged : {"", "[1]", R"({"version": 2, "files": ["A.enex"]})", R"({"version": 1, "files": 3})",
                                R"({"version": "1", "files": ["A.enex"]})", R"({"version": 1, "files": ["A.enex")",
                                R"({"version": 1, "files": ["A.enex"]} x)", "{\"version\": 1, \"files\": [\"A.enex\xff\"]}"}) {
        write(root / ".export-state-files.json", damaged);
        ExportLedger foreign(root);
        EXPECT_EQ(foreign.remove_stale(), 0u) << damaged;
        EXPECT_TRUE(fs::exists(root / "A.enex")) << damaged;
    }
}

TEST(ExportLedger, SparedFilesOutlastOneRemovalAndGoWithTheNextUnlessKept) {
    test::TempDir dir;
    const fs::path root = dir / "out";
    for (const char* name : {"record", "data/a.js", "data/b.js", "database.js", "other.enex"}) write(root / name, "x");
    write(root / ".export-state-files.json",
          R"({"version": 1, "files": ["record", "data/a.js", "data/b.js", "database.js", "other.enex"]})");
    ExportLedger ledger(root);
    ledger.spare(root / "record");
    ledger.spare(root / "data");  // every file below it, not "database.js" beside it
    EXPECT_EQ(ledger.remove_stale(), 2u);
    EXPECT_FALSE(fs::exists(root / "other.enex"));
    EXPECT_FALSE(fs::exists(root / "database.js"));
    EXPECT_TRUE(fs::exists(root / "record"));
    EXPECT_TRUE(fs::exists(root / "data" / "b.js"));

    // Written again: a.js and the record stay; b.js was not, it goes.
    ledger.keep(root / "data" / "a.js");
    ledger.keep(root / "record");
    EXPECT_EQ(ledger.remove_stale(), 1u);
    EXPECT_TRUE(fs::exists(root / "data" / "a.js"));
    EXPECT_TRUE(fs::exists(root / "record"));
    EXPECT_FALSE(fs::exists(root / "data" / "b.js"));
}

}  // namespace
}  // namespace larkbox::exports
