// The index page's data parts as written to disk: the page's own data, the
// note chunks and the word index parts, each a script that registers its
// data under the page's stamp.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "export/pages/html_index_files.h"
#include "export/pages/html_word_index.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

namespace larkbox::exports {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::read_file;

IndexNotebook notebook(const std::string& name, std::size_t notes, std::int64_t updated_from) {
    IndexNotebook nb;
    nb.group = "Ungrouped";
    nb.stack = nullptr;
    nb.name = name;
    nb.folder = "Notebooks/" + name;
    for (std::size_t i = 0; i < notes; ++i) {
        IndexNote note;
        note.title = fmt::format("{} {:05}", name, i);
        note.href = nb.folder + "/" + note.title + ".html";
        note.updated_ts = updated_from + static_cast<std::int64_t>(i);
        note.created_ts = note.updated_ts;
        nb.notes.push_back(std::move(note));
    }
    return nb;
}

// The page's data element, parsed.
json page_data(const fs::path& root) {
    const std::string page = read_file(root / "index.html");
    const std::string open = "<script id=\"data\" type=\"application/json\">";
    const std::size_t start = page.find(open) + open.size();
    return json::parse(page.substr(start, page.find("</script>", start) - start));
}

// A data part's call: the function's name and its arguments as JSON.
struct Call {
    std::string function;
    json arguments;
};

Call part_call(const fs::path& file) {
    const std::string text = read_file(file);
    const std::size_t open = text.find('(');
    EXPECT_TRUE(text.ends_with(");\n")) << file;
    return {text.substr(0, open), json::parse("[" + text.substr(open + 1, text.size() - open - 4) + "]")};
}

TEST(IndexPageFiles, ChunksHoldEveryNoteInNotebookOrderUnderOneStamp) {
    test::TempDir dir;
    const std::vector<IndexNotebook> notebooks{notebook("Alpha", 2500, 0), notebook("Empty", 0, 0),
                                               notebook("Gamma", 1600, 10'000)};
    PageWordIndex words;
    const std::vector<fs::path> written = write_html_index_files(dir.path(), notebooks, words);
    ASSERT_EQ(written.back(), dir / "index.html");

    const json data = page_data(dir.path());
    EXPECT_EQ(data["total"], 4100);
    EXPECT_EQ(data["chunks"], 3);
    EXPECT_EQ(data["word_parts"], json::array());
    const json& listed = data["groups"][0]["notebooks"];
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0]["first"], 0);
    EXPECT_EQ(listed[1]["first"], 2500);
    EXPECT_EQ(listed[1]["count"], 0);
    EXPECT_EQ(listed[2]["first"], 2500);
    EXPECT_EQ(listed[2]["count"], 1600);

    const std::string stamp = data["stamp"];
    std::vector<json> records;
    for (int k = 0; k < 3; ++k) {
        const Call call = part_call(dir / INDEX_DATA_FOLDER / fmt::format("notes-{}.js", k));
        EXPECT_EQ(call.function, "LarkboxIndex.notes");
        EXPECT_EQ(call.arguments[0], stamp);
        EXPECT_EQ(call.arguments[1], k);
        EXPECT_EQ(call.arguments[2].size(), k < 2 ? INDEX_CHUNK_NOTES : 100u) << k;
        for (const json& record : call.arguments[2]) records.push_back(record);
    }
    // Note 2500 is Gamma's first, its path below the notebook's folder.
    ASSERT_EQ(records.size(), 4100u);
    EXPECT_EQ(records[2499][0], "Alpha 02499");
    EXPECT_EQ(records[2500], json::parse(R"(["Gamma 00000", "Gamma 00000.html", "", 10000, "", 10000, []])"));

    // The first screen: the 20 latest updates, Gamma's last notes.
    ASSERT_EQ(data["first"].size(), INDEX_PAGE_SIZE);
    for (const json& record : data["first"]) {
        EXPECT_GE(record[0], 4080);
        EXPECT_EQ(record[1], records[record[0].get<std::size_t>()][0]);
    }

    // The same notes give the same bytes; another title another stamp.
    PageWordIndex again;
    const std::string first_chunk = read_file(dir / INDEX_DATA_FOLDER / "notes-0.js");
    write_html_index_files(dir.path(), notebooks, again);
    EXPECT_EQ(read_file(dir / INDEX_DATA_FOLDER / "notes-0.js"), first_chunk);
    std::vector<IndexNotebook> retitled = notebooks;
    retitled[2].notes[5].title = "Other";
    PageWordIndex third;
    write_html_index_files(dir.path(), retitled, third);
    EXPECT_NE(page_data(dir.path())["stamp"], stamp);
}

TEST(IndexPageFiles, FirstScreenCarriesEveryNoteTiedWithItsLastOrNone) {
    struct Case {
        std::size_t notes;
        std::size_t newest_distinct;  // notes with times of their own, newer than the rest
        std::size_t carried;
    };
    // Pages without manifest entries all have time 0. Past 200 notes tied
    // the page carries none and loads every chunk for its first screen.
    const std::vector<Case> cases{{0, 0, 0},    {7, 0, 7},     {45, 0, 45}, {45, 10, 45},
                                  {300, 19, 0}, {300, 20, 20}, {300, 0, 0}, {500, 25, 20}};
    for (const Case& c : cases) {
        test::TempDir dir;
        IndexNotebook nb = notebook("Inbox", c.notes, 0);
        for (std::size_t i = 0; i < c.notes; ++i)
            nb.notes[i].updated_ts = i < c.newest_distinct ? static_cast<std::int64_t>(1000 + i) : 0;
        PageWordIndex words;
        write_html_index_files(dir.path(), {nb}, words);
        EXPECT_EQ(page_data(dir.path())["first"].size(), c.carried) << c.notes << " " << c.newest_distinct;
    }
}

TEST(IndexPageWords, PostingsAsBase32Differences) {
    const std::vector<std::pair<std::vector<std::uint32_t>, std::string>> cases{
        {{}, ""},
        {{0}, "0"},
        {{31}, "O"},
        {{32}, "^0"},
        {{0, 1, 33}, "01^0"},
        {{1023, 1024}, "|O1"},
        {{4'294'967'295u}, "`|||||O"},
        {{7, 7 + 32 * 32 + 5}, "7^]5"},
    };
    for (const auto& [notes, text] : cases) {
        EXPECT_EQ(encode_postings(notes), text) << text;
        EXPECT_EQ(decode_postings(text), notes) << text;
    }
    // A digit outside both ranges, a number left open, a repeated note, a
    // number past 32 bits: not a list this index wrote.
    for (const char* damaged : {"0~", "0 ", "0^", "^", "70", "a|||||O", "`|||||O1"})
        EXPECT_EQ(decode_postings(damaged), std::nullopt) << damaged;
}

TEST(IndexPageWords, PartsByFirstCharacterWithFoldedWordsOnce) {
    test::TempDir dir;
    PageWordIndex words;
    words.add_text(0, "Kitchen kitchens, KITCHEN; Straße 東京 x" + std::string(65, 'y') + " " + std::string(64, 'z'));
    words.add_text(1, "");
    words.add_text(2, "the kitchen\ntable");
    const PageWordIndex::Written written = words.write_parts(dir.path(), "s1");

    std::map<int, Call> calls;
    for (const fs::path& file : written.files) {
        const Call call = part_call(file);
        EXPECT_EQ(call.function, "LarkboxIndex.words");
        EXPECT_EQ(call.arguments[0], "s1");
        EXPECT_EQ(file.filename(), fmt::format("words-{}.js", call.arguments[1].get<int>()));
        calls[call.arguments[1].get<int>()] = call;
    }
    std::vector<int> parts;
    for (const auto& [part, call] : calls) parts.push_back(part);
    EXPECT_EQ(written.parts, parts);
    // k, s, t, z and the two Han characters by their code point modulo 64;
    // the word of 66 letters is left out.
    EXPECT_EQ(parts, (std::vector<int>{'k', 's', 't', 'z', 128 + 0x4eac % 64, 128 + 0x6771 % 64}));
    EXPECT_EQ(calls['k'].arguments[2], json({"kitchen", "kitchens"}));
    EXPECT_EQ(calls['k'].arguments[3], json({"02", "0"}));
    EXPECT_EQ(calls['s'].arguments[2], json({"straße"}));
    EXPECT_EQ(calls['t'].arguments[2], json({"table", "the"}));
    EXPECT_EQ(calls['t'].arguments[3], json({"2", "2"}));
    EXPECT_EQ(calls['z'].arguments[2], json({std::string(64, 'z')}));
    EXPECT_EQ(calls[128 + 0x6771 % 64].arguments[2], json({"東"}));
    EXPECT_EQ(word_part("東京"), 128 + 0x6771 % 64);
}

}  // namespace
}  // namespace larkbox::exports
