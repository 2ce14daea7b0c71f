#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace larkbox::cli {

// The innermost chosen command, or null when none was given.
const CLI::App* chosen_command(const CLI::App& root);

// "Usage: larkbox sync [OPTIONS]", a hint and the reason, for the command being parsed.
std::string usage_error_text(const CLI::App& root, const CLI::ParseError& e);

}  // namespace larkbox::cli
