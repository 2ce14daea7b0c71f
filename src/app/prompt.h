#pragma once

#include <string>
#include <string_view>

namespace larkbox::app {

// Shows "{text}: " on standard output and reads one line from standard input;
// with hide_input the terminal does not echo what is typed.
std::string prompt_line(std::string_view text, bool hide_input = false);

}  // namespace larkbox::app
