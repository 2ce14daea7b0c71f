/*
 * Builds HTML fragments for a note's tasks and for its own reminder. render_tasks_section() wraps
 * one task_item() per task, and both it and render_note_reminder() send their times through
 * format_task_time(), so dates read the same in either place. Text is escaped here, before it
 * joins the markup.
 */
#include "export/pages/note_tasks.h"

#include <fmt/format.h>

#include "export/pages/note_date_text.h"
#include "markup/html_escape.h"

namespace larkbox::exports {

namespace {

using markup::escape_html;

bool is_date_only(const std::optional<std::string>& option) { return option && *option == "date_only"; }

std::string task_item(const Task& task) {
    const bool done = task.status && *task.status == "completed";
    std::string item = std::string("<li><input type=\"checkbox\" disabled") + (done ? " checked" : "") + " />" +
                       escape_html(task.label.value_or(""), false);
    std::vector<std::string> details;
    if (task.flag.value_or(false)) details.push_back("flagged");
    if (task.dueDate) details.push_back("due " + format_task_time(*task.dueDate, is_date_only(task.dueDateUIOption)));
    for (const Reminder& reminder : task.reminders) {
        if (!reminder.reminderDate) continue;
        std::string text =
            "reminder " + format_task_time(*reminder.reminderDate, is_date_only(reminder.reminderDateUIOption));
        // A missing or "active" status adds nothing; any other is shown as it stands, after the
        // time.
        if (reminder.status && *reminder.status != "active") text += " (" + *reminder.status + ")";
        details.push_back(std::move(text));
    }
    if (!details.empty()) {
        std::string joined;
        for (const std::string& detail : details) joined += (joined.empty() ? "" : "; ") + detail;
        // Escaped once after joining, which also covers status text taken from the data. A flagged
        // task with a due date reads "(flagged; due 2024-05-01)".
        item += " <span class=\"task-details\">(" + escape_html(joined, false) + ")</span>";
    }
    return item + "</li>";
}

}  // namespace

std::string format_task_time(std::int64_t milliseconds, bool date_only) {
    const std::string date = format_note_date(milliseconds);
    // The all-zero date stands alone, since a clock time after it would mean nothing.
    if (date_only || date == "0000-00-00") return date;
    constexpr std::int64_t day = 86'400'000;
    // The % operator keeps the sign of a time before 1970, so a day is added and the remainder
    // taken again: -60,000 becomes 86,340,000, which prints as 23:59.
    const std::int64_t since_midnight = (milliseconds % day + day) % day;
    const std::int64_t minutes = since_midnight / 60'000;
    return fmt::format("{} {:02}:{:02} UTC", date, minutes / 60, minutes % 60);
}

std::string render_tasks_section(const std::vector<Task>& tasks) {
    if (tasks.empty()) return {};
    std::string section = "<section class=\"note-tasks\"><h2>Tasks</h2><ul class=\"task-list\">";
    for (const Task& task : tasks) section += task_item(task);
    return section + "</ul></section>";
}

std::string render_note_reminder(const evernote::edam::Note& note) {
    if (!note.__isset.attributes) return {};
    const evernote::edam::NoteAttributes& a = note.attributes;
    // Any one of the three fields is enough: with only reminderOrder set, the line is the bare
    // word "Reminder".
    if (!a.__isset.reminderTime && !a.__isset.reminderDoneTime && !a.__isset.reminderOrder) return {};
    std::string text = "Reminder";
    if (a.__isset.reminderTime) text += ": " + format_task_time(a.reminderTime, false);
    if (a.__isset.reminderDoneTime) text += ", done " + format_task_time(a.reminderDoneTime, false);
    return "<div class=\"note-reminder\">" + escape_html(text, false) + "</div>";
}

}  // namespace larkbox::exports
