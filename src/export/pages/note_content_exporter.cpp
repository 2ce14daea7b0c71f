#include "export/pages/note_content_exporter.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "common/case_fold.h"
#include "common/file_text.h"
#include "common/log.h"
#include "common/unicode_text.h"
#include "export/pages/exported_pages.h"
#include "export/pages/html_index_data.h"
#include "export/pages/html_index_files.h"
#include "export/pages/html_word_index.h"
#include "export/pages/html_word_record.h"
#include "export/pages/link_path.h"
#include "export/pages/markdown_front_matter.h"
#include "export/pages/note_date_text.h"
#include "export/pages/note_tasks.h"
#include "export/tree/export_signature.h"
#include "export/tree/export_tree.h"
#include "export/tree/json_state_file.h"
#include "export/tree/safe_path.h"
#include "export/tree/staged_file.h"
#include "markup/html_to_gfm.h"
#include "markup/html_to_markdown.h"

namespace larkbox::exports {

namespace fs = std::filesystem;
using evernote::edam::Note;
using evernote::edam::Resource;
using nlohmann::ordered_json;

namespace {

const Logger& logger() {
    static const Logger instance = get_logger("note_content_exporter");
    return instance;
}

// Raised whenever pages or Markdown files render differently for the same
// note, so that an only-modified run writes every page once more instead of
// keeping the older rendering until the note itself changes. 2: to-do boxes,
// escaped Markdown text, percent-encoded links. 3: links back to the
// notebook and the index, the update time in the manifest.
// 4: every attachment linked under its own name, also empty ones and those
// the text does not show. 5: Markdown text escaped only where it would turn
// into markup, code blocks fenced in the plain flavour, struck-through text.
constexpr int PAGE_RENDERING = 5;

std::string optional_text(bool is_set, const std::string& value) { return is_set ? value : std::string(); }

std::string note_guid(const Note& note) { return optional_text(note.__isset.guid, note.guid); }
std::string note_title(const Note& note) { return optional_text(note.__isset.title, note.title); }
std::vector<std::string> note_tags(const Note& note) {
    return note.__isset.tagNames ? note.tagNames : std::vector<std::string>{};
}

std::string guid_prefix(const Note& note) {
    std::string guid = note_guid(note);
    return guid.empty() ? "noguid" : guid.substr(0, 8);
}

// A body of zero bytes is an attachment all the same: an empty file.
bool has_body(const Resource& resource) { return resource.__isset.data && resource.data.__isset.body; }

std::string hex_lower(const std::string& bytes) {
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) fmt::format_to(std::back_inserter(hex), "{:02x}", byte);
    return hex;
}

std::optional<std::string> resource_hash_hex(const Resource& resource) {
    if (resource.__isset.data && resource.data.__isset.bodyHash && !resource.data.bodyHash.empty()) {
        return hex_lower(resource.data.bodyHash);
    }
    return std::nullopt;
}

std::optional<std::string> resource_mime(const Resource& resource) {
    if (resource.__isset.mime) return resource.mime;
    return std::nullopt;
}

std::string resource_original_filename(const Resource& resource) {
    if (resource.__isset.attributes && resource.attributes.__isset.fileName) {
        std::string_view name = strip_unicode_space(resource.attributes.fileName);
        if (!name.empty()) return std::string(name);
    }
    return "resource" + content_guess_extension(resource_mime(resource));
}

std::string display_name_of(const Resource& resource) {
    std::string cleaned = sanitize_asset_fs_name(resource_original_filename(resource));
    if (split_name(cleaned).suffix.empty()) {
        cleaned = sanitize_asset_fs_name(cleaned + content_guess_extension(resource_mime(resource)));
    }
    return cleaned;
}

// The attachment's own file name, as links and lists show it: the stored
// file names (hash, position, cleaned name) are for the file system.
std::string attachment_label(const Resource& resource) {
    std::string name = resource_original_filename(resource);
    if (split_name(name).suffix.empty()) name += content_guess_extension(resource_mime(resource));
    // Line breaks and other controls would break the line of a list item.
    std::replace_if(
        name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }, ' ');
    return name;
}

// The assets of a note that its text links nowhere, listed after the
// Markdown body so that every attachment has a link there.
std::vector<AssetEntry> unlinked_assets(const std::vector<AssetEntry>& assets, const std::set<std::string>& linked) {
    std::vector<AssetEntry> unlinked;
    std::copy_if(assets.begin(), assets.end(), std::back_inserter(unlinked),
                 [&](const AssetEntry& asset) { return !linked.contains(asset.link_path); });
    return unlinked;
}

// The Markdown of the body followed by its attachments list, each converted
// on its own so that markup left open in the body cannot take in the list.
std::string markdown_with_attachments(const std::string& html, const std::set<std::string>& linked,
                                      const std::vector<AssetEntry>& assets,
                                      const std::function<std::string(std::string_view)>& convert) {
    std::string markdown = convert(html);
    const std::string section = render_assets_section(unlinked_assets(assets, linked));
    if (section.empty()) return markdown;
    const std::string list = convert(section);
    if (strip_unicode_space(markdown).empty()) return list;
    return markdown + "\n" + list;
}

std::string index_text(std::size_t index, std::size_t count) {
    std::size_t width = std::max<std::size_t>(2, std::to_string(count).size());
    return fmt::format("{:0{}}", index, width);
}

std::string derive_note_base_name(const Note& note) {
    std::string title = note_title(note);
    return sanitize_fs_name(title.empty() ? "Untitled" : title);
}

// Whether a relative path is plain names joined by single slashes, as a
// part-by-part comparison would give it back.
bool plain_names(std::string_view text) {
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t end = text.find('/', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view name = text.substr(at, end - at);
        if (name.empty() || name == "." || name == "..") return false;
        at = end + 1;
    }
    return true;
}

std::string relative_text(const fs::path& path, const fs::path& root) {
    // Paths made below the root are its text and plain names: cut, as
    // comparing them part by part cost every note.
    const std::string& text = path.native();
    const std::string& base = root.native();
    if (!base.empty() && base.back() != '/' && text.size() > base.size() + 1 && text.starts_with(base) &&
        text[base.size()] == '/') {
        const std::string_view rest = std::string_view(text).substr(base.size() + 1);
        if (plain_names(rest)) return std::string(rest);
    }
    return path.lexically_relative(root).generic_string();
}

std::string recorded_path(const ordered_json& entry) {
    if (!entry.is_object()) return {};
    auto it = entry.find("path");
    return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

const ordered_json* recorded_links(const ordered_json* entry) {
    if (!entry || !entry->is_object()) return nullptr;
    const auto links = entry->find("asset_paths");
    return links != entry->end() && links->is_array() ? &*links : nullptr;
}

std::string recorded_signature(const ordered_json& entry) {
    if (!entry.is_object()) return {};
    auto it = entry.find("signature");
    return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The flavour recorded with a Markdown file. Plain files record none, so
// that their state stays as earlier versions wrote it.
std::string flavor_to_record(markup::MarkdownFlavor flavor) {
    return flavor == markup::MarkdownFlavor::plain ? std::string() : std::string(markup::markdown_flavor_name(flavor));
}

std::string recorded_flavor(const ordered_json& entry) {
    const auto it = entry.find("markdown_flavor");
    return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string content_guess_extension(const std::optional<std::string>& mime) {
    std::string type = ascii_lower(strip_unicode_space(mime.value_or("")));
    if (type == "image/jpeg") return ".jpg";
    if (type == "image/png") return ".png";
    if (type == "application/pdf") return ".pdf";
    if (type.starts_with("image/")) return "." + type.substr(6);
    return ".bin";
}

LazyHtmlBody::LazyHtmlBody(std::string content, markup::MediaMap media)
    : content_(std::move(content)), media_(std::move(media)) {}

const markup::HtmlBody& LazyHtmlBody::rendered() const {
    std::call_once(once_, [this] {
        body_ = markup::render_enml_body(content_, media_);
        decltype(content_)().swap(content_);
    });
    return body_;
}

struct NoteContentExporter::RenderedNote {
    markup::MediaMap media;
    std::vector<AssetEntry> assets;
    // The asset files the note's pages link, recorded with each page so
    // that a later run never removes a file a page still links.
    std::vector<std::string> asset_paths;
    std::shared_ptr<const LazyHtmlBody> body;
    std::vector<markup::NoteLink> links;
    std::string tasks_section;  // HTML; converted for Markdown
};

NoteContentExporter::NoteContentExporter(fs::path output_root, bool overwrite, bool only_modified,
                                         markup::MarkdownFlavor markdown_flavor)
    : output_root_(std::move(output_root)),
      overwrite_(overwrite),
      only_modified_(only_modified),
      markdown_flavor_(markdown_flavor) {}

void NoteContentExporter::place_note(const std::string& guid, const std::string& title,
                                     const std::string& notebook_name,
                                     const std::optional<std::string>& notebook_stack, bool deleted, bool html) {
    // The names claimed now are the ones the note's files get when it is
    // exported: a name asked for again by its owner stays its own.
    Note note;
    note.__set_guid(guid);
    note.__set_title(title);
    const fs::path path = choose_file(note, note_folder(notebook_name, notebook_stack, deleted), html ? ".html" : ".md");
    (html ? html_places_ : md_places_).place(guid, relative_text(path, output_root_));
}

bool NoteContentExporter::has_place(const std::string& guid) const {
    return html_places_.has(guid) || md_places_.has(guid);
}

ordered_json NoteContentExporter::link_record(const std::vector<markup::NoteLink>& links, bool html) const {
    const NotePlaces& places = html ? html_places_ : md_places_;
    const bool wiki = !html && wiki_links_;
    ordered_json record = ordered_json::object();
    for (const markup::NoteLink& link : links) {
        ordered_json place = places.relative_path(link.guid).value_or(std::string());
        // A wiki link names its note by a name that changes when another
        // note's file takes the same name.
        if (wiki) place = ordered_json::array({place, places.wiki_name(link.guid).value_or("")});
        record[link.guid] = std::move(place);
    }
    return record;
}

bool NoteContentExporter::files_gone(const ordered_json& entry) const {
    const std::string path = recorded_path(entry);
    if (!path.empty() && !exists_or_queued(writes_, path)) return true;
    if (const ordered_json* links = recorded_links(&entry))
        for (const auto& link : *links)
            if (link.is_string() && !exists_or_queued(writes_, link.get<std::string>())) return true;
    return false;
}

bool NoteContentExporter::needs_rewrite(const std::string& guid) {
    if (guid.empty()) return false;
    load_state();
    for (const bool html : {true, false}) {
        const ordered_json* entry = (html ? html_notes_ : md_notes_).find(guid);
        if (!entry || !entry->is_object()) continue;
        if (files_gone(*entry)) return true;
        const auto recorded = entry->find("note_links");
        if (recorded == entry->end() || !recorded->is_object()) continue;
        std::vector<markup::NoteLink> links;
        for (const auto& [target, place] : recorded->items()) links.push_back({target, {}});
        if (link_record(links, html) != *recorded) return true;
    }
    return false;
}

bool NoteContentExporter::export_note(const Note& note, const std::string& notebook_name,
                                      const std::optional<std::string>& notebook_stack, bool export_html,
                                      bool export_md) {
    HandedNote handed{note_for_writes(writes_, note), nullptr, {}, std::nullopt, std::nullopt, {}};
    return export_note(handed, notebook_name, notebook_stack, export_html, export_md);
}

bool NoteContentExporter::export_note(HandedNote& handed, const std::string& notebook_name,
                                      const std::optional<std::string>& notebook_stack, bool export_html,
                                      bool export_md) {
    if (!export_html && !export_md) return false;
    load_state();
    const bool stacked = notebook_stack && !notebook_stack->empty();
    const fs::path& folder = note_folder(notebook_name, notebook_stack, handed.deleted.has_value());
    for (const fs::path& made : {folder, output_root_ / "images", output_root_ / "attachments"}) make_folder(made);

    RenderedNote rendered;
    export_assets(handed, stacked ? 3 : 2, rendered);
    if (!handed.body || handed.body->media() != rendered.media)
        handed.body = std::make_shared<const LazyHtmlBody>(
            handed.note->__isset.content ? handed.note->content : std::string(), rendered.media);
    rendered.body = handed.body;
    if (!handed.links) handed.links = markup::find_note_links(handed.note->__isset.content ? handed.note->content : "");
    rendered.links = *handed.links;
    rendered.tasks_section = render_tasks_section(handed.tasks);

    bool written = false;
    if (export_html)
        written |= export_file(Format::html, handed.note, notebook_name, notebook_stack, folder, rendered,
                               handed.deleted);
    if (export_md)
        written |= export_file(Format::md, handed.note, notebook_name, notebook_stack, folder, rendered,
                               handed.deleted);
    if (written) ++stats.notes_written;
    return written;
}

void NoteContentExporter::make_folder(const fs::path& folder) {
    // This exporter never removes a folder, so that one made (and checked
    // for links) once in a run stays as it is; the notes of one notebook
    // need not check it again.
    if (folders_made_.contains(folder.native())) return;
    create_folders_below(output_root_, folder, access_);
    folders_made_.insert(folder.native());
    if (ledger_) ledger_->keep_folder(folder);
}

void NoteContentExporter::export_assets(HandedNote& handed, int depth, RenderedNote& rendered) {
    const Note& note = *handed.note;
    if (!note.__isset.resources) return;
    const std::size_t count = note.resources.size();
    std::string up;
    for (int i = 0; i < depth; ++i) up += "../";
    for (std::size_t i = 1; i <= count; ++i) {
        const Resource& resource = note.resources[i - 1];
        if (!has_body(resource)) {
            ++stats.attachments_missing_body;
            logger().warning("Attachment {} '{}' of note '{}' [{}] has no data and was not written to the pages in {}.",
                             i, resource_original_filename(resource), note.title, note.guid, output_root_.string());
            continue;
        }
        const std::string display_name = display_name_of(resource);
        const std::string label = attachment_label(resource);
        const std::optional<std::string> hash = resource_hash_hex(resource);
        const std::string prefix = hash ? hash->substr(0, 8) : ascii_lower(guid_prefix(note));
        const std::string asset_name = sanitize_asset_fs_name(prefix + "_" + index_text(i, count) + "_" + display_name);
        const std::string mime = resource_mime(resource).value_or("");
        const bool is_image = ascii_lower(strip_ascii_space(mime)).starts_with("image/");
        const std::string folder = is_image ? "images" : "attachments";
        const fs::path asset_path = output_root_ / folder / asset_name;
        const std::string guid = note_guid(note);
        const std::string key = hash ? *hash : (guid.empty() ? "noguid" : guid) + ":" + std::to_string(i);
        // A run that replaces files and keeps no state need not know.
        const bool exists = (only_modified_ || !overwrite_) && exists_or_queued(writes_, asset_path);
        if (ledger_) ledger_->keep(asset_path);
        bool write = !exists || overwrite_;
        // Only an only-modified run reads its state again: the others keep
        // none, so that their memory does not grow with every asset.
        if (only_modified_) {
            const std::string signature = export_signature({{"note_guid", note_guid(note)},
                                                            {"hash", hash.value_or("")},
                                                            {"index", i},
                                                            {"asset_name", asset_name},
                                                            {"mime", mime},
                                                            {"size", resource.data.body.size()}});
            const ordered_json* found = assets_.find(key);
            const ordered_json entry = found ? *found : ordered_json();
            write = recorded_signature(entry) != signature || recorded_path(entry) != asset_path.string() || !exists;
            linked_assets_.insert(asset_path);
            const std::string old_path = recorded_path(entry);
            if (write && !old_path.empty() && !linked_assets_.contains(old_path) &&
                !linked_by_other_page(old_path, note_guid(note))) {
                remove_old_path(old_path, asset_path);
            }
            assets_[key] = {{"path", asset_path.string()}, {"signature", signature}};
            seen_assets_.insert(asset_path.string());
        }
        if (write) {
            write_asset(handed, i, asset_path);
            ++stats.attachments_written;
        }
        const std::string link = up + folder + "/" + percent_encode_segment(asset_name);
        rendered.assets.push_back({link, label, is_image});
        rendered.asset_paths.push_back(asset_path.string());
        if (hash) rendered.media[*hash].push_back({link, label});
    }
}

void NoteContentExporter::write_asset(HandedNote& handed, std::size_t index, const fs::path& path) {
    const std::shared_ptr<const Note>& note = handed.note;
    const std::uint64_t size = note->resources[index - 1].data.body.size();
    const auto write = [note, index, path, access = access_] {
        StagedFile file(path, access);
        file.write(note->resources[index - 1].data.body);
        file.commit();
    };
    const auto source = handed.assets.find(index);
    if (source != handed.assets.end() && source->second.path != path) {
        // The same bytes went to the other format's folder just before (a
        // job queued earlier, so started earlier): one more name for them.
        write_or_queue(writes_, path, size, [from = source->second, path, size, write] {
            if (from.written.get() && place_second_name(from.path, path, size)) return;
            write();
        });
        return;
    }
    auto written = std::make_shared<std::promise<bool>>();
    handed.assets[index] = {path, written->get_future().share()};
    write_or_queue(writes_, path, size, [written, write] {
        try {
            write();
        } catch (...) {
            written->set_value(false);
            throw;
        }
        written->set_value(true);
    });
}

const fs::path& NoteContentExporter::note_folder(const std::string& notebook_name,
                                                 const std::optional<std::string>& notebook_stack, bool deleted) {
    // A notebook's notes come one after the other: its folder is decided
    // once, as its claims would answer every note the same.
    std::string key = std::string(deleted ? "trash" : "notebook") + '\0' + notebook_stack.value_or("") + '\0' +
                      notebook_name;
    if (const auto known = note_folders_.find(key); known != note_folders_.end()) return known->second;
    // Stacks whose names differ only in letter case share a folder, as a
    // file system ignoring case would have them; notebooks never do, and the
    // trash's folder is its own beside a notebook named "Trash".
    fs::path folder = output_root_ / "Notebooks";
    if (notebook_stack && !notebook_stack->empty()) {
        const std::string stack = sanitize_fs_name(*notebook_stack);
        folder /= claims_->claim(folder, stack, "stack:" + fold_case(stack));
    }
    const std::string owner =
        deleted ? std::string("trash") : "notebook:" + notebook_stack.value_or("") + '\0' + notebook_name;
    folder /= claims_->claim(folder, sanitize_fs_name(notebook_name), owner);
    return note_folders_.emplace(std::move(key), std::move(folder)).first->second;
}

fs::path NoteContentExporter::choose_file(const Note& note, const fs::path& folder, const std::string& extension,
                                          bool* known_absent) {
    const std::string base = derive_note_base_name(note);
    const std::string owner = note_guid(note).empty() ? "title:" + base : note_guid(note);
    const std::string preferred = sanitize_fs_name(base + extension);
    // Notes whose titles differ only in letter case, or not at all, get
    // names of their own in the order they come.
    if (overwrite_ || only_modified_) return folder / claims_->claim(folder, preferred, owner);
    const bool twin = claims_->claimed_by_other(folder, preferred, owner);
    if (!twin && !on_disk_.holds(folder, preferred)) {
        // Not in the folder before the run, and the name is this note's
        // alone: no file is there but one this run writes for it. Notes
        // without a guid share their owner with others of their title.
        if (known_absent) *known_absent = !note_guid(note).empty();
        return folder / claims_->claim(folder, preferred, owner);
    }
    // A long title gives way so that the guid part survives; otherwise the
    // alternative equals the first name and the note is lost.
    const fs::path path =
        folder / claims_->claim(folder, sanitize_fs_name_keeping_tail(base, "_" + guid_prefix(note) + extension), owner);
    // A run that neither replaces nor keeps names leaves a file that is there.
    if (!twin && !on_disk_.holds(folder, path.filename().string())) numbered_beside_earlier_ = true;
    return path;
}

bool NoteContentExporter::export_file(Format format, const std::shared_ptr<const Note>& shared,
                                      const std::string& notebook_name,
                                      const std::optional<std::string>& notebook_stack, const fs::path& folder,
                                      const RenderedNote& rendered,
                                      const std::optional<HandedNote::DeletedFrom>& deleted) {
    const Note& note = *shared;
    const bool html = format == Format::html;
    bool known_absent = false;
    const fs::path path = choose_file(note, folder, html ? ".html" : ".md", &known_absent);
    // Pages alone are named by it (the manifest, the way back to the index).
    const std::string relative = html ? relative_text(path, output_root_) : std::string();
    const std::string title = note_title(note);
    const std::int64_t created_ms = note_created_ms(note);
    const std::string created = format_note_date(created_ms);
    const std::int64_t updated_ms = note_updated_ms(note);
    const std::vector<std::string> tags = note_tags(note);
    const std::string stem = path.stem().string();
    if (html) {
        manifest_changed_ = true;
        manifest_notes()[relative] = ManifestEntry{.title = title.empty() ? stem : title,
                                                   .note_guid = note_guid(note),
                                                   .created = created,
                                                   .created_ts = created_ms,
                                                   .updated = format_note_date(updated_ms),
                                                   .updated_ts = updated_ms,
                                                   .tags = tags,
                                                   .notebook_name = notebook_name,
                                                   .notebook_stack = notebook_stack};
    }
    const bool gfm = !html && markdown_flavor_ == markup::MarkdownFlavor::gfm;
    const std::string reminder = html ? render_note_reminder(note) : std::string();
    // Only files that link other notes record where those are, so that the
    // files of other notes keep their signatures. Like the signature, only
    // an only-modified run keeps it: the others keep no state.
    const ordered_json note_links = only_modified_ ? link_record(rendered.links, html) : ordered_json();
    std::string signature;
    if (only_modified_) {
        ordered_json media = ordered_json::object();
        for (const auto& [hash, links] : rendered.media)
            for (const markup::MediaLink& link : links) media[hash].push_back({link.path, link.name});
        ordered_json asset_list = ordered_json::array();
        for (const auto& asset : rendered.assets)
            asset_list.push_back({asset.link_path, asset.display_name, asset.is_image});
        ordered_json payload = {{"format", html ? "html" : "md"},
                                {"note_guid", note_guid(note)},
                                {"title", title},
                                {"updated", note.__isset.updated ? note.updated : 0},
                                {"created", note.__isset.created ? note.created : 0},
                                {"notebook_name", notebook_name},
                                {"notebook_stack", notebook_stack.value_or("")},
                                {"tags", tags},
                                {"assets", media},
                                {"asset_list", asset_list}};
        if (gfm) {
            // The plain flavour's payload stays as it was, so that its files are
            // not rewritten; a change of flavour changes the signature.
            payload["markdown_flavor"] = markup::markdown_flavor_name(markdown_flavor_);
            payload["source_url"] = note.__isset.attributes && note.attributes.__isset.sourceURL
                                        ? note.attributes.sourceURL
                                        : std::string();
        }
        if (deleted)
            payload["deleted_from"] = {{"notebook_name", deleted->notebook_name},
                                       {"notebook_stack", deleted->notebook_stack.value_or("")}};
        if (!note_links.empty()) payload["note_links"] = note_links;
        // Tasks and the note's own reminder are shown as rendered here: their
        // text is what a file must be rewritten for, also when a task changed
        // and the note did not. Notes without them keep their signatures.
        if (!rendered.tasks_section.empty()) payload["tasks"] = rendered.tasks_section;
        if (!reminder.empty()) payload["reminder"] = reminder;
        if (const std::string details = front_matter_details(note); gfm && !details.empty())
            payload["front_matter_details"] = details;
        signature = export_signature(payload);
    }
    StateMap& map = html ? html_notes_ : md_notes_;
    const std::string key = note_guid(note).empty() ? stem : note_guid(note);
    const ordered_json* found = only_modified_ ? map.find(key) : nullptr;
    const ordered_json entry = found ? *found : ordered_json();
    // Whether the file is there matters to a run that keeps files or
    // compares them with its state, not to one that replaces them.
    const bool exists = (only_modified_ || !overwrite_) &&
                        (known_absent ? queued(writes_, path) : exists_or_queued(writes_, path));
    if (only_modified_) seen_notes_.insert(key);
    if (ledger_) ledger_->keep(path);
    if (exists && !overwrite_ && !only_modified_) {
        ++stats.notes_skipped_existing;
        return false;
    }
    const auto rendering = entry.is_object() ? entry.find("rendering") : entry.end();
    const bool same_rendering = rendering != entry.end() && *rendering == PAGE_RENDERING;
    if (only_modified_ && same_rendering && recorded_signature(entry) == signature &&
        recorded_path(entry) == path.string() && exists) {
        map[key]["asset_paths"] = rendered.asset_paths;
        record_links(key, rendered.asset_paths);
        ++stats.notes_skipped_existing;
        return false;
    }
    // Rendered by the worker that writes the file. The places are complete
    // before the first note is handed over and stay as they are.
    const NotePlaces& places = html ? html_places_ : md_places_;
    const auto linked_body = [body = rendered.body, places = &places,
                              from = relative_text(folder, output_root_)](auto&& on_link) {
        return markup::rewrite_note_links(body->html(), [&](const markup::NoteLink& link) {
            auto target = places->link_from(from, link.guid);
            if (target) on_link(*target, link.guid);
            return target;
        });
    };
    std::function<std::string()> render;
    if (html) {
        // A deleted note's page says where it was: "Trash / Stack / Notebook".
        const std::string shown_notebook = deleted ? deleted->notebook_name : notebook_name;
        const std::optional<std::string> shown_stack =
            deleted ? std::optional<std::string>("Trash" + (deleted->notebook_stack && !deleted->notebook_stack->empty()
                                                                 ? " / " + *deleted->notebook_stack
                                                                 : std::string()))
                    : notebook_stack;
        // The page's parts are made by the worker too: the exporting thread
        // only decides on the page.
        render = [page_title = note.__isset.title ? std::optional<std::string>(title) : std::nullopt, title,
                  shown_notebook, shown_stack, tags, created, reminder, linked_body, assets = rendered.assets,
                  tasks = rendered.tasks_section, relative, notebook_name, notebook_stack] {
            return render_note_page({page_title,
                                     render_note_header(title, shown_notebook, shown_stack, tags, created) + reminder,
                                     linked_body([](const std::string&, const std::string&) {}),
                                     render_assets_section(assets) + tasks,
                                     render_breadcrumbs(relative, notebook_name, notebook_stack)});
        };
    } else {
        std::string front_matter;
        if (gfm)
            front_matter = deleted ? markdown_front_matter(note, deleted->notebook_name, deleted->notebook_stack, true)
                                   : markdown_front_matter(note, notebook_name, notebook_stack);
        render = [front_matter = std::move(front_matter), gfm,
                  linked_body, body = rendered.body, assets = rendered.assets, tasks = rendered.tasks_section,
                  places = &places, wiki = wiki_links_] {
            std::map<std::string, std::string> names;
            const std::string page_body = linked_body([&](const std::string& target, const std::string& guid) {
                if (!wiki) return;
                if (const auto name = places->wiki_name(guid)) names[target] = *name;
            });
            const markup::WikiTargets targets = [&names](const std::string& href) -> std::optional<std::string> {
                const auto it = names.find(href);
                if (it == names.end()) return std::nullopt;
                return it->second;
            };
            const markup::WikiTargets* by_name = wiki ? &targets : nullptr;
            const auto convert = [gfm, by_name](std::string_view text) {
                return gfm ? markup::html_to_gfm(text, by_name) : markup::html_to_markdown(text, by_name);
            };
            std::string markdown = markdown_with_attachments(page_body, body->linked(), assets, convert);
            if (!tasks.empty()) markdown += (markdown.empty() ? "" : "\n") + convert(tasks);
            if (!gfm) return markdown;
            return front_matter + (markdown.empty() ? "" : "\n" + markdown);
        };
    }
    if (only_modified_ && !recorded_path(entry).empty() && recorded_path(entry) != path.string()) {
        const fs::path old_path = recorded_path(entry);
        if (html && manifest_notes().erase(relative_text(old_path, output_root_)) > 0) manifest_changed_ = true;
        remove_old_path(old_path, path);
    }
    // The page's text is a few times the note's content at most.
    write_or_queue(writes_, path, 3 * note.content.size() + 4096,
                   [path, render = std::move(render), access = access_] {
        StagedFile file(path, access);
        file.write(render());
        file.commit();
    });
    if (only_modified_) {
        ordered_json& recorded = map[key];
        recorded = {{"path", path.string()},
                    {"signature", signature},
                    {"asset_paths", rendered.asset_paths},
                    {"rendering", PAGE_RENDERING}};
        if (gfm) recorded["markdown_flavor"] = flavor_to_record(markdown_flavor_);
        if (!note_links.empty()) recorded["note_links"] = note_links;
        record_links(key, rendered.asset_paths);
    }
    return true;
}

bool NoteContentExporter::needs_every_note(bool html) {
    if (!only_modified_) return false;
    if (!needs_every_note_) {
        load_state();
        const std::string flavor = html ? std::string() : flavor_to_record(markdown_flavor_);
        needs_every_note_ = false;
        for (const auto& [key, entry] : (html ? html_notes_ : md_notes_).in_order()) {
            if (!entry->is_object()) continue;
            const auto rendering = entry->find("rendering");
            if (rendering == entry->end() || *rendering != PAGE_RENDERING || recorded_flavor(*entry) != flavor) {
                needs_every_note_ = true;
                break;
            }
        }
    }
    return *needs_every_note_;
}

namespace {

// The asset files a recorded page links, or nothing when the entry records
// no list (a page of an earlier version, which may link anything).
}  // namespace

void NoteContentExporter::record_links(const std::string& key, const std::vector<std::string>& asset_paths) {
    if (!page_links_) return;
    for (const std::string& path : asset_paths) page_links_->linked[path].insert(key);
}

bool NoteContentExporter::linked_by_other_page(const std::string& asset_path, const std::string& guid) {
    // Built at the first question, as few runs ask one: which pages link
    // each asset, and which pages record no links.
    if (!page_links_) {
        page_links_.emplace();
        for (const StateMap* map : {&html_notes_, &md_notes_}) {
            for (const auto& [key, entry] : map->in_order()) {
                if (!entry->is_object()) continue;
                const ordered_json* links = recorded_links(entry);
                if (!links) {
                    page_links_->unlisted.insert(*key);
                    continue;
                }
                for (const auto& link : *links)
                    if (link.is_string()) page_links_->linked[link.get<std::string>()].insert(*key);
            }
        }
    }
    // The index may name pages whose entries changed since: each is checked
    // against its entry as it is now.
    const auto other_page = [&](const std::string& key, bool links_it) {
        if (!guid.empty() && key == guid) return false;  // this note's pages are being rewritten
        for (const StateMap* map : {&html_notes_, &md_notes_}) {
            const ordered_json* entry = map->find(key);
            if (!entry || !entry->is_object()) continue;
            const ordered_json* links = recorded_links(entry);
            if (!links) return true;
            if (links_it && std::find(links->begin(), links->end(), asset_path) != links->end()) return true;
        }
        return false;
    };
    for (const std::string& key : page_links_->unlisted)
        if (other_page(key, false)) return true;
    const auto linked = page_links_->linked.find(asset_path);
    if (linked == page_links_->linked.end()) return false;
    for (const std::string& key : linked->second)
        if (other_page(key, true)) return true;
    return false;
}

void NoteContentExporter::remove_old_path(const fs::path& old_path, const fs::path& new_path) const {
    // A file removed now must not come back from a write still on its way.
    finish_writes(writes_);
    // A file this run wrote or kept (another note took the name) stays.
    if (old_path == new_path || (ledger_ && ledger_->kept(old_path))) return;
    if (!remove_recorded_file(output_root_, old_path))
        logger().debug("Failed to delete stale content export file {}", old_path.string());
}

void NoteContentExporter::load_state() {
    if (!only_modified_ || state_loaded_) return;
    state_loaded_ = true;
    StateFileContent state = read_state_file(output_root_ / CONTENT_STATE_FILE, {"html_notes", "md_notes", "assets"});
    for (auto [name, map] :
         {std::pair{"html_notes", &html_notes_}, std::pair{"md_notes", &md_notes_}, std::pair{"assets", &assets_}})
        *map = state.take_map(name);
    state_read_ = state.read;
    if (state.read) saved_revision_ = state_revision();
    // Lists of an earlier version's runs: their files are this export's too.
    if (!ledger_) return;
    for (const StateMap* map : {&html_notes_, &md_notes_, &assets_})
        for (const auto& [key, entry] : map->in_order())
            if (const std::string path = recorded_path(*entry); !path.empty()) ledger_->add_earlier(path);
}

bool NoteContentExporter::has_state() {
    load_state();
    return state_read_;
}

void NoteContentExporter::keep_note(const std::string& guid) {
    if (guid.empty()) return;
    load_state();
    for (const StateMap* map : {&html_notes_, &md_notes_}) {
        const ordered_json* entry = map->find(guid);
        if (!entry || !entry->is_object()) continue;
        seen_notes_.insert(guid);
        if (!ledger_) continue;
        if (const std::string path = recorded_path(*entry); !path.empty()) ledger_->keep(path);
        const ordered_json* links = recorded_links(entry);
        if (!links) continue;
        for (const auto& link : *links) {
            if (!link.is_string()) continue;
            ledger_->keep(link.get<std::string>());
            seen_assets_.insert(link.get<std::string>());
        }
    }
}

void NoteContentExporter::forget_unseen() {
    const auto note_seen = [this](const std::string& key, const ordered_json&) { return seen_notes_.contains(key); };
    html_notes_.keep_if(note_seen);
    md_notes_.keep_if(note_seen);
    // Assets are known by the file the pages link.
    assets_.keep_if([this](const std::string&, const ordered_json& entry) {
        return seen_assets_.contains(recorded_path(entry));
    });
    // The index is built after the stale files go, from the earlier word
    // parts of the pages that did not change; until then the page a reader
    // may have open stays whole.
    if (ledger_)
        for (const char* name : {WORD_RECORD_FILE, INDEX_DATA_FOLDER, "index.html"})
            ledger_->spare(output_root_ / name);
}

void NoteContentExporter::write_manifest() {
    stage_manifest()->commit();
    manifest_changed_ = false;
}

std::unique_ptr<StagedFile> NoteContentExporter::stage_manifest() const {
    // In path order (the map's), so that the file does not depend on which
    // run wrote which page. Written out as it is made: a large export's
    // manifest text would otherwise be held whole beside its entries.
    auto staged = std::make_unique<StagedFile>(output_root_ / HTML_MANIFEST_FILE, access_);
    StagedFile& file = *staged;
    JsonTextWriter writer({.ensure_ascii = false, .sort_keys = false, .indent = 2});
    writer.begin_object();
    writer.key("notes");
    writer.begin_object();
    std::size_t pending = 0;
    for (const auto& [page, entry] : *manifest_notes_) {
        writer.key(page);
        writer.value(manifest_note_json(entry));
        if (++pending == 1000) {
            file.write(writer.take_written());
            pending = 0;
        }
    }
    writer.end_object();
    writer.end_object();
    file.write(writer.take_written());
    return staged;
}

std::uint64_t NoteContentExporter::state_revision() const {
    return html_notes_.revision() + md_notes_.revision() + assets_.revision();
}

void NoteContentExporter::save_state() {
    if (!only_modified_ || !state_loaded_) return;
    // A run that handed over no note yet has not made the folder.
    ensure_folder(output_root_, access_);
    // The pages a later run skips as unchanged keep their entries only
    // through this file: saved with the state, as a run may stop anywhere.
    if (manifest_notes_ && manifest_changed_) write_manifest();
    // Saved along the way, but only when it moved: each save costs as much
    // as the state is large.
    if (saved_revision_ == state_revision()) return;
    JsonTextWriter writer({.ensure_ascii = false, .sort_keys = false, .indent = 2});
    writer.begin_object();
    for (auto [name, map] :
         {std::pair{"html_notes", &html_notes_}, std::pair{"md_notes", &md_notes_}, std::pair{"assets", &assets_}}) {
        writer.key(name);
        map->write(writer);
    }
    writer.end_object();
    write_text_file(output_root_ / CONTENT_STATE_FILE, writer.take(), access_);
    saved_revision_ = state_revision();
}

void NoteContentExporter::keep_manifest() {
    manifest_notes();
    if (ledger_) ledger_->keep(output_root_ / HTML_MANIFEST_FILE);
}

ManifestNotes& NoteContentExporter::manifest_notes() {
    if (!manifest_notes_) {
        manifest_notes_.emplace();
        read_state_file(output_root_ / HTML_MANIFEST_FILE, {"notes"})
            .take_map("notes")
            .for_each([this](const std::string& page, ordered_json& entry) {
                manifest_notes_->emplace(page, manifest_note_from_json(std::move(entry)));
            });
    }
    return *manifest_notes_;
}

std::optional<fs::path> NoteContentExporter::write_html_index() {
    // The index lists the pages found on disk.
    finish_writes(writes_);
    const std::vector<std::string> pages = find_note_pages(output_root_);
    if (pages.empty()) return std::nullopt;
    // Entries of pages that are gone (a note renamed, moved or deleted, a
    // run stopped before it removed the old page) describe nothing.
    // Views of the found paths: no second copy of every page's path.
    std::vector<std::string_view> on_disk(pages.begin(), pages.end());
    std::sort(on_disk.begin(), on_disk.end());
    std::erase_if(manifest_notes(), [&](const auto& item) {
        return !std::binary_search(on_disk.begin(), on_disk.end(), std::string_view(item.first));
    });
    // The manifest is made on a worker meanwhile: nothing changes its
    // entries until it is in place, after the index it describes.
    struct Staging {
        std::future<std::unique_ptr<StagedFile>> file;
        ~Staging() {
            if (file.valid()) file.wait();
        }
    } manifest;
    if (pool_) {
        auto task = std::make_shared<std::packaged_task<std::unique_ptr<StagedFile>()>>(
            [this] { return stage_manifest(); });
        manifest.file = task->get_future();
        pool_->submit([task] { (*task)(); });
    }
    const std::vector<IndexNotebook> notebooks = index_notebooks(pages, manifest_notes());
    // The words of each page as a reader sees them, from disk: pages this
    // run kept unchanged count as much as those it wrote. Only pages changed
    // since the last index are read; the others keep the words it found.
    PageWordIndex words;
    const GatheredWords gathered =
        gather_page_words(output_root_, notebooks, words, std::chrono::system_clock::now() - PAGE_SETTLING_TIME, pool_);
    PageWordIndex::Written parts;
    const std::vector<fs::path> written = write_html_index_files(output_root_, notebooks, words, access_, &parts, pool_);
    const fs::path index_path = written.back();
    // After the parts it describes: a run stopped before this leaves the
    // earlier record, which no longer matches the parts.
    save_word_record(output_root_, notebooks, gathered, parts, access_);
    if (manifest.file.valid()) {
        manifest.file.get()->commit();
        manifest_changed_ = false;
    } else {
        write_manifest();
    }
    if (ledger_) {
        ledger_->keep_folder(output_root_ / INDEX_DATA_FOLDER);
        for (const fs::path& file : written) ledger_->keep(file);
        ledger_->keep(output_root_ / HTML_MANIFEST_FILE);
        ledger_->keep(output_root_ / WORD_RECORD_FILE);
    }
    return index_path;
}

}  // namespace larkbox::exports
