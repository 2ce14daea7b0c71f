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
// console). The swap is process-wide: output of every thread is captured.
// On destruction the buffers are flushed and what was installed before is
// put back.
class OutputCapture {
public:
    OutputCapture(PageQueues& queues, const ConsoleStreams& console);
    ~OutputCapture();
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

private:
    std::shared_ptr<LineBuffer> out_;
    std::shared_ptr<LineBuffer> err_;
    std::shared_ptr<OutputSink> previous_out_;
    std::shared_ptr<OutputSink> previous_err_;
    ProgressOutputProvider previous_provider_;
};

}  // namespace larkbox::desktop
