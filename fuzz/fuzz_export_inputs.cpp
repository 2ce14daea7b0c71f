// Feeds arbitrary bytes to the readers of note bodies and of the small files
// the exporters and the desktop keep: ENML to HTML, the ENEX content repair,
// the HTML tokenizer, character references, HTML to Markdown (both
// flavours), the exporters' JSON state files and the desktop settings file.
// The first byte picks the reader.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "desktop/user_config.h"
#include "export/enex/enml_repair.h"
#include "common/json_text.h"
#include "export/tree/json_state_file.h"
#include "markup/character_references.h"
#include "markup/enml_to_html.h"
#include "markup/html_to_gfm.h"
#include "markup/html_to_markdown.h"
#include "markup/html_tokenizer.h"

namespace {

namespace fs = std::filesystem;
using namespace larkbox::exports;
namespace markup = larkbox::markup;

// Every callback touches what it is handed, so the sanitizers see each value.
class CountingHandler : public markup::HtmlTokenHandler {
public:
    void on_start_tag(const std::string& tag, const markup::HtmlAttributes& attributes) override {
        total_ += tag.size() + markup::attribute_value(attributes, "href").size();
    }
    void on_end_tag(const std::string& tag) override { total_ += tag.size(); }
    void on_text(const std::string& text) override { total_ += text.size(); }

private:
    std::size_t total_ = 0;
};

void read_enml(std::string_view enml) {
    const markup::MediaMap media{
        {"0123456789abcdef0123456789abcdef", {{"files/a b(1).png", "a b(1).png"}}},
        {"fedcba9876543210fedcba9876543210", {{"files/doc.pdf", "doc.pdf"}, {"files/doc2.pdf", "doc.pdf"}}}};
    const std::string html = markup::enml_to_html_body(std::string(enml), media);
    (void)markup::html_to_markdown(html);
    (void)markup::html_to_gfm(html);
    (void)repair_enml(enml);
}

void read_html(std::string_view html) {
    CountingHandler handler;
    markup::tokenize_html(html, handler);
}

// One file per process: libFuzzer runs inputs one after another.
const fs::path& scratch_file() {
    static const fs::path path = fs::temp_directory_path() / ("larkbox-fuzz-" + std::to_string(::getpid()) + ".json");
    return path;
}

void write_scratch(std::string_view text) {
    std::ofstream out(scratch_file(), std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// The state files' reader, with the members that hold an entry per note in
// the files the exporters keep, and the reader of a file that is one map.
void read_state_file(std::string_view text) {
    (void)parse_state_text(
        text, {"single_notes", "notebooks", "html_notes", "md_notes", "assets", "notes"});
    write_scratch(text);
    (void)read_state_map_file(scratch_file());
    // Entries kept as text, looked at member by member as the ENEX export
    // does, and written back.
    StateFileContent content = parse_state_text(std::make_shared<const std::string>(text), {"single_notes"},
                                                StateEntries::as_text);
    const StateMap map = content.take_map("single_notes");
    map.for_each_entry([](const std::string&, const StateEntry& entry) {
        (void)entry.text("path");
        (void)entry.integer("rendering");
        if (const auto journal = entry.object("journal")) {
            (void)journal->integer("position");
            (void)journal->holds_texts("items", {"note:a", "notebook:b"});
        }
    });
    larkbox::JsonTextWriter writer({.ensure_ascii = false, .sort_keys = false, .indent = 2});
    map.write(writer);
}

void read_settings_file(std::string_view text) {
    write_scratch(text);
    (void)larkbox::desktop::UserConfigFile(scratch_file()).read();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 6) {
        case 0: read_enml(rest); break;
        case 1: read_html(rest); break;
        case 2: (void)markup::decode_character_references(rest); break;
        case 3: (void)markup::html_to_markdown(rest); break;
        case 4: read_state_file(rest); break;
        default: read_settings_file(rest); break;
    }
    return 0;
}
