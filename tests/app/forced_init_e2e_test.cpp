// init-db --force over a backup whose sync was killed in the middle of a
// write: neither the new file nor the kept old one may be damaged by the
// journal the killed run left behind.
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "config_db.h"
#include "support/fake_service.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace larkbox::test {
namespace {

namespace fs = std::filesystem;

std::string query_text(const fs::path& database, const char* sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return "cannot open";
    }
    std::string result;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) result = sqlite3_errmsg(db);
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
        if (!result.empty()) result += "\n";
        const unsigned char* text = sqlite3_column_text(statement, 0);
        result += text ? reinterpret_cast<const char*>(text) : "NULL";
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return result;
}

bool journal_holds_a_page(const fs::path& journal) {
    std::error_code error;
    const auto size = fs::file_size(journal, error);
    return !error && size > 16384 + 512;
}

// Starts a sync and kills it (SIGKILL) the moment its write journal holds a
// page (a header and one page of 16 KiB), so that a hot journal stays beside
// the file. True when one stayed.
bool kill_sync_mid_write(const fs::path& database, const ProcessOptions& options) {
    const fs::path journal = database.string() + "-journal";
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null_fd = ::open("/dev/null", O_RDWR);
        ::dup2(null_fd, 1);
        ::dup2(null_fd, 2);
        exec_child({LARKBOX_BINARY, "sync", "-d", database.string(), "--max-download-workers", "4"}, options);
    }
    bool killed_in_write = false;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < give_up) {
        if (journal_holds_a_page(journal)) {
            ::kill(pid, SIGKILL);
            killed_in_write = true;
            break;
        }
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return false;
    }
    if (!killed_in_write) ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return killed_in_write && journal_holds_a_page(journal);
}

TEST(ForcedInit, AfterAKilledSyncBothTheNewFileAndTheKeptOldOnePassTheIntegrityCheck) {
    FakeService service({"--generate-notes", "150", "--seed", "3"});
    TempDir dir;
    const fs::path db = dir / "larkbox.db";
    ProcessOptions options;
    options.env = service.env();
    ASSERT_EQ(run_larkbox({"init-db", "-d", db.string(), "--token", service.token()}, options).exit_code, 0);

    bool hot_journal = false;
    for (int attempt = 0; attempt < 20 && !hot_journal; ++attempt) hot_journal = kill_sync_mid_write(db, options);
    ASSERT_TRUE(hot_journal) << "no sync was caught in the middle of a write";

    const ProcessResult forced =
        run_larkbox({"init-db", "--force", "-d", db.string(), "--token", service.token()}, options);
    ASSERT_EQ(forced.exit_code, 0) << forced.err;

    const fs::path kept = dir / "larkbox.db.bak";
    ASSERT_TRUE(fs::exists(kept)) << "the replaced backup was not kept";
    EXPECT_EQ(query_text(db, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(query_text(kept, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(query_text(db, "SELECT count(*) FROM notes"), "0");
    EXPECT_EQ(read_config(db).at("USN"), "0");
    EXPECT_EQ(read_config(kept).at("user"), "larkbox-user");
    EXPECT_FALSE(fs::exists(db.string() + "-journal"));

    // The new file is a working backup: the next sync fills it.
    const ProcessResult sync = run_larkbox({"sync", "-d", db.string()}, options);
    EXPECT_EQ(sync.exit_code, 0) << sync.err;
    EXPECT_EQ(query_text(db, "PRAGMA integrity_check"), "ok");
}

}  // namespace
}  // namespace larkbox::test
