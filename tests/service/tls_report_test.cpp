// The trust choice and the TLS report, against a local HTTPS service.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <regex>

#include "common/log.h"
#include "local_https_service.h"
#include "service/ca_bundle.h"
#include "service/ssl_certificate_info.h"
#include "service/ssl_debug_info.h"

namespace larkbox::service {
namespace {

using Names = std::vector<std::string>;

// Only these two fields are set; the others keep their defaults. A DistinguishedName is a list of
// names, each itself a list of attributes, which is why the cases below need so many braces.
DecodedCertificate certificate_with(DecodedCertificate::DistinguishedName subject,
                                    std::vector<DecodedCertificate::Attribute> alt_names = {}) {
    DecodedCertificate certificate;
    certificate.subject = std::move(subject);
    certificate.subjectAltName = std::move(alt_names);
    return certificate;
}

TEST(ParseCertDomains, TakesDnsNamesAndFirstCommonNamesSorted) {
    struct Case {
        const char* name;
        DecodedCertificate certificate;
        Names domains;
    };
    // In the first case b.example comes from both sources but is expected once, and the result is
    // sorted although the DNS entries start with b. In the second, "two" counts although
    // countryName precedes it, while "three" is the second commonName within the same inner list
    // and is dropped. In the third, the address adds nothing.
    const Case cases[] = {
        {"common name also a DNS name",
         certificate_with({{{"commonName", "b.example"}}}, {{"DNS", "b.example"}, {"DNS", "a.example"}}),
         {"a.example", "b.example"}},
        {"two names with a common name each, the second's second ignored",
         certificate_with(
             {{{"commonName", "one"}}, {{"countryName", "NZ"}, {"commonName", "two"}, {"commonName", "three"}}}),
         {"one", "two"}},
        {"IP alternative names only",
         certificate_with({{{"commonName", "host"}}}, {{"IP Address", "127.0.0.1"}}),
         {"host"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_cert_domains(c.certificate), c.domains);
    }
}

class CapturingHandler : public LogHandler {
public:
    // Takes records from debug level up, so the handler drops no report line, and the formatter
    // supplies the "DEBUG: " prefix that the expectations spell out.
    CapturingHandler() : LogHandler(LogLevel::debug, std::make_unique<LevelPrefixFormatter>()) {}
    std::vector<std::string> lines;

protected:
    // Strips one trailing newline, so each element of lines can be compared as a whole string.
    void write(const std::string& text) override {
        lines.push_back(text.ends_with('\n') ? text.substr(0, text.size() - 1) : text);
    }
};

// The log root is shared by the whole process, so the handler is removed and the old level put
// back; otherwise later tests would log at debug level into this handler. The local shared_ptr
// keeps the captured lines readable after the removal.
std::vector<std::string> report_for(const test::LocalHttpsService& service, bool use_system_ssl_ca) {
    auto handler = std::make_shared<CapturingHandler>();
    LogRoot& root = LogRoot::instance();
    const LogLevel old_level = root.level();
    root.set_level(LogLevel::debug);
    root.add_handler(handler);
    log_ssl_debug_info(service.host(), use_system_ssl_ca);
    root.remove_handler(handler);
    root.set_level(old_level);
    return handler->lines;
}

TEST(TlsReport, ReportsTheStoreAndTheCertificateInOrder) {
    test::LocalHttpsService service(std::make_shared<evernote::edam::UserStoreNull>());
    setenv("LARKBOX_CA_BUNDLE", service.ca_file().c_str(), 1);
    EXPECT_EQ(get_cafile_path(false), service.ca_file().string());
    // Asking for the system store wins over the variable, which is still set here.
    EXPECT_EQ(get_cafile_path(true), std::nullopt);
    EXPECT_EQ(format_trust_store_stats(trust_store_stats(service.ca_file().string())),
              "{'x509': 1, 'crl': 0, 'x509_ca': 1}");

    const auto shipped = report_for(service, false);
    // Unset before the first ASSERT, because a failing ASSERT leaves the test at once and the
    // variable would stay set for later tests.
    unsetenv("LARKBOX_CA_BUNDLE");
    // The certificate's dump takes lines 4 to 13, one record per line.
    ASSERT_EQ(shipped.size(), 20u);
    const std::string prefix = "DEBUG: ";
    EXPECT_EQ(shipped[0], prefix + "SSL CA store: cacert.pem");
    EXPECT_EQ(shipped[1], prefix + "SSL CA store path: " + service.ca_file().string());
    EXPECT_EQ(shipped[2], prefix + "SSL store stats: {'x509': 1, 'crl': 0, 'x509_ca': 1}");
    EXPECT_EQ(shipped[3], prefix + "Received SSL certificate for host '" + service.host() + "':");
    EXPECT_TRUE(shipped[5].starts_with(prefix + "  issuer: ")) << shipped[5];
    EXPECT_EQ(shipped[14], prefix + "SSL certificate domain(s): 127.0.0.1, localhost");
    // regex_match must cover the whole line, so lower-case digits or separators in the serial
    // number fail.
    EXPECT_TRUE(std::regex_match(shipped[15], std::regex("DEBUG: SSL certificate serial number: [0-9A-F]+")))
        << shipped[15];
    EXPECT_TRUE(shipped[16].ends_with(" GMT")) << shipped[16];
    EXPECT_EQ(shipped[17], prefix + "You can verify it here: https://mxtoolbox.com/SuperTool.aspx?action=https%3a" +
                               service.host() + "&run=toolpage");

    const auto system = report_for(service, true);
    EXPECT_EQ(system[0], prefix + "SSL CA store: system");
    // The whole report is searched, since the path line must be absent everywhere and not just
    // from its usual place at index 1.
    for (const auto& line : system) EXPECT_EQ(line.find("SSL CA store path"), std::string::npos);
}

}  // namespace
}  // namespace larkbox::service
