#pragma once

// The ENEX file as the service's own apps import it: the fixed head and
// tail, the root element, and one `note` element per stored note.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/evernote_types.h"
#include "edam_types.h"

namespace larkbox::exports {

// The DTD address is a plain http address on the service's XML host.
extern const std::string_view ENEX_HEAD;
extern const std::string_view ENEX_TAIL;

// The root start tag with its LF; without the export date when none is given.
std::string enex_root_tag(std::optional<std::chrono::system_clock::time_point> export_date);

struct FormattedNote {
    std::string enex;
    // The note's content had to be repaired to be read (enml_repair.h).
    bool content_repaired = false;
};

class NoteFormatter {
public:
    explicit NoteFormatter(bool add_guid = false, bool add_metadata = false)
        : add_guid_(add_guid), add_metadata_(add_metadata) {}

    // One complete `note` element, indented by two spaces, ending with an LF.
    // Tasks are written in the given order, each with its reminders.
    FormattedNote format(const evernote::edam::Note& note, const std::string& notebook_name,
                         const std::vector<Task>& note_tasks = {}) const;
    std::string format_note(const evernote::edam::Note& note, const std::string& notebook_name,
                            const std::vector<Task>& note_tasks = {}) const {
        return format(note, notebook_name, note_tasks).enex;
    }

private:
    bool add_guid_;
    bool add_metadata_;
};

}  // namespace larkbox::exports
