#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "export/pages/note_places.h"

namespace larkbox::exports {
namespace {

// Places are kept as a folder and a file name; every path must come back as
// it was placed, and the links and wiki names follow from it.
TEST(NotePlaces, GiveBackEachPathAndWhatLinksUse) {
    NotePlaces places;
    places.name_for_wiki();
    places.place("GUID-A", "Notebooks/Work/Plan.md");
    places.place("guid-a", "Notebooks/Else/Plan.md");  // the first place stays
    places.place("guid-b", "Notebooks/Home/plan.md");  // the same name, in another case
    places.place("guid-c", "Notebooks/Work/Sub/Ideas #1.md");
    places.place("guid-d", "Top.md");
    places.place("guid-e", "/Rooted.md");
    places.place("", "Notebooks/Work/Nothing.md");

    const struct {
        std::string guid;
        std::optional<std::string> path;
        std::optional<std::string> link_from_work;
        std::optional<std::string> wiki_name;
    } cases[] = {
        {"guid-a", "Notebooks/Work/Plan.md", "Plan.md", "Notebooks/Work/Plan"},
        {"Guid-B", "Notebooks/Home/plan.md", "../Home/plan.md", "Notebooks/Home/plan"},
        {"guid-c", "Notebooks/Work/Sub/Ideas #1.md", "Sub/Ideas%20%231.md", "Ideas #1"},
        {"guid-d", "Top.md", "../../Top.md", "Top"},
        {"guid-e", "/Rooted.md", std::nullopt, "Rooted"},
        {"guid-x", std::nullopt, std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(places.has(c.guid), c.path.has_value()) << c.guid;
        EXPECT_EQ(places.relative_path(c.guid), c.path) << c.guid;
        if (c.link_from_work) {
            EXPECT_EQ(places.link_from("Notebooks/Work", c.guid), c.link_from_work) << c.guid;
        }
        EXPECT_EQ(places.wiki_name(c.guid), c.wiki_name) << c.guid;
    }
}

}  // namespace
}  // namespace larkbox::exports
