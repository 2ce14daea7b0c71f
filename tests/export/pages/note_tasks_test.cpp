/*
 * Follows task and reminder data from the note into HTML and on into Markdown. Tasks are rendered
 * to one section of HTML, and that same string is fed to both Markdown converters, so a change in
 * the section's markup can break the expected Markdown as well. A note's own reminder is rendered
 * separately from its attributes. Expected times are in UTC, whatever the zone of the machine.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "export/pages/note_tasks.h"
#include "markup/html_to_gfm.h"
#include "markup/html_to_markdown.h"

namespace larkbox::exports {
namespace {

// Times are milliseconds since 1970: 24 * 3,600,000 = 86,400,000 for a day.
constexpr std::int64_t DAY = 86'400'000;
constexpr std::int64_t APRIL_16_2022 = 1'650'067'200'000;  // 00:00 UTC

Task task(const std::string& label, const std::string& status) {
    Task t;
    t.taskId = label;
    t.label = label;
    t.status = status;
    return t;
}

TEST(NoteTasks, SectionShowsStateDueDatesAndRemindersInBothMarkdownFlavours) {
    Task done = task("Call <Bob> & Ann", "completed");
    // 9 hours and 30 minutes after midnight, shown as 09:30 UTC.
    done.dueDate = APRIL_16_2022 + 9 * 3'600'000 + 30 * 60'000;
    Task open = task("Pack", "open");
    open.dueDate = APRIL_16_2022 + DAY;
    // With date_only the clock time and the UTC mark are both left out.
    open.dueDateUIOption = "date_only";
    open.flag = true;
    Reminder active;
    active.reminderDate = APRIL_16_2022 - 60'000;  // the minute before midnight
    active.status = "active";
    Reminder dismissed;
    dismissed.reminderDate = APRIL_16_2022;
    dismissed.reminderDateUIOption = "date_only";
    dismissed.status = "dismissed";
    // Reminders are listed in this order; the dismissed one has its state added, the active one
    // does not.
    open.reminders = {active, dismissed};
    const std::vector<Task> tasks{done, open};

    const std::string html = render_tasks_section(tasks);
    EXPECT_EQ(html,
              "<section class=\"note-tasks\"><h2>Tasks</h2><ul class=\"task-list\">"
              "<li><input type=\"checkbox\" disabled checked />Call &lt;Bob&gt; &amp; Ann "
              "<span class=\"task-details\">(due 2022-04-16 09:30 UTC)</span></li>"
              "<li><input type=\"checkbox\" disabled />Pack <span class=\"task-details\">(flagged; due 2022-04-17; "
              "reminder 2022-04-15 23:59 UTC; reminder 2022-04-16 (dismissed))</span></li></ul></section>");
    // Each flavour escapes the label its own way, so that it reads as written.
    const std::string pack = "- [ ] Pack (flagged; due 2022-04-17; reminder 2022-04-15 23:59 UTC; reminder "
                             "2022-04-16 (dismissed))\n";
    // Only the opening angle bracket is escaped, with a backslash here and as &lt; in the other
    // flavour; the closing one and the ampersand stay bare in both.
    EXPECT_EQ(markup::html_to_gfm(html), "## Tasks\n\n- [x] Call \\<Bob> & Ann (due 2022-04-16 09:30 UTC)\n" + pack);
    EXPECT_EQ(markup::html_to_markdown(html),
              "## Tasks\n\n- [x] Call &lt;Bob> & Ann (due 2022-04-16 09:30 UTC)\n" + pack);
    EXPECT_EQ(render_tasks_section({}), "");
}

TEST(NoteTasks, TheNotesOwnReminder) {
    evernote::edam::Note note;
    EXPECT_EQ(render_note_reminder(note), "");
    evernote::edam::NoteAttributes attributes;
    // An order without a time is enough to make the note count as having a reminder.
    attributes.__set_reminderOrder(1);
    note.__set_attributes(attributes);
    EXPECT_EQ(render_note_reminder(note), "<div class=\"note-reminder\">Reminder</div>");
    attributes.__set_reminderTime(APRIL_16_2022);
    // 61,000 ms past midnight is 00:01:01; the seconds are dropped, not rounded.
    attributes.__set_reminderDoneTime(APRIL_16_2022 + DAY + 61'000);
    note.__set_attributes(attributes);
    EXPECT_EQ(render_note_reminder(note),
              "<div class=\"note-reminder\">Reminder: 2022-04-16 00:00 UTC, done 2022-04-17 00:01 UTC</div>");
    // Before 1970 the time of day still counts from midnight.
    EXPECT_EQ(format_task_time(-1, false), "1969-12-31 23:59 UTC");
}

}  // namespace
}  // namespace larkbox::exports
