#pragma once

// The search index numbers its rows by the notes' dates, newest first, so
// that a search can walk the matches of a common word in date order and
// stop once it holds the newest ones it needs, instead of finding every
// match and sorting them all.
//
// Time is cut into spans of a few hours. A row's number is its `updated`
// span followed by a sequence number within the span; the word index
// stores each row number as the distance from the one before it, so
// numbers close together stay small. A row may be numbered in a later span
// than its own (when its own is full), never in an earlier one: so no row
// below a given number is newer than that number's span. Searches walk the
// numbers downwards.

#include <cstdint>
#include <string>
#include <vector>

namespace larkbox::storage {

// A span is 2^14 seconds (4.5 hours), and holds that many row numbers.
inline constexpr int SEARCH_SPAN_SECOND_BITS = 14;
inline constexpr int SEARCH_ROW_SEQUENCE_BITS = 14;
inline constexpr std::int64_t SEARCH_ROWS_PER_SPAN = std::int64_t{1} << SEARCH_ROW_SEQUENCE_BITS;
// Past every date a note can have; dates before 1970 share the first span.
inline constexpr std::int64_t SEARCH_LAST_SPAN = (std::int64_t{1} << (63 - SEARCH_ROW_SEQUENCE_BITS)) - 1;

// The span a note updated at `updated` (milliseconds) belongs to.
std::int64_t search_span_of(std::int64_t updated);
// The first row number of a span; the span's numbers follow it.
std::int64_t first_search_row_of(std::int64_t span);

// A row as a search walks the index in row order.
struct WalkedRow {
    std::int64_t id = 0;
    std::int64_t updated = 0;  // milliseconds
    std::string guid;
    double rank = 0;  // lower first, when the search ranks
};

// Whether `a` comes before `b` by the notes' own dates (updated, then guid,
// both descending): an order that does not depend on how the index was kept.
bool newer_row(const WalkedRow& a, const WalkedRow& b);

// The newest `count` rows of a walk in descending row order.
class NewestRows {
public:
    explicit NewestRows(std::size_t count) : count_(count < 1 ? 1 : count) {}

    // Whether a row at `id` or below it could still be among the newest;
    // once not, the walk can stop.
    bool may_enter(std::int64_t id) const;
    void add(WalkedRow row);
    // The newest rows, newest first.
    std::vector<WalkedRow> take();

private:
    std::size_t count_;
    std::vector<WalkedRow> kept_;  // a heap with the oldest kept row on top
};

}  // namespace larkbox::storage
