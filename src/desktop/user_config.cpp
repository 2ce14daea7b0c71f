#include "desktop/user_config.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

#include "common/errors.h"
#include "common/json_text.h"

namespace larkbox::desktop {

namespace fs = std::filesystem;

UserConfigFile::UserConfigFile(fs::path path) : path_(std::move(path)) {}

nlohmann::json UserConfigFile::read() const {
    std::lock_guard lock(mutex_);
    return read_unlocked();
}

void UserConfigFile::write(const nlohmann::json& settings) const {
    std::lock_guard lock(mutex_);
    write_unlocked(settings);
}

nlohmann::json UserConfigFile::update(const std::function<bool(nlohmann::json&)>& change) const {
    std::lock_guard lock(mutex_);
    nlohmann::json settings = read_unlocked();
    if (change(settings)) write_unlocked(settings);
    return settings;
}

nlohmann::json UserConfigFile::read_unlocked() const {
    std::ifstream in(path_, std::ios::binary);
    if (!in) return nlohmann::json::object();
    std::stringstream text;
    text << in.rdbuf();
    nlohmann::json settings = nlohmann::json::parse(text.str(), nullptr, false);
    if (settings.is_discarded() || !settings.is_object()) return nlohmann::json::object();
    return settings;
}

void UserConfigFile::write_unlocked(const nlohmann::json& settings) const {
    JsonTextOptions options;
    options.ensure_ascii = false;
    options.indent = 2;
    const std::string text =
        dump_json_text(nlohmann::ordered_json::parse(settings.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)),
                       options);

    if (path_.has_parent_path()) fs::create_directories(path_.parent_path());
    const fs::path temporary = path_.string() + fmt::format(".{}.tmp", ::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        if (!out) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            throw LarkboxError(fmt::format("Cannot write the settings file {}", path_.string()));
        }
    }
    fs::rename(temporary, path_);
}

}  // namespace larkbox::desktop
