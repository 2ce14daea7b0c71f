// The client core against the stand-in service over real HTTPS on loopback.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <cstdlib>

#include "service/evernote_client.h"
#include "support/fake_service.h"
#include "support/service_environment.h"

namespace larkbox::service {
namespace {

// Returns the raw 16 bytes and not hex digits, the form in which bodyHash holds the digest.
std::string md5(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<const char*>(digest), length);
}

TEST(FakeServiceClient, VerifiesTheTokenReadsTheUserAndDownloadsANoteWithResources) {
    test::FakeService service({"--account", std::string(LARKBOX_TEST_DATA_DIR) + "/fake-service/account.json"});
    test::ServiceEnvironment environment(service);
    EvernoteClient client("evernote", service.token(), 2, service.ca_file());
    client.verify_token();
    EXPECT_EQ(client.user(), "fixture-user");

    // The first two flags ask for the content and for the data of the resources. The bodies
    // checked below depend on the second.
    const evernote::edam::Note note = client.note_store().getNote("note-attached", true, true, true, true);
    EXPECT_EQ(note.title, "With attachments");
    ASSERT_EQ(note.resources.size(), 2u);
    for (const auto& resource : note.resources) {
        EXPECT_FALSE(resource.data.body.empty()) << resource.guid;
        EXPECT_EQ(md5(resource.data.body), resource.data.bodyHash) << resource.guid;
    }
    EXPECT_EQ(note.resources[0].data.body, "Hello, world!");
}

TEST(FakeServiceClient, ConnectionResetsAreRetriedWithDoublingWaits) {
    test::FakeService service;
    test::ServiceEnvironment environment(service);
    // The third argument is the number of retries after the first attempt.
    EvernoteClient client("evernote", service.token(), 3, service.ca_file());
    std::vector<double> waits;
    // Replaces the real waiting, so the test records the delays without spending them.
    client.set_retry_wait([&](std::chrono::duration<double> delay) { waits.push_back(delay.count()); });

    // Three resets use up the three retries, and the fourth attempt succeeds.
    service.set_faults(R"({"reset_first": 3})");
    EXPECT_EQ(client.user(), "larkbox-user");
    EXPECT_EQ(waits, (std::vector<double>{0.5, 1.0, 2.0}));

    waits.clear();
    // Five resets outlast the four attempts, so the error reaches the caller. verify_token is used
    // because user() would now answer from its cache.
    service.set_faults(R"({"reset_first": 5})");
    EXPECT_THROW(client.verify_token(), NetworkError);
    EXPECT_EQ(waits.size(), 3u);
}

}  // namespace
}  // namespace larkbox::service
