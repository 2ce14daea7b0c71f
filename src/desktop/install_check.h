#pragma once

// `larkbox-desktop --check`: whether the program finds what it needs to open
// its window, without opening one (packaging and installs check with it).

#include <filesystem>
#include <string>

namespace larkbox::desktop {

struct InstallCheck {
    std::string report;  // one "what: where" line each, then the problem, if any
    bool ok = false;
};

// The page must exist (or LARKBOX_WEBUI_DEV_URL name one) and the shipped CA
// list must be usable; the icon is reported but optional.
InstallCheck check_installation(const std::filesystem::path& resources, const std::filesystem::path& repo);

}  // namespace larkbox::desktop
