#pragma once

// What a note's Markdown file and HTML page show of its tasks and of its
// own reminder: a "Tasks" section of disabled checkboxes with due dates and
// reminders, and a line of the reminder's date and done date.

#include <string>
#include <vector>

#include "common/evernote_types.h"
#include "edam_types.h"

namespace larkbox::exports {

// "<section class="note-tasks">...", one item per task in the given order
// (the ENEX export's), or "" without tasks. Markdown files hold the same
// section converted, so that both read alike.
std::string render_tasks_section(const std::vector<Task>& tasks);

// "<div class="note-reminder">Reminder: ...</div>", or "" for a note
// without a reminder of its own.
std::string render_note_reminder(const evernote::edam::Note& note);

// A time in milliseconds as the page shows it: "YYYY-MM-DD", with
// " HH:MM UTC" unless the service says the date alone counts.
std::string format_task_time(std::int64_t milliseconds, bool date_only);

}  // namespace larkbox::exports
