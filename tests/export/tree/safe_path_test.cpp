/*
 * Checks how raw titles become file and folder names of at most 255 bytes, and how those names are
 * kept apart inside an output folder. The first tests pass strings to the sanitizing functions and
 * need no disk; the later ones work in a temporary folder, where files written between the calls
 * count as already there. A SafePath object also remembers what it has given out, so within a test
 * the order of the requests decides which name gets a number.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "export/tree/safe_path.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace larkbox::exports {
namespace {

namespace fs = std::filesystem;

std::string repeat(const std::string& piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

const std::string kThreeByte = "\xe6\x97\xa5";  // one character, three bytes

// The limit counts bytes, but a cut falls between characters: ".enex" leaves 250 of the 255 bytes,
// enough for 250 letters or for 83 three-byte characters (249 bytes). The NUL case passes its
// length of 4, because a plain literal would end at the NUL. The literal is split after \x01
// because the b that follows is a hex digit and would be read into the escape.
TEST(SanitizeFsName, ReplacesTrimsAndNeverNamesAFolderItself) {
    const struct {
        std::string name;
        std::string expected;
    } cases[] = {
        {"a<b>c:d\"e/f\\g|h?i*j.enex", "a_b_c_d_e_f_g_h_i_j.enex"},
        {"..", "__"},
        {".", "_"},
        {"", "_"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {std::string("..\0x", 4), std::string("..", 2) + "_x"},
        {"tab\there. ", "tab_here. "},  // trailing dots and blanks pass
        {"a\x01"
         "b\x1f"
         "\r\nc.enex",
         "a_b___c.enex"},  // control characters stop FAT and exFAT
        {repeat("a", 300) + ".enex", repeat("a", 250) + ".enex"},
        {repeat(kThreeByte, 100) + ".enex", repeat(kThreeByte, 83) + ".enex"},
        {"." + repeat("b", 300), "." + repeat("b", 254)},  // a leading dot starts no suffix
        {"Trip.enex", "Trip.enex"},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitize_fs_name(c.name), c.expected) << c.name;
}

TEST(SanitizeFsName, SuffixTooLongToKeepIsShortenedWithAWarning) {
    try {
        // A suffix of 301 bytes leaves no room for a stem, so trimming throws; the sanitizing
        // functions below must turn the same condition into a shorter name and a warning.
        trim_name("x", "." + repeat("c", 300));
        FAIL() << "no error";
    } catch (const FileNameTooLongError& e) {
        EXPECT_STREQ(e.what(), "File name is too long but cannot be safely trimmed: x");
    }
    // One odd attachment or stack name must not end the run.
    test::LogCapture log;
    // Here the suffix itself is cut: "x." and 253 letters make 255 bytes, while 84 three-byte
    // characters make 254 and one more would make 257.
    EXPECT_EQ(sanitize_fs_name("x." + repeat("c", 300)), "x." + repeat("c", 253));
    EXPECT_EQ(sanitize_fs_name("x." + repeat(kThreeByte, 100)), "x." + repeat(kThreeByte, 84));
    EXPECT_EQ(sanitize_asset_fs_name("x y." + repeat("c", 300)).size(), 255U);
    // The text matches the first call alone, since the second name goes on with other characters
    // and the third begins with "x_y".
    EXPECT_EQ(log.count("WARNING", "shortened to x." + repeat("c", 253)), 1);
}

// The 14 bytes of "_0a1b2c3d.html" leave 241 for the head; the 12 of "_0a1b2c3d.md" leave 243,
// exactly 81 three-byte characters. A tail too long by itself is cut at its end. The joined name
// is what counts, so an empty head with the tail "." gives "_".
TEST(SanitizeFsName, KeepingTailTrimsOnlyTheHead) {
    const struct {
        std::string head;
        std::string tail;
        std::string expected;
    } cases[] = {
        {"Roadmap", "_0a1b2c3d.html", "Roadmap_0a1b2c3d.html"},
        {repeat("a", 300), "_0a1b2c3d.html", repeat("a", 241) + "_0a1b2c3d.html"},
        {repeat(kThreeByte, 90), "_0a1b2c3d.md", repeat(kThreeByte, 81) + "_0a1b2c3d.md"},
        {"a/b", "_g:h/i.enex", "a_b_g_h_i.enex"},
        {"", ".", "_"},
        {"x", "_" + repeat("t", 300), "x_" + repeat("t", 253)},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitize_fs_name_keeping_tail(c.head, c.tail), c.expected) << c.head;
}

TEST(SanitizeAssetFsName, MarkdownSafeStems) {
    const struct {
        std::string name;
        std::string expected;
    } cases[] = {
        {"My photo (1) [final].JPG", "My_photo_1_final.JPG"},
        {"  .png", "asset.png"},
        {"#%&+", "asset"},
        {".png", "png"},
        {"a\xe3\x80\x80\xc2\xa0"
         "b__c...txt",
         "a_b_c.txt"},  // Unicode blanks, runs of "_"
        {"a/b.md", "a_b.md"},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitize_asset_fs_name(c.name), c.expected) << c.name;
}

TEST(SafePath, NumbersFreeNamesAndSharesParentFolders) {
    test::TempDir dir;
    const fs::path base = dir / "out" / "deeper";
    SafePath paths(base);

    const fs::path first = paths.get_file({"Trip.enex"});
    EXPECT_EQ(first, base / "Trip.enex");
    std::ofstream(base / "Trip.enex") << "x";
    std::ofstream(base / "Trip (1).enex") << "x";
    // Both Trip.enex and Trip (1).enex are on disk, so 2 is the first free number. The new object
    // on the next line has given out no names, and with true passed the files on disk do not count
    // as taken.
    EXPECT_EQ(paths.get_file({"Trip.enex"}), base / "Trip (2).enex");
    EXPECT_EQ(SafePath(base, true).get_file({"Trip.enex"}), base / "Trip.enex");

    // Parents are reused, the last folder of a `get` is numbered once per run.
    EXPECT_EQ(paths.get_file({"Stack", "A.enex"}), base / "Stack" / "A.enex");
    EXPECT_EQ(paths.get_file({"Stack", "B.enex"}), base / "Stack" / "B.enex");
    const fs::path one = paths.get({"test<dir>?"});
    // Both raw names sanitize to "test_dir__", so this one is numbered. The first raw name, asked
    // again below, still gets its own folder, so an answer is tied to the raw name and not to the
    // sanitized one.
    const fs::path two = paths.get({"test|dir*:"});
    EXPECT_EQ(one, base / "test_dir__");
    EXPECT_EQ(two, base / "test_dir__ (1)");
    EXPECT_EQ(paths.get({"test<dir>?"}), one);
    EXPECT_TRUE(fs::is_directory(two));

    EXPECT_EQ(paths.get({"..", "..", "x"}), base / "__" / "__" / "x");
}

TEST(SafePath, NumberedNameStaysWithinTheLimit) {
    test::TempDir dir;
    const std::string name = repeat("n", 250) + ".enex";
    std::ofstream(dir / name) << "x";
    const std::string next = free_name_in(name, dir.path());
    // The name fills the limit already (250 + 5), so the 4 bytes of " (1)" come out of the stem:
    // 246 + 4 + 5 = 255.
    EXPECT_EQ(next, repeat("n", 246) + " (1).enex");
    EXPECT_EQ(next.size(), 255U);

    // An extension that fills the whole name still gets a free number.
    const std::string wide = "x." + repeat("c", 253);
    std::ofstream(dir / wide) << "x";
    const std::string numbered = free_name_in(wide, dir.path());
    // A stem of one letter has nothing to give, so the extension is cut and the number goes last:
    // 2 + 249 + 4 = 255.
    EXPECT_EQ(numbered, "x." + repeat("c", 249) + " (1)");
}

TEST(SafePath, FolderWhereAFileExistsFails) {
    test::TempDir dir;
    std::ofstream(dir / "Work") << "x";
    SafePath paths(dir.path(), true);
    EXPECT_THROW(paths.get_file({"Work", "a.enex"}), fs::filesystem_error);
}

TEST(SafePath, NamesAlikeInLetterCaseAreOneNameButParentsAreShared) {
    test::TempDir dir;
    SafePath paths(dir.path(), true);
    EXPECT_EQ(paths.get({"Case twin"}), dir / "Case twin");
    EXPECT_EQ(paths.get({"case twin"}), dir / "case twin (1)");
    EXPECT_EQ(paths.get_file({"Stack", "Same.enex"}, "n1"), dir / "Stack" / "Same.enex");
    // The parent asked for as "STACK" resolves to the spelling first given, while the file name
    // keeps its own letter case and gets the number.
    EXPECT_EQ(paths.get_file({"STACK", "same.enex"}, "n2"), dir / "Stack" / "same (1).enex");
    // Asked again, an owner keeps its name.
    EXPECT_EQ(paths.get_file({"stack", "SAME.enex"}, "n1"), dir / "Stack" / "Same.enex");
    // A folder of another owner: the trash beside a notebook named "Trash".
    EXPECT_EQ(paths.folder({"Trash"}, "notebook"), dir / "Trash");
    EXPECT_EQ(paths.folder({"Trash"}, "trash"), dir / "Trash (1)");
    EXPECT_EQ(paths.folder({"TRASH"}, "notebook"), dir / "Trash");
}

}  // namespace
}  // namespace larkbox::exports
