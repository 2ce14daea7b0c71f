/*
 * Records log output in memory so that a test can search it. While a LogCapture lives, its handler
 * sits on the shared LogRoot, whose level is lowered to debug; each record becomes a
 * "level|message" line that count() searches.
 */
#include "support/log_capture.h"

#include <mutex>

namespace larkbox::test {

namespace {

class PlainFormatter : public LogFormatter {
public:
    std::string format(const LogRecord& record) const override {
        return std::string(level_name(record.level)) + "|" + record.message;
    }
};

}  // namespace

class LogCapture::Handler : public LogHandler {
public:
    Handler() : LogHandler(LogLevel::debug, std::make_unique<PlainFormatter>()) {}
    // Returns a copy made under the lock, so callers can scan it while other threads still log.
    std::vector<std::string> lines() const {
        const std::lock_guard lock(mutex_);
        return lines_;
    }

protected:
    void write(const std::string& text) override {
        const std::lock_guard lock(mutex_);
        lines_.push_back(text);
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// The old level is read before the body changes it. Captures that overlap must end in reverse
// order, as each restores the level it found.
LogCapture::LogCapture() : handler_(std::make_shared<Handler>()), previous_level_(LogRoot::instance().level()) {
    LogRoot::instance().add_handler(handler_);
    LogRoot::instance().set_level(LogLevel::debug);
}

LogCapture::~LogCapture() {
    LogRoot::instance().remove_handler(handler_);
    LogRoot::instance().set_level(previous_level_);
}

bool LogCapture::contains(const std::string& level, const std::string& text) const { return count(level, text) > 0; }

int LogCapture::count(const std::string& level, const std::string& text) const {
    int found = 0;
    for (const std::string& line : handler_->lines())
        if (line.rfind(level + "|", 0) == 0 && line.find(text) != std::string::npos) ++found;
    return found;
}

}  // namespace larkbox::test
