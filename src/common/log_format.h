#pragma once

#include <string>

#include "edam_types.h"

namespace larkbox {

// "'Shopping' [guid-1], notebook_id [guid-2], DELETED"
std::string log_format_note(const evernote::edam::Note& note);

// "'Work' [guid-3], stack 'Office'"
std::string log_format_notebook(const evernote::edam::Notebook& notebook);

}  // namespace larkbox
