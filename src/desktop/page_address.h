#pragma once

// Comparing page addresses as the web view reports them: WebKit hands back
// a normalised form (percent-escapes, lower-case host, no default port), so
// an address given by hand is normalised the same way before comparing.

#include <optional>
#include <string>

namespace larkbox::desktop {

struct PageAddress {
    std::string scheme;  // lower case
    std::string host;    // lower case
    std::string port;    // empty for the scheme's default
    std::string path;    // escapes decoded, "/" when empty
    std::string query;   // without "?"; the fragment is dropped

    bool operator==(const PageAddress&) const = default;
    bool same_origin(const PageAddress& other) const {
        return scheme == other.scheme && host == other.host && port == other.port;
    }
};

// None for text that is not "scheme://authority/path" (or has a broken escape).
std::optional<PageAddress> parse_page_address(const std::string& url);

// Whether uri is the application's page (any fragment); for a page served
// over HTTP during development, any address of its origin.
bool is_own_page_address(const std::string& own_page, const std::string& uri);

}  // namespace larkbox::desktop
