// A map of a state file: found by key, written back in the file's order.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/json_text.h"
#include "export/tree/state_map.h"

namespace larkbox::exports {
namespace {

using nlohmann::ordered_json;

std::string text_of(const StateMap& map) {
    JsonTextWriter writer;
    map.write(writer);
    return writer.take();
}

TEST(StateMap, KeepsTheFilesOrderThroughChangesAndWritesItBack) {
    // Keys out of sorted order, so that a sorted or hashed order would show.
    const ordered_json file = ordered_json::parse(R"({"z": {"path": "/a"}, "b": {"path": "/b"}, "m": 3})");
    StateMap map(file);
    EXPECT_EQ(text_of(map), dump_json_text(file));
    ASSERT_NE(map.find("b"), nullptr);
    EXPECT_EQ(*map.find("b"), file["b"]);
    EXPECT_EQ(map.find("nope"), nullptr);

    // A changed entry keeps its place; a new one comes last; one dropped and
    // added again comes last too, as in the JSON object the file was.
    ordered_json expected = file;
    map["z"]["signature"] = "s";
    expected["z"]["signature"] = "s";
    map["new"] = {{"path", "/n"}};
    expected["new"] = {{"path", "/n"}};
    map.erase("b");
    expected.erase("b");
    map["b"] = 1;
    expected["b"] = 1;
    map.keep_if([](const std::string& key, const ordered_json&) { return key != "m"; });
    expected.erase("m");
    map.for_each([](const std::string& key, ordered_json& entry) {
        if (key == "z") entry.erase("path");
    });
    expected["z"].erase("path");
    EXPECT_EQ(text_of(map), dump_json_text(expected));
    EXPECT_EQ(map.size(), 3u);

    EXPECT_TRUE(StateMap(ordered_json::array({1, 2})).empty());
    EXPECT_EQ(text_of(StateMap()), "{}");
}

}  // namespace
}  // namespace larkbox::exports
