#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "export/tree/name_claims.h"
#include "support/temp_dir.h"

namespace larkbox::exports {
namespace {

namespace fs = std::filesystem;

// A run's asks in order, each with the name it must get: twins in any
// letter case are numbered, an owner asking again gets its first answer
// (also in another letter case, also a numbered one), and folders that
// differ only in letter case are one folder.
TEST(NameClaims, AnswersEachAskAsTheRunBefore) {
    const struct {
        std::string folder;
        std::string name;
        std::string owner;
        std::string expected;
    } asks[] = {
        {"/out/Notebooks/A", "Same.md", "guid-1", "Same.md"},
        {"/out/Notebooks/A", "SAME.md", "guid-2", "SAME (1).md"},
        {"/out/Notebooks/A", "same.md", "guid-3", "same (2).md"},
        {"/out/Notebooks/A", "same.md", "guid-1", "Same.md"},      // its own, as first given
        {"/out/Notebooks/A", "Same.md", "guid-2", "SAME (1).md"},  // its numbered answer
        {"/out/notebooks/a", "Same.md", "guid-4", "Same (3).md"},  // the same folder, folded
        {"/out/Notebooks/B", "Same.md", "guid-2", "Same.md"},      // another folder
        // An owner asking for the numbered name it holds gets it as asked.
        {"/out/Notebooks/A", "same (1).md", "guid-2", "same (1).md"},
        {"/out/Notebooks/A", "Same (1).md", "guid-2", "same (1).md"},
        // A name of several parts counts in the folder of its last part.
        {"/out/Notebooks", "B/same.md", "guid-5", "B/same (1).md"},
        // One folder however its path is spelt, also after it was asked
        // about in another spelling.
        {"/out/Notebooks/A/", "same.MD", "guid-6", "same (4).MD"},
        {"/OUT/NOTEBOOKS/A", "Same (4).md", "guid-7", "Same (4) (1).md"},
        {"/out/Notebooks/B/", "SAME (1).md", "guid-8", "SAME (1) (1).md"},
        {"/out/Notebooks/A", "same.md", "guid-6", "same (4).MD"},
    };
    NameClaims claims;
    for (const auto& ask : asks)
        EXPECT_EQ(claims.claim(ask.folder, ask.name, ask.owner), ask.expected) << ask.folder << " " << ask.name
                                                                               << " " << ask.owner;

    EXPECT_TRUE(claims.claimed("/out/NOTEBOOKS/a/same.MD"));
    EXPECT_TRUE(claims.claimed("/out/Notebooks/A/Same (3).md"));
    EXPECT_FALSE(claims.claimed("/out/Notebooks/A/Same (5).md"));
    EXPECT_FALSE(claims.claimed("/elsewhere/Same.md"));
    EXPECT_FALSE(claims.claimed_by_other("/out/Notebooks/A/same.md", "guid-1"));
    EXPECT_TRUE(claims.claimed_by_other("/out/Notebooks/A/same.md", "guid-2"));
    EXPECT_FALSE(claims.claimed_by_other("/out/Notebooks/C/same.md", "guid-2"));
    // Asked by folder and name, in a spelling of the folder not seen yet.
    EXPECT_TRUE(claims.claimed_by_other("/out/NoteBooks/a/", "same (4).md", "guid-1"));
    EXPECT_FALSE(claims.claimed_by_other("/out/NoteBooks/a/", "same (4).md", "guid-6"));
    EXPECT_FALSE(claims.claimed_by_other("/out/Notebooks/C", "same.md", "guid-2"));
    EXPECT_TRUE(claims.claimed("/out/notebooks/b/same (1).md"));
}

// A name the folder cannot take (a file of an earlier export is there) gives
// a numbered one; asked again, the owner keeps that answer even once the
// name is free, and another owner may then have the name.
TEST(NameClaims, KeepsTheAnswerToANameThatWasNotUsable) {
    std::set<std::string> on_disk = {"Note.html"};
    const NameClaims::Usable usable = [&](const fs::path&, const std::string& name) {
        return !on_disk.contains(name);
    };
    NameClaims claims;
    EXPECT_EQ(claims.claim("/out", "Note.html", "guid-1", usable), "Note (1).html");
    on_disk.clear();
    EXPECT_EQ(claims.claim("/out", "Note.html", "guid-1", usable), "Note (1).html");
    EXPECT_FALSE(claims.claimed("/out/Note.html"));
    EXPECT_EQ(claims.claim("/out", "Note.html", "guid-2", usable), "Note.html");
    EXPECT_EQ(claims.claim("/out", "note.html", "guid-1", usable), "Note (1).html");
    EXPECT_EQ(claims.claim(fs::path("/out/NOTE.html"), "guid-2", usable), fs::path("/out/Note.html"));
}

// What was in a folder before the run counts in any letter case; a folder
// that is not there holds nothing; a name reaching into a subfolder is
// found there.
TEST(FoldedListing, HoldsWhatTheFolderHeldInAnyLetterCase) {
    test::TempDir dir;
    fs::create_directories(dir / "Notebook" / "Sub");
    for (const fs::path& file : {dir / "Notebook" / "Straße.md", dir / "Notebook" / "Sub" / "Deep.md"})
        std::ofstream(file) << "earlier";
    const struct {
        fs::path folder;
        std::string name;
        bool held;
    } asks[] = {
        {dir / "Notebook", "Straße.md", true},
        {dir / "Notebook", "STRASSE.MD", true},
        {dir / "Notebook", "sub", true},
        {dir / "Notebook", "Other.md", false},
        {dir / "Notebook", "Sub/Deep.md", true},
        {dir / "Notebook", "Sub/Other.md", false},
        {dir / "Missing", "Straße.md", false},
    };
    for (const auto added : {FoldedListing::Added::by_anyone, FoldedListing::Added::only_claimed}) {
        FoldedListing listing(added);
        for (const auto& ask : asks)
            EXPECT_EQ(listing.holds(ask.folder, ask.name), ask.held) << ask.folder << " " << ask.name;
    }
    // A file added once the folder was read: found unless the run itself
    // adds every file there, under names it claims.
    FoldedListing anyone;
    FoldedListing only_claimed(FoldedListing::Added::only_claimed);
    for (FoldedListing* listing : {&anyone, &only_claimed}) EXPECT_FALSE(listing->holds(dir / "Notebook", "Later.md"));
    std::ofstream(dir / "Notebook" / "Later.md") << "later";
    EXPECT_TRUE(anyone.holds(dir / "Notebook", "Later.md"));
    EXPECT_FALSE(only_claimed.holds(dir / "Notebook", "Later.md"));
}

}  // namespace
}  // namespace larkbox::exports
