/*
 * Computes SHA-256 signatures, as lowercase hex, over JSON text describing a note or a notebook.
 * export_signature() hashes a complete payload at once, while NotebookSignature feeds the
 * notebook's text to the digest piece by piece, so the entries need not be held together. Its
 * constructor opens the object, add_note() or add_entry_text() appends entries, and hex() closes
 * it.
 */
#include "export/tree/export_signature.h"

#include <array>
#include <stdexcept>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "common/json_text.h"

namespace larkbox::exports {

namespace {

// Sorted keys make the digest independent of the order in which a payload's members were inserted.
// Changing any option that alters the text changes the signatures.
constexpr JsonTextOptions kSignedText{.ensure_ascii = false, .sort_keys = true, .indent = std::nullopt};

std::string hex_of(const unsigned char* digest, unsigned int size) {
    std::string hex;
    hex.reserve(size * 2);
    // Two digits per byte, zero padded: 10 gives "0a", so a 32-byte digest is always 64
    // characters.
    for (unsigned int i = 0; i < size; ++i) fmt::format_to(std::back_inserter(hex), "{:02x}", digest[i]);
    return hex;
}

}  // namespace

std::string export_signature(const nlohmann::ordered_json& payload) {
    const std::string text = dump_json_text(payload, kSignedText);
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 digest failed");
    return hex_of(digest.data(), size);
}

namespace {

// An unset field counts as empty, or as zero for times, whatever the struct member holds; unset
// and set-to-empty therefore sign alike.
std::string text_or_empty(bool isset, const std::string& value) { return isset ? value : std::string(); }
std::int64_t time_or_zero(bool isset, std::int64_t value) { return isset ? value : 0; }

}  // namespace

nlohmann::ordered_json note_signature_payload(const evernote::edam::Note& note, const std::string& notebook_name,
                                              bool add_guid, bool add_metadata) {
    // Member names are hashed along with the values, so renaming, adding or dropping one changes
    // the signature of every note.
    return {{"note_guid", text_or_empty(note.__isset.guid, note.guid)},
            {"title", text_or_empty(note.__isset.title, note.title)},
            {"updated", time_or_zero(note.__isset.updated, note.updated)},
            {"created", time_or_zero(note.__isset.created, note.created)},
            {"notebook", notebook_name},
            {"add_guid", add_guid},
            {"add_metadata", add_metadata}};
}

nlohmann::ordered_json notebook_signature_entry(const evernote::edam::Note& note) {
    return {{"guid", text_or_empty(note.__isset.guid, note.guid)},
            {"title", text_or_empty(note.__isset.title, note.title)},
            {"updated", time_or_zero(note.__isset.updated, note.updated)},
            {"created", time_or_zero(note.__isset.created, note.created)}};
}

nlohmann::ordered_json notebook_signature_payload(const std::string& notebook_name, const std::string& stack,
                                                  bool add_guid, bool add_metadata, nlohmann::ordered_json notes) {
    // Sorting applies to object keys, not to arrays: the same notes in another order give another
    // signature.
    return {{"notebook", notebook_name},
            {"stack", stack},
            {"add_guid", add_guid},
            {"add_metadata", add_metadata},
            {"notes", std::move(notes)}};
}

struct NotebookSignature::Digest {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
};

// The stack is kept until hex(), because "stack" sorts after "notes" and can only be hashed once
// the last entry is in.
NotebookSignature::NotebookSignature(const std::string& notebook_name, const std::string& stack, bool add_guid,
                                     bool add_metadata)
    : digest_(std::make_unique<Digest>()), stack_(stack) {
    if (!digest_->context || EVP_DigestInit_ex(digest_->context.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 digest failed");
    // The payload's members in sorted order, "notes" left open.
    add_text(fmt::format("{{\"add_guid\": {}, \"add_metadata\": {}, \"notebook\": {}, \"notes\": [",
                         add_guid ? "true" : "false", add_metadata ? "true" : "false",
                         dump_json_text(notebook_name, kSignedText)));
}

// Defaulted here, where Digest is a complete type, as destroying it requires.
NotebookSignature::~NotebookSignature() = default;

std::string notebook_signature_entry_text(const evernote::edam::Note& note) {
    return dump_json_text(notebook_signature_entry(note), kSignedText);
}

void NotebookSignature::add_note(const evernote::edam::Note& note) { add_entry_text(notebook_signature_entry_text(note)); }

// Takes an entry already serialised, as notebook_signature_entry_text() returns it. The separator
// goes before each entry but the first, so two entries read "{...}, {...}" with no comma left at
// the end.
void NotebookSignature::add_entry_text(std::string_view entry) {
    if (!first_note_) add_text(", ");
    add_text(entry);
    first_note_ = false;
}

// Finishes the digest, so it is called once, after the last note; with no notes the list closes as
// "[]".
std::string NotebookSignature::hex() {
    add_text("], \"stack\": " + dump_json_text(stack_, kSignedText) + "}");
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(digest_->context.get(), digest.data(), &size) != 1)
        throw std::runtime_error("SHA-256 digest failed");
    return hex_of(digest.data(), size);
}

// How the text is cut into pieces does not matter: "ab" then "c" hashes like "abc".
void NotebookSignature::add_text(std::string_view text) {
    if (EVP_DigestUpdate(digest_->context.get(), text.data(), text.size()) != 1)
        throw std::runtime_error("SHA-256 digest failed");
}

}  // namespace larkbox::exports
