/*
 * Checks how Api::ask_page_for_code puts a window.prompt script to the current page and hands back
 * its answer, with a recording page standing in for a real window. With no page set, an empty
 * answer or a failing script, the caller is expected to get an empty string.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "desktop/api.h"
#include "recording_page.h"
#include "support/temp_dir.h"

namespace larkbox::desktop {
namespace {

TEST(SignInHooksTest, AsksThePageForTheOneTimeCode) {
    test::TempDir data;
    PageQueues queues;
    TaskRunner runner(queues, ConsoleStreams{});
    Api api(runner, data.path(), AppCalls{});
    EXPECT_EQ(api.ask_page_for_code("sms"), "") << "no window yet";

    auto page = std::make_shared<RecordingPage>();
    api.page().set(page);
    page->answer = "123456";
    EXPECT_EQ(api.ask_page_for_code("sms to +86 ***1234"), "123456");
    EXPECT_EQ(page->scripts.back(), R"(window.prompt("Enter one-time code (sms to +86 ***1234):"))");
    page->answer = "";  // cancelled
    EXPECT_EQ(api.ask_page_for_code(""), "");
    EXPECT_EQ(page->scripts.back(), R"(window.prompt("Enter one-time code:"))");
    // A page set to fail must look to the caller like a cancelled prompt, with no exception.
    page->fail_on = "prompt";
    EXPECT_EQ(api.ask_page_for_code(""), "");
}

}  // namespace
}  // namespace larkbox::desktop
