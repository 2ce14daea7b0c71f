/*
 * Checks how console text becomes log lines and progress events for the page. The tests start with
 * LineBuffer, which collects written pieces until a line ends and puts the finished line into a
 * PageQueues, go on to parse_progress_line, which reads counts out of one line, and end with
 * OutputCapture, which redirects the output streams into such queues. Output streams are shared by
 * the whole process, so tests that install a sink of their own put the previous one back. Text
 * without a line end reaches the queue only on a flush or when the capture ends, so captures are
 * closed before their queues are read.
 */
#include "desktop/line_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "common/output.h"
#include "common/progress.h"
#include "desktop/output_capture.h"
#include "desktop/task_name.h"

namespace larkbox::desktop {
namespace {

class RecordingSink : public OutputSink {
public:
    void write(std::string_view text) override { text_ += text; }
    bool is_terminal() const override { return false; }
    std::string text_;
};

// Without `flush`, text after the last line end stays pending and must be missing from `lines`: "a
// \t\n\n   \nb" gives only "a", because the blank lines are dropped and "b" was never ended.
struct WriteCase {
    const char* name;
    std::vector<std::string> writes;
    bool flush;
    std::vector<std::string> lines;
};

TEST(LineBufferTest, SplitsWritesIntoLines) {
    const std::vector<WriteCase> cases = {
        {"carriage return ends a line", {"a\rb\n"}, false, {"a", "b"}},
        {"flush emits the pending text", {"x"}, true, {"x"}},
        {"flush of nothing emits nothing", {}, true, {}},
        {"trailing blanks and empty lines dropped", {"a  \t\n\n   \nb"}, false, {"a"}},
        {"a line may come in pieces", {"par", "tial\r\n"}, false, {"partial"}},
        {"flush trims both ends", {"  left  "}, true, {"left"}},
        {"ill-formed UTF-8 replaced", {"caf\xE9\n"}, false, {"caf\xEF\xBF\xBD"}},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh queues and a fresh buffer for each case, so pending text of one case cannot run
        // into the next.
        PageQueues queues;
        LineBuffer buffer(queues);
        for (const std::string& text : c.writes) buffer.write_text(text);
        if (c.flush) buffer.flush();
        EXPECT_EQ(queues.log.take_all(), c.lines);
    }
}

TEST(LineBufferTest, CountsCharactersAndTeesConvertedText) {
    PageQueues queues;
    auto tee = std::make_shared<RecordingSink>();
    LineBuffer buffer(queues, "> ", tee);
    EXPECT_EQ(buffer.write_text(""), 0u);
    // The count is in characters, not bytes: two accented letters of two bytes each, one "t" and
    // the carriage return are 6 bytes but 4 characters.
    EXPECT_EQ(buffer.write_text("\xC3\xA9t\xC3\xA9\r"), 4u);
    // The tee gets the carriage return as a newline and no prefix, while the queued line carries
    // the "> " prefix and no line end.
    EXPECT_EQ(tee->text_, "\xC3\xA9t\xC3\xA9\n");
    EXPECT_EQ(queues.log.take_all(), std::vector<std::string>{"> \xC3\xA9t\xC3\xA9"});
}

TEST(ProgressDetectorTest, RecognisesBarLines) {
    struct Case {
        const char* line;
        bool recognised;
        std::int64_t current, total;
        // A fraction from 0 to 1: 3/10 gives 0.3, 15/10 is capped at 1.0, and a total of 0 gives
        // 0.0 instead of a division by zero. A line is turned down when its bar holds no "#", when
        // the total is absent, or when a number does not fit into 64 bits.
        double percent;
    };
    const std::vector<Case> cases = {
        {"  [###########                         ]  3/10", true, 3, 10, 0.3},
        {"[#]7 / 7", true, 7, 7, 1.0},
        {"[##]  12/0", true, 12, 0, 0.0},
        {"[##]  15/10", true, 15, 10, 1.0},
        {"  [                                    ]  0/10", false, 0, 0, 0.0},
        {"  [#####]  4", false, 0, 0, 0.0},
        {"[##]  99999999999999999999999/1", false, 0, 0, 0.0},
        {"Downloading notes...", false, 0, 0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto event = parse_progress_line(c.line);
        // ASSERT rather than EXPECT, because the lines below may read the event only if its
        // presence is as expected.
        ASSERT_EQ(event.has_value(), c.recognised);
        if (!event) continue;
        // The line itself names no task, so the parser fills in "unknown"; the capture tests below
        // see the name given by TaskNameScope instead.
        EXPECT_EQ(event->task, "unknown");
        EXPECT_EQ(event->current, c.current);
        EXPECT_EQ(event->total, c.total);
        EXPECT_DOUBLE_EQ(event->percent, c.percent);
    }
}

TEST(OutputCaptureTest, ProgressBarOfATaskBecomesLinesAndEvents) {
    PageQueues queues;
    TaskNameScope task("sync");
    {
        OutputCapture capture(queues, ConsoleStreams{});
        ProgressBar bar(10);
        bar.advance(3);
        write_output(StdStream::out, "plain output\n");
        // Has no line end, so it is still pending when the block closes and the capture is
        // destroyed.
        write_output(StdStream::err, "unfinished");
    }
    const std::vector<std::string> lines = queues.log.take_all();
    const std::string bar_line = format_progress_line(3, 10).substr(2);  // without the leading blanks
    EXPECT_NE(std::find(lines.begin(), lines.end(), bar_line), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "plain output"), lines.end());
    EXPECT_EQ(lines.back(), "unfinished");  // flushed when the capture ends

    bool seen = false;
    // The bar may report more than one state, so the loop looks for the event with count 3 and
    // does not rely on its position.
    for (const ProgressEvent& event : queues.progress.take_all()) {
        EXPECT_EQ(event.task, "sync");
        if (event.current == 3) {
            EXPECT_EQ(event.total, 10);
            EXPECT_DOUBLE_EQ(event.percent, 0.3);
            seen = true;
        }
    }
    EXPECT_TRUE(seen);
}

TEST(OutputCaptureTest, RestoresTheStreamsItFound) {
    PageQueues queues;
    auto before = std::make_shared<RecordingSink>();
    // The call hands back the sink that was installed before; it is put back below, so that later
    // tests do not write into this one.
    auto previous = install_output_sink(StdStream::out, before);
    {
        OutputCapture capture(queues, ConsoleStreams{});
        write_output(StdStream::out, "captured\n");
    }
    write_output(StdStream::out, "after\n");
    install_output_sink(StdStream::out, previous);
    EXPECT_EQ(queues.log.take_all(), std::vector<std::string>{"captured"});
    EXPECT_EQ(before->text_, "after\n");
}

// Two captures overlap on two threads and the sync's ends first. The promises fix the order: both
// captures exist when "sync output" is written, and the sync's is gone before the export writes
// anything. Text must land in the queues of the task whose thread wrote it.
TEST(OutputCaptureTest, EachTaskKeepsItsOwnCaptureWhateverEndsFirst) {
    PageQueues sync_queues;
    PageQueues export_queues;
    auto before = std::make_shared<RecordingSink>();
    auto previous = install_output_sink(StdStream::out, before);

    std::promise<void> export_captured;
    std::promise<void> sync_ended;
    std::thread export_task([&] {
        TaskNameScope task("export");
        OutputCapture capture(export_queues, ConsoleStreams{});
        export_captured.set_value();
        sync_ended.get_future().wait();  // waits for the database, as an export behind a sync does
        write_output(StdStream::out, "export output\n");
        ProgressBar bar(4);
        bar.advance(2);
    });
    {
        TaskNameScope task("sync");
        OutputCapture capture(sync_queues, ConsoleStreams{});
        export_captured.get_future().wait();
        write_output(StdStream::out, "sync output\n");
    }
    // Set only after the block has destroyed the sync's capture, so the export's output tests that
    // its own capture outlives the other.
    sync_ended.set_value();
    // The join ends the export's capture too, so "after" must go to the sink from before both
    // captures.
    export_task.join();
    write_output(StdStream::out, "after\n");
    install_output_sink(StdStream::out, previous);

    EXPECT_EQ(sync_queues.log.take_all(), std::vector<std::string>{"sync output"});
    const std::vector<std::string> export_lines = export_queues.log.take_all();
    ASSERT_FALSE(export_lines.empty());
    EXPECT_EQ(export_lines.front(), "export output");
    const std::string half = format_progress_line(2, 4).substr(2);
    EXPECT_NE(std::find(export_lines.begin(), export_lines.end(), half), export_lines.end());
    const std::vector<ProgressEvent> events = export_queues.progress.take_all();
    ASSERT_FALSE(events.empty()) << "the export's bar must reach the page";
    EXPECT_EQ(events.front().task, "export");
    EXPECT_EQ(before->text_, "after\n") << "nothing of a task may leak out, and all is put back at the end";
}

}  // namespace
}  // namespace larkbox::desktop
