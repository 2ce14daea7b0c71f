// The service's search terms through `larkbox search`, on a backup synced
// from the stand-in: a table of queries and the notes each must find (the
// other notes of the account it must not), the words the service recognized
// in attachments, and the faults of queries and text from outside.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "search/synced_backup.h"

namespace larkbox::test {
namespace {

namespace fs = std::filesystem;
using Guids = std::set<std::string>;

const std::string ACCOUNT = std::string(LARKBOX_TEST_DATA_DIR) + "/search/grammar_account.json";
// What a query that leaves nothing out must find. It has to list the notes of the account file, so
// a note added there belongs here too.
const Guids ALL_NOTES = {"g-receipt", "g-plan", "g-garden", "g-keys"};

// A test passes query text to found() when only the matching notes matter, and to search() when it
// needs the exit code, the messages or the order of the results.
class SearchGrammar : public SyncedBackup {
protected:
    SearchGrammar() : SyncedBackup(ACCOUNT) {
        // Dates in the account are at noon UTC; local days are UTC days here.
        options_.env["TZ"] = "UTC";
    }

    // Leaves the exit code unchecked, because some tests expect a refusal and read its message
    // from the result.
    ProcessResult search(std::vector<std::string> args, const std::string& database) const {
        args.insert(args.begin(), {"search", "-d", database, "--json"});
        return run(args);
    }

    // Keeps the order in which the binary printed the results, which the ranking test relies on.
    // Empty output gives an empty list, and a line that is not JSON throws.
    static std::vector<nlohmann::json> lines(const ProcessResult& r) {
        std::vector<nlohmann::json> parsed;
        std::istringstream text(r.out);
        for (std::string line; std::getline(text, line);) parsed.push_back(nlohmann::json::parse(line));
        return parsed;
    }

    Guids found(std::vector<std::string> args) const {
        // A query may start with "-": the words come after "--".
        args.insert(args.begin(), "--");
        // The options are put in front of the "--" that was just added, which gives "search -d
        // <db> --json -- <words>". Options can therefore not be passed through found() here; they
        // would be taken as words.
        const ProcessResult r = search(args, db_);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        Guids guids;
        for (const auto& line : lines(r)) guids.insert(line.at("guid"));
        return guids;
    }
};

TEST_F(SearchGrammar, EachTermFindsItsNotesAndNoOthers) {
    // A date term means "from that day on" and its negation "before that day", so
    // "created:20230601 -created:20240101" is the span from 1 June 2023 to the end of that year.
    // Values such as an author are compared whole unless a "*" ends them: "anna" misses "anna
    // berg" where "anna*" finds it. The notes dated 2099 keep the relative dates from depending on
    // the day the test runs.
    const struct {
        std::string query;
        Guids must_find;  // every other note of the account it must not find
    } cases[] = {
        {"budget", {"g-plan", "g-garden", "g-keys"}},
        {"intitle:project", {"g-plan"}},
        {"INTITLE:Project", {"g-plan"}},
        {"intitle:budget", {}},
        {"intitle:\"project plan\"", {"g-plan"}},
        {"notebook:inbox", {"g-receipt", "g-keys"}},
        {"notebook:\"work notes\"", {"g-plan"}},
        {"Notebook:home", {"g-garden"}},  // a stack's name
        {"-notebook:inbox", {"g-plan", "g-garden"}},
        {"tag:project", {"g-plan"}},
        {"tag:PROJECT*", {"g-plan", "g-garden"}},
        {"tag:*", {"g-plan", "g-garden"}},
        {"-tag:done", {"g-receipt", "g-plan", "g-keys"}},
        {"budget -tag:done", {"g-plan", "g-keys"}},
        {"-budget -tag:project*", {"g-receipt"}},
        {"budget -locker", {"g-plan", "g-garden"}},
        {"any: tag:done intitle:keys", {"g-garden", "g-keys"}},
        {"any: milestones roses", {"g-plan", "g-garden"}},
        {"any: -tag:* keys", {"g-receipt", "g-keys"}},
        {"created:20240131", {"g-receipt", "g-keys"}},
        {"created:2024-01-31", {"g-receipt", "g-keys"}},
        {"-created:20240131", {"g-plan", "g-garden"}},
        {"created:20230601 -created:20240101", {"g-plan"}},
        {"updated:day", {"g-garden", "g-keys"}},  // dated 2099
        {"updated:day-3", {"g-garden", "g-keys"}},
        {"-updated:week", {"g-receipt", "g-plan"}},
        {"created:month-1", {"g-keys"}},
        {"created:year-1000", ALL_NOTES},
        {"todo:true", {"g-garden"}},
        {"todo:false", {"g-plan"}},
        {"todo:*", {"g-plan", "g-garden"}},
        {"-todo:*", {"g-receipt", "g-keys"}},
        {"resource:image/png", {"g-receipt"}},
        {"resource:image/*", {"g-receipt"}},
        {"resource:application/pdf", {"g-garden"}},
        {"resource:*", {"g-receipt", "g-garden"}},
        {"-resource:*", {"g-plan", "g-keys"}},
        {"source:web.clip", {"g-plan"}},
        {"source:mobile.*", {"g-keys"}},
        {"source:*", {"g-plan", "g-keys"}},
        {"author:\"anna berg\"", {"g-plan"}},
        {"author:anna", {}},
        {"author:anna*", {"g-plan"}},
        {"sourceurl:https://example.com/plans*", {"g-plan"}},
        {"sourceURL:https://example.com", {}},
        {"reminderorder:*", {"g-plan"}},
        {"remindertime:*", {"g-plan"}},
        {"reminderTime:day", {"g-plan"}},
        {"reminderDoneTime:*", {"g-garden"}},
        {"reminderdonetime:20220311", {"g-garden"}},
        {"-reminderdonetime:20220311", {}},  // before that day: a time that is set
        {"encryption:", {"g-keys"}},
        {"-encryption:", {"g-receipt", "g-plan", "g-garden"}},
        {"cashier", {"g-receipt"}},  // only in the photo's recognized words
        {"rosebud", {"g-garden"}},
        {"intitle:cashier", {}},
        {"colour:red", {}},  // no such term: searched as the words "colour red"
    };
    // The query is passed as a single argument, so it is the program that splits "budget
    // -tag:done" into terms. Comparing whole sets checks the notes that must stay out as well.
    for (const auto& c : cases) EXPECT_EQ(found({c.query}), c.must_find) << c.query;
}

TEST_F(SearchGrammar, SaysOnceWhatItSearchedAsWords) {
    // The unknown name comes twice in different case and must be reported once, next to the second
    // unknown name. An unknown name is no error, so the exit code stays 0.
    const ProcessResult r = search({"colour:red", "Colour:blue", "flavour:x", "budget"}, db_);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string said = "Not a search term, so searched as words: colour:, flavour:";
    const std::size_t at = r.err.find(said);
    EXPECT_NE(at, std::string::npos) << r.err;
    // Looks for a second copy of the message after the first. If there was no first one, at + 1
    // wraps round to 0 and this check passes, but the one above has failed by then.
    EXPECT_EQ(r.err.find(said, at + 1), std::string::npos) << r.err;
}

TEST_F(SearchGrammar, ValuesATermDoesNotTakeAreSaidAsSuch) {
    // These names are known, so a bad value is refused rather than searched as words. "2024-02-30"
    // has the form of a date but is no day of the calendar.
    for (const char* query : {"todo:maybe", "created:soon", "created:2024-02-30", "updated:day-x"}) {
        const ProcessResult r = search({query}, db_);
        EXPECT_NE(r.exit_code, 0) << query;
        // The message must repeat the term as it was typed, so that it can be found in a longer
        // query.
        EXPECT_NE(r.err.find(std::string("The search term ") + query + " is not understood"), std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("Traceback"), std::string::npos) << r.err;
    }
}

TEST_F(SearchGrammar, WordsInAPhotoShowWhereTheyWereFound) {
    const ProcessResult r = search({"cashier"}, db_);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto results = lines(r);
    ASSERT_EQ(results.size(), 1u);
    // The snippet names the attachment and then shows its recognized words. Matching ignores case
    // but the text keeps its own, and "cashler", another reading, stays unmarked because it is not
    // the word searched for.
    EXPECT_EQ(results[0].at("snippet"), "in receipt.png: [CASHIER] cashler Total");

    // Text of the note ranks above the same word in a photo.
    service_.edit({{"kind", "note"},
                   {"action", "add"},
                   {"note",
                    {{"guid", "g-till"},
                     {"title", "Till"},
                     {"notebookGuid", "nb-inbox"},
                     {"content", "<en-note><div>ask the cashier</div></en-note>"}}}});
    sync();
    const auto ranked = lines(search({"cashier"}, db_));
    // The photo's note must still be found; it only moves down to second place.
    ASSERT_EQ(ranked.size(), 2u);
    EXPECT_EQ(ranked[0].at("guid"), "g-till");
}

TEST_F(SearchGrammar, RecognizedWordsFollowTheSyncs) {
    // Makes sure that no note has the word beforehand, so that a later hit can only come from the
    // note added next.
    EXPECT_EQ(found({"invoice"}), Guids{});
    // "INVOICE" stands in the recognition data alone: the title, the text and the file name of
    // this note do not have it.
    service_.edit({{"kind", "note"},
                   {"action", "add"},
                   {"note",
                    {{"guid", "g-bill"},
                     {"title", "Bill"},
                     {"notebookGuid", "nb-inbox"},
                     {"content", "<en-note><div>March</div></en-note>"},
                     {"resources",
                      {{{"guid", "r-bill"},
                        {"mime", "image/jpeg"},
                        {"filename", "bill.jpg"},
                        {"body_base64", "/9j/4AAQ"},
                        {"recognition", "<recoIndex><item><t w=\"90\">INVOICE</t></item></recoIndex>"}}}}}}});
    sync();
    EXPECT_EQ(found({"invoice"}), Guids{"g-bill"});
    service_.edit({{"kind", "note"}, {"action", "expunge"}, {"guid", "g-bill"}});
    sync();
    // The recognized words must go with the note that held the photo.
    EXPECT_EQ(found({"invoice"}), Guids{});
}

TEST_F(SearchGrammar, RepeatedWordsCountOnceAndTooManyTermsAreRefused) {
    std::string repeated;
    // Makes 10000 words that are all the same one when case is ignored. Counted before the repeats
    // are dropped, they would be far over the limit of 100.
    for (int i = 0; i < 5000; ++i) repeated += "Budget budget ";
    EXPECT_EQ(found({repeated}), (Guids{"g-plan", "g-garden", "g-keys"}));

    std::string many;
    // The words w0 to w9999 are all different, so nothing can be dropped and the query must be
    // refused.
    for (int i = 0; i < 10000; ++i) many += "w" + std::to_string(i) + " ";
    const ProcessResult r = search({many}, db_);
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.err.find("The search has more than 100 words and terms; search with fewer of them."), std::string::npos)
        << r.err;
}

TEST_F(SearchGrammar, TextFromOutsideCannotDriveTheTerminal) {
    // The title holds an escape sequence and a bell, the text a sequence that sets a window title
    // and U+009B, the one-character form of the escape that opens a control sequence. The literal
    // is broken after \x9b because a hex escape takes in all hex digits that follow, and the "31"
    // would become part of it.
    service_.edit({{"kind", "note"},
                   {"action", "add"},
                   {"note",
                    {{"guid", "g-odd"},
                     {"title", "Odd\x1b[2J title\x07"},
                     {"notebookGuid", "nb-inbox"},
                     {"content", "<en-note><div>oddity \x1b]0;owned\x07 here \xc2\x9b"
                                 "31m</div></en-note>"}}}});
    sync();
    const ProcessResult r = run({"search", "-d", db_, "oddity"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Only standard output is checked, in its plain form, which goes to the terminal without the
    // escaping that JSON brings.
    for (const char raw : {'\x1b', '\x07'}) EXPECT_EQ(r.out.find(raw), std::string::npos) << r.out;
    // U+009B is looked for as its two UTF-8 bytes, since a search for single control characters
    // below 0x20 would miss it.
    EXPECT_EQ(r.out.find("\xc2\x9b"), std::string::npos) << r.out;
    // The control characters are shown as visible text, not dropped, so the title still tells what
    // it holds.
    EXPECT_NE(r.out.find("Odd\\x1b[2J title\\x07"), std::string::npos) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
}

TEST_F(SearchGrammar, AHugeNoteMakesABoundedLine) {
    std::string body = "<en-note><div>";
    // This puts 260,000 characters before "needle"; 180,000 more and a single word of 200,000
    // follow it. The title is one word of 5000 characters.
    for (int i = 0; i < 20000; ++i) body += "filler words ";
    body += "needle";
    for (int i = 0; i < 20000; ++i) body += " trailing";
    body += " " + std::string(200'000, 'x') + "</div></en-note>";
    service_.edit(
        {{"kind", "note"},
         {"action", "add"},
         {"note",
          {{"guid", "g-huge"}, {"title", std::string(5000, 'T')}, {"notebookGuid", "nb-inbox"}, {"content", body}}}});
    sync();
    // The matches lie in the middle, at the start, in the second half and in the title alone, so
    // the line is bounded wherever the snippet begins.
    for (const char* query : {"needle", "filler", "trailing", "intitle:TTT*"}) {
        const ProcessResult r = run({"search", "-d", db_, "--", query});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        // The limit holds for the whole line, so the long title has to be cut as well as the
        // snippet.
        EXPECT_LT(r.out.size(), 1000u) << query;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << query;
    }
    // The snippet must be taken from around the match, which is far beyond the start of the text.
    EXPECT_NE(run({"search", "-d", db_, "needle"}).out.find("[needle]"), std::string::npos);
}

TEST_F(SearchGrammar, ADatabaseThatCannotBeWrittenIsSearchedWithoutItsIndex) {
    // The backup in a folder that the searching user may read but not write.
    fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    const fs::path folder = dir_ / "read-only";
    fs::create_directory(folder);
    // Copies the database as it is at the moment of the call, so whether a copy has a built index
    // depends on its place before or after the first search below.
    const auto copy_in = [&](const std::string& name) {
        const fs::path target = folder / name;
        fs::copy_file(db_, target, fs::copy_options::overwrite_existing);
        fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                    fs::perms::others_read);
        return target.string();
    };
    // Must be taken before the first search, which would build the index in the original.
    const std::string unindexed = copy_in("unindexed.db");
    // A file the user may write in a folder they may not: the journal has nowhere to go.
    const std::string writable_file = copy_in("writable-file.db");
    // Gives everyone read and write permission on the file (0666), so that only the folder stands
    // in the way.
    fs::permissions(writable_file,
                    fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
    ASSERT_EQ(found({"budget"}).size(), 3u);  // builds the index of the original
    // Must come after the search above, or this copy would have no whole index either.
    const std::string indexed = copy_in("indexed.db");
    // Closes the folder to writing (0555). This has to wait until the copies are made, since
    // copy_in creates files in it.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);

    // Root may write anywhere: the search runs as nobody then.
    const auto search_read_only = [&](const std::string& database) {
        // The command line is built by hand because a program may have to go in front of the
        // binary, which run() leaves no room for.
        std::vector<std::string> argv = {LARKBOX_BINARY, "search", "-d", database, "--json", "--", "budget -tag:done"};
        // Permission bits do not hold root back, so without the change of user the search could
        // write and the test would check nothing. The extra groups are dropped too, as they could
        // give access again. Run as root, the test needs setpriv at this path.
        if (::geteuid() == 0)
            argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
        // Passes the options of the fixture, so that the time zone is the same as in the other
        // searches.
        return run_process(argv, options_);
    };
    const std::string said = "The database cannot be written here, so its search index cannot be kept up to date; "
                             "searching without it, which is slower.";
    for (const std::string& database : {unindexed, indexed, writable_file}) {
        const ProcessResult r = search_read_only(database);
        ASSERT_EQ(r.exit_code, 0) << database << "\n" << r.err;
        Guids guids;
        for (const auto& line : lines(r)) guids.insert(line.at("guid"));
        // The result must be right with or without the index; the tag term leaves out g-garden,
        // the third note with "budget".
        EXPECT_EQ(guids, (Guids{"g-plan", "g-keys"})) << database;
        // A whole index is read as it is.
        const bool without_index = database != indexed;
        // The message is expected for the two copies taken before the index was built and must be
        // absent for the indexed one, where nothing needs writing.
        EXPECT_EQ(r.err.find(said) != std::string::npos, without_index) << database << "\n" << r.err;
        // SQLite's own wording of the failure must not show through.
        EXPECT_EQ(r.err.find("readonly"), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace larkbox::test
