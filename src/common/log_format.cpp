/*
 * Renders a note or a notebook as one line of text for log messages.
 */
#include "common/log_format.h"

#include <fmt/format.h>

namespace larkbox {

std::string log_format_note(const evernote::edam::Note& note) {
    std::string text = fmt::format("'{}' [{}], notebook_id [{}]", note.title, note.guid, note.notebookGuid);
    // An active field that was not set counts like active == false, so such a note is marked
    // deleted too.
    if (!(note.__isset.active && note.active)) text += ", DELETED";
    return text;
}

std::string log_format_notebook(const evernote::edam::Notebook& notebook) {
    std::string text = fmt::format("'{}' [{}]", notebook.name, notebook.guid);
    if (notebook.__isset.stack && !notebook.stack.empty()) text += fmt::format(", stack '{}'", notebook.stack);
    return text;
}

}  // namespace larkbox
