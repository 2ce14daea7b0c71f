#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "common/output.h"
#include "desktop/page_queues.h"
#include "desktop/page_script.h"

namespace larkbox::desktop {

// The page calls for one log line and one progress event.
std::string log_line_script(const std::string& line);
std::string progress_event_script(const ProgressEvent& event);

// Sends everything waiting in both queues to the page, in queue order, one
// evaluation per item. A failed log line is reported on the console as
// "[webui] evaluate_script failed: ..." and the next one is still sent.
void pump_page_queues(PageQueues& queues, PageScriptRunner& page, OutputSink* console_err);

// Waits until the page has defined window.__onLog, at most for the limit,
// so that the lines logged during start-up are not sent to a page still
// loading (where they would be skipped).
void wait_for_page_functions(PageScriptRunner& page,
                             std::chrono::milliseconds limit = std::chrono::milliseconds(10000));

// Starts the pump: a background thread that sends both queues to the page
// every 0.1 seconds until the process ends. Does nothing without a page.
void start_log_pump(PageQueues& queues, std::shared_ptr<PageScriptRunner> page,
                    std::shared_ptr<OutputSink> console_err);

}  // namespace larkbox::desktop
