#include "storage/search_date_order.h"

#include <algorithm>
#include <limits>
#include <tuple>

namespace larkbox::storage {

namespace {

constexpr std::int64_t LATEST_MILLISECONDS = std::numeric_limits<std::int64_t>::max();

// The latest `updated` a row at `id` or below it can have; the latest there
// is for rows numbered without a date (below zero).
std::int64_t latest_update_from(std::int64_t id) {
    if (id < 0) return LATEST_MILLISECONDS;
    const std::int64_t end_second = ((id >> SEARCH_ROW_SEQUENCE_BITS) + 1) << SEARCH_SPAN_SECOND_BITS;
    if (end_second > LATEST_MILLISECONDS / 1000) return LATEST_MILLISECONDS;
    return end_second * 1000 - 1;
}

}  // namespace

std::int64_t search_span_of(std::int64_t updated) {
    return updated < 0 ? 0 : (updated / 1000) >> SEARCH_SPAN_SECOND_BITS;
}

std::int64_t first_search_row_of(std::int64_t span) { return span << SEARCH_ROW_SEQUENCE_BITS; }

bool newer_row(const WalkedRow& a, const WalkedRow& b) {
    return std::tie(a.updated, a.guid) > std::tie(b.updated, b.guid);
}

bool NewestRows::may_enter(std::int64_t id) const {
    if (kept_.size() < count_) return true;
    // A row of the same time as the oldest kept may still win by its guid.
    return latest_update_from(id) >= kept_.front().updated;
}

void NewestRows::add(WalkedRow row) {
    if (kept_.size() == count_) {
        if (!newer_row(row, kept_.front())) return;
        std::pop_heap(kept_.begin(), kept_.end(), newer_row);
        kept_.pop_back();
    }
    kept_.push_back(std::move(row));
    std::push_heap(kept_.begin(), kept_.end(), newer_row);
}

std::vector<WalkedRow> NewestRows::take() {
    std::sort_heap(kept_.begin(), kept_.end(), newer_row);
    return std::move(kept_);
}

}  // namespace larkbox::storage
