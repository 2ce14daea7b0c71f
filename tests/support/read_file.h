#pragma once

#include <filesystem>
#include <string>

namespace larkbox::test {

// The file's bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

}  // namespace larkbox::test
