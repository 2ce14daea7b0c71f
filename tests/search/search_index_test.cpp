// The index over real database files: what the stores' writes do to it,
// how stale entries are caught up, and snippets.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include <fmt/format.h>
#include <string>

#include "common/interrupt.h"
#include "common/iso_datetime.h"
#include "search/index_upkeep.h"
#include "search/note_search.h"
#include "search/note_text.h"
#include "search/query_conditions.h"
#include "search/snippet.h"
#include "storage/config_storage.h"
#include "storage/db_schema.h"
#include "storage/note_blob.h"
#include "storage/note_storage.h"
#include "storage/notebook_storage.h"
#include "storage/search_date_order.h"
#include "storage/search_text_form.h"
#include "support/fake_clock.h"
#include "support/note_samples.h"
#include "support/temp_dir.h"

namespace larkbox::search {
namespace {

using evernote::edam::Note;
using evernote::edam::Notebook;
using Guids = std::set<std::string>;

// Sets the guid and the name alone. Adding a notebook again under the same guid with another name
// serves as a rename.
Notebook notebook(const std::string& guid, const std::string& name) {
    Notebook result;
    result.__set_guid(guid);
    result.__set_name(name);
    return result;
}

// The guid becomes a word of the title. The text is placed in the markup as it is, so callers must
// not pass characters such as "<" or "&" that would need escaping.
Note note_with_text(const std::string& guid, const std::string& notebook_guid, const std::string& text) {
    Note note = test::sample_note(guid, "Title " + guid, notebook_guid);
    note.__set_content("<?xml version=\"1.0\" encoding=\"UTF-8\"?><en-note><div>" + text + "</div></en-note>");
    return note;
}

// Starts each test with two notes in two notebooks and an index that is up to date. Tests write
// through store() to give the index the note's texts along with the note, or through add_note() to
// leave the entry to be caught up; found() catches up before it searches.
class IndexedDatabase : public ::testing::Test {
protected:
    // The comma expression creates the schema before the storage opens the file. It is done within
    // the initializer because storage_ is built before the body of the constructor runs.
    IndexedDatabase() : storage_((storage::initialize_db(dir_ / "larkbox.db"), dir_ / "larkbox.db")) {
        storage_.notebooks().add_notebooks({notebook("nb-a", "Alpha"), notebook("nb-b", "Beta")});
        // add_note() gets no texts to index, so these two notes wait for the catch-up at the end
        // of the constructor.
        storage_.notes().add_note(note_with_text("n1", "nb-a", "apples and pears"));
        storage_.notes().add_note(note_with_text("n2", "nb-b", "plums"));
        bring_search_index_up_to_date(storage_);
    }

    // Catches up first, as a search from outside would need, so a test that wants to see the index
    // as a write left it must query it directly.
    Guids found(const std::string& query) {
        bring_search_index_up_to_date(storage_);
        // The limit is left at its default of 20, so a query that matches more notes gives 20
        // guids.
        SearchOptions options;
        options.query = query;
        Guids guids;
        for (const auto& result : search_notes(storage_, options)) guids.insert(result.guid);
        return guids;
    }

    // Writes a note together with its extracted texts, the way a sync does, so that its index
    // entry is current without a catch-up.
    void store(const Note& note) {
        const auto document = search_document(note);
        storage_.notes().add_encoded_note(note, storage::encode_note_blob(note), &document);
    }

    // Must be declared before storage_: members are built in this order and destroyed in reverse,
    // so the folder exists before the database is opened and outlasts its connection.
    test::TempDir dir_;
    storage::SqliteStorage storage_;
};

TEST_F(IndexedDatabase, BuildsOnFirstUseAndFollowsTheStores) {
    EXPECT_EQ(found("apples"), Guids{"n1"});
    EXPECT_EQ(found("alpha"), Guids{"n1"});

    store(note_with_text("n1", "nb-b", "cherries"));  // new text, moved to Beta
    // Storing a note under a known guid replaces its entry, so the old text must not match any
    // more.
    EXPECT_EQ(found("apples"), Guids{});
    // One word is from the text and the other from the notebook's name: the name is part of what a
    // note is found by, and it must follow the move to Beta.
    EXPECT_EQ(found("cherries beta"), Guids{"n1"});

    // A write without the note's texts is caught up before the next search.
    storage_.notes().add_note(note_with_text("n2", "nb-b", "quinces"));
    EXPECT_EQ(found("quinces"), Guids{"n2"});
    EXPECT_EQ(found("plums"), Guids{});

    storage_.notebooks().add_notebooks({notebook("nb-b", "Gamma")});
    // No note was written here. The rename alone must reach both notes of the notebook, including
    // n1, which was moved into it.
    EXPECT_EQ(found("gamma"), (Guids{"n1", "n2"}));
    EXPECT_EQ(found("beta"), Guids{});

    storage_.notes().expunge_notes({"n1"});
    EXPECT_EQ(found("cherries"), Guids{});
    // Removes n2 through its notebook, a path separate from the removal by guid above.
    storage_.notes().expunge_notes_by_notebook("nb-b");
    EXPECT_EQ(found("quinces"), Guids{});
}

TEST_F(IndexedDatabase, RebuildAfterRemovalsKeepsOnlyLiveNotes) {
    // Reads through the same connection as the stores, so the counts below reflect each write at
    // once.
    const storage::SearchIndex index(storage_.db());
    for (int i = 0; i < 3; ++i) store(note_with_text("n1", "nb-a", "round " + std::to_string(i)));
    // Each of the three writes replaced an entry of n1 and left the old one behind as a dead row:
    // the one from the constructor, then "round 0" and "round 1".
    EXPECT_EQ(index.dead_rows(), 3);
    rebuild_search_index(storage_);
    EXPECT_EQ(index.dead_rows(), 0);
    // The notes n1 and n2, each with its newest text.
    EXPECT_EQ(index.live_rows(), 2);
    EXPECT_EQ(found("round"), Guids{"n1"});
}

TEST_F(IndexedDatabase, RebuildTakesEachStoredNoteOnceWithItsNotebook) {
    // A note queued for download again is indexed from its kept copy.
    storage_.notes().add_note(note_with_text("n3", "nb-b", "figs"));
    // Now n3 is both a stored note and a queued one, and a rebuild that simply read both would
    // take it twice.
    storage_.notes().add_notes_for_sync({note_with_text("n3", "nb-b", "figs")});
    rebuild_search_index(storage_);
    // These are n1, n2 and n3; a note taken twice would make it 4.
    EXPECT_EQ(storage::SearchIndex(storage_.db()).live_rows(), 3);
    EXPECT_EQ(found("figs"), Guids{"n3"});
    EXPECT_EQ(found("beta"), (Guids{"n2", "n3"}));
    EXPECT_EQ(found("alpha"), Guids{"n1"});
}

TEST_F(IndexedDatabase, UpdatesAfterARebuildAreMergedAsTheyComeIn) {
    // A bulk build holds merging back until its end; the notes that sync
    // stores one at a time afterwards must be merged again, or every one
    // of them would stay a segment of its own that each search reads.
    rebuild_search_index(storage_);
    // Enough single writes to tell merging from none: unmerged, each would leave a segment.
    constexpr int UPDATES = 24;
    for (int i = 0; i < UPDATES; ++i) store(note_with_text("u" + std::to_string(i), "nb-a", "grapes"));
    // Reads the table in which FTS5 keeps an entry for the pages of its segments, so the distinct
    // segment numbers give the count of segments in use.
    storage::Statement segments(storage_.db(), "SELECT COUNT(DISTINCT segid) FROM search_words_idx");
    ASSERT_TRUE(segments.step());
    // Fewer than 12 segments for 24 writes shows that merging is on again. The exact number is
    // left open, since it depends on how FTS5 schedules its merges.
    EXPECT_LT(segments.integer(0), UPDATES / 2);
    EXPECT_EQ(found("grapes").size(), 20u);  // the default limit
}

TEST_F(IndexedDatabase, RanksOnlyTheNewestMatchesOfTheWindowAfterTheFilters) {
    // Oldest first (by their dates, however they were indexed); "kiwi" in a
    // title outranks "kiwi" in the text.
    const struct {
        std::string guid;
        std::string notebook;
        bool kiwi_title;
    } notes[] = {{"k1", "nb-a", true}, {"k2", "nb-b", false}, {"k3", "nb-a", false},
                 {"k4", "nb-b", true}, {"k5", "nb-a", false}, {"k6", "nb-b", false}};
    std::int64_t updated = 1700000000000;
    // Each note is dated one second after the one before, so k1 is the oldest and k6 the newest.
    for (const auto& n : notes) {
        Note note = note_with_text(n.guid, n.notebook, "kiwi");
        note.__set_updated(updated += 1000);
        if (n.kiwi_title) note.__set_title("Kiwi");
        store(note);
    }
    const storage::SearchIndex index(storage_.db());
    // Asks the index directly, to set the window that decides how many of the newest matches are
    // ranked at all. At most two guids come back, best first.
    const auto ranked = [&](std::int64_t window, std::vector<std::string> notebooks) {
        std::vector<std::string> guids;
        storage::SearchFilter filter;
        filter.conditions = {{.text = "\"kiwi\""}};
        filter.notebooks = std::move(notebooks);
        filter.limit = 2;
        filter.rank_window = window;
        for (const auto& hit : index.find(filter)) guids.push_back(hit.guid);
        return guids;
    };
    using List = std::vector<std::string>;
    const List all = ranked(10000, {});  // fewer matches than the window
    // With everything ranked, the two title matches win although k1 is the oldest note.
    EXPECT_EQ(Guids(all.begin(), all.end()), (Guids{"k1", "k4"}));
    EXPECT_EQ(ranked(6, {}), all);  // as many: all are ranked as well
    // The window holds k4, k5 and k6. The title puts k4 first, and the second place goes to one of
    // the other two.
    const List newest = ranked(3, {});
    ASSERT_EQ(newest.size(), 2u);
    EXPECT_EQ(newest.front(), "k4");  // k1 is older than the window
    EXPECT_NE(newest.back(), "k1");
    // Alpha has k1, k3 and k5, of which the newest two are ranked. Were the window applied first,
    // it would hold k5 and k6, and only k5 would pass the filter.
    const List alpha = ranked(2, {"Alpha"});  // the filter comes before the window
    EXPECT_EQ(Guids(alpha.begin(), alpha.end()), (Guids{"k3", "k5"}));
    // A window of 3 takes in all notes of Alpha, so the title match k1 is ranked and wins despite
    // its age.
    EXPECT_EQ(ranked(3, {"Alpha"}).front(), "k1");
}

TEST_F(IndexedDatabase, FindsTheNewestByTheNotesDatesHoweverTheyCameIn) {
    // Searches walk the index in the order of its row numbers, which follow
    // the notes' dates only roughly: notes of the same few hours are
    // numbered as they come, and may come in any order.
    constexpr std::int64_t hour = 3600 * 1000;
    constexpr std::int64_t base = 1700000000000;
    const struct {
        std::string guid;
        std::int64_t updated;
    } arrivals[] = {
        {"same-ms-a", base},
        {"minutes-later", base + 7 * 60 * 1000},
        {"same-ms-b", base},
        {"second-later", base + 1000},
        {"days-later", base + 50 * hour},
        {"hours-later", base + 5 * hour},
        {"ms-earlier", base - 1},
        {"before-1970", -86400000},
        {"at-epoch", 0},
        {"year-3000", 32503680000000},
        {"days-earlier", base - 70 * hour},
        {"hours-later-2", base + 5 * hour + 1},
    };
    // Of two notes with the same date the one stored later comes first, which is why same-ms-b
    // stands before same-ms-a.
    const std::vector<std::string> newest_first = {"year-3000",     "days-later",   "hours-later-2", "hours-later",
                                                   "minutes-later", "second-later", "same-ms-b",     "same-ms-a",
                                                   "ms-earlier",    "days-earlier", "at-epoch",      "before-1970"};
    // Leaves the notes below as the only ones in the index.
    storage_.notes().expunge_notes({"n1", "n2"});
    for (const auto& arrival : arrivals) {
        Note note = note_with_text(arrival.guid, "nb-a", "kiwi");
        note.__set_updated(arrival.updated);
        note.__set_title("Fruit");  // all alike, so that they rank alike
        note.__set_tagNames({"fruit"});
        store(note);
    }
    const storage::SearchIndex index(storage_.db());
    // Tries every length from 1 to 12, because a result cut off early shows a wrong order only at
    // certain lengths: the right notes in the wrong places of the numbering would be missed by a
    // short limit and found by a long one.
    const auto check = [&](const std::string& kept) {
        const std::size_t count = newest_first.size();
        for (std::size_t n = 1; n <= count; ++n) {
            const std::vector<std::string> expected(newest_first.begin(), newest_first.begin() + n);
            std::vector<std::string> unranked;
            // A tag alone gives nothing to rank, so the limit by itself has to pick the newest
            // notes.
            storage::SearchFilter by_tag;
            by_tag.conditions = {{.kind = storage::SearchCondition::Kind::tag, .text = "fruit"}};
            by_tag.limit = static_cast<std::int64_t>(n);
            for (const auto& hit : index.find(by_tag)) unranked.push_back(hit.guid);
            EXPECT_EQ(unranked, expected) << kept << ", limit " << n;
            // Equal ranks: the window of the n newest comes out by date.
            std::vector<std::string> ranked;
            storage::SearchFilter by_word;
            by_word.conditions = {{.text = "\"kiwi\""}};
            // The limit is as large as the whole list, so the window alone decides how many notes
            // come back.
            by_word.rank_window = static_cast<std::int64_t>(n);
            by_word.limit = static_cast<std::int64_t>(count);
            for (const auto& hit : index.find(by_word)) ranked.push_back(hit.guid);
            EXPECT_EQ(ranked, expected) << kept << ", window " << n;
        }
    };
    check("kept by syncs");
    // A rebuild gives the rows their numbers anew, and the order must come out the same, including
    // that of the two notes with equal dates.
    rebuild_search_index(storage_);
    check("rebuilt");
}

TEST_F(IndexedDatabase, NotesOfOneMomentPastTheRoomOfTheirSpanStillComeInDateOrder) {
    // More notes than one span of the numbering holds, all of one moment,
    // and one note a moment later that comes in first.
    storage::SearchIndex index(storage_.db());
    constexpr std::int64_t moment = 1700000000000;
    const auto put = [&](const std::string& guid, std::int64_t updated) {
        Note note = note_with_text(guid, "nb-a", "kiwi");
        note.__set_updated(updated);
        index.put(guid, "nb-a", true, search_document(note));
    };
    {
        // One transaction for all rows; committing each by itself would make thousands of commits.
        storage::Transaction transaction(storage_.db());
        put("later", moment + 1);
        // Ten notes more than a span has room for, so the last ones must be numbered outside it.
        // The numbers in the guids are padded with zeros to five digits.
        for (std::int64_t i = 0; i < storage::SEARCH_ROWS_PER_SPAN + 10; ++i) put(fmt::format("m{:05}", i), moment);
        transaction.commit();
    }
    // Counting starts at 0, so the last of SPAN + 10 notes has the number SPAN + 9.
    const std::string last = fmt::format("m{:05}", storage::SEARCH_ROWS_PER_SPAN + 9);
    std::vector<std::string> guids;
    storage::SearchFilter filter;
    filter.conditions = {{.text = "\"kiwi\""}};
    filter.rank_window = 2;
    for (const auto& hit : index.find(filter)) guids.push_back(hit.guid);
    // The note a moment later is the newest although it came in first. Among the equal ones the
    // last to come in leads, even though it lies past the end of the span.
    EXPECT_EQ(guids, (std::vector<std::string>{"later", last}));
}

TEST_F(IndexedDatabase, ANoteNeverTakesTheWordsOfOneItReplaced) {
    // The word index keeps the words of replaced and removed notes under
    // their row numbers; a number given again would give them to a new note.
    const auto stored = [&](const std::string& guid, const std::string& text) {
        Note note = note_with_text(guid, "nb-a", text);
        note.__set_updated(1700000000000);
        store(note);
    };
    stored("n5", "quinces");
    stored("n5", "medlars");
    // Leaves the words of both texts of n5 in the index with no note to belong to.
    storage_.notes().expunge_notes({"n5"});
    stored("n6", "sloes");
    // If n6 had been given a number that n5 once had, it would be found by a word it does not
    // contain.
    EXPECT_EQ(found("quinces"), Guids{});
    EXPECT_EQ(found("medlars"), Guids{});
    EXPECT_EQ(found("sloes"), Guids{"n6"});
}

TEST_F(IndexedDatabase, ARebuildWritesTheWordsOfNotesInAnyDateOrderInFewSegments) {
    // The word index writes out what it holds whenever a row number comes
    // lower than the one before: in date order, a rebuild would write a
    // segment per note and then merge them all.
    for (int i = 0; i < 40; ++i) {
        Note note = note_with_text(fmt::format("r{}", i), "nb-a", "grapes");
        // Spreads the notes over 40 different days, stored out of date order. As 7919 leaves 39
        // when divided by 40, i = 0, 1, 2 give the days 0, 39, 38 and so on down to 1.
        note.__set_updated(1700000000000 + std::int64_t{i * 7919 % 40} * 86400000);
        // Stored without texts, so that the words are written by the rebuild and not by this loop.
        storage_.notes().add_note(note);
    }
    rebuild_search_index(storage_);
    storage::Statement segments(storage_.db(), "SELECT COUNT(DISTINCT segid) FROM search_words_idx");
    ASSERT_TRUE(segments.step());
    // A segment per note would make 40, and a merge afterwards would hide them but cost the time.
    // One segment is what a single ordered pass leaves.
    EXPECT_EQ(segments.integer(0), 1);
    EXPECT_EQ(found("grapes").size(), 20u);
}

TEST_F(IndexedDatabase, ARebuildPairsEveryNoteWithItsOwnWordsAndSkipsAnUnreadableOne) {
    // Notes are read on workers and indexed in order by one writer: each
    // note must come out under its own words, an unreadable one must not
    // stop the rest.
    constexpr int count = 60;
    for (int i = 0; i < count; ++i)
        storage_.notes().add_note(note_with_text(fmt::format("w{}", i), i % 2 ? "nb-a" : "nb-b",
                                                 fmt::format("word{} shared", i)));
    // Two bytes that cannot be decoded as a note. The row stays in the table, so the rebuild comes
    // upon it.
    storage::Statement(storage_.db(), "UPDATE notes SET raw_note = x'0102' WHERE guid = 'w7'").run();
    rebuild_search_index(storage_);
    for (int i = 0; i < count; ++i) {
        const std::string guid = fmt::format("w{}", i);
        EXPECT_EQ(found(fmt::format("word{}", i)), i == 7 ? Guids{} : Guids{guid}) << guid;
        // Asks for the note's own word and its notebook together, which fails if either was taken
        // from a neighbour.
        EXPECT_EQ(found(fmt::format("word{} {}", i, i % 2 ? "alpha" : "beta")), i == 7 ? Guids{} : Guids{guid})
            << guid;
    }
    // Of the 60 notes all but w7 are indexed, and the two of the constructor are added: 61.
    EXPECT_EQ(storage::SearchIndex(storage_.db()).live_rows(), count - 1 + 2);
}

TEST(NoteText, TextOfTheMarkupWithLinesWhereTheNoteBreaksThem) {
    // Blocks and cells end in a line break, but a block that follows another adds no empty line.
    // Inline tags leave nothing behind, so a word they split is whole again. Tag names count in
    // any case, character references are decoded, and comments vanish.
    const struct {
        std::string content;
        std::string body;
    } cases[] = {
        {"<en-note><div>one</div><div>two</div></en-note>", "one\ntwo\n"},
        {"<en-note>spag<b>hetti</b> al<span>dente</span></en-note>", "spaghetti aldente"},
        {"<en-note>a<br/>b<BR>c<Div>d</DIV></en-note>", "a\nb\nc\nd\n"},
        {"<en-note><p>caf&eacute; &amp; &#x4EAC;</p></en-note>", "caf\u00e9 & \u4eac\n"},
        {"<en-note>x<!-- hidden -->y<en-todo checked=\"true\"/>z</en-note>", "xy\nz"},
        {"<en-note><table><tr><td>1</td><td>2</td></tr></table></en-note>", "1\n2\n"},
    };
    for (const auto& c : cases) {
        Note note = test::sample_note("n", "t", "nb");
        note.__set_content(c.content);
        EXPECT_EQ(search_document(note).body, c.body) << c.content;
    }
}

// FTS5's unicode61 tokenizer takes an unbroken run of Han characters as one word, so a part of the
// run could not be found. Spaces around each character make it a word of its own, and a search for
// several becomes a phrase.
TEST(SpacedForIndex, SetsApartEachCharacterOfTheUnspacedScriptsOnly) {
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {"plain ascii text longer than a word", "plain ascii text longer than a word"},
        {"東京", "東 京 "},
        {"twelve bytes東京から", "twelve bytes 東 京 か ら "},
        {"größe café — naïve", "größe café — naïve"},  // other non-ASCII, a dash of the same lead byte
        {"서울 trip", "서 울  trip"},
        {"abc\xE4\xBAxyz\xFF京", "abc\xE4\xBAxyz\xFF 京 "},  // ill-formed bytes copied as they are
        {"", ""},
    };
    // Text that needs no spacing must come back byte for byte. In the Korean case two spaces
    // follow the last character, the added one and the one already there.
    for (const auto& c : cases) EXPECT_EQ(storage::spaced_for_index(c.text), c.expected) << c.text;
}

// The third value of a case is the number of words shown. With 4 words around "k" the snippet is
// "i j [k] l", with an ellipsis only at the end where text was left out. A phrase gets one pair of
// marks, white space shrinks to single spaces, and without a match the start of the text is shown.
TEST(Snippet, MarksTheWordsAroundTheFirstMatch) {
    const struct {
        std::string text;
        std::string query;
        std::size_t words;
        std::string expected;
    } cases[] = {
        {"one two three", "two", 24, "one [two] three"},
        {"a b c d e f g h i j k l", "k", 4, "\u2026 i j [k] l"},
        {"a b c d e f g h i j k l", "b", 3, "a [b] c \u2026"},
        {"Boil the\n\n spaghetti  now.", "\"the spaghetti\"", 24, "Boil [the spaghetti] now."},
        {"Caf\u00c9 time", "caf\u00e9", 24, "[Caf\u00c9] time"},
        {"project projects", "proj*", 24, "[project] [projects]"},
        {"東京から京都まで", "京都", 24, "東京から[京都]まで"},
        {"no match here", "zebra", 2, "no match \u2026"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(marked_snippet(make_snippet(c.text, parse_search_query(c.query).wanted_words(), c.words)), c.expected)
            << c.text;
}

// Quoting makes FTS5 operators such as OR and NEAR plain words. Terms part at spaces, so
// punctuation inside one turns it into a phrase: "NEAR(x" becomes "NEAR x". The star stays outside
// the quotes, where FTS5 reads it as a prefix.
TEST(SearchTerms, QuoteEveryTermAndDropThoseWithoutWords) {
    const struct {
        std::string query;
        std::string expected;
    } cases[] = {
        {"basil", "\"basil\""},
        {"a \"b c\" d*", "\"a\" AND \"b c\" AND \"d\" *"},
        {"NEAR(x y) OR NOT", "\"NEAR x\" AND \"y\" AND \"OR\" AND \"NOT\""},
        {"title:x", "\"title x\""},
        {"\"unclosed phrase", "\"unclosed phrase\""},
        {"京都*", "\"京 都\" *"},
        {"* - : \"\" ( )", ""},
    };
    for (const auto& c : cases) {
        std::string expression;
        // The terms are joined by the test itself, so that one string shows both their number and
        // their form. No terms at all give an empty string.
        for (const SearchTerm& term : parse_search_query(c.query).wanted_words())
            expression += (expression.empty() ? "" : " AND ") + fts_expression(term);
        EXPECT_EQ(expression, c.expected) << c.query;
    }
}

TEST_F(IndexedDatabase, TheSameNotesRankTheSameWhetherKeptBySyncsOrRebuilt) {
    // Three kiwis in a longer note against one in a short note: which wins
    // depends on the length a note is measured against. Replaced long notes
    // leave their words in an index that syncs keep, not in a rebuilt one.
    std::string longer = "kiwi kiwi kiwi";
    // The note must be long enough for its length to weigh against its three matches, or the order
    // would not depend on the average.
    for (int i = 0; i < 60; ++i) longer += " filler";
    std::string replaced;
    for (int i = 0; i < 2000; ++i) replaced += " padding";
    std::int64_t updated = 1700000000000;
    // Takes the date by reference, so raising it further down applies to the notes stored after
    // that.
    const auto stored = [&](const std::string& guid, const std::string& text) {
        Note note = note_with_text(guid, "nb-a", text);
        note.__set_updated(updated);  // equal ranks go by date
        store(note);
    };
    stored("long", longer);
    stored("short", "kiwi two words");
    stored("twin", "kiwi two words");
    updated += 1000;
    stored("later", "kiwi two words");
    // Writes one note 20 times, which leaves 19 replaced texts of 2000 words, 38,000 in all,
    // behind in the index. Counted into the average length, they would make the long kiwi note
    // look short.
    for (int i = 0; i < 20; ++i) stored("churn", replaced + std::to_string(i));
    const auto ranked = [&] {
        std::vector<std::string> guids;
        SearchOptions options;
        options.query = "kiwi";
        for (const auto& result : search_notes(storage_, options)) guids.push_back(result.guid);
        return guids;
    };
    const std::vector<std::string> kept = ranked();
    // The three short notes rank alike and go by date, so "later" leads them. Of the two with the
    // same date, "twin" was stored after "short" and comes first.
    EXPECT_EQ(kept, (std::vector<std::string>{"long", "later", "twin", "short"}));
    rebuild_search_index(storage_);
    // The rebuilt index no longer has the replaced texts, so an equal order shows that they had no
    // influence before.
    EXPECT_EQ(ranked(), kept);
}

TEST_F(IndexedDatabase, AnInterruptStopsARunningSearch) {
    storage::SearchIndex index(storage_.db());
    {
        // Keeps the 3000 writes in one transaction, without a commit for each.
        storage::Transaction transaction(storage_.db());
        for (int i = 0; i < 3000; ++i) {
            const std::string guid = "k" + std::to_string(i);
            index.put(guid, "nb-a", true, search_document(note_with_text(guid, "nb-a", "kiwi and more kiwi")));
        }
        transaction.commit();
    }
    storage::SearchFilter filter;
    filter.conditions = {{.text = "\"kiwi\""}};
    // Shows that the query works before the interrupt, so that the exception below has no other
    // cause. The default limit gives 20.
    EXPECT_EQ(index.find(filter).size(), 20u);
    // Only the query can notice: no loop of ours runs while SQLite works.
    request_interrupt();
    {
        // Makes statements on this connection heed the interrupt for as long as the object lives;
        // the inner scope ends that before the last search.
        const storage::InterruptibleStatements interruptible(storage_.db());
        EXPECT_THROW(index.find(filter), InterruptedError);
    }
    EXPECT_EQ(index.find(filter).size(), 20u);  // the handler goes with its scope
    // The request belongs to the whole process and would stop later tests that heed it.
    clear_interrupt();
}

TEST_F(IndexedDatabase, AnIndexOfAnOlderLayoutIsRebuiltAndLeftAloneUntilThen) {
    // Puts tables of the same names but other columns in place of the current ones, as a database
    // written with the older layout would have them.
    storage_.db()->execute_script(
        "DROP TABLE search_words; DROP TABLE search_notes;"
        "CREATE TABLE search_notes(id INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT NOT NULL UNIQUE, "
        "notebook_guid TEXT, is_active BOOLEAN, updated INTEGER, title TEXT, tags TEXT, stale BOOLEAN DEFAULT 0);"
        "CREATE VIRTUAL TABLE search_words USING fts5(title, tags, notebook, body, files, content='', "
        "tokenize='unicode61 remove_diacritics 2');");
    // The tables are there by name, so this answer must come from their layout.
    EXPECT_FALSE(storage::SearchIndex(storage_.db()).exists());
    // Must neither fail nor write into tables whose columns do not fit.
    store(note_with_text("n3", "nb-a", "figs"));  // a sync's write passes the old index by
    // The catch-up inside found() does the rebuild, and it has to pick up n3, which no index has
    // seen so far.
    EXPECT_EQ(found("figs"), Guids{"n3"});
    EXPECT_EQ(found("apples"), Guids{"n1"});
    EXPECT_TRUE(storage::SearchIndex(storage_.db()).exists());
}

TEST(SearchQuery, TermsAreReadAsTheServiceReadsThem) {
    const auto described = [](const std::string& query) {
        std::string text;
        const SearchQuery parsed = parse_search_query(query);
        if (parsed.any) text += "any ";
        for (const QueryTerm& term : parsed.terms) {
            text += term.negated ? "-" : "";
            if (term.kind == TermKind::words)
                text += fts_expression(term.words, term.in_title);
            else
                text += std::to_string(static_cast<int>(term.kind)) + "=" + term.value;
            text += ";";
        }
        for (const std::string& name : parsed.unknown_names) text += " unknown " + name;
        return text;
    };
    // Repeats are dropped without regard to case, with the first spelling kept, while a negated
    // term is not a repeat of the plain one. "any:" counts wherever it stands in the query. A word
    // like "12:30" is searched as a phrase without a message, unlike "http:", which is reported as
    // an unknown name.
    const struct {
        std::string query;
        std::string expected;
    } cases[] = {
        {"tag:done", "2=done;"},
        {"TAG:\"two words\" -Tag:x*", "2=two words;-2=x*;"},
        {"-budget -\"a phrase\" -", "-\"budget\";-\"a phrase\";"},
        {"intitle:\"a b\"* any:", "any title : \"a b\" *;"},
        {"basil basil BASIL -basil", "\"basil\";-\"basil\";"},
        {"tag:x tag:X", "2=x;"},
        {"12:30 http://x.org", "\"12 30\";\"http x org\"; unknown http:"},
        {"colour:red Colour:blue", "\"colour red\";\"Colour blue\"; unknown colour:"},
        {"encryption: todo:*", "13=;5=*;"},
    };
    for (const auto& c : cases) EXPECT_EQ(described(c.query), c.expected) << c.query;
}

TEST(SearchQuery, TermsPastTheLimitAreRefusedAtOnce) {
    std::string query;
    for (std::size_t i = 0; i < MAX_SEARCH_TERMS; ++i) query += "tag:t" + std::to_string(i) + " ";
    // The doubled query has twice as many terms as allowed, but the second half only repeats the
    // first, so it just fits.
    EXPECT_EQ(parse_search_query(query + query).terms.size(), MAX_SEARCH_TERMS);
    // One different word beyond the full number is enough for a refusal.
    EXPECT_THROW(parse_search_query(query + "one-more"), TooManySearchTermsError);
    std::string phrase = "\"";
    // Runs to MAX_SEARCH_TERMS inclusive, so the phrase has one word too many. The words inside a
    // phrase count one by one, or a single phrase could get round the limit.
    for (std::size_t i = 0; i <= MAX_SEARCH_TERMS; ++i) phrase += "w" + std::to_string(i) + " ";
    EXPECT_THROW(parse_search_query(phrase + "\""), TooManySearchTermsError);
}

TEST(SearchDates, AbsoluteAndRelativeDatesStartAtLocalMidnight) {
    // Wednesday 2024-05-01 13:00 UTC, two hours east of UTC.
    const test::FakeClock clock(test::utc_time(13), std::chrono::hours(2));
    // A week starts on Sunday: from Wednesday 1 May it goes back to 28 April, or 22:00 UTC on the
    // 27th, and "week-2" goes 14 days further. "month-5" crosses the turn of the year to 1
    // December 2023. Going back too far stops at the earliest time instead of failing.
    const struct {
        std::string value;
        std::string start;  // UTC
    } cases[] = {
        {"20240131", "2024-01-30T22:00:00+00:00"},
        {"2024-01-31", "2024-01-30T22:00:00+00:00"},
        {"day", "2024-04-30T22:00:00+00:00"},
        {"DAY-1", "2024-04-29T22:00:00+00:00"},
        {"week", "2024-04-27T22:00:00+00:00"},  // Sunday
        {"week-2", "2024-04-13T22:00:00+00:00"},
        {"month", "2024-04-30T22:00:00+00:00"},
        {"month-5", "2023-11-30T22:00:00+00:00"},
        {"year", "2023-12-31T22:00:00+00:00"},
        {"year-1", "2022-12-31T22:00:00+00:00"},
        {"year-1000", "1699-12-31T22:00:00+00:00"},  // the earliest the clock holds
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_iso_datetime(date_value_start(c.value, clock), std::chrono::seconds(0)), c.start) << c.value;
    // Two of these have the form of a date but name no real day. The others lack the number after
    // the dash, count forward, or use a word or separator that is not accepted.
    for (const char* bad : {"2024-13-01", "20240230", "day-", "week+1", "yesterday", "", "2024/01/31"})
        EXPECT_THROW(date_value_start(bad, clock), BadSearchTermError) << bad;
}

TEST(Snippet, AHugeTextGivesABoundedSnippet) {
    const std::string word(300'000, 'z');
    // Blanks, then one word of 300,000 characters: a limit counted in words alone would let the
    // whole of it through.
    const std::string text = std::string(100'000, ' ') + "lead " + word + " tail";
    // The long word is next to the match, is the match itself, comes before it, or there is no
    // match at all.
    for (const char* query : {"lead", "zzz*", "tail", "absent"}) {
        const std::string snippet = marked_snippet(make_snippet(text, parse_search_query(query).wanted_words()));
        // Counts bytes, with the marks and the ellipsis included.
        EXPECT_LT(snippet.size(), 500u) << query;
        EXPECT_TRUE(snippet.ends_with("\u2026")) << query;
    }
    const auto found = find_snippet(text, parse_search_query("tail").wanted_words());
    ASSERT_TRUE(found.has_value());
    // find_snippet gives nothing without a match, while make_snippet falls back on the start of
    // the text. That lets a caller go on to look elsewhere.
    EXPECT_FALSE(find_snippet(text, parse_search_query("absent").wanted_words()).has_value());
}

TEST(NoteText, RecognizedWordsEachOncePerPlace) {
    Note note = test::sample_note("n", "t", "nb");
    evernote::edam::Resource photo;
    photo.__set_mime("image/jpeg");
    evernote::edam::Data recognition;
    // Each item is a place in the picture and each t one reading of it. The same reading comes
    // twice in the first item with different weights, and the last item has no text.
    recognition.__set_body(
        "<?xml version=\"1.0\"?><recoIndex><item x=\"1\"><t w=\"80\">Caf&#233;</t><t w=\"20\">Cafe</t>"
        "<t w=\"10\">Caf&#233;</t></item><item><t w=\"50\">open &amp; late</t></item><item><t/></item></recoIndex>");
    photo.__set_recognition(recognition);
    note.__set_resources({photo});
    const auto texts = recognized_texts(note);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].file_name, "image/jpeg");  // no file name: its type
    // Readings of a place are joined by spaces and places by line breaks. The repeat is dropped,
    // "Cafe" stays because it differs from the accented form, and the empty item adds no line.
    EXPECT_EQ(texts[0].text, "Caf\u00e9 Cafe\nopen & late");
}

}  // namespace
}  // namespace larkbox::search
