// The lock beside the database, through the larkbox binary: never skipped
// in silence, never followed through a link, and taken by every writer.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "support/fake_service.h"
#include "support/process.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

namespace larkbox::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Gives each test a database that has been initialised and synced once against its own fake
// service, so that a refused writer is stopped by the lock and not by a missing database. A failed
// ASSERT in SetUp keeps the test body from running.
class LockedBackup : public ::testing::Test {
protected:
    void SetUp() override {
        options.env = service.env();
        ASSERT_EQ(run_larkbox({"init-db", "-d", db.string(), "--token", service.token()}, options).exit_code, 0);
        ASSERT_EQ(run_larkbox({"sync", "-d", db.string()}, options).exit_code, 0);
    }

    FakeService service;
    TempDir dir;
    // Built from dir, so dir must stay declared above db and lock; members are initialised in
    // declaration order.
    fs::path db = dir / "larkbox.db";
    fs::path lock = dir / "larkbox.db.lock";
    ProcessOptions options;
};

TEST_F(LockedBackup, ALockFileThatCannotBeUsedStopsEveryWriterAndNothingIsMadeThroughALink) {
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string reason;
    };
    const fs::path elsewhere = dir / "elsewhere";
    const std::vector<Case> cases = {
        {"a directory", [&] { fs::create_directory(lock); }, "Is a directory"},
        {"a dangling link", [&] { fs::create_symlink(elsewhere, lock); }, "it is a symbolic link"},
        {"a link to a file",
         [&] {
             std::ofstream(elsewhere) << "";
             fs::create_symlink(elsewhere, lock);
         },
         "it is a symbolic link"},
    };
    const std::vector<std::vector<std::string>> writers = {
        {"sync", "-d", db.string()},
        {"manage", "check", "--mark-corrupted", "-d", db.string()},
        {"reauth", "-d", db.string(), "--token", service.token()},
    };
    for (const Case& c : cases) {
        // remove_all is needed because the lock may be a directory here. On a link it removes the
        // link and not its target, hence the separate removal of elsewhere, which gives each case
        // a fresh start.
        fs::remove_all(lock);
        fs::remove(elsewhere);
        c.make();
        for (const auto& writer : writers) {
            const ProcessResult r = run_larkbox(writer, options);
            EXPECT_EQ(r.exit_code, 1) << c.name << " " << writer[0] << "\n" << r.err;
            // The message names the resolved path, so the temporary folder is made canonical
            // before comparing; it may itself lie behind a link.
            EXPECT_TRUE(contains(r.err, "CRITICAL | The lock file " + fs::canonical(dir.path()).string() +
                                            "/larkbox.db.lock exists but cannot be used (" + c.reason + ")"))
                << c.name << " " << writer[0] << "\n"
                << r.err;
        }
        // Only the case that made the target itself may find it afterwards. With the dangling
        // link, a file here would mean that a writer had created it through the link. The
        // string_view compares the characters of the name, not the pointers.
        EXPECT_EQ(fs::exists(elsewhere), std::string_view(c.name) == "a link to a file") << c.name;
    }
}

TEST_F(LockedBackup, MarkingCorruptNotesWaitsForTheOperationThatHoldsTheDatabase) {
    // O_CLOEXEC matters: a flock belongs to the open file description, which a forked child
    // shares. If the child kept its copy across exec, closing held in the parent would not release
    // the lock, and the command would wait for itself.
    const int held = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    const fs::path err = dir / "check.txt";
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child's error output goes to a file, so that the parent can read it while the
        // command is still running.
        const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(err_fd, 2);
        exec_child({LARKBOX_BINARY, "manage", "check", "--mark-corrupted", "-d", db.string()}, options);
    }
    bool waited = false;
    // Polls every 20 ms until the waiting message shows up, for 60 seconds at most, so that a
    // command that prints no such message cannot hang the test.
    for (const auto give_up = std::chrono::steady_clock::now() + 60s;
         !waited && std::chrono::steady_clock::now() < give_up; std::this_thread::sleep_for(20ms))
        waited = contains(read_file(err), "Waiting for another operation on");
    // Must be read before the lock is released; afterwards the command may finish, and its closing
    // message would no longer prove anything.
    const std::string before_release = read_file(err);
    ::close(held);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Asserted only after the lock is released and the child is reaped, so a failure here leaves
    // no process behind.
    ASSERT_TRUE(waited) << read_file(err);
    EXPECT_FALSE(contains(before_release, "All notes have been checked!")) << "it checked while the lock was held";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(err);
    EXPECT_TRUE(contains(read_file(err), "All notes have been checked!"));
}

}  // namespace
}  // namespace larkbox::test
