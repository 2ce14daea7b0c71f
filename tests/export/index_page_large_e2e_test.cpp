// The index page of an export of 100,000 notes, its data files written as
// the export writes them (without the pages themselves, which the checks do
// not open), in headless Chromium: the first screen comes from the page
// alone, a notebook loads only its own chunks, a search of the notes' text
// loads the word index part it needs and counts exactly.

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "export/pages/html_index_files.h"
#include "export/pages/html_word_index.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace larkbox::exports {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t NOTES = 100'000;
constexpr std::int64_t FIRST_MS = 1'600'000'000'000;

// 14 notebooks, 10 of them in two stacks, of growing size; note i was
// updated i minutes after the first, so the last note is the newest. Note
// i speaks of the kitchen when i % 317 == 0 and of a table when i is even.
std::vector<IndexNotebook> generated_notebooks(PageWordIndex& words) {
    const std::vector<std::pair<std::string, std::string>> names{
        {"", "Inbox"},        {"", "Journal"},     {"", "Recipes"},    {"", "Travel"},    {"Work", "Meetings"},
        {"Work", "Projects"}, {"Work", "Clients"}, {"Work", "Ideas"},  {"Work", "Admin"}, {"Home", "Garden"},
        {"Home", "Finances"}, {"Home", "Repairs"}, {"Home", "Health"}, {"Home", "Kids"}};
    std::vector<IndexNotebook> notebooks;
    std::size_t id = 0;
    for (std::size_t n = 0; n < names.size(); ++n) {
        const auto& [stack, name] = names[n];
        IndexNotebook nb;
        nb.group = stack.empty() ? "Ungrouped" : stack;
        nb.stack = stack.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(stack);
        nb.name = name;
        nb.folder = "Notebooks/" + (stack.empty() ? "" : stack + "/") + name;
        // 2 + 4 + ... + 28 parts of 100,000 / 210.
        const std::size_t count = n + 1 == names.size() ? NOTES - id : NOTES * 2 * (n + 1) / 210;
        for (std::size_t i = 0; i < count; ++i, ++id) {
            IndexNote note;
            note.title = fmt::format("Note {:06}", id);
            note.href = nb.folder + "/" + note.title + ".html";
            note.created_ts = FIRST_MS + static_cast<std::int64_t>(NOTES - id) * 60'000;
            note.updated_ts = FIRST_MS + static_cast<std::int64_t>(id) * 60'000;
            note.created = "2020-09-13";
            note.updated = "2020-09-13";
            if (id % 10 == 0) note.tags = {"weekly", fmt::format("t{}", id % 7)};
            nb.notes.push_back(std::move(note));
            words.add_text(static_cast<std::uint32_t>(id),
                           fmt::format("w{} w{} {}{}", id % 1000, id % 997, id % 317 == 0 ? "Kitchen " : "",
                                       id % 2 == 0 ? "table" : "chair"));
        }
        notebooks.push_back(std::move(nb));
    }
    return notebooks;
}

TEST(LargeIndexPage, HundredThousandNotesLoadInPartsInChromium) {
    test::TempDir dir;
    PageWordIndex words;
    const std::vector<IndexNotebook> notebooks = generated_notebooks(words);
    write_html_index_files(dir.path(), notebooks, words);

    test::ProcessOptions options;
    options.env["PLAYWRIGHT_DIR"] = std::string(LARKBOX_PLAYWRIGHT_DIR);
    options.timeout = std::chrono::seconds(120);
    const auto browser =
        test::run_process({NODE_EXECUTABLE, LARKBOX_LARGE_INDEX_PAGE_CHECK, (dir / "index.html").string()}, options);
    // 77: no playwright-core or Chromium on this machine; the check says why.
    if (browser.exit_code == 77) GTEST_SKIP() << browser.out;
    EXPECT_EQ(browser.exit_code, 0) << browser.out << browser.err;
    EXPECT_TRUE(browser.out.ends_with("ok\n")) << browser.out;
    // The times the check saw, for whoever reads the log.
    std::cout << browser.out;
}

}  // namespace
}  // namespace larkbox::exports
