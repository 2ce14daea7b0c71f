/*
 * Builds one text from the EXIT_STATUSES table, each entry on its own line, with no line break at
 * the end.
 */
#include "app/exit_status.h"

#include <fmt/format.h>

namespace larkbox::app {

std::string exit_status_text() {
    std::string text = "Exit status:";
    for (const ExitStatusDoc& doc : EXIT_STATUSES) text += fmt::format("\n  {}  {}", doc.status, doc.meaning);
    return text;
}

}  // namespace larkbox::app
