/*
 * Checks OAuth 1.0 signing against a known example, then walks through the fake service's token
 * exchange as an application and a browser would. The steps depend on each other: a signed request
 * yields a temporary token and secret, the authorization page redirects with a verifier, and a
 * second request signed with that secret trades both for the account token. The helpers of the
 * fixture build and sign these requests, so a test states only what differs.
 */
#include <gtest/gtest.h>

#include <httplib.h>

#include <memory>

#include "edam_stores.h"
#include "fake-service/oauth_signature.h"

namespace larkbox::test {
namespace {

using fake::OAuthParams;

// The worked example of the OAuth 1.0 protocol documents.
TEST(OAuthSignatureTest, MatchesThePublishedExample) {
    // The list is deliberately usable as it stands, though unsorted: OAuth signs the parameters in
    // sorted order, with size last, so the expected signature comes out only if the function sorts
    // them itself.
    const OAuthParams params = {{"file", "vacation.jpg"},
                                {"size", "original"},
                                {"oauth_consumer_key", "dpf43f3p2l4k3l03"},
                                {"oauth_token", "nnpp935s01sl7vtp"},
                                {"oauth_nonce", "kllo9940pd9333jh"},
                                {"oauth_timestamp", "1191242096"},
                                {"oauth_signature_method", "HMAC-SHA1"},
                                {"oauth_version", "1.0"}};
    EXPECT_EQ(fake::oauth_hmac_sha1_signature("GET", "http://photos.example.net/photos", params, "kd94hf93k423kf44",
                                              "pfkkdhi9sl3r4s00"),
              "tR3+Ty81lMeYAr/Fid0kMTYa/WM=");
    // OAuth's encoding differs from that of forms: a space becomes %20 and not a plus, a real plus
    // becomes %2B, and the tilde stays as it is.
    EXPECT_EQ(fake::oauth_percent_encode("a b+c/~"), "a%20b%2Bc%2F~");
}

// Decodes a form body or the query part of a URL. The parsed parameters may repeat a name; the map
// keeps the first value of each.
std::map<std::string, std::string> form_fields(const std::string& body) {
    httplib::Params params;
    httplib::detail::parse_query_text(body, params);
    return {params.begin(), params.end()};
}

// One service, loaded with the fixture account, serves the whole suite. The faults are reset
// before each test, so that a declined authorization does not carry over into the next one.
class OAuthTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        service = std::make_unique<FakeService>(std::vector<std::string>{"--account", fixture_account_path()});
    }
    static void TearDownTestSuite() { service.reset(); }
    void SetUp() override { service->set_faults("{}"); }

    // Verification is on and uses the service's own CA file, so a request succeeds only if the
    // service presents a certificate issued under it.
    static std::unique_ptr<httplib::SSLClient> client() {
        auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", service->port());
        c->set_ca_cert_path(service->ca_file().c_str());
        c->enable_server_certificate_verification(true);
        return c;
    }

    // A signed POST to /oauth; `extra` are the token and verifier of the second exchange.
    static OAuthParams protocol_params(const OAuthParams& extra, const std::string& nonce) {
        // The timestamp is constant, so for the same nonce, extra parameters and secrets the
        // signature is the same every time. The search for a nonce below relies on this.
        OAuthParams params = {{"oauth_consumer_key", "fake-key"},
                              {"oauth_nonce", nonce},
                              {"oauth_signature_method", "HMAC-SHA1"},
                              {"oauth_timestamp", "1700000000"},
                              {"oauth_version", "1.0"}};
        params.insert(params.end(), extra.begin(), extra.end());
        return params;
    }

    static std::string signature_of(const OAuthParams& params, const std::string& consumer_secret,
                                    const std::string& token_secret) {
        // The method and full URL are part of what is signed, so they must match the POST that is
        // sent later.
        return fake::oauth_hmac_sha1_signature("POST", service->url() + "/oauth", params, consumer_secret,
                                               token_secret);
    }

    // A nonce whose signature holds a "+", which must survive the header's encoding.
    static std::string nonce_with_plus_in_signature(const OAuthParams& extra) {
        // The loop has no bound but ends soon: a Base64 HMAC-SHA1 signature has 26 characters that
        // can be a plus, each with a chance of 1 in 64, so about one nonce in three fits. The
        // result holds only for the same extra parameters, this consumer secret and an empty token
        // secret.
        for (int i = 0;; ++i)
            if (signature_of(protocol_params(extra, std::to_string(i)), "fake-secret", "").find('+') !=
                std::string::npos)
                return std::to_string(i);
    }

    static httplib::Result post_oauth(const OAuthParams& extra, const std::string& consumer_secret,
                                      const std::string& token_secret, const std::string& nonce = "n0nce") {
        OAuthParams params = protocol_params(extra, nonce);
        // Signed before oauth_signature is appended, because the signature does not cover itself.
        const std::string signature = signature_of(params, consumer_secret, token_secret);
        params.emplace_back("oauth_signature", signature);
        std::string header = "OAuth ";
        // The prefix "OAuth " is 6 characters long, so the first parameter gets no comma and later
        // ones do. Values are percent-encoded here, after signing, which turns a plus in the
        // signature into %2B.
        for (const auto& [key, value] : params)
            header += (header.size() > 6 ? ", " : "") + key + "=\"" + fake::oauth_percent_encode(value) + "\"";
        // The body is empty although its type is a form: OAuth also signs form fields, and here
        // all parameters travel in the header.
        return client()->Post("/oauth", {{"Authorization", header}}, "", "application/x-www-form-urlencoded");
    }

    // The first exchange. No token exists yet, so the token secret is empty. The callback given
    // here is the address the authorization page later redirects to.
    static std::map<std::string, std::string> request_token() {
        const auto answer =
            post_oauth({{"oauth_callback", "http://localhost:10500/oauth_callback"}}, "fake-secret", "");
        EXPECT_TRUE(answer && answer->status == 200) << (answer ? answer->body : httplib::to_string(answer.error()));
        return form_fields(answer->body);
    }

    static inline std::unique_ptr<FakeService> service;
};

TEST_F(OAuthTest, SignaturesAreVerified) {
    const OAuthParams callback = {{"oauth_callback", "http://localhost/cb"}};
    struct Case {
        const char* name;
        std::string consumer_secret;
        std::string nonce;
        int status;
    };
    // The first and last cases differ only in the secret, so the 401 comes from the signature
    // check. The middle one would fail if the plus were read as a space on the way.
    const Case cases[] = {
        {"right secret", "fake-secret", "n0nce", 200},
        {"right secret, signature with a plus", "fake-secret", nonce_with_plus_in_signature(callback), 200},
        {"wrong secret", "other-secret", "n0nce", 401}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = post_oauth(callback, c.consumer_secret, "", c.nonce);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
        if (c.status == 200) {
            EXPECT_EQ(form_fields(answer->body)["oauth_callback_confirmed"], "true");
        }
    }
}

TEST_F(OAuthTest, BrowserRoundTripGivesTheAccountToken) {
    auto request = request_token();
    // Plays the browser's part. The HTTP client does not follow redirects unless told to, so the
    // 302 and its Location can be examined without a listener on the callback port.
    const auto page = client()->Get(("/OAuth.action?oauth_token=" + request["oauth_token"]).c_str());
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 302);
    const std::string location = page->get_header_value("Location");
    // rfind with start position 0 matches only at the very beginning, which makes this a prefix
    // test.
    ASSERT_EQ(location.rfind("http://localhost:10500/oauth_callback?", 0), 0u) << location;
    const auto callback = form_fields(location.substr(location.find('?') + 1));
    EXPECT_EQ(callback.at("oauth_token"), request["oauth_token"]);

    // Signed with the right secrets, so the refusal is due to the verifier alone. The same request
    // token is used again just below, so a failed attempt must not use it up.
    const auto wrong = post_oauth({{"oauth_token", request["oauth_token"]}, {"oauth_verifier", "bad"}}, "fake-secret",
                                  request["oauth_token_secret"]);
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 401);

    const auto access =
        post_oauth({{"oauth_token", request["oauth_token"]}, {"oauth_verifier", callback.at("oauth_verifier")}},
                   "fake-secret", request["oauth_token_secret"]);
    ASSERT_TRUE(access);
    ASSERT_EQ(access->status, 200) << access->body;
    const auto fields = form_fields(access->body);
    EXPECT_EQ(fields.at("edam_shard"), "s1");
    evernote::edam::User user;
    // Using the token on the user store shows that it is a working account token and not merely a
    // well-formed answer.
    EdamStores(*service).user_store()->getUser(user, fields.at("oauth_token"));
    EXPECT_EQ(user.username, "fixture-user");
}

TEST_F(OAuthTest, DeclinedAuthorizationRedirectsWithoutToken) {
    auto request = request_token();
    // Set after the request token was obtained, so the refusal happens at the authorization page.
    service->set_faults(R"({"oauth_decline": true})");
    const auto page = client()->Get(("/OAuth.action?oauth_token=" + request["oauth_token"]).c_str());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 302);
    // The whole address is compared, which also shows that neither a token nor a verifier is
    // handed out.
    EXPECT_EQ(page->get_header_value("Location"),
              "http://localhost:10500/oauth_callback?oauth_problem=permission_denied");
}

}  // namespace
}  // namespace larkbox::test
