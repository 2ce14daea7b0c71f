#pragma once

#include <filesystem>
#include <functional>
#include <mutex>

#include <nlohmann/json.hpp>

namespace larkbox::desktop {

// The desktop's settings file user_config.json: one JSON object. A missing,
// unreadable or broken file reads as an empty map. Writes go to a new
// owner-only temporary file with a random name that is then renamed over
// the old one, so a crash never leaves half a file; one lock serialises the
// read-change-write cycles of all threads.
class UserConfigFile {
public:
    explicit UserConfigFile(std::filesystem::path path);

    const std::filesystem::path& path() const { return path_; }

    nlohmann::json read() const;
    // Replaces the whole file with the map.
    void write(const nlohmann::json& settings) const;
    // Reads, lets change edit the map, and writes it back when change returns
    // true and the map differs from the stored one, all under the lock. Returns the map as it stands afterwards.
    nlohmann::json update(const std::function<bool(nlohmann::json&)>& change) const;

private:
    nlohmann::json read_unlocked() const;
    void write_unlocked(const nlohmann::json& settings) const;

    std::filesystem::path path_;
    mutable std::mutex mutex_;
};

}  // namespace larkbox::desktop
