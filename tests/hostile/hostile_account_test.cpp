// A sync with tasks and a full export of an account built to hurt: hostile
// names, markup and resources, a share that ends mid-sync, replies cut short,
// a stalled reply and an event stream nesting without end. Both finish, write
// nothing outside their folders, keep every note that could be stored, name
// every item they skip, and keep memory within their bounds.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>

#include "fake-service/hostile_account.h"
#include "hostile_backup.h"
#include "support/enex_xml.h"
#include "support/read_file.h"

namespace larkbox::test {
namespace {

namespace fs = std::filesystem;
using fake::HostileGuids;
using nlohmann::json;

const json hostile_faults = {
    {"note_faults", {{HostileGuids::cut_short_note, "cut_short"}, {HostileGuids::stalled_note, "stall_once"}}},
    {"vanishing_linked_notebook", HostileGuids::vanishing_linked_notebook},
    {"event_stream", {{"deep_item", 100000}}}};

// A trap beside the export: a symbolic link where the export puts the folder
// of the notebook named "..", pointing outside.
void plant_link(const HostileBackup& backup) {
    fs::create_directories(backup.root() / "trap");
    fs::create_directories(backup.export_folder());
    fs::create_directory_symlink(backup.root() / "trap", backup.export_folder() / "__");
}

std::vector<std::string> sync_args(const HostileBackup& backup) {
    return {"sync",
            "-d",
            backup.database().string(),
            "--include-tasks",
            "--max-chunk-results",
            "10",
            "--network-retry-count",
            "1",
            "--download-cache-memory-limit",
            std::to_string(download_budget_mb),
            "--max-download-workers",
            std::to_string(download_workers)};
}

std::vector<std::string> export_args(const HostileBackup& backup) {
    return {"export",
            "-d",
            backup.database().string(),
            "--include-trash",
            "--add-guid",
            "--add-metadata",
            "--separate-attachments",
            "--export-md",
            "--export-html",
            backup.export_folder().string()};
}

bool expected_lost(const ServedNote& note) {
    return note.guid == HostileGuids::cut_short_note || note.guid == HostileGuids::unknown_tag_note ||
           note.linked_notebook == HostileGuids::vanishing_linked_notebook;
}

void expect_sync_kept_what_it_could(const HostileBackup& backup, const std::string& log) {
    const std::set<std::string> stored = backup.stored_note_guids();
    const std::set<std::string> queued = backup.queued_note_guids();
    for (const ServedNote& note : backup.served()) {
        SCOPED_TRACE("note " + note.guid + " '" + note.title + "'");
        if (!expected_lost(note)) {
            EXPECT_TRUE(stored.count(note.guid));
            EXPECT_EQ(lines_with(log, note.guid), 0u);
            continue;
        }
        EXPECT_FALSE(stored.count(note.guid));
        if (queued.count(note.guid)) {
            // One line names the note and why, one says it waits for the next run.
            EXPECT_EQ(lines_with(log, "Failed to download note [" + note.guid + "]"), 1u);
            EXPECT_EQ(lines_with(log, "Note '" + note.title + "' will be skipped"), 1u);
        } else {
            EXPECT_EQ(
                lines_with(log, "[" + std::string(HostileGuids::vanishing_linked_notebook) + "] is not accessible"),
                1u);
        }
    }
}

// Scripts, handlers and script links of the notes never reach a note page.
void expect_pages_inert(const HostileBackup& backup) {
    for (const fs::path& folder : {backup.export_folders()[1], backup.export_folders()[2]}) {
        ASSERT_TRUE(fs::is_directory(folder / "Notebooks")) << folder;
        for (const auto& entry : fs::recursive_directory_iterator(folder / "Notebooks")) {
            if (!entry.is_regular_file()) continue;
            const std::string page = read_file(entry.path());
            for (const char* active : {"<script", "onerror=", "onclick=", "javascript:", "<iframe"})
                EXPECT_EQ(page.find(active), std::string::npos) << entry.path() << " holds " << active;
        }
    }
}

TEST(HostileAccount, SyncAndFullExportFinishWithinTheirFoldersKeepingWhatCanBeKept) {
    HostileBackup backup(hostile_faults);
    plant_link(backup);
    const std::set<std::string> before = tree_of(backup.root());

    const ProcessResult sync = backup.run(sync_args(backup), {{"LARKBOX_STALL_LIMIT", "2"}});
    // The notes meant to fail stay queued, and the run says so in its status.
    ASSERT_EQ(sync.exit_code, 3) << sync.err;
    EXPECT_EQ(lines_with(sync.err, "notes could not be downloaded; they stay queued"), 1u) << sync.err;
    expect_sync_kept_what_it_could(backup, sync.err);
    std::size_t stalls = 0;
    for (const json& request : backup.service().requests()) stalls += request.value("fault", "") == "stall";
    EXPECT_EQ(stalls, 1u) << "the stalled reply was given up and its note fetched again";
    EXPECT_EQ(lines_with(sync.err, "nests deeper than"), 1u) << "the event nesting 100,000 deep";
    const std::size_t largest = backup.largest_note();
    EXPECT_LE(peak_bytes(sync), sync_memory_bound(largest));

    // The planted link stops the export before anything goes through it.
    const ProcessResult refused = backup.run(export_args(backup));
    EXPECT_NE(refused.exit_code, 0);
    EXPECT_EQ(lines_with(refused.err, "it is a link inside the export folder"), 1u) << refused.err;
    EXPECT_TRUE(fs::is_empty(backup.root() / "trap"));
    fs::remove(backup.export_folder() / "__");
    fs::remove_all(backup.export_folder());
    fs::remove_all(backup.export_folder().string() + "_md");
    fs::remove_all(backup.export_folder().string() + "_html");

    const ProcessResult exported = backup.run(export_args(backup));
    ASSERT_EQ(exported.exit_code, 0) << exported.err;
    EXPECT_EQ(lines_with(exported.err, "notes_exported=" + std::to_string(backup.stored_note_guids().size()) + ","), 1u)
        << exported.err;
    EXPECT_LE(peak_bytes(exported), export_memory_bound(largest));
    expect_enex_files_parse(backup.export_folder());
    expect_pages_inert(backup);

    // Every attachment of a stored note is written or named as skipped.
    std::size_t resources = 0;
    for (const ServedNote& note : backup.served())
        if (!expected_lost(note)) resources += note.resources;
    const std::size_t missing = 1;  // the bodiless one; the empty one is an empty file
    EXPECT_EQ(
        lines_with(exported.err, fmt::format("files_written={}, files_missing_body={}", resources - missing, missing)),
        1u)
        << exported.err;
    // One line each for the Markdown pages, the HTML pages and the attachments folder.
    EXPECT_EQ(lines_with(exported.err, "has no data and was not written"), 3 * missing);

    std::set<std::string> expected_before = before;
    expected_before.erase("l:export/__");
    EXPECT_EQ(stray_entries(backup, expected_before), std::vector<std::string>{});
    EXPECT_TRUE(fs::is_empty(backup.root() / "trap"));
}

}  // namespace
}  // namespace larkbox::test
