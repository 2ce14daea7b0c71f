#pragma once

// Writes notes as Markdown or HTML files with their images and attachments,
// rooted at a format folder beside the ENEX export folder; the HTML one also
// builds the index page at the end of a run.

#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/evernote_types.h"
#include "edam_types.h"
#include "export/pages/html_index_data.h"
#include "export/pages/note_page.h"
#include "export/pages/note_places.h"
#include "export/tree/export_ledger.h"
#include "export/tree/export_tree.h"
#include "export/tree/name_claims.h"
#include "export/tree/state_map.h"
#include "export/tree/write_queue.h"
#include "markup/enml_to_html.h"
#include "markup/markdown_flavor.h"
#include "markup/note_links.h"

namespace larkbox::exports {

class StagedFile;

struct ContentExportStats {
    std::int64_t notes_written = 0;
    std::int64_t notes_skipped_existing = 0;
    std::int64_t attachments_written = 0;
    std::int64_t attachments_missing_body = 0;
};

// ".jpg", ".png", ".pdf", ".{subtype}" for other images, else ".bin".
std::string content_guess_extension(const std::optional<std::string>& mime);

// A note's HTML body, rendered at most once, by the first page that needs
// it, on whichever thread writes that page. It keeps the note's content,
// not the note: pages waiting to be written hold no attachment bodies.
class LazyHtmlBody {
public:
    LazyHtmlBody(std::string content, markup::MediaMap media);
    const markup::MediaMap& media() const { return media_; }
    const std::string& html() const { return rendered().html; }
    // The asset links the body holds.
    const std::set<std::string>& linked() const { return rendered().linked; }

private:
    const markup::HtmlBody& rendered() const;

    mutable std::string content_;  // dropped once rendered
    markup::MediaMap media_;
    mutable std::once_flag once_;
    mutable markup::HtmlBody body_;
};

// One note as it is handed to the exporters of both formats: the Markdown
// file and the HTML page of a note link its assets alike, so that they share
// one rendering of its body.
struct HandedNote {
    // An asset file written for the note, and whether its writing succeeded.
    struct WrittenAsset {
        std::filesystem::path path;
        std::shared_future<bool> written;
    };

    // The notebook a note in the trash was deleted from.
    struct DeletedFrom {
        std::string notebook_name;
        std::optional<std::string> notebook_stack;
    };

    std::shared_ptr<const evernote::edam::Note> note;
    std::shared_ptr<const LazyHtmlBody> body;
    // By resource position: the other format's file of the same bytes
    // becomes a second name of the first instead of a second copy.
    std::map<std::size_t, WrittenAsset> assets;
    // Set for a note of the trash: its files go to the trash's own folder
    // and say which notebook it was in and that it is deleted.
    std::optional<DeletedFrom> deleted;
    // The note's links to other notes, found once for both formats.
    std::optional<std::vector<markup::NoteLink>> links;
    // The note's tasks with their reminders, in the order the ENEX file has.
    std::vector<Task> tasks;
};

class NoteContentExporter {
public:
    NoteContentExporter(std::filesystem::path output_root, bool overwrite, bool only_modified,
                        markup::MarkdownFlavor markdown_flavor = markup::MarkdownFlavor::plain);
    NoteContentExporter(const NoteContentExporter&) = delete;
    NoteContentExporter& operator=(const NoteContentExporter&) = delete;

    // Files are then written by the queue's workers; without one, at once.
    void write_through(WriteQueue& queue) { writes_ = &queue; }
    // The index step then shares its work out over the pool's workers, which
    // are idle by then.
    void index_on(ThreadPool& pool) { pool_ = &pool; }
    // Every file this exporter writes or leaves as it was is then listed
    // in `ledger`, rooted at this exporter's folder.
    void record_into(ExportLedger& ledger) { ledger_ = &ledger; }
    // Folder and file names are then claimed with the run's other names.
    void claim_names_in(NameClaims& claims) { claims_ = &claims; }
    // Folders and files are created with the access's permissions.
    void create_with(ExportAccess access) { access_ = access; }
    // A run without overwrite wrote a page beside one an earlier export left.
    bool numbered_beside_earlier() const { return numbered_beside_earlier_; }
    const std::filesystem::path& output_root() const { return output_root_; }

    // Markdown links to other notes as "[[name|text]]".
    void use_wiki_links() {
        wiki_links_ = true;
        md_places_.name_for_wiki();
    }
    // Decides the file of a note of this run before any note is written, so
    // that links from other notes can point at it; a note not placed so
    // gets its file when it is exported.
    void place_note(const std::string& guid, const std::string& title, const std::string& notebook_name,
                    const std::optional<std::string>& notebook_stack, bool deleted, bool html);
    // Whether a note of that guid has a file in this run.
    bool has_place(const std::string& guid) const;
    // Whether a note's file must be written again although the note did not
    // change: it links another note whose file is elsewhere now (moved,
    // renamed, left out or back), or the file or an attachment file it links
    // is gone from the folder (removed by hand, or lost).
    bool needs_rewrite(const std::string& guid);
    // Once every note is written: the places are not asked for again.
    void forget_places() {
        html_places_ = NotePlaces();
        md_places_ = NotePlaces();
        note_folders_.clear();
    }

    // Does nothing when both formats are off. True when a file was written.
    bool export_note(HandedNote& handed, const std::string& notebook_name,
                     const std::optional<std::string>& notebook_stack, bool export_html, bool export_md);
    bool export_note(const evernote::edam::Note& note, const std::string& notebook_name,
                     const std::optional<std::string>& notebook_stack, bool export_html, bool export_md);
    // Whether a file of that format recorded in the state was written in
    // another rendering or Markdown flavour: an only-modified run must then
    // hand over every note, also those whose ENEX file is unchanged.
    bool needs_every_note(bool html);
    // Only-modified: whether a state was read (there and whole). Without one
    // (the format newly asked for, a damaged or lost file) the files of
    // notes that are not handed over are not known.
    bool has_state();
    // The files an earlier run wrote for a note this run does not hand over
    // (its ENEX file is unchanged) still belong to the export.
    void keep_note(const std::string& guid);
    // The written index page, or nothing when there is nothing to index.
    std::optional<std::filesystem::path> write_html_index();
    // Only-modified: writes the state; the caller has waited for the writes,
    // since the state may only name files that are on disk.
    void save_state();
    // HTML: reads the manifest now and keeps its file, which an earlier run
    // wrote: a run that replaces files removes those of earlier runs before
    // the index is written, and the index is made from the manifest.
    void keep_manifest();
    // Drops the state entries of notes this run neither wrote nor kept, and
    // spares the index's earlier word parts from the stale files' removal
    // until write_html_index has read them.
    void forget_unseen();

    ContentExportStats stats;

private:
    struct RenderedNote;
    enum class Format { html, md };

    void make_folder(const std::filesystem::path& folder);
    void export_assets(HandedNote& handed, int depth, RenderedNote& rendered);
    void write_asset(HandedNote& handed, std::size_t index, const std::filesystem::path& path);
    bool export_file(Format format, const std::shared_ptr<const evernote::edam::Note>& shared,
                     const std::string& notebook_name, const std::optional<std::string>& notebook_stack,
                     const std::filesystem::path& folder, const RenderedNote& rendered,
                     const std::optional<HandedNote::DeletedFrom>& deleted);
    const std::filesystem::path& note_folder(const std::string& notebook_name,
                                             const std::optional<std::string>& notebook_stack, bool deleted);
    // `known_absent`, when given, is set where no file can be at the path
    // but one this run queues: the caller need not look on disk.
    std::filesystem::path choose_file(const evernote::edam::Note& note, const std::filesystem::path& folder,
                                      const std::string& extension, bool* known_absent = nullptr);
    // What a file records of the notes it links: where their files are.
    nlohmann::ordered_json link_record(const std::vector<markup::NoteLink>& links, bool html) const;
    // Whether the recorded file of a state entry, or an attachment file it
    // links, is neither in the folder nor on its way there.
    bool files_gone(const nlohmann::ordered_json& entry) const;
    void remove_old_path(const std::filesystem::path& old_path, const std::filesystem::path& new_path) const;
    // Whether a page recorded in the state for another note links the file.
    bool linked_by_other_page(const std::string& asset_path, const std::string& guid);
    void record_links(const std::string& key, const std::vector<std::string>& asset_paths);
    void load_state();
    ManifestNotes& manifest_notes();
    void write_manifest();
    // The manifest's file, complete but not yet in place.
    std::unique_ptr<StagedFile> stage_manifest() const;
    std::uint64_t state_revision() const;

    std::filesystem::path output_root_;
    WriteQueue* writes_ = nullptr;
    ThreadPool* pool_ = nullptr;
    ExportLedger* ledger_ = nullptr;
    bool overwrite_;
    bool only_modified_;
    markup::MarkdownFlavor markdown_flavor_;
    ExportAccess access_ = ExportAccess::owner_only;
    NameClaims own_claims_;
    NameClaims* claims_ = &own_claims_;
    // The run is alone in its folders (they are locked), and claims the
    // name of every file it writes.
    FoldedListing on_disk_{FoldedListing::Added::only_claimed};
    bool numbered_beside_earlier_ = false;
    bool wiki_links_ = false;
    NotePlaces html_places_;
    NotePlaces md_places_;
    bool state_loaded_ = false;
    bool state_read_ = false;
    std::optional<bool> needs_every_note_;
    // The only-modified state, kept only by such a run, like the sets below.
    StateMap html_notes_;
    StateMap md_notes_;
    StateMap assets_;
    // Which recorded pages link each asset file, and which pages record no
    // links (they may link any); made when first asked.
    struct PageLinks {
        std::unordered_map<std::string, std::unordered_set<std::string>> linked;
        std::unordered_set<std::string> unlisted;
    };
    std::optional<PageLinks> page_links_;
    // By page path, the order the manifest file lists them in.
    std::optional<ManifestNotes> manifest_notes_;
    // Whether the manifest changed since it was read or last written.
    bool manifest_changed_ = false;
    // The sum of the state maps' revisions as last saved (or read): a save
    // with nothing changed since is skipped.
    std::optional<std::uint64_t> saved_revision_;
    // Asset files linked from pages written in this run; a shared state
    // entry never gets one of them removed.
    std::set<std::filesystem::path> linked_assets_;
    // By path text: compared part by part, paths cost the exporting thread
    // more than the rest of a note's bookkeeping.
    std::unordered_set<std::string> folders_made_;
    // Each notebook's folder, by trash or not, stack and notebook name.
    std::unordered_map<std::string, std::filesystem::path> note_folders_;
    // State keys of the notes, and asset files, this run wrote or kept.
    std::set<std::string> seen_notes_;
    std::set<std::string> seen_assets_;
};

}  // namespace larkbox::exports
