#include "support/enex_xml.h"

#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/process.h"

namespace larkbox::test {

namespace fs = std::filesystem;

namespace {

// One JSON line per file; expat underneath, as in most readers of ENEX.
constexpr const char* PARSER = R"py(
import json, sys, xml.etree.ElementTree as ET
for path in sys.argv[1:]:
    try:
        root = ET.parse(path).getroot()
    except ET.ParseError as error:
        print(json.dumps({"error": str(error) or "parse error"}))
        continue
    notes = [{"title": n.findtext("title") or "", "content": n.findtext("content") or "",
              "tags": [t.text or "" for t in n.findall("tag")]} for n in root.iter("note")]
    print(json.dumps({"root": root.tag, "notes": notes}))
)py";

}  // namespace

std::vector<ParsedEnexFile> parse_enex_files(const std::vector<fs::path>& files) {
    std::vector<ParsedEnexFile> parsed;
    if (files.empty()) return parsed;
    std::vector<std::string> argv{PYTHON3_EXECUTABLE, "-c", PARSER};
    for (const fs::path& file : files) argv.push_back(file.string());
    const ProcessResult result = run_process(argv);
    std::istringstream lines(result.out);
    std::string line;
    for (const fs::path& file : files) {
        ParsedEnexFile entry{file, {}, {}, {}};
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
                                       note["tags"].get<std::vector<std::string>>()});
        }
        parsed.push_back(std::move(entry));
    }
    return parsed;
}

ParsedEnexFile parse_enex_file(const fs::path& file) { return parse_enex_files({file}).at(0); }

void expect_enex_files_parse(const fs::path& root) {
    std::vector<fs::path> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
        if (it->path().extension() == ".enex" && it->is_regular_file()) files.push_back(it->path());
    for (const ParsedEnexFile& file : parse_enex_files(files)) {
        EXPECT_EQ(file.error, "") << file.path;
        if (file.error.empty()) {
            EXPECT_EQ(file.root, "en-export") << file.path;
        }
    }
}

}  // namespace larkbox::test
