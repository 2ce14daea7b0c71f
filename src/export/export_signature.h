#pragma once

// Only-modified exports decide whether to rewrite a file by comparing a
// signature of what went into it with the one recorded last time.

#include <string>

#include <nlohmann/json.hpp>

namespace larkbox::exports {

// SHA-256, as 64 lowercase hex digits, of the payload's JSON text with keys
// sorted, ", " and ": " separators and non-ASCII characters as themselves.
// The text must never change between versions, or every file would be
// rewritten once after an upgrade.
std::string export_signature(const nlohmann::ordered_json& payload);

}  // namespace larkbox::exports
