#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/output.h"

namespace larkbox::test {

// Collects what the program writes to one of its standard streams while the
// object lives, then puts the previous sink back.
class OutputCapture {
public:
    explicit OutputCapture(StdStream stream);
    ~OutputCapture();
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    const std::string& text() const;

private:
    class Sink;
    StdStream stream_;
    std::shared_ptr<Sink> sink_;
    std::shared_ptr<OutputSink> previous_;
};

}  // namespace larkbox::test
