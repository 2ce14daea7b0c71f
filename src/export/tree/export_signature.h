#pragma once

// Only-modified exports decide whether to rewrite a file by comparing a
// signature of what went into it with the one recorded last time.

#include <string>

#include <nlohmann/json.hpp>

#include "edam_types.h"

namespace larkbox::exports {

// SHA-256, as 64 lowercase hex digits, of the payload's JSON text with keys
// sorted, ", " and ": " separators and non-ASCII characters as themselves.
// The text must never change between versions, or every file would be
// rewritten once after an upgrade.
std::string export_signature(const nlohmann::ordered_json& payload);

// What decides whether a single-note ENEX file is rewritten. Absent texts
// count as "", absent times as 0.
nlohmann::ordered_json note_signature_payload(const evernote::edam::Note& note, const std::string& notebook_name,
                                              bool add_guid, bool add_metadata);
// One note's part of a notebook file's payload, in file order.
nlohmann::ordered_json notebook_signature_entry(const evernote::edam::Note& note);
nlohmann::ordered_json notebook_signature_payload(const std::string& notebook_name, const std::string& stack,
                                                  bool add_guid, bool add_metadata, nlohmann::ordered_json notes);

}  // namespace larkbox::exports
