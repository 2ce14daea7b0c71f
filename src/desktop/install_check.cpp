#include "desktop/install_check.h"

#include <fmt/format.h>

#include "common/errors.h"
#include "desktop/desktop_paths.h"
#include "service/ca_bundle.h"

namespace larkbox::desktop {

namespace fs = std::filesystem;

namespace {

// The page file behind a file URL, or nothing for a served page.
std::optional<fs::path> page_file(const fs::path& resources, const fs::path& repo, const std::string& url) {
    if (!url.starts_with("file://")) return std::nullopt;
    // Each candidate is encoded with file_url and compared, so the URL never has to be decoded.
    // The order is that of default_frontend_url.
    for (const fs::path& root : {resources, repo})
        if (file_url(fs::absolute(root / "frontend" / "dist" / "index.html")) == url)
            return fs::absolute(root / "frontend" / "dist" / "index.html");
    return std::nullopt;
}

}  // namespace

InstallCheck check_installation(const fs::path& resources, const fs::path& repo) {
    InstallCheck check{.report = {}, .ok = true};
    const std::string url = default_frontend_url(resources, repo);
    check.report += fmt::format("page: {}\n", url);
    const auto page = page_file(resources, repo, url);
    if (page && !fs::exists(*page)) {
        check.ok = false;
        check.report += fmt::format("The page {} is missing: reinstall the program, or set LARKBOX_WEBUI_DEV_URL to "
                                    "the address of a served page.\n",
                                    page->string());
    }
    const auto icon = icon_path(resources, repo);
    check.report += fmt::format("icon: {}\n", icon ? icon->string() : "none (the window shows the default icon)");
    try {
        check.report += fmt::format("CA list: {}\n", service::shipped_ca_path().string());
    } catch (const ProgramTerminatedError& e) {
        check.ok = false;
        check.report += fmt::format("CA list: {}\n", e.what());
    }
    return check;
}

}  // namespace larkbox::desktop
