/*
 * Reads and writes JSON files and tests whether one path lies below another.
 */
#include "export/json_state_file.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "common/json_text.h"
#include "export/staged_file.h"

namespace larkbox::exports {

nlohmann::ordered_json read_json_object_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nlohmann::ordered_json::object();
    std::stringstream text;
    text << in.rdbuf();
    // Exceptions are off, so broken text yields a discarded value, which is no object and ends as
    // an empty one, like a missing file.
    auto value = nlohmann::ordered_json::parse(text.str(), nullptr, false);
    if (!value.is_object()) return nlohmann::ordered_json::object();
    return value;
}

void write_json_file(const std::filesystem::path& path, const nlohmann::ordered_json& value) {
    StagedFile file(path);
    file.write(dump_json_text(value, {.ensure_ascii = false, .sort_keys = false, .indent = 2}));
    file.commit();
}

bool lies_inside(const std::filesystem::path& base, const std::filesystem::path& path) {
    std::error_code error;
    // Links and ".." are resolved as far as the path exists, so a file not yet created can be
    // tested too.
    const auto real_base = std::filesystem::weakly_canonical(base, error);
    if (error) return false;
    const auto real_path = std::filesystem::weakly_canonical(path, error);
    if (error) return false;
    // Whole components are compared: "/a/bc" is not inside "/a/b", nor is "/a/b" inside itself, as
    // nothing of it is left over.
    const auto [base_end, path_end] = std::mismatch(real_base.begin(), real_base.end(), real_path.begin(), real_path.end());
    return base_end == real_base.end() && path_end != real_path.end();
}

}  // namespace larkbox::exports
