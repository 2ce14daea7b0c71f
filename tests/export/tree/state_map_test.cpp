// A state file read into hashed maps: found by key, written back in the
// file's order and bytes, and a damaged or foreign file read as no state.

#include <algorithm>
#include <memory>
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

// Entries kept as text answer as parsed ones do, cost no parse to look at
// or write back, and are written as JSON again once they change.
TEST(StateMap, EntriesKeptAsTextReadAndWriteAsParsedOnes) {
    const ordered_json file = ordered_json::parse(R"({"version": 1, "single_notes": {
        "n2": {"path": "/x/caf\u00e9 \"1\".enex", "rendering": 3, "source": "s2",
               "journal": {"position": 40075, "items": ["note:n2", "notebook:b"]}},
        "n1": {"path": "/x/b\\.enex", "rendering": 3.0, "title": "t", "journal": {"items": "note:n1"}},
        "n3": {"rendering": -7, "rendering": 2, "tags": [1, "a"], "journal": [], "source": null},
        "n4": "not an object"}})");
    // As the exporter writes it, and in another layout an older version
    // might have written.
    for (const std::string& text : {dumped(file), file.dump()}) {
        SCOPED_TRACE(text);
        StateMap parsed = parse_state_text(text, {"single_notes"}).take_map("single_notes");
        StateMap kept = parse_state_text(std::make_shared<const std::string>(text), {"single_notes"},
                                         StateEntries::as_text)
                            .take_map("single_notes");
        const std::uint64_t revision = kept.revision();
        for (const std::string key : {"n1", "n2", "n3", "n4"}) {
            SCOPED_TRACE(key);
            const std::optional<StateEntry> a = parsed.entry(key);
            const std::optional<StateEntry> b = kept.entry(key);
            ASSERT_TRUE(a && b);
            EXPECT_EQ(a->is_object(), b->is_object());
            for (const char* member : {"path", "title", "source", "rendering", "journal", "absent"}) {
                SCOPED_TRACE(member);
                EXPECT_EQ(a->text(member), b->text(member));
                EXPECT_EQ(a->integer(member), b->integer(member));
                EXPECT_EQ(a->object(member).has_value(), b->object(member).has_value());
            }
            const auto a_journal = a->object("journal");
            const auto b_journal = b->object("journal");
            if (!a_journal) continue;
            EXPECT_EQ(a_journal->integer("position"), b_journal->integer("position"));
            const std::vector<std::vector<std::string>> item_lists = {
                {"note:" + key, "notebook:b"}, {"note:" + key}, {}, {"note:" + key, "notebook:b", "x"}};
            for (const auto& items : item_lists)
                EXPECT_EQ(a_journal->holds_texts("items", items), b_journal->holds_texts("items", items));
        }
        EXPECT_FALSE(kept.entry("n9"));
        EXPECT_TRUE(kept.entry("n2")->object("journal")->holds_texts("items", {"note:n2", "notebook:b"}));
        EXPECT_EQ(kept.entry("n3")->integer("rendering"), 2) << "the later of a member written twice";
        ASSERT_NE(kept.find("n3"), nullptr);
        EXPECT_EQ(*kept.find("n3"), *parsed.find("n3"));
        EXPECT_EQ(kept.revision(), revision) << "looking changes nothing";

        // Untouched, the map is written as it was read: in the exporter's
        // layout byte for byte; in another one, its entries as they were.
        const ordered_json notes = file["single_notes"];
        EXPECT_EQ(ordered_json::parse(text_of(kept)), notes);
        if (text == dumped(file)) {
            // At the depth it was read from, as the exporter writes it.
            JsonTextWriter writer({.ensure_ascii = false, .sort_keys = false, .indent = 2});
            writer.begin_object();
            writer.key("version");
            writer.value(1);
            writer.key("single_notes");
            kept.write(writer);
            writer.end_object();
            EXPECT_EQ(writer.take(), text);
        } else {
            for (const std::string key : {"n1", "n2", "n3", "n4"})
                EXPECT_NE(text_of(kept).find(notes[key].dump()), std::string::npos) << key;
        }

        // Changed, an entry is written from its value; the others stay text.
        ordered_json expected = notes;
        kept["n2"]["source"] = "changed";
        expected["n2"]["source"] = "changed";
        kept.insert("n0", {{"path", "/new"}});
        expected["n0"] = {{"path", "/new"}};
        kept.keep_keys([](const std::string& key) { return key != "n4"; });
        expected.erase("n4");
        EXPECT_NE(kept.revision(), revision);
        EXPECT_EQ(ordered_json::parse(text_of(kept)), expected);
        EXPECT_EQ(kept.entry("n2")->text("source"), "changed");
        std::vector<std::string> paths;
        kept.for_each_entry([&](const std::string&, const StateEntry& entry) {
            if (const auto path = entry.text("path")) paths.push_back(*path);
        });
        std::sort(paths.begin(), paths.end());
        EXPECT_EQ(paths, (std::vector<std::string>{"/new", "/x/b\\.enex", "/x/caf\u00e9 \"1\".enex"}));
    }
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
