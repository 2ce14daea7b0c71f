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

constexpr std::size_t mb = std::size_t{1} << 20;
// The download settings of every hostile sync, and the memory they allow.
constexpr std::size_t download_budget_mb = 16;
constexpr std::size_t download_workers = 5;
#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's shadow memory and quarantine come on top.
constexpr std::size_t tool_overhead = 256 * mb;
#else
constexpr std::size_t tool_overhead = 0;
#endif
constexpr std::size_t sync_memory_bound(std::size_t largest_note) {
    return (download_budget_mb + 64) * mb + download_workers * largest_note + tool_overhead;
}
constexpr std::size_t export_memory_bound(std::size_t largest_note) {
    return 64 * mb + 3 * largest_note + tool_overhead;
}
inline std::size_t peak_bytes(const ProcessResult& run) { return static_cast<std::size_t>(run.peak_rss_kb) * 1024; }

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
