/*
 * Picks the CA file for the store clients and refuses one that other users could alter. An
 * override goes before the shipped places, and whichever file is picked must pass checked_ca_file,
 * whose failure ends the search by throwing instead of moving on to the next place.
 */
#include "service/ca_bundle.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "common/errors.h"
#include "service/service_settings.h"
#include "service_build_settings.h"

namespace larkbox::service {
namespace {

// Whether someone other than us (or root) could change what `path` holds.
bool others_can_write(const std::filesystem::path& path, bool folder) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    // A foreign owner counts even without write permission, since an owner can grant it to himself
    // at any time.
    const bool foreign_owner = info.st_uid != 0 && info.st_uid != ::geteuid();
    // A sticky folder (such as /tmp) lets no one replace another's file.
    const bool open_to_all = (info.st_mode & S_IWOTH) != 0 && !(folder && (info.st_mode & S_ISVTX) != 0);
    // With root as owner, a folder of mode 1777 passes, while a folder of mode 0777 or a file of
    // mode 0666 does not.
    return foreign_owner || open_to_all;
}

// A CA list decides whom every connection trusts, so one that others could
// have written is refused rather than used.
std::filesystem::path checked_ca_file(const std::filesystem::path& path, const char* source) {
    std::error_code ec;
    // With an error code, a path that cannot be examined counts as no file instead of throwing a
    // filesystem error.
    if (!std::filesystem::is_regular_file(path, ec))
        throw ProgramTerminatedError(
            fmt::format("The CA list {} ({}) does not exist or is not a file: set LARKBOX_CA_BUNDLE to a PEM file, "
                        "reinstall the program or use the system's store (--use-system-ssl-ca).",
                        path.string(), source));
    // A bare name such as `ca.pem` has no parent path and lies in the working directory.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    if (others_can_write(path, false) || others_can_write(folder, true))
        throw ProgramTerminatedError(fmt::format(
            "The CA list {} ({}) or its folder can be changed by other users of this computer, so it is not "
            "trusted: make both writable only by their owner (chmod o-w) and owned by you or root.",
            path.string(), source));
    return path;
}

}  // namespace

// shipped_ca_path names the first two entries in its error message, so the list must not get
// shorter.
std::vector<std::filesystem::path> shipped_ca_places() { return {LARKBOX_INSTALLED_CA_FILE, LARKBOX_BUILD_CA_FILE}; }

std::filesystem::path shipped_ca_path() {
    if (auto chosen = ca_bundle_override()) return checked_ca_file(*chosen, "LARKBOX_CA_BUNDLE");
    const auto places = shipped_ca_places();
    for (const auto& place : places) {
        std::error_code ec;
        if (std::filesystem::exists(place, ec)) return checked_ca_file(place, "shipped with the program");
    }
    throw ProgramTerminatedError(
        fmt::format("The CA list shipped with the program was found neither at {} nor at {}: reinstall the program, "
                    "set LARKBOX_CA_BUNDLE to a PEM file or use the system's store (--use-system-ssl-ca).",
                    places[0].string(), places[1].string()));
}

std::optional<std::string> get_cafile_path(bool use_system_ssl_ca) {
    if (use_system_ssl_ca) return std::nullopt;
    return shipped_ca_path().string();
}

}  // namespace larkbox::service
