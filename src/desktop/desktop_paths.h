#pragma once

// Where the desktop application finds its page, icon, log file and settings.

#include <filesystem>
#include <optional>
#include <string>

namespace larkbox::desktop {

std::filesystem::path home_folder();

// A leading "~" (alone or before a separator) becomes the home folder.
std::filesystem::path expand_user(const std::string& path);

// The per-user folder "LarkboxTool" under the platform's data folder
// (XDG_DATA_HOME or ~/.local/share here), created with its parents; when that
// fails, ~/.larkbox. Fails with std::filesystem::filesystem_error when
// neither can be created.
std::filesystem::path user_data_dir();

// The source checkout this program was built from.
std::filesystem::path repo_root();

// The folder of the application's data files in an installed layout
// (<prefix>/share/larkbox beside <prefix>/bin); the checkout otherwise.
std::filesystem::path resource_root();

// The same for the program at `program`, with `checkout` as the fallback.
// Any prefix works, so an install can be moved or made with --prefix.
std::filesystem::path resource_root_of(const std::filesystem::path& program, const std::filesystem::path& checkout);

// LARKBOX_WEBUI_DEV_URL when set and not empty; otherwise the packaged page
// under the resource root, or the one under the checkout, as a file URL.
std::string default_frontend_url(const std::filesystem::path& resources, const std::filesystem::path& repo);

// "logo.png" in the resource root, else in the checkout, else none.
std::optional<std::filesystem::path> icon_path(const std::filesystem::path& resources,
                                               const std::filesystem::path& repo);

// LARKBOX_GUI_LOG_FILE, else LARKBOX_LOG_FILE (first set and not empty, "~"
// expanded); otherwise larkbox.log in the user data folder.
std::filesystem::path default_log_file();

// ~/.larkbox/larkbox.log, for when the usual log file cannot be used.
std::filesystem::path fallback_log_file();

// An absolute path as a file URL, with the bytes outside the unreserved set
// percent-encoded.
std::string file_url(const std::filesystem::path& path);

}  // namespace larkbox::desktop
