#pragma once

#include <memory>

#include "common/output.h"
#include "common/progress.h"
#include "desktop/line_buffer.h"
#include "desktop/page_queues.h"

namespace larkbox::desktop {

// The console streams the program started with; either may be absent.
struct ConsoleStreams {
    std::shared_ptr<OutputSink> out;
    std::shared_ptr<OutputSink> err;
};

// For its lifetime, the process's standard output, standard error and
// progress bars go into line buffers on the page's log queue (teed to the
// console). Each capture is its own: what the thread that made it prints
// reaches its buffers however other captures begin and end around it. Other
// threads' output goes to the capture made last. When the last capture ends,
// what was installed before the first one is put back.
class OutputCapture {
public:
    OutputCapture(PageQueues& queues, const ConsoleStreams& console);
    ~OutputCapture();
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    // One capture's buffers and where its bars go.
    struct Target;

private:
    std::shared_ptr<Target> target_;
};

}  // namespace larkbox::desktop
