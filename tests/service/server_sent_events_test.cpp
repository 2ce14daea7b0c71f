/*
 * Feeds text streams to the server-sent events parser and compares the events it hands to its
 * callback. The same stream is cut into pieces of different sizes, because network reads can split
 * a line, a line end or a multi-byte mark anywhere, and the result must not depend on that.
 * Further tests cover the size limit for one event and the callback's power to stop the parser.
 */
#include "service/server_sent_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace larkbox::service {
namespace {

// Collects every dispatched event; the callback returns true each time so that parsing goes on. An
// event still open when the input ends is not returned.
std::vector<ServerSentEvent> parse_in_pieces(const std::string& stream, std::size_t piece) {
    std::vector<ServerSentEvent> events;
    ServerSentEventParser parser([&](const ServerSentEvent& event) {
        events.push_back(event);
        return true;
    });
    // substr() shortens the last piece when fewer bytes remain.
    for (std::size_t i = 0; i < stream.size(); i += piece) parser.feed(std::string_view(stream).substr(i, piece));
    return events;
}

TEST(ServerSentEventParser, SplitsEventsWhateverThePieces) {
    struct Case {
        const char* name;
        std::string stream;
        std::vector<std::pair<std::string, std::string>> events;
    };
    // Data lines are joined with newlines, and a bare "data" line adds an empty one: "one", "two"
    // and "" give "one\ntwo\n". An event type without data must not carry over to the next event.
    const Case cases[] = {
        {"types and default type", "event: sync\ndata: x\n\ndata: y\n\n", {{"sync", "x"}, {"message", "y"}}},
        {"multi-line data", "data: one\ndata:two\ndata\n\n", {{"message", "one\ntwo\n"}}},
        {"comments, id and retry ignored", ": keep-alive\nid: 7\nretry: 10\ndata: z\n\n", {{"message", "z"}}},
        {"CRLF and CR line ends",
         "data: a\r\n\r\ndata: b\r\rdata: c\n\n",
         {{"message", "a"}, {"message", "b"}, {"message", "c"}}},
        {"no data: nothing dispatched, type reset", "event: lonely\n\ndata: d\n\n", {{"message", "d"}}},
        {"byte order mark",
         "\xEF\xBB\xBF"
         "data: bom\n\n",
         {{"message", "bom"}}},
        {"unfinished event dropped", "data: done\n\ndata: unfinished\n", {{"message", "done"}}},
        {"only one leading space removed", "data:  two\n\n", {{"message", " two"}}},
    };
    for (const Case& c : cases) {
        // Single bytes split CRLF pairs and the byte order mark across calls, while 1000 exceeds
        // every stream here and delivers it whole.
        for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{1000}}) {
            SCOPED_TRACE(testing::Message() << c.name << ", pieces of " << piece);
            const auto events = parse_in_pieces(c.stream, piece);
            // Stops here on a mismatch, since the loop below indexes both lists.
            ASSERT_EQ(events.size(), c.events.size());
            for (std::size_t i = 0; i < events.size(); ++i) {
                EXPECT_EQ(events[i].event, c.events[i].first);
                EXPECT_EQ(events[i].data, c.events[i].second);
            }
        }
    }
}

TEST(ServerSentEventParser, DropsAnOversizedEventAndGoesOnWithTheNext) {
    const std::string huge(10'000, 'x');
    // Both streams exceed the 1024 limit given below, in different ways: one line of 10,000
    // characters, or 200 lines of 60 that are each small but add up to 12,000.
    const struct {
        const char* name;
        std::string stream;
    } cases[] = {
        {"one endless line", "event: sync\ndata: " + huge + "\ndata: more\n\ndata: next\n\n"},
        {"many short lines", "event: sync\n" +
                                 [&] {
                                     std::string lines;
                                     for (int i = 0; i < 200; ++i) lines += "data: " + std::string(60, 'y') + "\n";
                                     return lines;
                                 }() +
                                 "\ndata: next\n\n"},
    };
    for (const auto& c : cases) {
        for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{100'000}}) {
            SCOPED_TRACE(testing::Message() << c.name << ", pieces of " << piece);
            std::vector<ServerSentEvent> events;
            ServerSentEventParser parser(
                [&](const ServerSentEvent& e) {
                    events.push_back(e);
                    return true;
                },
                1024);
            for (std::size_t at = 0; at < c.stream.size(); at += piece) parser.feed(c.stream.substr(at, piece));
            ASSERT_EQ(events.size(), 1u);
            // The dropped event was of type "sync". Getting the default type here shows that its
            // type was discarded along with its data.
            EXPECT_EQ(events[0].event, "message");
            EXPECT_EQ(events[0].data, "next");
        }
    }
}

TEST(ServerSentEventParser, StopsWhenTheHandlerSaysSo) {
    int handed = 0;
    // True for the first event and false for the second, which asks the parser to stop there.
    ServerSentEventParser parser([&](const ServerSentEvent&) { return ++handed < 2; });
    // All three events arrive in one call, yet the third is not handed over.
    EXPECT_FALSE(parser.feed("data: 1\n\ndata: 2\n\ndata: 3\n\n"));
    EXPECT_EQ(handed, 2);
    // The stop is lasting: a later feed() returns false again without calling the handler.
    EXPECT_FALSE(parser.feed("data: 4\n\n"));
    EXPECT_EQ(handed, 2);
}

}  // namespace
}  // namespace larkbox::service
