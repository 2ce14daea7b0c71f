#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace larkbox::cli {

// The path need not exist; if it does it must be a writable file. The value
// becomes absolute with symbolic links resolved.
CLI::Validator file_only();

// The same for a directory.
CLI::Validator dir_only();

// The same for a file that is only read: readable if it exists.
CLI::Validator readable_file_only();

// Absolute, with the links of the existing part of the path resolved.
std::string resolve_path(const std::string& value);

// --log: must not be an existing directory, writable if it exists; kept as given.
CLI::Validator log_path();

}  // namespace larkbox::cli
