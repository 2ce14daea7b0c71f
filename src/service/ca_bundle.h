#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace larkbox {

// The short name of the shipped CA list in reports.
inline constexpr const char* SHIPPED_CA_NAME = "cacert.pem";

// The shipped CA list: LARKBOX_CA_BUNDLE when set, else share/larkbox/cacert.pem
// found beside the program or in a folder above it (the build tree and the
// installed layout). TlsError when there is none.
std::filesystem::path shipped_ca_path();

// The CA file the store clients trust: absent for the system's store.
std::optional<std::string> get_cafile_path(bool use_system_ssl_ca);

}  // namespace larkbox
