// The index page's word parts made from the record of the run before: only
// pages changed since are read, and the parts come out byte for byte as
// when every page is read; a record that does not match its parts, or is
// missing or damaged, is not used.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/thread_pool.h"
#include "export/pages/html_index_data.h"
#include "export/pages/html_index_files.h"
#include "export/pages/html_word_index.h"
#include "export/pages/html_word_record.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

namespace larkbox::exports {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

// Pages changed up to now count as settled: these tests change files faster
// than any clock tick, and look at the stamps, not at the clock.
const Clock::time_point SETTLED = Clock::now() + std::chrono::hours(1);

void write_page(const fs::path& path, const std::string& title, const std::string& text) {
    fs::create_directories(path.parent_path());
    // Written beside and renamed into place, as the export writes a page.
    const fs::path temp = path.string() + ".new";
    std::ofstream(temp, std::ios::binary) << "<header><h1>" << title << "</h1></header><main><p>" << text
                                          << "</p></main>";
    fs::rename(temp, path);
}

// What a run does at its end; returns how many pages it read.
std::size_t build_index(const fs::path& root, Clock::time_point settled_before = SETTLED,
                        ThreadPool* pool = nullptr) {
    const std::vector<IndexNotebook> notebooks = index_notebooks(find_note_pages(root), {});
    PageWordIndex words;
    const GatheredWords gathered = gather_page_words(root, notebooks, words, settled_before, pool);
    PageWordIndex::Written parts;
    write_html_index_files(root, notebooks, words, ExportAccess::owner_only, &parts);
    save_word_record(root, notebooks, gathered, parts);
    return gathered.pages_read;
}

// The index's files by name.
std::map<std::string, std::string> index_files(const fs::path& root) {
    std::map<std::string, std::string> files{{"index.html", test::read_file(root / "index.html")}};
    for (const auto& entry : fs::directory_iterator(root / INDEX_DATA_FOLDER))
        files[entry.path().filename().string()] = test::read_file(entry.path());
    return files;
}

// Whether the index in `root` is the one its pages give when every page is
// read, in a folder of their own. Parts that lost all their words stay in
// `root` unlisted (the export's ledger removes them): the page is compared.
void expect_full_build(const fs::path& root, const fs::path& scratch, const std::string& label) {
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    fs::copy(root / "Notebooks", scratch / "Notebooks", fs::copy_options::recursive);
    EXPECT_EQ(build_index(scratch), find_note_pages(scratch).size()) << label;
    const std::map<std::string, std::string> made = index_files(root);
    for (const auto& [name, bytes] : index_files(scratch)) {
        const auto found = made.find(name);
        if (found == made.end())
            ADD_FAILURE() << label << ": no " << name;
        else
            EXPECT_EQ(found->second, bytes) << label << ": " << name;
    }
}

class WordRecord : public ::testing::Test {
protected:
    WordRecord() {
        write_page(page("Garden", "Roses"), "Roses", "red roses bloom in june");
        write_page(page("Garden", "Tulips"), "Tulips", "tulips bloom in april");
        write_page(page("Inbox", "Shopping"), "Shopping", "milk bread roses");
        write_page(page("Inbox", "Draft"), "Draft", "a draft of the plan");
        write_page(page("Work", "Plan"), "Plan", "the plan for june");
        write_page(page("Work", "Budget"), "Budget", "numbers and more numbers 東京");
        EXPECT_EQ(build_index(root_), 6u);
    }

    fs::path page(const std::string& notebook, const std::string& title) const {
        return root_ / "Notebooks" / notebook / (title + ".html");
    }

    test::TempDir dir_;
    fs::path root_ = dir_ / "html";
};

TEST_F(WordRecord, OnlyChangedPagesAreReadAndThePartsEqualThoseOfEveryPageRead) {
    struct Case {
        const char* change;
        std::function<void()> make;
        std::size_t read;
    };
    const std::vector<Case> cases{
        {"nothing", [] {}, 0},
        {"a note edited", [&] { write_page(page("Garden", "Roses"), "Roses", "white roses now"); }, 1},
        // A notebook sorting first: every later page gets another number.
        {"a note added", [&] { write_page(page("Attic", "Boxes"), "Boxes", "old boxes and roses"); }, 1},
        {"a note deleted", [&] { fs::remove(page("Inbox", "Shopping")); }, 0},
        {"a note retitled",
         [&] {
             fs::remove(page("Inbox", "Draft"));
             write_page(page("Inbox", "Final"), "Final", "the final plan");
         },
         1},
        {"a note moved",
         [&] {
             fs::remove(page("Work", "Plan"));
             write_page(page("Inbox", "Plan"), "Plan", "the plan for june");
         },
         1},
        // Same size, in place: the file's times change, its number not.
        {"a page changed in place by hand",
         [&] {
             std::fstream file(page("Work", "Budget"), std::ios::in | std::ios::out | std::ios::binary);
             file.seekp(-12, std::ios::end);
             file << "NUMBERS";
         },
         1},
        {"every page of a notebook deleted by hand", [&] { fs::remove_all(root_ / "Notebooks" / "Work"); }, 0},
    };
    for (const Case& c : cases) {
        c.make();
        EXPECT_EQ(build_index(root_), c.read) << c.change;
        expect_full_build(root_, dir_ / "scratch", c.change);
    }
}

TEST_F(WordRecord, PagesReadOnThePoolGiveTheIndexOfPagesReadInTurn) {
    // Enough pages for many jobs of the workers, in notebooks that sort
    // apart from their folders' order, and words shared across jobs.
    const std::vector<std::string> words{"roses", "june", "plan", "東京", "straße", "numbers", "bloom"};
    for (int n = 0; n < 700; ++n)
        write_page(page(fmt::format("Book {}", n % 7), fmt::format("Note {}", n)), fmt::format("Note {}", n),
                   fmt::format("{} {} word{} {}", words[n % 7], words[(n / 7) % 7], n, n % 3 == 0 ? "plan" : ""));
    ThreadPool pool(3);
    EXPECT_EQ(build_index(root_, SETTLED, &pool), 700u) << "the six pages before are carried over";
    expect_full_build(root_, dir_ / "scratch", "every page read");
    for (const int n : {0, 99, 350, 699}) write_page(page(fmt::format("Book {}", n % 7), fmt::format("Note {}", n)),
                                                      "Changed", fmt::format("changed page {} roses", n));
    EXPECT_EQ(build_index(root_, SETTLED, &pool), 4u);
    expect_full_build(root_, dir_ / "scratch", "four pages read again");
}

TEST_F(WordRecord, ARecordThatDoesNotMatchItsPartsIsNotUsed) {
    const fs::path record = root_ / WORD_RECORD_FILE;
    const fs::path part = root_ / INDEX_DATA_FOLDER / fmt::format("words-{}.js", int{'r'});
    const auto rewrite_record = [&](const std::function<void(std::string&)>& change) {
        std::string text = test::read_file(record);
        change(text);
        std::ofstream(record, std::ios::binary | std::ios::trunc) << text;
    };
    struct Case {
        const char* state;
        std::function<void()> make;
    };
    const std::vector<Case> cases{
        {"no record", [&] { fs::remove(record); }},
        {"a record cut short", [&] { rewrite_record([](std::string& text) { text.resize(text.size() / 2); }); }},
        {"a part's digest changed",
         [&] {
             rewrite_record([](std::string& text) {
                 char& digit = text[text.find(", \"") + 3];
                 digit = digit == '0' ? '1' : '0';
             });
         }},
        {"a record of another version",
         [&] { rewrite_record([](std::string& text) { text.replace(text.find("\"version\": 1"), 12, "\"version\": 0"); }); }},
        // A run stopped after it wrote this part, before its record.
        {"a part written again",
         [&] {
             PageWordIndex other;
             other.add_text(0, "roses from another run");
             other.write_parts(root_ / INDEX_DATA_FOLDER, "other");
         }},
        {"a part removed", [&] { fs::remove(part); }},
    };
    for (const Case& c : cases) {
        write_page(page("Garden", "Roses"), "Roses", "white roses now");
        EXPECT_EQ(build_index(root_), 1u) << c.state << ": the record before";
        write_page(page("Garden", "Roses"), "Roses", "pink roses later");
        c.make();
        EXPECT_EQ(build_index(root_), 6u) << c.state;
        expect_full_build(root_, dir_ / "scratch", c.state);
    }
}

TEST_F(WordRecord, PagesChangedInTheLastMomentsAreReadAgainNextTime) {
    // Just written, a page may change again within its clock's tick without
    // a new stamp: it is read at every run until it has settled and the
    // record changes with its parts.
    // The other pages count as settled: they were written before the mark,
    // a few clock ticks (of the coarse clock files are stamped with) ahead.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const Clock::time_point mark = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    write_page(page("Garden", "Roses"), "Roses", "white roses now");
    EXPECT_EQ(build_index(root_, mark), 1u);
    EXPECT_EQ(build_index(root_, mark), 1u);
    const std::string record = test::read_file(root_ / WORD_RECORD_FILE);
    EXPECT_EQ(build_index(root_), 1u);
    EXPECT_EQ(test::read_file(root_ / WORD_RECORD_FILE), record) << "the same parts, the same record";
    write_page(page("Garden", "Tulips"), "Tulips", "tulips fade in may");
    EXPECT_EQ(build_index(root_), 2u);
    EXPECT_EQ(build_index(root_), 0u);
}

}  // namespace
}  // namespace larkbox::exports
