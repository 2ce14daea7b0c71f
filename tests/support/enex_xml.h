#pragma once

// ENEX files as an independent XML parser (Python's) reads them: the check
// that every file the exporter writes is well-formed, and the notes a
// reader would import from it.

#include <filesystem>
#include <string>
#include <vector>

namespace larkbox::test {

struct ParsedEnexNote {
    std::string title;
    std::string content;
    std::vector<std::string> tags;
    // What the XML parser says of the content itself, which importers read
    // as a document of its own; empty when it parsed.
    std::string content_error;
};

struct ParsedEnexFile {
    std::filesystem::path path;
    std::string error;                  // the parser's message; empty when the file parsed
    std::string root;                   // the root element's name
    std::vector<ParsedEnexNote> notes;  // every note element, at any depth
};

std::vector<ParsedEnexFile> parse_enex_files(const std::vector<std::filesystem::path>& files);
ParsedEnexFile parse_enex_file(const std::filesystem::path& file);

// Adds a test failure for every .enex file below `root` that does not parse
// as XML or whose root is not en-export.
void expect_enex_files_parse(const std::filesystem::path& root);

// Adds a test failure for every note below `root` whose content, read as the
// document of its own that importers read, does not parse.
void expect_note_contents_parse(const std::filesystem::path& root);

// The parser's message for each XML document, empty for those that parse.
std::vector<std::string> xml_parse_errors(const std::vector<std::string>& documents);

}  // namespace larkbox::test
