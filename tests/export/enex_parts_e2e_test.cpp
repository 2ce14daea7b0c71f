// Importers that stop at a number of notes or a size get each notebook's
// ENEX file in parts, split between notes; runs that replace files treat the
// parts as one file. The larkbox binary exports a generated account of the
// stand-in; an XML parser reads the parts back.

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/enex_xml.h"
#include "support/fake_service.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace larkbox::exports {
namespace {

namespace fs = std::filesystem;

// Notebook file name without any " (part N)" -> its parts by number.
std::map<std::string, std::map<int, fs::path>> parts_by_notebook(const fs::path& root) {
    static const std::regex part(R"((.*?)(?: \(part (\d+)\))?\.enex)");
    std::map<std::string, std::map<int, fs::path>> notebooks;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::smatch match;
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || !std::regex_match(name, match, part)) continue;
        const std::string notebook = (entry.path().parent_path() / match[1].str()).string();
        notebooks[notebook][match[2].matched ? std::stoi(match[2]) : 1] = entry.path();
    }
    return notebooks;
}

class EnexParts : public ::testing::Test {
protected:
    EnexParts() : service_({"--generate-notes", "60", "--seed", "3", "--resource-percent", "0"}) {
        options_.env = service_.env();
        run({"init-db", "-d", database_.string(), "--token", service_.token()});
        run({"sync", "-d", database_.string()});
    }

    test::ProcessResult run(const std::vector<std::string>& args) const {
        test::ProcessResult result = test::run_larkbox(args, options_);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        return result;
    }

    test::ProcessResult export_to(const fs::path& folder, std::vector<std::string> options) const {
        std::vector<std::string> args = {"export", "-d", database_.string(), "--no-export-date", "--add-guid"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(folder.string());
        return run(args);
    }

    // Every note of the whole export once, by guid, from the XML parser.
    static std::multiset<std::string> notes_in(const fs::path& root) {
        std::multiset<std::string> notes;
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.path().extension() == ".enex") files.push_back(entry.path());
        for (const test::ParsedEnexFile& file : test::parse_enex_files(files)) {
            EXPECT_EQ(file.error, "") << file.path;
            for (const test::ParsedEnexNote& note : file.notes) notes.insert(note.title + "\n" + note.content);
        }
        return notes;
    }

    test::TempDir dir_;
    test::FakeService service_;
    test::ProcessOptions options_;
    fs::path database_ = dir_ / "larkbox.db";
};

TEST_F(EnexParts, NotebooksSplitBetweenNotesByCountAndBySize) {
    const fs::path whole = dir_ / "whole";
    export_to(whole, {});
    const std::multiset<std::string> all = notes_in(whole);

    const struct {
        const char* name;
        std::vector<std::string> options;
        std::size_t max_notes;
        std::uintmax_t max_bytes;
    } cases[] = {{"count", {"--max-notes-per-file", "4"}, 4, 0},
                 {"size", {"--max-file-size", "5KB"}, 0, 5'000},
                 {"both", {"--max-notes-per-file", "3", "--max-file-size", "4kib"}, 3, 4 * 1024}};
    for (const auto& c : cases) {
        const fs::path out = dir_ / c.name;
        export_to(out, c.options);
        // The parts together hold every note once, as the whole files do.
        EXPECT_EQ(notes_in(out), all) << c.name;
        std::map<fs::path, std::size_t> notes_of;
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(out))
            if (entry.path().extension() == ".enex") files.push_back(entry.path());
        for (const test::ParsedEnexFile& file : test::parse_enex_files(files)) notes_of[file.path] = file.notes.size();
        bool split = false;
        for (const auto& [notebook, parts] : parts_by_notebook(out)) {
            // Numbered from 1 (the plain name) without a gap.
            EXPECT_EQ(parts.rbegin()->first, static_cast<int>(parts.size())) << notebook;
            split |= parts.size() > 1;
            for (const auto& [number, path] : parts) {
                const std::size_t notes = notes_of[path];
                EXPECT_GE(notes, 1u) << path;
                if (c.max_notes > 0) {
                    EXPECT_LE(notes, c.max_notes) << path;
                }
                // A larger note has a part of its own.
                if (c.max_bytes > 0 && notes > 1) {
                    EXPECT_LE(fs::file_size(path), c.max_bytes) << path;
                }
            }
        }
        EXPECT_TRUE(split) << c.name;
    }
}

TEST_F(EnexParts, RunsThatReplaceFilesTreatThePartsAsOneFile) {
    const fs::path out = dir_ / "backup";
    const std::vector<std::string> in_place = {"--overwrite", "--only-modified", "--max-notes-per-file", "4"};
    export_to(out, in_place);
    const auto notebooks = parts_by_notebook(out);
    ASSERT_GT(notebooks.size(), 1u);

    // Unchanged: every notebook, all its parts, skipped as one file.
    const auto again = export_to(out, in_place);
    EXPECT_NE(again.err.find("ENEX export summary: files_written=0, notes_exported=0, files_skipped_unchanged=" +
                             std::to_string(notebooks.size()) + ","),
              std::string::npos)
        << again.err;
    EXPECT_EQ(parts_by_notebook(out), notebooks);

    // Larger parts: the parts no file has any more go, in both kinds of run.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--overwrite", "--only-modified", "--max-notes-per-file", "100"},
          std::vector<std::string>{"--overwrite"}}) {
        export_to(out, in_place);
        export_to(out, options);
        for (const auto& [notebook, parts] : parts_by_notebook(out)) EXPECT_EQ(parts.size(), 1u) << notebook;
    }
    const fs::path clean = dir_ / "clean";
    export_to(clean, {});
    EXPECT_EQ(notes_in(out), notes_in(clean));
}

}  // namespace
}  // namespace larkbox::exports
