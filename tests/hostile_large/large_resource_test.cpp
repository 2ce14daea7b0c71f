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

constexpr std::size_t mb = std::size_t{1} << 20;
constexpr std::size_t large_mb = 150;
constexpr std::size_t download_budget_mb = 16;
constexpr std::size_t download_workers = 5;
#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's shadow memory and quarantine come on top.
constexpr std::size_t tool_overhead = 256 * mb;
#else
constexpr std::size_t tool_overhead = 0;
#endif

std::size_t peak_bytes(const ProcessResult& run) { return static_cast<std::size_t>(run.peak_rss_kb) * 1024; }

TEST(HostileLargeResource, SyncAndExportStayWithinTheirMemoryBounds) {
    HostileBackup backup(nlohmann::json::object(), {"--hostile-large-mb", std::to_string(large_mb)});
    const std::size_t largest = backup.largest_note();
    ASSERT_GE(largest, large_mb * mb);

    const ProcessResult sync = backup.run({"sync", "-d", backup.database().string(), "--network-retry-count", "1",
                                           "--download-cache-memory-limit", std::to_string(download_budget_mb),
                                           "--max-download-workers", std::to_string(download_workers)});
    ASSERT_EQ(sync.exit_code, 0) << sync.err;
    EXPECT_TRUE(backup.stored_note_guids().count(HostileGuids::large_note));
    EXPECT_LE(peak_bytes(sync), (download_budget_mb + 64) * mb + download_workers * largest + tool_overhead);

    const ProcessResult exported =
        backup.run({"export", "-d", backup.database().string(), "--include-trash", "--separate-attachments",
                    "--export-md", "--export-html", backup.export_folder().string()});
    ASSERT_EQ(exported.exit_code, 0) << exported.err;
    EXPECT_LE(peak_bytes(exported), 64 * mb + 3 * largest + tool_overhead);
    expect_enex_files_parse(backup.export_folder());
}

}  // namespace
}  // namespace larkbox::test
