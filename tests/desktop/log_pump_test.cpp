#include "desktop/log_pump.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "recording_page.h"

namespace larkbox::desktop {
namespace {

class RecordingSink : public OutputSink {
public:
    void write(std::string_view text) override { text_ += text; }
    bool is_terminal() const override { return false; }
    std::string text_;
};

TEST(LogPumpTest, SendsLinesThenEventsWithTheExactExpressions) {
    PageQueues queues;
    queues.log.put("INFO: a \"quoted\" line");
    queues.log.put("second");
    queues.progress.put(ProgressEvent{"sync", 3, 10, 0.3});
    RecordingPage page;
    pump_page_queues(queues, page, nullptr);
    EXPECT_EQ(page.scripts,
              (std::vector<std::string>{
                  R"(window.__onLog && window.__onLog("INFO: a \"quoted\" line"))",
                  R"(window.__onLog && window.__onLog("second"))",
                  R"(window.__onProgress && window.__onProgress({"task":"sync","current":3,"total":10,"percent":0.3}))",
              }));
    page.scripts.clear();
    pump_page_queues(queues, page, nullptr);
    EXPECT_TRUE(page.scripts.empty());
}

TEST(LogPumpTest, AFailedLineIsReportedAndTheNextOneStillSent) {
    PageQueues queues;
    queues.log.put("bad");
    queues.log.put("good");
    queues.progress.put(ProgressEvent{"unknown", 1, 2, 0.5});
    RecordingPage page;
    // The quotes are part of the match, so only the script whose whole line is "bad" fails.
    page.fail_on = "\"bad\"";
    RecordingSink console;
    pump_page_queues(queues, page, &console);
    // The page records a script before it throws, so the failed one counts: two lines and one
    // event, with no second try.
    EXPECT_EQ(page.scripts.size(), 3u);
    EXPECT_EQ(console.text_, "[webui] evaluate_script failed: page is gone\n");
}

// Tasks log from their own threads while the pump sends: every line reaches
// the page once, and each thread's lines in the order it wrote them.
TEST(LogPumpTest, LinesFromOtherThreadsWhilePumpingAllArriveInTheirOrder) {
    constexpr int kThreads = 3;
    constexpr int kLines = 200;
    // Maps each expected script back to its writer and line number, so the check needs no parsing
    // of scripts.
    std::map<std::string, std::pair<int, int>> origin;  // script -> (thread, line)
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kLines; ++i) origin[log_line_script(fmt::format("{} {}", t, i))] = {t, i};

    PageQueues queues;
    RecordingPage page;
    std::atomic<bool> writing{true};
    std::thread pump([&] {
        while (writing) pump_page_queues(queues, page, nullptr);
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&queues, t] {
            for (int i = 0; i < kLines; ++i) queues.log.put(fmt::format("{} {}", t, i));
        });
    for (auto& writer : writers) writer.join();
    writing = false;
    pump.join();
    // The pump thread may see the flag and stop with lines still queued; this last call sends
    // them. It comes after the join, so the page is never used by two threads at once.
    pump_page_queues(queues, page, nullptr);

    // Holds the line number expected next from each writer. A lost, repeated or swapped line
    // breaks the match at once, while lines of different writers may mix freely.
    std::array<int, kThreads> next{};
    for (const auto& script : page.scripts) {
        const auto found = origin.find(script);
        ASSERT_NE(found, origin.end()) << script;
        const auto [writer, line] = found->second;
        ASSERT_EQ(line, next[static_cast<std::size_t>(writer)]) << "writer " << writer;
        ++next[static_cast<std::size_t>(writer)];
    }
    EXPECT_EQ(next, (std::array<int, kThreads>{kLines, kLines, kLines}));
}

}  // namespace
}  // namespace larkbox::desktop
