#pragma once

// The desktop application's own logging: every record of the process goes to
// the page's log queue, the console it was started from and a rotating file.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/log.h"
#include "common/output.h"
#include "desktop/page_queues.h"

namespace larkbox::desktop {

inline constexpr std::uintmax_t LOG_FILE_MAX_BYTES = 5242880;
inline constexpr int LOG_FILE_BACKUP_COUNT = 3;

// Trimmed, upper-cased level name; empty or unknown text gives INFO.
LogLevel parse_log_level(std::string_view text);

// The logger of the lines that end a task ("CRITICAL [sync]: ..."). The task
// runner puts those lines on the page itself; its records are for the log
// file, so the page and the console skip them.
inline constexpr const char* TASK_OUTCOME_LOGGER = "larkbox.desktop.task_outcome";

// "LEVEL: message" for every level (the trace on further lines); nothing for
// the task outcome records.
class LevelNameFormatter : public LogFormatter {
public:
    std::string format(const LogRecord& record) const override;
};

// Puts each formatted record on the page's log queue; never fails.
class QueueLogHandler : public LogHandler {
public:
    QueueLogHandler(PageQueues& queues, LogLevel level);

protected:
    void write(const std::string& text) override;

private:
    PageQueues& queues_;
};

// Writes to one fixed stream (the console the program started with), so that
// a capture of the process's output never sees log records twice.
class StreamLogHandler : public LogHandler {
public:
    StreamLogHandler(std::shared_ptr<OutputSink> stream, LogLevel level);

protected:
    void write(const std::string& text) override;

private:
    std::shared_ptr<OutputSink> stream_;
};

// A UTF-8 log file opened at its first record, like the command line's
// (owner-only, no link followed). When a record would make it
// exceed max_bytes, it becomes "{path}.1" (older copies move on up to
// "{path}.{backup_count}") and a new file is begun.
class RotatingFileHandler : public LogHandler {
public:
    RotatingFileHandler(std::filesystem::path path, LogLevel level, std::uintmax_t max_bytes = LOG_FILE_MAX_BYTES,
                        int backup_count = LOG_FILE_BACKUP_COUNT);

protected:
    void write(const std::string& text) override;

private:
    void roll_over();

    std::filesystem::path path_;
    std::uintmax_t max_bytes_;
    int backup_count_;
    LogFile file_;
    std::uintmax_t size_ = 0;
    bool open_failed_ = false;
};

// Adds the rotating file handler when the file's folder can be created;
// returns whether it did.
bool add_rotating_file_handler(const std::filesystem::path& path, LogLevel level);

// Configures the process's logging from LARKBOX_GUI_LOG_LEVEL: the queue,
// the console (when there is one) and the log file or its fallback. Returns
// the log file in use, if any, after telling the page about it.
std::optional<std::filesystem::path> setup_logging(PageQueues& queues, std::shared_ptr<OutputSink> console);

}  // namespace larkbox::desktop
