// A state file read into hashed maps: found by key, written back in the
// file's order and bytes, and a damaged or foreign file read as no state.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/json_text.h"
#include "export/tree/json_state_file.h"
#include "export/tree/state_map.h"

namespace larkbox::exports {
namespace {

using nlohmann::ordered_json;

std::string text_of(const StateMap& map) {
    JsonTextWriter writer({.ensure_ascii = false, .sort_keys = false, .indent = 2});
    map.write(writer);
    return writer.take();
}

std::string dumped(const ordered_json& value) {
    return dump_json_text(value, {.ensure_ascii = false, .sort_keys = false, .indent = 2});
}

TEST(StateMap, KeepsTheFilesOrderThroughChangesAndWritesItBack) {
    // Keys out of sorted order, so that a sorted or hashed order would show.
    const std::string text = R"({"z": {"path": "/a"}, "b": {"path": "/b"}, "m": 3})";
    const ordered_json file = ordered_json::parse(text);
    StateMap map = parse_state_text(R"({"m": )" + text + "}", {"m"}).take_map("m");
    EXPECT_EQ(text_of(map), dumped(file));
    ASSERT_NE(map.find("b"), nullptr);
    EXPECT_EQ(*map.find("b"), file["b"]);
    EXPECT_EQ(map.find("nope"), nullptr);

    // A changed entry keeps its place; a new one comes last; one dropped and
    // added again comes last too, as in the JSON object the file was.
    ordered_json expected = file;
    std::uint64_t revision = map.revision();
    const auto changed = [&] {
        const bool moved = map.revision() != revision;
        revision = map.revision();
        return moved;
    };
    map["z"]["signature"] = "s";
    expected["z"]["signature"] = "s";
    EXPECT_TRUE(changed());
    map["new"] = {{"path", "/n"}};
    expected["new"] = {{"path", "/n"}};
    map.erase("b");
    expected.erase("b");
    EXPECT_TRUE(changed());
    map.erase("b");
    EXPECT_FALSE(changed()) << "nothing to erase";
    map.insert("b", 1);
    expected["b"] = 1;
    EXPECT_TRUE(changed());
    map.keep_if([](const std::string&, const ordered_json&) { return true; });
    EXPECT_FALSE(changed()) << "nothing dropped";
    map.keep_if([](const std::string& key, const ordered_json&) { return key != "m"; });
    expected.erase("m");
    EXPECT_TRUE(changed());
    map.for_each([](const std::string& key, ordered_json& entry) {
        if (key == "z") entry.erase("path");
    });
    expected["z"].erase("path");
    EXPECT_TRUE(changed());
    EXPECT_EQ(map.find("z"), map.find("z"));
    EXPECT_FALSE(changed()) << "a look-up changes nothing";
    EXPECT_EQ(text_of(map), dumped(expected));
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(text_of(StateMap()), "{}");
}

// Whatever a state file holds, the maps read from it write back what a
// whole-document parse of it would, and the other members are as parsed.
TEST(StateFileText, ReadsWhatAWholeParseReads) {
    const std::vector<std::string> texts = {
        R"({"version": 1, "notes": {}, "other": {}})",
        // Entries of every kind of value, nested, in no sorted order.
        R"({"notes": {"k2": {"path": "/x/\u00e9\ud83d\ude00.html", "assets": ["a", {"b": [1, 2.5, -3, true, null]}],
           "n": {"deep": {"deeper": [[], {}]}}}, "k1": "plain", "k0": 18446744073709551615, "k3": -1.5e300},
           "version": 2, "after": [1, {"x": "y"}]})",
        // A key given twice keeps its first place and its last value.
        R"({"notes": {"a": 1, "b": 2, "a": {"v": 3}}, "version": 1, "version": 3})",
        // Keys that are not maps here may be named like entries.
        R"({"journal": {"notes": {"a": 1}}, "notes": {"journal": {"notes": 2}}})",
        " \n{ \"notes\" : { \"a\" : [ ] } } \n",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const ordered_json whole = ordered_json::parse(text);
        StateFileContent content = parse_state_text(text, {"notes", "absent"});
        EXPECT_TRUE(content.read);
        EXPECT_EQ(text_of(content.take_map("notes")), dumped(whole["notes"]));
        EXPECT_TRUE(content.take_map("absent").empty());
        ordered_json others = whole;
        others.erase("notes");
        EXPECT_EQ(dumped(content.members), dumped(others));
    }
}

TEST(StateFileText, DamagedOrForeignTextIsNoState) {
    struct Case {
        const char* what;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"empty", ""},
        {"cut off in an entry", R"({"version": 1, "notes": {"a": {"path": "/a"}, "b": {"pa)"},
        {"cut off after the maps", R"({"notes": {"a": 1}, "version": )"},
        {"trailing text", R"({"notes": {"a": 1}} x)"},
        {"two documents", R"({"notes": {"a": 1}} {"notes": {}})"},
        {"an array", R"([{"notes": {"a": 1}}])"},
        {"a string", R"("notes")"},
        {"invalid UTF-8", "{\"notes\": {\"a\": \"\xff\"}}"},
        {"a comment", R"({"notes": {"a": 1} /* no */})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StateFileContent content = parse_state_text(c.text, {"notes"});
        EXPECT_FALSE(content.read);
        EXPECT_TRUE(content.take_map("notes").empty());
        EXPECT_TRUE(content.members.empty());
    }
    // A map member of another kind has no entries; the rest still counts.
    StateFileContent content = parse_state_text(R"({"notes": [{"a": 1}], "version": 1})", {"notes"});
    EXPECT_TRUE(content.read);
    EXPECT_TRUE(content.take_map("notes").empty());
    EXPECT_EQ(content.members, ordered_json::parse(R"({"version": 1})"));
}

}  // namespace
}  // namespace larkbox::exports
