#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace larkbox::desktop {

// The consumer key pair ("key:secret") the user gave the window. It is a
// secret, so it stays out of the settings file: it goes to the system's
// secret store (libsecret: GNOME Keyring, KWallet) where the session has
// one, else to an owner-only file in the user data folder.
class ConsumerKeyStore {
public:
    explicit ConsumerKeyStore(std::filesystem::path fallback_file);

    std::optional<std::string> load() const;
    // Keeps the pair (an empty one forgets it) and returns where it is kept,
    // in words for the page.
    std::string save(const std::string& api_data) const;
    // Where a pair is kept now, in words for the page; empty when none is.
    std::string where() const;

private:
    std::filesystem::path fallback_file_;
};

}  // namespace larkbox::desktop
