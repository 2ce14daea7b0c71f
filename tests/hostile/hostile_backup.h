#pragma once

// A backup of the stand-in's hostile account: the service, a database made
// by init-db and the export folders, all in one temporary root that the
// checks walk to find anything written elsewhere.

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fake_service.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace larkbox::test {

// Everything below a folder, symbolic links not followed: path relative to
// the folder, and "l:" before the paths of symbolic links.
std::set<std::string> tree_of(const std::filesystem::path& folder);

// How many lines of `text` hold `part`.
std::size_t lines_with(const std::string& text, const std::string& part);

struct ServedNote {
    std::string guid;
    std::string title;
    std::string linked_notebook;  // empty for the account's own notes
    std::size_t size = 0;         // content length plus resource sizes
    std::size_t resources = 0;
};

class HostileBackup {
public:
    HostileBackup(const nlohmann::json& faults, std::vector<std::string> extra_service_args = {});

    ProcessResult run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) const;
    std::set<std::string> stored_note_guids() const;
    std::set<std::string> queued_note_guids() const;

    const std::vector<ServedNote>& served() const { return served_; }
    std::size_t largest_note() const;

    const std::filesystem::path& root() const { return root_.path(); }
    std::filesystem::path database() const { return root_ / "larkbox.db"; }
    std::filesystem::path export_folder() const { return root_ / "export"; }
    // The folders an export may write: ENEX and attachments, Markdown, HTML.
    std::vector<std::filesystem::path> export_folders() const;
    const FakeService& service() const { return service_; }

private:
    TempDir scratch_;  // the service's account dump, outside the checked root
    TempDir root_;
    FakeService service_;
    std::vector<ServedNote> served_;
};

// Paths below `root` that a sync and an export must not have made: anything
// new outside the database and the export folders, and any new symbolic link.
std::vector<std::string> stray_entries(const HostileBackup& backup, const std::set<std::string>& before);

}  // namespace larkbox::test
