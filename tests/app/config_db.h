#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace larkbox::test {

// Every row of a database's config table.
std::map<std::string, std::string> read_config(const std::filesystem::path& database);

// The file's bytes.
std::string read_file(const std::filesystem::path& path);

}  // namespace larkbox::test
