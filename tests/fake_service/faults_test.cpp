#include <gtest/gtest.h>

#include <thrift/TApplicationException.h>
#include <thrift/transport/TTransportException.h>

#include <memory>

#include "edam_stores.h"

namespace larkbox::test {
namespace {

namespace edam = evernote::edam;

class FaultsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        service = std::make_unique<FakeService>(std::vector<std::string>{"--generate-notes", "5", "--seed", "3"});
        stores = std::make_unique<EdamStores>(*service);
    }
    static void TearDownTestSuite() {
        stores.reset();
        service.reset();
    }
    void SetUp() override {
        service->set_faults("{}");
        service->clear_requests();
    }

    static void get_user() {
        edam::User user;
        stores->user_store()->getUser(user, service->token());
    }

    static inline std::unique_ptr<FakeService> service;
    static inline std::unique_ptr<EdamStores> stores;
};

TEST_F(FaultsTest, ResetClosesTheConnectionWithoutAnAnswerForTheNextRequestsOnly) {
    service->set_faults(R"({"reset_first": 2})");
    EXPECT_THROW(get_user(), apache::thrift::transport::TTransportException);
    EXPECT_THROW(get_user(), apache::thrift::transport::TTransportException);
    EXPECT_NO_THROW(get_user());

    const nlohmann::json requests = service->requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].value("fault", ""), "reset");
    EXPECT_EQ(requests[0]["thrift_method"], "getUser");
    EXPECT_EQ(requests[0]["path"], "/edam/user");
    EXPECT_FALSE(requests[2].contains("fault"));
    EXPECT_EQ(requests[2]["headers"]["content-type"], "application/x-thrift");
    EXPECT_NE(service->log_text().find("POST /edam/user getUser [fault: reset]"), std::string::npos);
}

TEST_F(FaultsTest, CallFaultsBecomeServiceErrors) {
    service->set_faults(R"({"rate_limit": {"method": "getUser", "seconds": 125, "times": 1}})");
    try {
        get_user();
        FAIL() << "expected a rate limit";
    } catch (const edam::EDAMSystemException& e) {
        EXPECT_EQ(e.errorCode, edam::EDAMErrorCode::RATE_LIMIT_REACHED);
        EXPECT_EQ(e.rateLimitDuration, 125);
    }
    EXPECT_NO_THROW(get_user()) << "limited to one call";

    service->set_faults(R"({"system_error": "getUser"})");
    EXPECT_THROW(get_user(), edam::EDAMSystemException);

    service->set_faults(R"({"malformed_reply": ["getUser"]})");
    EXPECT_THROW(get_user(), apache::thrift::TException);
    EXPECT_NO_THROW(stores->user_store()->checkVersion("test", 1, 28));

    EXPECT_THROW(service->set_faults(R"({"no_such_fault": 1})"), std::runtime_error);
}

TEST_F(FaultsTest, MethodsTheServiceDoesNotOfferAreRefused) {
    edam::Notebook notebook;
    try {
        stores->note_store()->getDefaultNotebook(notebook, service->token());
        FAIL() << "expected an unknown-method error";
    } catch (const apache::thrift::TApplicationException& e) {
        EXPECT_EQ(e.getType(), apache::thrift::TApplicationException::UNKNOWN_METHOD);
    }
}

}  // namespace
}  // namespace larkbox::test
