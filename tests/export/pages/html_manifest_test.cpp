// Manifest entries are held as records while a run goes on; whatever a
// manifest file held must be written back as it was read.

#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/json_text.h"
#include "export/pages/html_index_data.h"
#include "export/pages/html_manifest.h"

namespace larkbox::exports {
namespace {

using nlohmann::ordered_json;

// Its key order matters: the case below that swaps title and note_guid must stay JSON. Those cases
// differ from this text by one replacement each, apart from the two that are no object at all.
const char* const ENTRY =
    R"({"title": "Plan", "note_guid": "g-1", "created": "2021-03-04", "created_ts": 1614816000000,)"
    R"( "updated": "2021-03-05", "updated_ts": 1614902400000, "tags": ["a", "b"],)"
    R"( "notebook_name": "Plans", "notebook_stack": null})";

// Changes the first occurrence only, so "1614816000000" means created_ts and "null" the stack.
// `from` must occur in ENTRY: otherwise find returns npos and replace throws std::out_of_range.
std::string with(const std::string& from, const std::string& to) {
    std::string text = ENTRY;
    text.replace(text.find(from), from.size(), to);
    return text;
}

TEST(ManifestNote, WritesBackWhatItRead) {
    // 18446744073709551615 is the largest unsigned 64-bit number, more than a signed one can hold,
    // so it has to stay JSON to be written back unchanged.
    const struct {
        std::string text;
        bool record;  // held as a ManifestEntry
    } cases[] = {
        {ENTRY, true},
        {with("null", "\"Work\""), true},
        {with("[\"a\", \"b\"]", "[]"), true},
        {with("1614816000000", "-5"), true},
        // Other shapes stay JSON: what an earlier version or a hand wrote.
        {with(R"( "updated": "2021-03-05", "updated_ts": 1614902400000,)", ""), false},
        {with("\"title\": \"Plan\", ", ""), false},
        {with("{\"title\": \"Plan\", \"note_guid\": \"g-1\"", "{\"note_guid\": \"g-1\", \"title\": \"Plan\""), false},
        {with("1614816000000", "1614816000000.5"), false},
        {with("1614816000000", "18446744073709551615"), false},
        {with("1614816000000", "\"1614816000000\""), false},
        {with("[\"a\", \"b\"]", "[\"a\", 2]"), false},
        {with("null", "7"), false},
        {with("null}", "null, \"extra\": 1}"), false},
        {"[1, 2]", false},
        {"\"text\"", false},
    };
    // Keys stay unsorted, so that a change of their order on the way through a record shows as a
    // difference.
    const JsonTextOptions options{.ensure_ascii = false, .sort_keys = false, .indent = 2};
    for (const auto& c : cases) {
        // ordered_json keeps the keys as they stood in the text; plain json would sort them and
        // hide the swapped case.
        const ordered_json read = ordered_json::parse(c.text);
        const ManifestNote note = manifest_note_from_json(read);
        EXPECT_EQ(std::holds_alternative<ManifestEntry>(note), c.record) << c.text;
        EXPECT_EQ(dump_json_text(manifest_note_json(note), options), dump_json_text(read, options)) << c.text;
    }
}

// The index describes a page from a record as from the JSON it came from.
TEST(ManifestNote, IndexReadsRecordsAsTheirJson) {
    for (const std::string& text : {std::string(ENTRY), with("null", "\"Work\""), with("\"Plan\"", "\"\"")}) {
        const ordered_json read = ordered_json::parse(text);
        const std::string stack = read["notebook_stack"].is_null() ? "" : "Work/";
        const std::vector<std::string> pages = {"Notebooks/" + stack + "Plans/Plan.html"};
        // One side passes the converted entry, the other the parsed JSON as it is, so both ways
        // through index_notebooks are compared.
        const std::vector<IndexNotebook> from_record =
            index_notebooks(pages, {{pages[0], manifest_note_from_json(read)}});
        const std::vector<IndexNotebook> from_json = index_notebooks(pages, {{pages[0], ManifestNote(read)}});
        // The sizes are asserted before element 0 is taken, as indexing an empty vector is
        // undefined.
        ASSERT_EQ(from_record.size(), 1u);
        ASSERT_EQ(from_json.size(), 1u);
        const IndexNotebook& a = from_record[0];
        const IndexNotebook& b = from_json[0];
        EXPECT_EQ(std::tie(a.group, a.stack, a.name, a.folder), std::tie(b.group, b.stack, b.name, b.folder)) << text;
        ASSERT_EQ(a.notes.size(), 1u);
        const IndexNote& x = a.notes[0];
        const IndexNote& y = b.notes[0];
        EXPECT_EQ(std::tie(x.title, x.href, x.created, x.created_ts, x.updated, x.updated_ts, x.tags),
                  std::tie(y.title, y.href, y.created, y.created_ts, y.updated, y.updated_ts, y.tags))
            << text;
    }
}

}  // namespace
}  // namespace larkbox::exports
