#include "export/tree/export_signature.h"

#include <array>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "common/json_text.h"

namespace larkbox::exports {

std::string export_signature(const nlohmann::ordered_json& payload) {
    const std::string text =
        dump_json_text(payload, {.ensure_ascii = false, .sort_keys = true, .indent = std::nullopt});
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 digest failed");
    std::string hex;
    hex.reserve(size * 2);
    for (unsigned int i = 0; i < size; ++i) fmt::format_to(std::back_inserter(hex), "{:02x}", digest[i]);
    return hex;
}

namespace {

std::string text_or_empty(bool isset, const std::string& value) { return isset ? value : std::string(); }
std::int64_t time_or_zero(bool isset, std::int64_t value) { return isset ? value : 0; }

}  // namespace

nlohmann::ordered_json note_signature_payload(const evernote::edam::Note& note, const std::string& notebook_name,
                                              bool add_guid, bool add_metadata) {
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
    return {{"notebook", notebook_name},
            {"stack", stack},
            {"add_guid", add_guid},
            {"add_metadata", add_metadata},
            {"notes", std::move(notes)}};
}

}  // namespace larkbox::exports
