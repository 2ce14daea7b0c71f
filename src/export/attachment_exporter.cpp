/*
 * Writes the attachment bodies of each note into one folder per note below the output root and, in
 * only-modified runs, remembers each folder's path and signature in a JSON state file. For each
 * note, export_note uses the mode flags, the folder's existence and the recorded entry to choose
 * between leaving the folder alone and replacing it. The state is read on first need and changed
 * in memory, and reaches the disk through save_state. Both export_note and keep_note mark notes as
 * seen, so forget_unseen belongs after the last of them and before the final save.
 */
#include "export/attachment_exporter.h"

#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/log.h"
#include "common/unicode_text.h"
#include "export/mime_types.h"
#include "export/pages/note_date_text.h"
#include "export/tree/export_signature.h"
#include "export/tree/export_tree.h"
#include "export/tree/json_state_file.h"
#include "export/tree/safe_path.h"
#include "export/tree/staged_file.h"

namespace larkbox::exports {

namespace fs = std::filesystem;
using evernote::edam::Note;
using evernote::edam::Resource;
using nlohmann::ordered_json;

namespace {

constexpr const char* STATE_FILE = ".export-state-attachments.json";
constexpr const char* ATTACHMENTS_FOLDER = "NotebooksAttachments";

// Made on the first call, so no logger is created during static initialisation.
const Logger& logger() {
    static const Logger instance = get_logger("attachment_exporter");
    return instance;
}

// An unset type differs from an empty one: unset leads straight to ".bin", while an empty string
// still goes through the table lookup.
std::optional<std::string> resource_mime(const Resource& resource) {
    if (resource.__isset.mime) return resource.mime;
    return std::nullopt;
}

// The name before an extension is appended to a name without one.
std::string chosen_file_name(const Resource& resource) {
    if (resource.__isset.attributes && resource.attributes.__isset.fileName && !resource.attributes.fileName.empty()) {
        return resource.attributes.fileName;
    }
    // A nameless JPEG becomes "resource.jpg", and one without a type "resource.bin".
    return "resource" + attachment_guess_extension(resource_mime(resource));
}

// The type only fills in a missing extension: "scan" with image/jpeg becomes "scan.jpg", but
// "scan.png" keeps its name whatever the type says.
std::string resource_filename(const Resource& resource) {
    std::string name = chosen_file_name(resource);
    NameParts parts = split_name(name);
    if (parts.suffix.empty()) return parts.stem + attachment_guess_extension(resource_mime(resource));
    return name;
}

// Two hex digits per byte keep leading zeros, so the bytes 0x0a 0xff give "0aff". Raw hash bytes
// need not be valid UTF-8, which JSON text requires.
std::string resource_hash(const Resource& resource) {
    if (!resource.__isset.data || !resource.data.__isset.bodyHash) return {};
    std::string hex;
    for (unsigned char byte : resource.data.bodyHash) fmt::format_to(std::back_inserter(hex), "{:02x}", byte);
    return hex;
}

// A body of zero bytes is an attachment all the same: an empty file.
bool has_body(const Resource& resource) { return resource.__isset.data && resource.data.__isset.body; }

// Covers the values whose change calls for a rewrite, using the stored body hashes instead of
// hashing bodies again. The creation date is absent, but a change that alters the folder name is
// caught by the path comparison in export_note.
std::string note_signature(const Note& note, const std::string& notebook_name,
                           const std::optional<std::string>& notebook_stack) {
    ordered_json resources = ordered_json::array();
    for (const auto& resource : note.resources) {
        // The extension that resource_filename may add is left out, as it follows from the type
        // recorded beside the name.
        resources.push_back({{"filename", chosen_file_name(resource)},
                             {"mime", resource_mime(resource).value_or("")},
                             {"hash", resource_hash(resource)}});
        // Empty bodies were once left out: their folders are written again.
        if (has_body(resource) && resource.data.body.empty()) resources.back()["empty_file"] = true;
    }
    return export_signature({{"note_guid", note.__isset.guid ? note.guid : ""},
                             {"title", note.__isset.title ? note.title : ""},
                             {"updated", note.__isset.updated ? note.updated : 0},
                             {"notebook_name", notebook_name},
                             {"notebook_stack", notebook_stack.value_or("")},
                             {"resources", resources}});
}

// A missing key, a value that is not a string and an entry that is not an object all read as
// empty. An empty path never equals a note's folder, so such an entry cannot cause a skip.
std::string recorded_text(const ordered_json& entry, const char* key) {
    if (!entry.is_object()) return {};
    auto it = entry.find(key);
    return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string attachment_guess_extension(const std::optional<std::string>& mime) {
    if (!mime) return ".bin";
    std::string type = ascii_lower(strip_unicode_space(*mime));
    // Decided before the table lookup, so the table's order for JPEG extensions has no effect. "
    // Image/JPEG " gets here as "image/jpeg".
    if (type == "image/jpeg") return ".jpg";
    return first_extension_for_mime_type(type).value_or(".bin");
}

AttachmentExporter::AttachmentExporter(fs::path output_root, bool overwrite, bool only_modified)
    : output_root_(std::move(output_root)), overwrite_(overwrite), only_modified_(only_modified) {}

// Stack, notebook and title are cleaned one by one, so a separator inside a title cannot add a
// folder level. Stack "Work", notebook "Plans", title "Trip" and a guid starting "1234abcd" give
// Work/Plans/, then the date, then "_Trip_1234abcd".
fs::path AttachmentExporter::note_folder(const Note& note, const std::string& notebook_name,
                                         const std::optional<std::string>& notebook_stack) const {
    fs::path folder = output_root_ / ATTACHMENTS_FOLDER;
    if (notebook_stack && !notebook_stack->empty()) folder /= sanitize_fs_name(*notebook_stack);
    folder /= sanitize_fs_name(notebook_name);
    const std::string title = note.__isset.title && !note.title.empty() ? note.title : "Untitled";
    const std::string guid8 = note.__isset.guid && !note.guid.empty() ? note.guid.substr(0, 8) : "noguid";
    // A long title gives way so that the guid part, which tells two notes of
    // one title and day apart, always survives.
    const std::string head = format_note_date(note_created_ms(note)) + "_" + sanitize_fs_name(title);
    return folder / sanitize_fs_name_keeping_tail(head, "_" + guid8);
}

void AttachmentExporter::export_note(const Note& note, const std::string& notebook_name,
                                     const std::optional<std::string>& notebook_stack) {
    export_note(note_for_writes(writes_, note), notebook_name, notebook_stack);
}

void AttachmentExporter::export_note(const std::shared_ptr<const Note>& shared, const std::string& notebook_name,
                                     const std::optional<std::string>& notebook_stack) {
    const Note& note = *shared;
    if (!note.__isset.resources || note.resources.empty()) return;
    load_state();
    // Counted before the skip checks, so skipped notes are part of this number too.
    ++stats.notes_with_attachments;
    const fs::path folder = note_folder(note, notebook_name, notebook_stack);
    // Without a guid the folder name serves as key, so a new title or date then makes a new entry.
    const std::string key = note.__isset.guid && !note.guid.empty() ? note.guid : folder.filename().string();
    const std::string signature = note_signature(note, notebook_name, notebook_stack);
    // Taken before anything is removed or created; the decisions below rely on the state at entry.
    const bool existed = fs::exists(folder);
    const ordered_json* found = state_.find(key);
    const ordered_json entry = found ? *found : ordered_json();
    const std::string recorded = recorded_text(entry, "path");

    // Marked ahead of the early returns, so that forget_unseen keeps the entries of skipped notes
    // as well.
    seen_.insert(key);
    // The signature catches changed content, the path a folder that has moved, and the existence
    // check one that was deleted. The files inside are not compared.
    if (only_modified_ && recorded_text(entry, "signature") == signature && recorded == folder.string() && existed) {
        ++stats.notes_skipped_existing;
        keep_folder_files(folder);
        return;
    }
    if (!overwrite_ && !only_modified_ && existed) {
        ++stats.notes_skipped_existing;
        return;
    }
    // After a renamed title the recorded path still names the old folder, which would otherwise
    // stay beside the new one.
    if (only_modified_ && !recorded.empty() && recorded != folder.string()) remove_recorded_folder(recorded);
    // Clearing the folder first keeps files of attachments since taken off the note from staying
    // among the new ones.
    if (existed && (overwrite_ || only_modified_)) remove_recorded_folder(folder);
    create_folders_below(output_root_, folder, access_);
    if (ledger_) ledger_->keep_folder(folder);
    write_files(shared, folder);
    // Queued files may still be unwritten here; the entry is only in memory until save_state.
    if (only_modified_) state_.insert(key, {{"path", folder.string()}, {"signature", signature}});
}

void AttachmentExporter::keep_note(const std::string& guid) {
    if (!ledger_ || guid.empty()) return;
    load_state();
    const ordered_json* entry = state_.find(guid);
    if (!entry) return;
    // Marked before the path is checked, so the entry survives even when its folder is not listed.
    seen_.insert(guid);
    const fs::path folder = recorded_text(*entry, "path");
    if (lies_inside(output_root_ / ATTACHMENTS_FOLDER, folder)) keep_folder_files(folder);
}

// No entry means unknown, not gone, and gives false. Outside only-modified runs no state is
// loaded, so the answer is then false for every guid.
bool AttachmentExporter::folder_gone(const std::string& guid) {
    if (guid.empty()) return false;
    load_state();
    const ordered_json* entry = state_.find(guid);
    if (!entry) return false;
    const std::string folder = recorded_text(*entry, "path");
    return !folder.empty() && !fs::exists(folder);
}

bool AttachmentExporter::has_state() {
    load_state();
    return state_read_;
}

void AttachmentExporter::keep_folder_files(const fs::path& folder) const {
    if (!ledger_) return;
    ledger_->keep_folder(folder);
    // The folder holds one note's attachments and nothing else of the export.
    std::error_code error;
    // With the error code forms a missing folder ends the loop instead of throwing. Links are not
    // followed, so neither they nor subfolders are listed.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (fs::is_regular_file(it->symlink_status(error))) ledger_->keep(it->path());
}

void AttachmentExporter::save_state() {
    // Saved along the way as a run may stop anywhere, but only when it moved.
    if (!only_modified_ || !state_loaded_ || saved_revision_ == state_.revision()) return;
    JsonTextWriter writer({.ensure_ascii = false, .sort_keys = false, .indent = 2});
    state_.write(writer);
    write_text_file(output_root_ / STATE_FILE, writer.take(), access_);
    // Set after the write, so if that throws, the next call tries again.
    saved_revision_ = state_.revision();
}

// Changes only the state in memory; the folders stay, and the file follows at the next save_state.
void AttachmentExporter::forget_unseen() {
    state_.keep_if([this](const std::string& key, const ordered_json&) { return seen_.contains(key); });
}

void AttachmentExporter::write_files(const std::shared_ptr<const Note>& shared, const fs::path& folder) {
    const Note& note = *shared;
    const std::size_t count = note.resources.size();
    // At least two digits, more when the count needs them, so names sort in note order: 7
    // attachments give "01_" to "07_", 120 give "001_" to "120_".
    const std::size_t width = std::max<std::size_t>(2, std::to_string(count).size());
    for (std::size_t i = 1; i <= count; ++i) {
        const Resource& resource = note.resources[i - 1];
        if (!has_body(resource)) {
            // The number is still used up, so later files keep their position in the note and the
            // sequence shows a gap.
            ++stats.files_missing_body;
            logger().warning("Attachment {} '{}' of note '{}' [{}] has no data and was not written to {}.", i,
                             chosen_file_name(resource), note.title, note.guid, ATTACHMENTS_FOLDER);
            continue;
        }
        // The cleaned name holds no separator, so the file stays in its folder.
        const std::string name = sanitize_fs_name(fmt::format("{:0{}}_{}", i, width, resource_filename(resource)));
        const fs::path path = folder / name;
        if (ledger_) ledger_->keep(path);
        // The task shares ownership of the note, so the body outlives this call, and it copies the
        // access value instead of reaching back into the exporter.
        write_or_queue(writes_, path, resource.data.body.size(), [shared, i, path, access = access_] {
            StagedFile file(path, access);
            file.write(shared->resources[i - 1].data.body);
            file.commit();
        });
        ++stats.files_written;
    }
}

// Folders named in a state file are removed only below this export's
// attachments folder: the file may be stale, edited or from elsewhere.
void AttachmentExporter::remove_recorded_folder(const fs::path& folder) const {
    // Files still on their way into the folder would outlive its removal.
    finish_writes(writes_);
    // Checked from the output root, so that a linked attachments folder
    // counts as the link it is.
    if (lies_inside(output_root_ / ATTACHMENTS_FOLDER, folder)) exports::remove_recorded_folder(output_root_, folder);
}

void AttachmentExporter::load_state() {
    if (!only_modified_ || state_loaded_) return;
    // Set before reading, so a missing or unreadable file is not tried again for each note.
    state_loaded_ = true;
    std::optional<StateMap> state = read_state_map_file(output_root_ / STATE_FILE);
    if (!state) return;
    state_read_ = true;
    state_ = std::move(*state);
    // The file holds what was read; what was dropped must go from it too.
    saved_revision_ = state_.revision();
    state_.keep_if([](const std::string&, const ordered_json& entry) { return entry.is_object(); });
}

}  // namespace larkbox::exports
