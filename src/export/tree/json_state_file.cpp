#include "export/tree/json_state_file.h"


#include "common/file_text.h"
#include "common/json_text.h"
#include "export/tree/staged_file.h"

namespace larkbox::exports {

nlohmann::ordered_json read_json_object_file(const std::filesystem::path& path) {
    const std::optional<std::string> text = read_file_text(path);
    if (!text) return nlohmann::ordered_json::object();
    auto value = nlohmann::ordered_json::parse(*text, nullptr, false);
    if (!value.is_object()) return nlohmann::ordered_json::object();
    return value;
}

void write_json_file(const std::filesystem::path& path, const nlohmann::ordered_json& value, ExportAccess access) {
    write_text_file(path, dump_json_text(value, {.ensure_ascii = false, .sort_keys = false, .indent = 2}), access);
}

void write_text_file(const std::filesystem::path& path, const std::string& text, ExportAccess access) {
    StagedFile file(path, access);
    file.write(text);
    file.commit();
}

}  // namespace larkbox::exports
