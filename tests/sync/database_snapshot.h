#pragma once

#include <filesystem>

#include <nlohmann/json.hpp>

namespace larkbox::test {

// Everything a backup database holds, comparable between two files: every
// row of notebooks, linked notebooks, notes, tasks, reminders and settings,
// each blob replaced by a digest of its decompressed bytes (so two files
// compressed differently still compare equal) and a note waiting for
// download marked "queued".
nlohmann::json database_snapshot(const std::filesystem::path& database);

// Names the first difference between two snapshots, empty when equal.
std::string first_difference(const nlohmann::json& left, const nlohmann::json& right);

}  // namespace larkbox::test
