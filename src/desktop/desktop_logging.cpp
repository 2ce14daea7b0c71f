#include "desktop/desktop_logging.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "desktop/desktop_paths.h"

namespace larkbox::desktop {

namespace fs = std::filesystem;

// Ignores case and surrounding white space, so " warn " gives warning. Empty or unknown text gives
// info.
LogLevel parse_log_level(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    std::string name(text);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
    if (name == "CRITICAL" || name == "FATAL") return LogLevel::critical;
    if (name == "ERROR") return LogLevel::error;
    if (name == "WARNING" || name == "WARN") return LogLevel::warning;
    if (name == "DEBUG") return LogLevel::debug;
    if (name == "NOTSET") return LogLevel::notset;
    return LogLevel::info;
}

std::string LevelNameFormatter::format(const LogRecord& record) const {
    if (record.logger_name == TASK_OUTCOME_LOGGER) return {};
    std::string text = fmt::format("{}: {}", level_name(record.level), record.message);
    if (!record.trace.empty()) text += "\n" + record.trace;
    return text;
}

QueueLogHandler::QueueLogHandler(PageQueues& queues, LogLevel level)
    : LogHandler(level, std::make_unique<LevelNameFormatter>()), queues_(queues) {}

void QueueLogHandler::write(const std::string& text) {
    if (text == "\n") return;  // a record the page gets otherwise
    try {
        // The handler adds a line end for streams; the page shows lines.
        queues_.log.put(text.ends_with('\n') ? text.substr(0, text.size() - 1) : text);
    } catch (...) {
        // Logging must never stop the work that logs.
    }
}

StreamLogHandler::StreamLogHandler(std::shared_ptr<OutputSink> stream, LogLevel level)
    : LogHandler(level, std::make_unique<LevelNameFormatter>()), stream_(std::move(stream)) {}

void StreamLogHandler::write(const std::string& text) {
    if (text == "\n") return;
    stream_->write(text);
    stream_->flush();
}

RotatingFileHandler::RotatingFileHandler(fs::path path, LogLevel level, std::uintmax_t max_bytes, int backup_count)
    : LogHandler(level, std::make_unique<TimestampFormatter>(true)),
      path_(std::move(path)),
      max_bytes_(max_bytes),
      backup_count_(backup_count) {}

void RotatingFileHandler::roll_over() {
    // Closed before the renames; write opens a new file under the original name afterwards.
    file_.reset();
    std::error_code ignored;
    const std::string base = path_.string();
    fs::remove(base + "." + std::to_string(backup_count_), ignored);
    // Runs from the highest number down so that no backup is overwritten before it has moved. With
    // a backup count of 3, .3 is removed, .2 becomes .3, .1 becomes .2, and the current file
    // becomes .1. Errors are ignored because backups may not exist yet.
    for (int i = backup_count_ - 1; i >= 1; --i)
        fs::rename(base + "." + std::to_string(i), base + "." + std::to_string(i + 1), ignored);
    fs::rename(path_, base + ".1", ignored);
}

void RotatingFileHandler::write(const std::string& text) {
    // A failed open is final: this handler drops later records without trying again.
    if (open_failed_) return;
    if (!file_) {
        file_ = open_log_file(path_.string());
        if (!file_) {
            open_failed_ = true;  // the console and the page still get every record
            return;
        }
        struct stat status {};
        // The size of an existing file counts toward the limit, so rotation also works across
        // restarts.
        size_ = ::fstat(::fileno(file_.get()), &status) == 0 ? static_cast<std::uintmax_t>(status.st_size) : 0;
    }
    // A limit of 0 turns rotation off, and an empty file is never rotated, so a record larger than
    // the limit is still written whole. With a limit of 100 and 90 bytes in the file, 10 more fit,
    // while 11 cause a rotation first.
    if (max_bytes_ > 0 && size_ > 0 && size_ + text.size() > max_bytes_) {
        roll_over();
        file_ = open_log_file(path_.string());
        size_ = 0;
        if (!file_) {
            open_failed_ = true;
            return;
        }
    }
    std::fwrite(text.data(), 1, text.size(), file_.get());
    std::fflush(file_.get());
    size_ += text.size();
}

// False means the folder could not be created and no handler was added. True does not show that
// the file can be opened, as that waits for the first record.
bool add_rotating_file_handler(const fs::path& path, LogLevel level) {
    try {
        if (path.has_parent_path()) fs::create_directories(path.parent_path());
    } catch (const fs::filesystem_error&) {
        return false;
    }
    LogRoot::instance().add_handler(std::make_shared<RotatingFileHandler>(path, level));
    return true;
}

std::optional<fs::path> setup_logging(PageQueues& queues, std::shared_ptr<OutputSink> console) {
    const char* level_text = std::getenv("LARKBOX_GUI_LOG_LEVEL");
    const LogLevel level = parse_log_level(level_text ? level_text : "INFO");

    std::vector<std::shared_ptr<LogHandler>> handlers;
    handlers.push_back(std::make_shared<QueueLogHandler>(queues, level));
    if (console) handlers.push_back(std::make_shared<StreamLogHandler>(std::move(console), level));
    LogRoot::instance().configure(level, std::move(handlers));

    std::optional<fs::path> log_file;
    try {
        // log_file is set only once the handler is in place; an empty value is what leads to the
        // fallback.
        if (const fs::path path = default_log_file(); add_rotating_file_handler(path, level)) log_file = path;
    } catch (const fs::filesystem_error&) {
        // No user data folder: try the fallback below.
    }
    if (!log_file && add_rotating_file_handler(fallback_log_file(), level)) log_file = fallback_log_file();
    // Put straight into the page's queue, so the line appears there whatever the level, and not in
    // the console or the file.
    if (log_file) queues.log.put(fmt::format("INFO: log file: {}", log_file->string()));
    return log_file;
}

}  // namespace larkbox::desktop
