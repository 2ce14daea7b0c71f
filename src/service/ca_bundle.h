#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace larkbox::service {

// The short name of the shipped CA list in reports.
inline constexpr const char* SHIPPED_CA_NAME = "cacert.pem";

// Where the shipped CA list may lie, in the order looked at: the install
// prefix's share/larkbox (so an installed program never depends on the
// folder it was built in) and the build tree's. Fixed when the program is
// built, so a copy of the program elsewhere trusts no folder around it.
std::vector<std::filesystem::path> shipped_ca_places();

// The shipped CA list: LARKBOX_CA_BUNDLE when set, else the first of
// shipped_ca_places() that exists. ProgramTerminatedError when there is
// none, or when others than its owner (or root) can change the file or its
// folder.
std::filesystem::path shipped_ca_path();

// The CA file the store clients trust: absent for the system's store.
std::optional<std::string> get_cafile_path(bool use_system_ssl_ca);

}  // namespace larkbox::service
