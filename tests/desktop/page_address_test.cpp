/*
 * Checks is_own_page_address, which decides whether an address reported by the view still belongs
 * to the program's own page. For file addresses the same file must be meant, whatever the
 * escaping, fragment or "localhost" host; for web addresses scheme, host and port must match,
 * while the path may differ. Letter case in scheme and host does not count, and an explicit 443
 * equals the default port of https.
 */
#include "desktop/page_address.h"

#include <gtest/gtest.h>

namespace larkbox::desktop {
namespace {

TEST(PageAddressTest, OwnPageComparedAsTheViewReportsIt) {
    struct Case {
        const char* own;
        const char* uri;
        bool own_page;
    };
    const Case cases[] = {
        // As WebKit reports a page whose address was written by hand.
        {"file:///home/me/my page/index.html", "file:///home/me/my%20page/index.html", true},
        {"file:///home/me/my%20page/index.html#log", "file:///home/me/my page/index.html", true},
        {"FILE://localhost/srv/index.html", "file:///srv/index.html", true},
        {"http://LOCALHOST:5173", "http://localhost:5173/", true},
        {"http://LocalHost:5173/app/", "http://localhost:5173/assets/app.js", true},
        {"https://dev.example:443/", "https://dev.example/x", true},
        // Other pages stay other pages.
        {"file:///srv/index.html", "file:///srv/other.html", false},
        {"file:///srv/index.html", "file:///srv/index.html/../../etc/passwd", false},
        {"http://localhost:5173/", "http://localhost:5174/", false},
        {"http://localhost:5173/", "https://localhost:5173/", false},
        {"http://localhost:5173/", "http://localhost.evil.example:5173/", false},
        {"file:///srv/index.html", "not an address", false},
    };
    for (const Case& c : cases) {
        // Names both addresses, since several cases share the same own address.
        SCOPED_TRACE(std::string(c.own) + " | " + c.uri);
        EXPECT_EQ(is_own_page_address(c.own, c.uri), c.own_page);
    }
}

}  // namespace
}  // namespace larkbox::desktop
