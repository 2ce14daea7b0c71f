#include "service/ca_bundle.h"

#include <fmt/format.h>

#include "common/errors.h"
#include "service/service_settings.h"

namespace larkbox {
namespace {

std::filesystem::path program_folder() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : exe.parent_path();
}

}  // namespace

std::filesystem::path shipped_ca_path() {
    if (auto chosen = ca_bundle_override()) return *chosen;
    const std::filesystem::path relative = std::filesystem::path("share") / "larkbox" / SHIPPED_CA_NAME;
    const std::filesystem::path start = program_folder();
    for (std::filesystem::path folder = start;; folder = folder.parent_path()) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(folder / relative, ec)) return folder / relative;
        if (folder == folder.parent_path()) break;
    }
    throw ProgramTerminatedError(fmt::format(
        "The CA list {} shipped with the program was not found above {}: reinstall the program, "
        "set LARKBOX_CA_BUNDLE to a PEM file or use the system's store (--use-system-ssl-ca).",
        relative.string(), start.string()));
}

std::optional<std::string> get_cafile_path(bool use_system_ssl_ca) {
    if (use_system_ssl_ca) return std::nullopt;
    return shipped_ca_path().string();
}

}  // namespace larkbox
