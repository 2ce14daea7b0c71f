/*
 * Splits an address into normalised parts and compares addresses by them. The parser cuts the text
 * down step by step: fragment, scheme, authority, then path and query. is_own_page_address parses
 * both sides and accepts equal parts or, outside file pages, an equal origin.
 */
#include "desktop/page_address.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "common/percent_decoding.h"

namespace larkbox::desktop {

namespace {

std::string lower(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

std::string default_port(const std::string& scheme) {
    if (scheme == "http") return "80";
    if (scheme == "https") return "443";
    return {};
}

}  // namespace

std::optional<PageAddress> parse_page_address(const std::string& url) {
    std::string_view rest(url);
    // The fragment goes first, so a slash or question mark inside it cannot be taken for the start
    // of a path or query.
    rest = rest.substr(0, rest.find('#'));
    const auto scheme_end = rest.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0) return std::nullopt;
    PageAddress address;
    address.scheme = lower(rest.substr(0, scheme_end));
    rest.remove_prefix(scheme_end + 3);

    const auto path_start = std::min(rest.find_first_of("/?"), rest.size());
    std::string_view authority = rest.substr(0, path_start);
    rest.remove_prefix(path_start);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    const auto colon = authority.rfind(':');
    // A colon with a closing bracket after it belongs to an IPv6 host: "[::1]:8080" gives port
    // 8080, while "[::1]" stays whole as the host.
    if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
        address.port = std::string(authority.substr(colon + 1));
        authority = authority.substr(0, colon);
    }
    address.host = lower(authority);
    if (address.port == default_port(address.scheme)) address.port.clear();
    if (address.scheme == "file" && address.host == "localhost") address.host.clear();

    const auto query_start = rest.find('?');
    const auto path = percent_decode_strict(rest.substr(0, query_start));
    if (!path) return std::nullopt;
    address.path = path->empty() ? "/" : *path;
    if (query_start != std::string_view::npos) address.query = std::string(rest.substr(query_start + 1));
    return address;
}

bool is_own_page_address(const std::string& own_page, const std::string& uri) {
    const auto own = parse_page_address(own_page);
    const auto other = parse_page_address(uri);
    if (!own || !other) return false;
    if (*own == *other) return true;
    // Local file addresses share an empty host, so an origin match would accept any local file;
    // they have to be equal in full, query included.
    return own->scheme != "file" && !own->host.empty() && own->same_origin(*other);
}

}  // namespace larkbox::desktop
