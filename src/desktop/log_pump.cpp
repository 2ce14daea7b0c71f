/*
 * Carries queued log lines and progress events to the page by evaluating small scripts in it.
 * start_log_pump runs a thread that first waits for the page's log function, then drains both
 * queues at short intervals. Text is embedded as JSON, so quotes and line breaks in a record
 * cannot end the script's string. An item whose evaluation throws is not queued again.
 */
#include "desktop/log_pump.h"

#include <chrono>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace larkbox::desktop {

std::string js_string_literal(const std::string& text) {
    // The replace handler swaps ill-formed UTF-8 for U+FFFD; the default one would throw, and the
    // line would be lost.
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string log_line_script(const std::string& line) {
    // The guard before the call makes the script do nothing, without an error, on a page that has
    // not defined the function.
    return "window.__onLog && window.__onLog(" + js_string_literal(line) + ")";
}

std::string progress_event_script(const ProgressEvent& event) {
    nlohmann::ordered_json json;
    json["task"] = event.task;
    json["current"] = event.current;
    json["total"] = event.total;
    json["percent"] = event.percent;
    return "window.__onProgress && window.__onProgress(" +
           json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")";
}

void pump_page_queues(PageQueues& queues, PageScriptRunner& page, OutputSink* console_err) {
    for (const std::string& line : queues.log.take_all()) {
        try {
            page.evaluate_script(log_line_script(line));
        } catch (const std::exception& e) {
            if (!console_err) continue;
            try {
                console_err->write(fmt::format("[webui] evaluate_script failed: {}\n", e.what()));
                console_err->flush();
            } catch (...) {
                // Nowhere left to tell.
            }
        }
    }
    for (const ProgressEvent& event : queues.progress.take_all()) {
        try {
            page.evaluate_script(progress_event_script(event));
        } catch (...) {
            // A lost progress event is corrected by the next one.
        }
    }
}

void wait_for_page_functions(PageScriptRunner& page, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Running out of time is not reported: the function just returns and the pump starts anyway.
    // The steady clock keeps the limit right when the system time is changed.
    while (std::chrono::steady_clock::now() < deadline) {
        try {
            if (page.evaluate_script("typeof window.__onLog") == "function") return;
        } catch (const std::exception&) {
            // The page is still loading.
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void start_log_pump(PageQueues& queues, std::shared_ptr<PageScriptRunner> page,
                    std::shared_ptr<OutputSink> console_err) {
    if (!page) return;
    // The thread is detached and its loop never returns, so queues, held by reference, must live
    // until the process ends. The page and the console are kept alive by the shared pointers moved
    // into the thread.
    std::thread([&queues, page = std::move(page), console_err = std::move(console_err)] {
        wait_for_page_functions(*page);
        for (;;) {
            pump_page_queues(queues, *page, console_err.get());
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }).detach();
}

}  // namespace larkbox::desktop
