#pragma once

// Only-modified exports decide whether to rewrite a file by comparing a
// signature of what went into it with the one recorded last time.

#include <memory>
#include <string>
#include <string_view>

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
// The same part as the text the signature takes it in, for a file written
// again later from the recorded parts of the notes that did not change.
std::string notebook_signature_entry_text(const evernote::edam::Note& note);
nlohmann::ordered_json notebook_signature_payload(const std::string& notebook_name, const std::string& stack,
                                                  bool add_guid, bool add_metadata, nlohmann::ordered_json notes);

// The signature of a notebook file's payload taken note by note while the
// file is written, so that the notes of a large notebook are not all kept
// for it: the digest export_signature gives for the same payload.
class NotebookSignature {
public:
    NotebookSignature(const std::string& notebook_name, const std::string& stack, bool add_guid, bool add_metadata);
    ~NotebookSignature();
    NotebookSignature(const NotebookSignature&) = delete;
    NotebookSignature& operator=(const NotebookSignature&) = delete;

    void add_note(const evernote::edam::Note& note);
    // As add_note, with the text notebook_signature_entry_text gave.
    void add_entry_text(std::string_view entry);
    // Ends the digest: called once, after the last note.
    std::string hex();

private:
    void add_text(std::string_view text);

    struct Digest;
    std::unique_ptr<Digest> digest_;
    std::string stack_;
    bool first_note_ = true;
};

}  // namespace larkbox::exports
