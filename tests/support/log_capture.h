#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/log.h"

namespace larkbox::test {

// Collects every record of the main logger at debug level for one test.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // True when a record of that level name contains the text.
    bool contains(const std::string& level, const std::string& text) const;

private:
    class Handler;
    std::shared_ptr<Handler> handler_;
    LogLevel previous_level_;
};

}  // namespace larkbox::test
