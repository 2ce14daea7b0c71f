// `larkbox search` and `manage reindex` through the binary, on a backup
// synced from the local stand-in service, before and after incremental syncs.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "search/synced_backup.h"

namespace larkbox::test {
namespace {

const std::string ACCOUNT = std::string(LARKBOX_TEST_DATA_DIR) + "/search/account.json";

// Tests change the account through service_, carry the change into the backup with sync(), and
// then run the binary on db_. An edit that has not been synced cannot show up in a search.
class SearchCommand : public SyncedBackup {
protected:
    SearchCommand() : SyncedBackup(ACCOUNT) {}

    // The guids `larkbox search --json` prints for the arguments.
    std::set<std::string> found(std::vector<std::string> args) const {
        // The command goes in front of the caller's arguments, so these may hold options such as
        // -n, -t or --trash as well as words.
        args.insert(args.begin(), {"search", "-d", db_, "--json"});
        const ProcessResult r = run(args);
        // An ASSERT would not compile here, because it returns without a value from a function
        // that must give one. The lines are therefore still read after a failure.
        EXPECT_EQ(r.exit_code, 0) << r.err;
        std::set<std::string> guids;
        std::istringstream lines(r.out);
        // Takes the output as one JSON object per line, and a line that is not JSON throws and
        // fails the test. The set forgets the order and would hide a note printed twice.
        for (std::string line; std::getline(lines, line);) guids.insert(nlohmann::json::parse(line).at("guid"));
        return guids;
    }
};

using Guids = std::set<std::string>;

TEST_F(SearchCommand, FindsNotesByEveryKindOfWord) {
    const struct {
        std::vector<std::string> args;
        Guids expected;
    } cases[] = {
        {{"basil"}, {"n-pasta"}},      // text
        {{"spaghetti"}, {"n-pasta"}},  // a word split by inline markup
        {{"evening"}, {"n-pasta"}},    // title
        {{"recipes"}, {"n-pasta"}},    // tag
        {{"travel"}, {"n-kyoto"}},     // notebook
        {{"personal"}, {"n-kyoto"}},   // stack
        {{"invoice"}, {"n-scan"}},     // attachment file name
        {{"invoice-march.pdf"}, {"n-scan"}},
        {{"\"nine minutes\""}, {"n-pasta"}},  // phrase
        {{"\"minutes nine\""}, {}},
        {{"nine", "basil"}, {"n-pasta"}},  // every word must match
        {{"nine", "paid"}, {}},
        {{"spag*"}, {"n-pasta"}},  // prefix
        {{"spag"}, {}},
        {{"京都"}, {"n-kyoto"}},  // inside a run of Han characters
        {{"新幹線"}, {"n-kyoto"}},
        {{"計画"}, {"n-kyoto"}},  // title, kana and Han
        {{"京大"}, {}},
        {{"BASIL"}, {"n-pasta"}},                 // case
        {{"-n", "Inbox", "basil"}, {"n-pasta"}},  // filters
        {{"-n", "Travel plans", "basil"}, {}},
        {{"-t", "recipes", "-t", "other", "nine"}, {"n-pasta"}},
        {{"-t", "other", "nine"}, {}},
    };
    // The cases share one backup and only read it, so their order does not matter. The arguments
    // are joined only to name the failing case.
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        EXPECT_EQ(found(c.args), c.expected) << shown;
    }
}

TEST_F(SearchCommand, PrintsOneLinePerNoteWithTheWordsMarked) {
    const ProcessResult r = run({"search", "-d", db_, "basil"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The whole output is compared, including the line end, so a second result or an extra message
    // on standard output would fail here.
    EXPECT_EQ(r.out, "Pasta evening | Inbox | 2023-11-14 | Boil the spaghetti for nine minutes. Serve with [basil]\n");
    const ProcessResult cjk = run({"search", "-d", db_, "京都", "--json"});
    // parse() is given the whole output and would throw if a second line followed, so this also
    // checks that one note matched.
    const auto line = nlohmann::json::parse(cjk.out);
    EXPECT_EQ(line.at("notebook"), "Travel plans");
    EXPECT_EQ(line.at("stack"), "Personal");
    // The characters stand together as in the note, with the marks placed inside the run: the
    // spacing used for indexing must not reach the snippet.
    EXPECT_EQ(line.at("snippet"), "東京から[京都]まで新幹線で行きます。");
    EXPECT_EQ(line.at("updated"), "2023-11-14T22:13:20+00:00");
}

TEST_F(SearchCommand, FollowsEditsTrashAndExpungeThroughIncrementalSyncs) {
    // Each edit takes another way into the index: new text, a move to the trash, a removal, and a
    // new notebook name that changes the words of a note through its notebook.
    service_.edit(nlohmann::json::array(
        {{{"action", "change"},
          {"kind", "note"},
          {"guid", "n-pasta"},
          {"set",
           {{"content", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><en-note><div>Bake the lasagne</div></en-note>"}}}},
         {{"action", "trash"}, {"kind", "note"}, {"guid", "n-kyoto"}},
         {{"action", "expunge"}, {"kind", "note"}, {"guid", "n-scan"}},
         {{"action", "change"}, {"kind", "notebook"}, {"guid", "nb-inbox"}, {"set", {{"name", "Kitchen"}}}}}));
    sync();
    EXPECT_EQ(found({"lasagne"}), Guids{"n-pasta"});
    // The old text must be gone, not merely joined by the new one.
    EXPECT_EQ(found({"basil"}), Guids{});
    EXPECT_EQ(found({"京都"}), Guids{});
    EXPECT_EQ(found({"--trash", "京都"}), Guids{"n-kyoto"});
    // An expunged note is not in the trash either, unlike the trashed one above.
    EXPECT_EQ(found({"--trash", "invoice"}), Guids{});
    EXPECT_EQ(found({"kitchen"}), Guids{"n-pasta"});
    // The old notebook name must no longer find the note.
    EXPECT_EQ(found({"inbox"}), Guids{});

    const ProcessResult r = run({"manage", "reindex", "-d", db_});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("The search index has been rebuilt."), std::string::npos) << r.err;
    // The rebuild reads the stored notes afresh, so the same answers as before show that syncing
    // had kept the index in step with them.
    EXPECT_EQ(found({"lasagne"}), Guids{"n-pasta"});
    EXPECT_EQ(found({"--trash", "京都"}), Guids{"n-kyoto"});
    EXPECT_EQ(found({"kitchen"}), Guids{"n-pasta"});
}

TEST_F(SearchCommand, HostileQueriesAreOnlyText) {
    const std::vector<std::string> queries = {
        "\"",
        "\"\"",
        "\"unclosed basil",
        "(",
        ")",
        "basil AND",
        "OR",
        "NOT basil",
        "NEAR(basil",
        "NEAR(basil nine)",
        "*",
        "-",
        "-basil",
        ":",
        "title:basil",
        "basil\"",
        "'; DROP TABLE notes; --",
        "^basil",
        "{title}: basil",
        "basil*\"*",
        "",
        "tag:",
        "any:",
        "intitle:\"",
        "-tag:\"",
        "tag:'; DROP TABLE notes; --",
        "notebook:\"a\" OR 1=1",
        "resource:*%",
        "source:\\",
        "--basil",
        "-\"\"",
        "intitle:NOT",
    };
    for (const std::string& query : queries) {
        // The "--" ends the options, so that queries such as "--basil" reach the search as text.
        const ProcessResult r = run({"search", "-d", db_, "--", query});
        // A query with no word left in it, such as "*", may be refused, but only with this
        // message.
        EXPECT_TRUE(r.exit_code == 0 || r.err.find("Give at least one word to search for.") != std::string::npos)
            << query << "\n"
            << r.err;
        // These words in the error output would mean that the query had reached the database as
        // syntax.
        for (const char* leak : {"fts5", "syntax", "SQL", "sqlite", "malformed"})
            EXPECT_EQ(r.err.find(leak), std::string::npos) << query << "\n" << r.err;
    }
    // The words inside the syntax are still searched for.
    EXPECT_EQ(found({"\"unclosed basil"}), Guids{});
    // The bracket joins the two words into the phrase "NEAR basil", which no note holds.
    EXPECT_EQ(found({"NEAR(basil"}), Guids{});
    EXPECT_EQ(found({"basil\""}), Guids{"n-pasta"});
    // A dash before a word leaves out the notes that have it.
    EXPECT_EQ(found({"--", "-basil"}), (Guids{"n-kyoto", "n-scan"}));
    // "title:" is not a term of the search, so this becomes the phrase "title basil" and not a
    // search of titles.
    EXPECT_EQ(found({"title:basil"}), Guids{});
    // Brackets and colon hold no word, which leaves "basil" alone.
    EXPECT_EQ(found({"{basil}:"}), Guids{"n-pasta"});
}

}  // namespace
}  // namespace larkbox::test
