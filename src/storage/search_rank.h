#pragma once

// The rank of the matches within a search's window. SQLite's bm25 weighs
// each term by how rare it is in the whole index, and to learn that it runs
// every phrase and prefix over every note again, whatever the window: that
// alone costs more than ranking the window. Every note the window ranks has
// every term (all terms are required), so the terms are weighed alike and
// only the words' counts, columns and the note's length decide, as in bm25.
// With `any`, not every note has every term, and the rare ones are not
// weighed up: the rank stays a matter of the note and the query alone.

struct sqlite3;

namespace larkbox::storage {

// The SQL name of the rank function: window_rank(search_words, weight...),
// one weight per column, lower ranks first.
inline constexpr const char* WINDOW_RANK_FUNCTION = "larkbox_window_rank";

// Makes the function known to the connection; does nothing where SQLite
// has no FTS5.
void register_window_rank(sqlite3* db);

}  // namespace larkbox::storage
