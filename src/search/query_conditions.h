#pragma once

// The terms of a query as the index's conditions: dates read, relative
// ones counted from the present day in local time.

#include <vector>

#include "common/clock.h"
#include "common/errors.h"
#include "search/search_terms.h"
#include "storage/search_index.h"

namespace larkbox::search {

// A term's value is not one it takes (`created:soon`, `todo:maybe`).
class BadSearchTermError : public LarkboxError {
public:
    using LarkboxError::LarkboxError;
};

// The local time at which a date value starts: 20240131, 2024-01-31, or
// day, week (from Sunday), month, year, each optionally with -N before now.
TimePoint date_value_start(std::string_view value, const Clock& clock);

std::vector<storage::SearchCondition> search_conditions(const SearchQuery& query, const Clock& clock);

}  // namespace larkbox::search
