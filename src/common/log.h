#pragma once

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace larkbox {

enum class LogLevel : int { notset = 0, debug = 10, info = 20, warning = 30, error = 40, critical = 50 };

std::string_view level_name(LogLevel level);
// "CRITICAL", "DEBUG", ... to a level; unknown names fail with std::invalid_argument.
LogLevel level_from_name(std::string_view name);

struct LogRecord {
    std::string logger_name;
    LogLevel level = LogLevel::info;
    std::string message;
    std::string trace;  // empty unless the record was logged with a trace
    std::chrono::system_clock::time_point time;
};

// Turns a record into the text a handler writes (without the final newline).
class LogFormatter {
public:
    virtual ~LogFormatter() = default;
    virtual std::string format(const LogRecord& record) const = 0;
};

// "%(asctime)s | %(levelname)s | %(message)s", with the time as 2024-05-01 13:45:07,123.
class TimestampFormatter : public LogFormatter {
public:
    explicit TimestampFormatter(bool with_logger_name = false) : with_logger_name_(with_logger_name) {}
    std::string format(const LogRecord& record) const override;

private:
    bool with_logger_name_;
};

// INFO records as the message alone; other levels as "LEVEL: message".
class LevelPrefixFormatter : public LogFormatter {
public:
    std::string format(const LogRecord& record) const override;
};

// Control characters as escapes (\n, \r, \x1b, \u009b), so that text
// from outside (note titles, names, error texts) can neither start a line
// of its own nor drive the terminal. Formatters apply it to every message.
std::string escape_control_characters(std::string_view text);

// Local time as "2024-05-01 13:45:07,123".
std::string format_log_time(std::chrono::system_clock::time_point time);

class LogHandler {
public:
    explicit LogHandler(LogLevel level, std::unique_ptr<LogFormatter> formatter);
    virtual ~LogHandler() = default;

    LogLevel level() const { return level_; }
    void set_level(LogLevel level) { level_ = level; }
    // Formats and writes the record if its level passes; serialised per handler.
    void handle(const LogRecord& record);

protected:
    virtual void write(const std::string& text) = 0;

private:
    LogLevel level_;
    std::unique_ptr<LogFormatter> formatter_;
    std::mutex mutex_;
};

// Writes to the process-wide standard error sink.
class ConsoleHandler : public LogHandler {
public:
    using LogHandler::LogHandler;

protected:
    void write(const std::string& text) override;
};

struct LogFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using LogFile = std::unique_ptr<std::FILE, LogFileCloser>;

// Opens a log file for appending. The log holds note titles, so the file is
// created owner-only, and never through a symbolic link that someone placed
// where it should be. Null, with errno set, when it cannot be opened.
LogFile open_log_file(const std::string& path);

// Appends UTF-8 text to a file that it opens only at the first record.
class FileHandler : public LogHandler {
public:
    FileHandler(std::string path, LogLevel level, std::unique_ptr<LogFormatter> formatter);

protected:
    void write(const std::string& text) override;

private:
    std::string path_;
    LogFile file_;
    bool open_failed_ = false;
};

// Configures the main logger "larkbox": level, handlers. Child loggers
// (named "larkbox.<module>") hand their records to it.
class LogRoot {
public:
    static LogRoot& instance();

    void configure(LogLevel level, std::vector<std::shared_ptr<LogHandler>> handlers);
    void add_handler(std::shared_ptr<LogHandler> handler);
    void remove_handler(const std::shared_ptr<LogHandler>& handler);
    LogLevel level() const;
    void set_level(LogLevel level);
    bool enabled_for(LogLevel level) const;
    void dispatch(const LogRecord& record);

private:
    mutable std::mutex mutex_;
    LogLevel level_ = LogLevel::warning;
    std::vector<std::shared_ptr<LogHandler>> handlers_;
};

// A named logger. Cheap to copy; all loggers share the main logger's handlers.
class Logger {
public:
    explicit Logger(std::string name) : name_(std::move(name)) {}

    const std::string& name() const { return name_; }
    bool enabled_for(LogLevel level) const { return LogRoot::instance().enabled_for(level); }

    void log(LogLevel level, std::string message) const;
    // Logs the message with a description of the error being handled as trace.
    void log_with_trace(LogLevel level, std::string message, std::exception_ptr error) const;

    template <typename... Args>
    void debug(fmt::format_string<Args...> f, Args&&... args) const {
        emit(LogLevel::debug, f, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void info(fmt::format_string<Args...> f, Args&&... args) const {
        emit(LogLevel::info, f, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void warning(fmt::format_string<Args...> f, Args&&... args) const {
        emit(LogLevel::warning, f, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void error(fmt::format_string<Args...> f, Args&&... args) const {
        emit(LogLevel::error, f, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void critical(fmt::format_string<Args...> f, Args&&... args) const {
        emit(LogLevel::critical, f, std::forward<Args>(args)...);
    }

private:
    template <typename... Args>
    void emit(LogLevel level, fmt::format_string<Args...> f, Args&&... args) const {
        if (!enabled_for(level)) return;
        log(level, fmt::format(f, std::forward<Args>(args)...));
    }

    std::string name_;
};

// The logger of a module: get_logger("note_storage") is "larkbox.note_storage".
Logger get_logger(std::string_view module);

// A yes-or-no value in a log line: "True" or "False", as the logs have
// always written them and as the scripts that read them expect.
inline const char* flag_text(bool value) { return value ? "True" : "False"; }

// Describes an error for a trace: its type and message, nested errors after.
std::string describe_exception(std::exception_ptr error);

// Sets up the command line's logging: console on standard error (bare INFO
// lines on a terminal, time stamps elsewhere) and, when given, a log file.
void init_logging(std::string_view log_level, const std::string* log_file);

}  // namespace larkbox
