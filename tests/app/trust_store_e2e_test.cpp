// Which CA list the larkbox binary trusts, and what it says when that list
// is missing or unfit, against the local stand-in service.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "support/fake_service.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace larkbox::test {
namespace {

namespace fs = std::filesystem;

// Gives the child the service's settings and a limit of 60 seconds. The tests below then change
// LARKBOX_CA_BUNDLE in the result, so their assignment must follow this call.
ProcessOptions with_env(const FakeService& service) {
    ProcessOptions options;
    options.env = service.env();
    options.timeout = std::chrono::seconds(60);
    return options;
}

// The CA beside the copy is the very one that signed the service's certificate, so a program that
// picked it up would connect and end with 0. The expected verification failure is therefore the
// proof that the file was ignored.
TEST(TrustStore, ACopyOfTheProgramTrustsNoCaListPlacedAroundIt) {
    FakeService service;
    TempDir dir;
    // Someone else's folder: a copy of the program, and beside it the CA
    // that signed the (stand-in) service's certificate.
    fs::create_directories(dir / "bin");
    // Seen from bin/larkbox, this is ../share/larkbox, a place where a program might look for its
    // own data files.
    fs::create_directories(dir / "share" / "larkbox");
    fs::copy_file(LARKBOX_BINARY, dir / "bin" / "larkbox");
    fs::copy_file(service.ca_file(), dir / "share" / "larkbox" / "cacert.pem");
    ProcessOptions options = with_env(service);
    // Takes away the explicit choice of a CA list, so that nothing but the surrounding folders
    // could supply the service's CA.
    options.env["LARKBOX_CA_BUNDLE"] = std::nullopt;
    // Starts the copy by its full path. run_larkbox is not used because the location of the
    // program is what is being tested.
    const ProcessResult r =
        run_process({(dir / "bin" / "larkbox").string(), "manage", "ping", "--network-retry-count", "1"}, options);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("SSL certificate verification failed for host '127.0.0.1'"), std::string::npos) << r.err;
}

TEST(TrustStore, RefusesACaListOthersCanChange) {
    FakeService service;
    TempDir dir;
    const fs::path shared = dir / "open" / "cacert.pem";
    fs::create_directories(shared.parent_path());
    fs::copy_file(service.ca_file(), shared);
    // Each case opens one of the two permissions and keeps the other narrow, so a refusal can be
    // traced to the one that was opened.
    struct Case {
        const char* what;
        fs::perms file;
        fs::perms folder;
    };
    const fs::perms owner = fs::perms::owner_all;
    // The second case matters because write access to a folder is enough to replace a file in it,
    // even when the file itself is read-only.
    const Case cases[] = {
        {"file writable by all", fs::perms::owner_read | fs::perms::others_write, owner},
        {"folder writable by all", fs::perms::owner_read, owner | fs::perms::others_all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // fs::permissions replaces the old bits by default, so nothing carries over from the case
        // before. Both cases leave the owner full access to the folder, which keeps the file
        // reachable.
        fs::permissions(shared, c.file);
        fs::permissions(shared.parent_path(), c.folder);
        ProcessOptions options = with_env(service);
        options.env["LARKBOX_CA_BUNDLE"] = shared.string();
        const ProcessResult r = run_larkbox({"manage", "ping", "--network-retry-count", "1"}, options);
        EXPECT_EQ(r.exit_code, 1) << r.err;
        // The path and the reason are looked for separately, so the test does not depend on the
        // words between them.
        EXPECT_NE(r.err.find("The CA list " + shared.string()), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("can be changed by other users"), std::string::npos) << r.err;
    }
    // The last case leaves the folder open to everyone, and this narrows it again before the
    // temporary folder is removed.
    fs::permissions(shared.parent_path(), owner);
}

// Diagnostics at -v must never take the place of the error they explain.
TEST(TrustStore, VerbosePingNamesAMissingOrBrokenCaList) {
    FakeService service;
    TempDir dir;
    const fs::path broken = dir / "broken.pem";
    // The unnamed stream closes at the end of the statement, so the text is on disk before the
    // program reads it.
    std::ofstream(broken) << "not a certificate\n";
    struct Case {
        fs::path ca_list;
        const char* message;
    };
    // The first path is never created. The second is a readable file without a certificate in it,
    // so the failure shows up later, when the host is verified.
    const Case cases[] = {
        {dir / "missing.pem", "does not exist or is not a file"},
        {broken, "SSL certificate verification failed for host '127.0.0.1'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ca_list.string());
        ProcessOptions options = with_env(service);
        options.env["LARKBOX_CA_BUNDLE"] = c.ca_list.string();
        const ProcessResult r = run_larkbox({"-v", "manage", "ping", "--network-retry-count", "1"}, options);
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // In both cases the message has to name the CA list, so the user can tell which file to
        // look at.
        EXPECT_NE(r.err.find(c.ca_list.string()), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace larkbox::test
