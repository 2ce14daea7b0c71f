#pragma once

// The files Larkbox wrote into one export root, kept in a state file there,
// so that a run that replaces files can remove those an earlier run wrote
// and nothing exports any more (a deleted, trashed, retitled or moved note,
// a notebook in another stack): the folder then holds what a clean export
// into an empty folder would. Files Larkbox did not write are never listed,
// so never removed.

#include <cstddef>
#include <filesystem>
#include <set>
#include <string>

#include "export/tree/export_tree.h"

namespace larkbox::exports {

inline constexpr const char* EXPORT_FILES_STATE_FILE = ".export-state-files.json";
// Names added since the list was last saved, one per line, each written
// before its file: a run killed between two saves leaves no file unlisted.
inline constexpr const char* EXPORT_FILES_JOURNAL_FILE = ".export-state-files.journal";
inline constexpr int EXPORT_FILES_STATE_VERSION = 1;

class ExportLedger {
public:
    // Reads the list an earlier run left in `root`; a missing, damaged or
    // foreign file gives an empty one.
    explicit ExportLedger(std::filesystem::path root, ExportAccess access = ExportAccess::owner_only);
    ~ExportLedger();
    ExportLedger(const ExportLedger&) = delete;
    ExportLedger& operator=(const ExportLedger&) = delete;

    const std::filesystem::path& root() const { return root_; }

    // A file this run wrote or left as it was: it belongs to the export.
    void keep(const std::filesystem::path& file);
    // A folder this run made or used: it stays even when it ends up empty,
    // as it would in a clean export.
    void keep_folder(const std::filesystem::path& folder);
    // A file an earlier run wrote, known from another of its state files.
    void add_earlier(const std::filesystem::path& file);
    bool kept(const std::filesystem::path& file) const;
    // Whether an earlier run wrote the file: it is Larkbox's to replace.
    bool written_earlier(const std::filesystem::path& file) const;
    std::size_t kept_count() const { return kept_.size(); }
    // Whether an earlier run's list was read (not missing, damaged or foreign).
    bool listed() const { return listed_; }

    // A file, or every file below a folder, that the run reads at its end
    // before it writes it again (the index page's word parts): the next
    // remove_stale leaves it, a later one removes it unless kept by then.
    void spare(const std::filesystem::path& path);
    // Removes each file an earlier run wrote that this run did not keep,
    // through the one removal guard, and the folders that leaves empty
    // unless this run used them. Returns how many files went.
    std::size_t remove_stale();
    // Writes the list: the files of this run and those of earlier runs not
    // removed (yet), so that a run stopped at any point forgets none.
    void save();

private:
    std::string relative(const std::filesystem::path& path) const;
    void remove_emptied_folders(std::filesystem::path folder) const;
    void read_journal();
    void append_to_journal(const std::string& name);

    std::filesystem::path root_;
    std::set<std::string> earlier_;
    std::set<std::string> kept_;
    std::set<std::string> kept_folders_;
    std::set<std::string> spared_;
    std::string saved_text_;
    // Whether the list may differ from the one last saved or compared: saves
    // along the way are skipped while nothing came or went.
    bool changed_ = true;
    bool listed_ = false;
    int journal_fd_ = -1;
    ExportAccess access_;
};

}  // namespace larkbox::exports
