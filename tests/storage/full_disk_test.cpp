// A disk that fills up while notes are stored: the error names what could
// not be saved and what to do, not the SQL statement that met the limit.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>

#include "storage/db_schema.h"
#include "storage/note_storage.h"
#include "storage/storage_errors.h"
#include "support/note_samples.h"
#include "support/temp_dir.h"

namespace larkbox::storage {
namespace {

evernote::edam::Note big_note() {
    auto note = test::sample_note("big", "Big", "nb1");
    note.__set_content(std::string("<en-note>") + std::string(1 << 20, 'a') + "</en-note>");
    return note;
}

std::string noise(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    return bytes;
}

// Stores a large note in a child whose files may not grow past `limit`
// bytes and returns the error message it met ("" when none).
std::string store_with_file_size_limit(const std::filesystem::path& database, rlim_t limit) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return "pipe failed";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe_fds[0]);
        std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
        std::string message;
        try {
            const rlimit size{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &size);
            SqliteStorage(database).notes().add_encoded_note(big_note(), noise(1 << 20));
        } catch (const StorageError& e) {
            message = e.what();
        }
        [[maybe_unused]] const auto written = ::write(pipe_fds[1], message.data(), message.size());
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string message;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, static_cast<size_t>(n));
    ::close(pipe_fds[0]);
    ::waitpid(pid, nullptr, 0);
    return message;
}

// The same note against a database that may not grow, in this process.
std::string store_with_page_limit(const std::filesystem::path& database) {
    SqliteStorage storage(database);
    storage.db()->execute_script("PRAGMA max_page_count = 8;");
    try {
        storage.notes().add_encoded_note(big_note(), noise(1 << 20));
    } catch (const StorageError& e) {
        return e.what();
    }
    return "";
}

TEST(FullDisk, StoringNotesOnAFullDiskSaysSoAndWhatToDo) {
    const struct {
        const char* name;
        std::function<std::string(const std::filesystem::path&)> store;
    } cases[] = {
        {"disk full", store_with_page_limit},
        {"file size limit",
         [](const std::filesystem::path& database) {
             return store_with_file_size_limit(database, std::filesystem::file_size(database) + 64 * 1024);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto database = dir / "larkbox.db";
        initialize_db(database);
        const std::string message = c.store(database);
        EXPECT_EQ(message.rfind("Database error while storing notes: ", 0), 0u) << message;
        EXPECT_NE(message.find("free space"), std::string::npos) << message;
        EXPECT_NE(message.find("then run the command again."), std::string::npos) << message;
    }
}

}  // namespace
}  // namespace larkbox::storage
