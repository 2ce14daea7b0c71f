#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace larkbox::fake {

// An account built to hurt a backup (fixture format of account_json.h): a
// small ordinary account plus notebooks, stacks, tags, titles and attachment
// names with path separators, "..", NUL, control characters, invalid UTF-8,
// 300-byte UTF-8 and case twins; ENML with scripts, "]]>", comments hiding
// markup, entity tricks and nesting 100,000 deep; resources without a body,
// with a wrong hash and with 0 bytes; and a linked notebook whose notes need
// several sync chunks. `large_resource_mb` > 0 adds one note with a resource
// of that many MB, made on demand.
nlohmann::json generate_hostile_account(std::size_t large_resource_mb = 0);

// The guids the hostile account gives its special notes, so that tests can
// aim faults at them.
struct HostileGuids {
    static constexpr const char* cut_short_note = "0000dead-0000-4000-a000-00000000c075";
    static constexpr const char* stalled_note = "0000dead-0000-4000-a000-00000057a11e";
    static constexpr const char* unknown_tag_note = "0000dead-0000-4000-a000-0000000007a9";
    static constexpr const char* large_note = "0000dead-0000-4000-a000-00000000b16e";
    static constexpr const char* vanishing_linked_notebook = "0000dead-0000-4000-a000-0000000000a1";
};

}  // namespace larkbox::fake
