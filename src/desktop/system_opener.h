#pragma once

#include <string>
#include <vector>

namespace larkbox::desktop {

// Runs a program (found on PATH) with the arguments as they are, no shell in
// between, and waits for it. A failure to start it or a non-zero exit status
// is a LarkboxError that names the command.
void run_command(const std::vector<std::string>& argv);

// The platform's opener for folders and addresses: "xdg-open" here.
std::vector<std::string> opener_command(const std::string& target);

}  // namespace larkbox::desktop
