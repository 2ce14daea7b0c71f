/*
 * Carries a message from a named logger to its outputs. Logger builds a LogRecord, the one LogRoot
 * drops it if it is below the main level or hands it to the handlers, and each handler checks its
 * own level, formats the record and writes it. A handler's level can thus only narrow what the
 * root lets through. The root's mutex guards the level and the handler list, each handler's mutex
 * its writing. Until init_logging or another call sets handlers, records go nowhere.
 */
#include "common/log.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <typeinfo>

#include "common/output.h"
#include "common/terminal.h"

namespace larkbox {

std::string_view level_name(LogLevel level) {
    switch (level) {
        case LogLevel::debug: return "DEBUG";
        case LogLevel::info: return "INFO";
        case LogLevel::warning: return "WARNING";
        case LogLevel::error: return "ERROR";
        case LogLevel::critical: return "CRITICAL";
        case LogLevel::notset: break;
    }
    return "NOTSET";
}

// Compares exactly, so "debug" is refused, and so is "NOTSET", which is not in the list.
LogLevel level_from_name(std::string_view name) {
    for (LogLevel level : {LogLevel::debug, LogLevel::info, LogLevel::warning, LogLevel::error, LogLevel::critical})
        if (level_name(level) == name) return level;
    throw std::invalid_argument(fmt::format("Unknown log level: {}", name));
}

std::string format_log_time(std::chrono::system_clock::time_point time) {
    const auto since_epoch = time.time_since_epoch();
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count() % 1000;
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    // localtime_r fills this local struct instead of a shared one, since handlers format without a
    // lock and threads may do so at once.
    std::tm local{};
    localtime_r(&seconds, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
    return fmt::format("{},{:03}", buffer, millis);
}

// Works on bytes: tabs and UTF-8 text other than C1 controls pass unchanged. Backslashes are not
// doubled, so the result is for reading, not for turning back.
std::string escape_control_characters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (byte == '\n')
            out += "\\n";
        else if (byte == '\r')
            out += "\\r";
        else if ((byte < 0x20 && byte != '\t') || byte == 0x7f)
            out += fmt::format("\\x{:02x}", byte);
        else if (byte == 0xc2 && next >= 0x80 && next <= 0x9f) {
            // C1 controls (U+0080 to U+009F) drive terminals as well.
            out += fmt::format("\\u{:04x}", next);
            ++i;
        } else
            out += static_cast<char>(byte);
    }
    return out;
}

namespace {

// The trace goes in unescaped to keep its line breaks; describe_into has already escaped the error
// texts in it.
std::string with_trace(std::string text, const LogRecord& record) {
    if (!record.trace.empty()) {
        text += '\n';
        text += record.trace;
    }
    return text;
}

}  // namespace

std::string TimestampFormatter::format(const LogRecord& record) const {
    std::string text = with_logger_name_
                           ? fmt::format("{} | {} | {} | {}", format_log_time(record.time), level_name(record.level),
                                         record.logger_name, escape_control_characters(record.message))
                           : fmt::format("{} | {} | {}", format_log_time(record.time), level_name(record.level),
                                         escape_control_characters(record.message));
    return with_trace(std::move(text), record);
}

std::string LevelPrefixFormatter::format(const LogRecord& record) const {
    std::string text = with_trace(escape_control_characters(record.message), record);
    if (record.level == LogLevel::info) return text;
    return fmt::format("{}: {}", level_name(record.level), text);
}

LogHandler::LogHandler(LogLevel level, std::unique_ptr<LogFormatter> formatter)
    : level_(level), formatter_(std::move(formatter)) {}

// Formats before taking the lock, so threads wait only for the writing. write() runs with the lock
// held, which is what lets FileHandler change file_ and open_failed_.
void LogHandler::handle(const LogRecord& record) {
    if (record.level < level_) return;
    std::string text = formatter_->format(record);
    text += '\n';
    std::lock_guard lock(mutex_);
    write(text);
}

void ConsoleHandler::write(const std::string& text) {
    write_output(StdStream::err, text);
    flush_output(StdStream::err);
}

FileHandler::FileHandler(std::string path, LogLevel level, std::unique_ptr<LogFormatter> formatter)
    : LogHandler(level, std::move(formatter)), path_(std::move(path)) {}

LogFile open_log_file(const std::string& path) {
    // O_APPEND sends each write to the file's current end. The mode counts only when the file is
    // created; an existing file keeps its own.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    LogFile file(fd < 0 ? nullptr : ::fdopen(fd, "a"));
    if (!file && fd >= 0) {
        // close() may change errno, which the caller reads for its message.
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
}

void FileHandler::write(const std::string& text) {
    if (!file_) {
        // After one failed open, later records are dropped without another try.
        if (open_failed_) return;
        file_ = open_log_file(path_);
        if (!file_) {
            // An unwritable log file must not stop the operation, but the user hears of it once.
            open_failed_ = true;
            write_output(StdStream::err,
                         fmt::format("Cannot write to the log file {}: {}\n", path_, std::strerror(errno)));
            return;
        }
    }
    std::fwrite(text.data(), 1, text.size(), file_.get());
    std::fflush(file_.get());
}

LogRoot& LogRoot::instance() {
    static LogRoot root;
    return root;
}

// Both change under one lock, so dispatch cannot pair the new level with the old handlers.
void LogRoot::configure(LogLevel level, std::vector<std::shared_ptr<LogHandler>> handlers) {
    std::lock_guard lock(mutex_);
    level_ = level;
    handlers_ = std::move(handlers);
}

void LogRoot::add_handler(std::shared_ptr<LogHandler> handler) {
    std::lock_guard lock(mutex_);
    handlers_.push_back(std::move(handler));
}

// Compares pointers, not contents. A dispatch that copied the list before may still call the
// handler; its shared pointer keeps it alive until then.
void LogRoot::remove_handler(const std::shared_ptr<LogHandler>& handler) {
    std::lock_guard lock(mutex_);
    std::erase(handlers_, handler);
}

LogLevel LogRoot::level() const {
    std::lock_guard lock(mutex_);
    return level_;
}

void LogRoot::set_level(LogLevel level) {
    std::lock_guard lock(mutex_);
    level_ = level;
}

// level() takes mutex_, which is not recursive, so this must not be called with it held.
bool LogRoot::enabled_for(LogLevel level) const { return level >= this->level(); }

void LogRoot::dispatch(const LogRecord& record) {
    std::vector<std::shared_ptr<LogHandler>> handlers;
    {
        std::lock_guard lock(mutex_);
        if (record.level < level_) return;
        // Copied so that the handlers run without the root's lock: a slow write then holds up
        // neither level checks nor changes to the list.
        handlers = handlers_;
    }
    for (const auto& handler : handlers) handler->handle(record);
}

void Logger::log(LogLevel level, std::string message) const {
    LogRoot::instance().dispatch(LogRecord{name_, level, std::move(message), {}, std::chrono::system_clock::now()});
}

void Logger::log_with_trace(LogLevel level, std::string message, std::exception_ptr error) const {
    // Checked here as well as in dispatch, because describing the error rethrows it, which is
    // wasted work for a dropped record.
    if (!enabled_for(level)) return;
    LogRoot::instance().dispatch(
        LogRecord{name_, level, std::move(message), describe_exception(error), std::chrono::system_clock::now()});
}

Logger get_logger(std::string_view module) { return Logger(fmt::format("larkbox.{}", module)); }

namespace {

std::string demangle(const char* name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(name);
}

// An exception_ptr is looked into by rethrowing it. depth runs from 0 to 8, so a chain gives at
// most nine entries; an empty out marks the first, which gets no "Caused by: ".
void describe_into(std::string& out, std::exception_ptr error, int depth) {
    if (!error || depth > 8) return;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        if (!out.empty()) out += "\nCaused by: ";
        out += fmt::format("{}: {}", demangle(typeid(e).name()), escape_control_characters(e.what()));
        try {
            std::rethrow_if_nested(e);
        } catch (...) {
            describe_into(out, std::current_exception(), depth + 1);
        }
    } catch (...) {
        if (!out.empty()) out += "\nCaused by: ";
        out += "unknown error";
    }
}

}  // namespace

std::string describe_exception(std::exception_ptr error) {
    std::string text;
    describe_into(text, error, 0);
    // A null error leaves text empty, and with_trace then adds no line.
    return text.empty() ? text : "Traceback: " + text;
}

void init_logging(std::string_view log_level, const std::string* log_file) {
    // Comes first, so that an unknown name throws before the logging in place is changed.
    const LogLevel level = level_from_name(log_level);
    std::unique_ptr<LogFormatter> console_format;
    if (is_output_to_terminal())
        console_format = std::make_unique<LevelPrefixFormatter>();
    else
        console_format = std::make_unique<TimestampFormatter>();
    std::vector<std::shared_ptr<LogHandler>> handlers;
    handlers.push_back(std::make_shared<ConsoleHandler>(level, std::move(console_format)));
    // Null means no log file. The handler copies the path, so the string needs to last only for
    // this call.
    if (log_file)
        handlers.push_back(std::make_shared<FileHandler>(*log_file, level, std::make_unique<TimestampFormatter>()));
    LogRoot::instance().configure(level, std::move(handlers));
}

}  // namespace larkbox
