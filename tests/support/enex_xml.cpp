/*
 * Checks XML by running Python scripts in a child process and reading one JSON line back per
 * input. File paths go in as arguments, loose documents as a JSON list on standard input. Results
 * are matched to inputs by position alone, so a script must print one line per input, in order.
 * Each script is CONTENT_PARSER followed by a second text that calls its content_error. The expect
 * functions turn the parsed results into test failures.
 */
#include "support/enex_xml.h"

#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/process.h"

namespace larkbox::test {

namespace fs = std::filesystem;

namespace {

// One JSON line per file; expat underneath, as in most readers of ENEX.
// A note's content is a document of its own, which importers parse after
// the file, without the blanks around it: its external document type is not
// fetched, as they do not.
constexpr const char* CONTENT_PARSER = R"py(
import xml.parsers.expat
def content_error(text):
    parser = xml.parsers.expat.ParserCreate()
    try:
        parser.Parse(text.strip().encode("utf-8"), True)
    except xml.parsers.expat.ExpatError as error:
        return str(error) or "parse error"
    return ""
)py";

// A note without a content element gets an empty content_error, while an empty content element is
// parsed and reported, since an XML document needs a root element. json.dumps escapes line breaks,
// which keeps each result on one line.
constexpr const char* PARSER = R"py(
import json, sys, xml.etree.ElementTree as ET
for path in sys.argv[1:]:
    try:
        root = ET.parse(path).getroot()
    except ET.ParseError as error:
        print(json.dumps({"error": str(error) or "parse error"}))
        continue
    notes = []
    for n in root.iter("note"):
        content = n.findtext("content")
        notes.append({"title": n.findtext("title") or "", "content": content or "",
                      "tags": [t.text or "" for t in n.findall("tag")],
                      "content_error": "" if content is None else content_error(content)})
    print(json.dumps({"root": root.tag, "notes": notes}))
)py";

// One JSON line per document given as a JSON list on standard input.
constexpr const char* DOCUMENTS_PARSER = R"py(
import json, sys
for text in json.load(sys.stdin):
    print(json.dumps(content_error(text)))
)py";

}  // namespace

std::vector<ParsedEnexFile> parse_enex_files(const std::vector<fs::path>& files) {
    std::vector<ParsedEnexFile> parsed;
    if (files.empty()) return parsed;
    std::vector<std::string> argv{PYTHON3_EXECUTABLE, "-c", std::string(CONTENT_PARSER) + PARSER};
    for (const fs::path& file : files) argv.push_back(file.string());
    const ProcessResult result = run_process(argv);
    std::istringstream lines(result.out);
    std::string line;
    for (const fs::path& file : files) {
        ParsedEnexFile entry{file, {}, {}, {}};
        // A file that can't be opened raises an error the script does not catch, which ends it.
        // With the second of three files missing, the first gets its result, and the second and
        // third both get the exit code and error output.
        if (!std::getline(lines, line)) {
            entry.error =
                "the XML parser gave no result (exit " + std::to_string(result.exit_code) + "): " + result.err;
            parsed.push_back(std::move(entry));
            continue;
        }
        const nlohmann::json value = nlohmann::json::parse(line);
        if (value.contains("error")) {
            entry.error = value["error"].get<std::string>();
        } else {
            entry.root = value["root"].get<std::string>();
            for (const auto& note : value["notes"])
                entry.notes.push_back({note["title"].get<std::string>(), note["content"].get<std::string>(),
                                       note["tags"].get<std::vector<std::string>>(),
                                       note["content_error"].get<std::string>()});
        }
        parsed.push_back(std::move(entry));
    }
    return parsed;
}

// Each file gets an entry even when the script printed nothing, so at(0) finds one.
ParsedEnexFile parse_enex_file(const fs::path& file) { return parse_enex_files({file}).at(0); }

namespace {

// The extension is compared case-sensitively, so a.ENEX is left out.
std::vector<fs::path> enex_files_below(const fs::path& root) {
    std::vector<fs::path> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
        if (it->path().extension() == ".enex" && it->is_regular_file()) files.push_back(it->path());
    return files;
}

}  // namespace

void expect_enex_files_parse(const fs::path& root) {
    for (const ParsedEnexFile& file : parse_enex_files(enex_files_below(root))) {
        EXPECT_EQ(file.error, "") << file.path;
        // A file that did not parse has an empty root, which would only add a second failure for
        // the same cause.
        if (file.error.empty()) {
            EXPECT_EQ(file.root, "en-export") << file.path;
        }
    }
}

void expect_note_contents_parse(const fs::path& root) {
    for (const ParsedEnexFile& file : parse_enex_files(enex_files_below(root))) {
        EXPECT_EQ(file.error, "") << file.path;
        // A file that did not parse has no notes, so it adds just the failure above.
        for (const ParsedEnexNote& note : file.notes)
            EXPECT_EQ(note.content_error, "") << file.path << ", note " << note.title;
    }
}

std::vector<std::string> xml_parse_errors(const std::vector<std::string>& documents) {
    ProcessOptions options;
    options.stdin_text = nlohmann::json(documents).dump();
    const ProcessResult result =
        run_process({PYTHON3_EXECUTABLE, "-c", std::string(CONTENT_PARSER) + DOCUMENTS_PARSER}, options);
    // EXPECT_EQ does not end the function: when the script fails, the lines it did print are still
    // returned, so the list can be shorter than documents.
    EXPECT_EQ(result.exit_code, 0) << result.err;
    std::vector<std::string> errors;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) errors.push_back(nlohmann::json::parse(line).get<std::string>());
    return errors;
}

}  // namespace larkbox::test
