// The hostile account with one more note holding a 150 MB resource: the sync
// stores it and the full export writes it, each within its memory bound.
// Slow (the note is compressed when stored), so it has a label of its own.
#include <gtest/gtest.h>

#include <filesystem>

#include "fake-service/hostile_account.h"
#include "hostile/hostile_backup.h"
#include "support/enex_xml.h"

namespace larkbox::test {
namespace {

namespace fs = std::filesystem;
using fake::HostileGuids;

constexpr std::size_t large_mb = 150;

TEST(HostileLargeResource, SyncAndExportStayWithinTheirMemoryBounds) {
    HostileBackup backup(nlohmann::json::object(), {"--hostile-large-mb", std::to_string(large_mb)});
    const std::size_t largest = backup.largest_note();
    ASSERT_GE(largest, large_mb * mb);

    const ProcessResult sync = backup.run({"sync", "-d", backup.database().string(), "--network-retry-count", "1",
                                           "--download-cache-memory-limit", std::to_string(download_budget_mb),
                                           "--max-download-workers", std::to_string(download_workers)});
    // The hostile account's note with an unknown tag stays queued.
    ASSERT_EQ(sync.exit_code, 3) << sync.err;
    EXPECT_TRUE(backup.stored_note_guids().count(HostileGuids::large_note));
    EXPECT_LE(peak_bytes(sync), sync_memory_bound(largest));

    const ProcessResult exported =
        backup.run({"export", "-d", backup.database().string(), "--include-trash", "--separate-attachments",
                    "--export-md", "--export-html", backup.export_folder().string()});
    ASSERT_EQ(exported.exit_code, 0) << exported.err;
    EXPECT_LE(peak_bytes(exported), export_memory_bound(largest));
    expect_enex_files_parse(backup.export_folder());
}

}  // namespace
}  // namespace larkbox::test
