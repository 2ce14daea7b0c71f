/*
 * Checks the OAuth 1.0 request signature against a published example, and the percent-encoding and
 * form-decoding helpers against short inputs.
 */
#include "service/oauth_signer.h"

#include <gtest/gtest.h>

namespace larkbox::service {
namespace {

// The worked example of the OAuth 1.0 protocol's own document.
TEST(OAuthSigner, SignsTheProtocolsWorkedExample) {
    const OAuthSigner signer("dpf43f3p2l4k3l03", "kd24iq12o263ja94");
    // Nonce and timestamp are passed in, which makes the signature repeatable.
    const std::string header = signer.authorization_header(
        "GET", "http://photos.example.net/photos?file=vacation.jpg&size=original",
        {{"oauth_token", "nnpp935s01sl7vtp"}}, {{"file", "vacation.jpg"}, {"size", "original"}}, "pfsferu6ol9j7j98",
        "kllo9940pd9333jh", "1191242096");
    // The Base64 signature is itself percent-encoded in the header: %2B is "+", %2F is "/" and %3D
    // is "=".
    EXPECT_NE(header.find("oauth_signature=\"tR3%2BTy81lMeYAr%2FFid0kMTYa%2FWM%3D\""), std::string::npos) << header;
    EXPECT_EQ(header.rfind("OAuth ", 0), 0u);
    EXPECT_NE(header.find("oauth_signature_method=\"HMAC-SHA1\""), std::string::npos);
}

TEST(OAuthSigner, PercentEncodingAndFormDecoding) {
    // Encoding works on UTF-8 bytes, so "é" becomes two escapes, while "~" stays as it is.
    EXPECT_EQ(oauth_percent_encode("a b+c~d/é"), "a%20b%2Bc~d%2F%C3%A9");
    const auto fields = parse_form_encoded("oauth_token=S%3Ds1%3AU%3D1&oauth_token_secret=&x=a+b&flag");
    EXPECT_EQ(fields.at("oauth_token"), "S=s1:U=1");
    EXPECT_EQ(fields.at("oauth_token_secret"), "");
    EXPECT_EQ(fields.at("x"), "a b");
    EXPECT_EQ(fields.at("flag"), "");
}

}  // namespace
}  // namespace larkbox::service
