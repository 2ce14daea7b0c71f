#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace larkbox::test {

// Every row of a database's config table.
std::map<std::string, std::string> read_config(const std::filesystem::path& database);

}  // namespace larkbox::test
