#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "export/tree/name_claims.h"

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
    };
    NameClaims claims;
    for (const auto& ask : asks)
        EXPECT_EQ(claims.claim(ask.folder, ask.name, ask.owner), ask.expected) << ask.folder << " " << ask.name
                                                                               << " " << ask.owner;

    EXPECT_TRUE(claims.claimed("/out/NOTEBOOKS/a/same.MD"));
    EXPECT_TRUE(claims.claimed("/out/Notebooks/A/Same (3).md"));
    EXPECT_FALSE(claims.claimed("/out/Notebooks/A/Same (4).md"));
    EXPECT_FALSE(claims.claimed("/elsewhere/Same.md"));
    EXPECT_FALSE(claims.claimed_by_other("/out/Notebooks/A/same.md", "guid-1"));
    EXPECT_TRUE(claims.claimed_by_other("/out/Notebooks/A/same.md", "guid-2"));
    EXPECT_FALSE(claims.claimed_by_other("/out/Notebooks/C/same.md", "guid-2"));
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

}  // namespace
}  // namespace larkbox::exports
