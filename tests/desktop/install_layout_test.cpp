// Where the desktop program finds its page and icon once installed under any
// prefix, and what `larkbox-desktop --check` reports.
#include <gtest/gtest.h>

#include <fstream>

#include "desktop/desktop_paths.h"
#include "desktop/install_check.h"
#include "support/process.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace larkbox::desktop {
namespace {

namespace fs = std::filesystem;

// Writes the smallest page that counts as installed: resources/frontend/dist/index.html. Calling
// it is what turns a folder into a usable resource root in these tests.
void make_page(const fs::path& resources) {
    fs::create_directories(resources / "frontend" / "dist");
    std::ofstream(resources / "frontend" / "dist" / "index.html") << "<!doctype html>";
}

TEST(InstallLayout, DataFilesAreTheShareFolderBesideBin) {
    test::TempDir dir;
    const fs::path checkout = dir / "checkout";
    make_page(dir / "usr" / "share" / "larkbox");
    fs::create_directories(dir / "bare" / "bin");
    struct Case {
        fs::path program;
        fs::path expected;
    };
    const Case cases[] = {
        {dir / "usr" / "bin" / "larkbox-desktop", dir / "usr" / "share" / "larkbox"},
        {dir / "bare" / "bin" / "larkbox-desktop", checkout},     // no page installed there
        {dir / "usr" / "libexec" / "larkbox-desktop", checkout},  // not a bin folder
        {dir / "build" / "src" / "desktop" / "larkbox-desktop", checkout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program.string());
        EXPECT_EQ(resource_root_of(c.program, checkout), c.expected);
    }
}

TEST(InstallLayout, CheckFailsWithoutAPage) {
    test::TempDir dir;
    // A development address set on the machine would replace the page being looked for.
    const test::ScopedEnv no_dev_url("LARKBOX_WEBUI_DEV_URL", std::nullopt);
    const InstallCheck missing = check_installation(dir / "share", dir / "checkout");
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.report.find("frontend/dist/index.html is missing: reinstall the program"), std::string::npos)
        << missing.report;

    make_page(dir / "share");
    const InstallCheck found = check_installation(dir / "share", dir / "checkout");
    // Whether a CA list is found depends on the machine, so ok is not simply expected to be true;
    // it must be true exactly when the report has no CA list complaint.
    EXPECT_EQ(found.ok, found.report.find("CA list: The CA list") == std::string::npos) << found.report;
    EXPECT_NE(found.report.find("page: file://" + (dir / "share" / "frontend/dist/index.html").string()),
              std::string::npos)
        << found.report;
    // No logo.png was made. A missing icon is reported but does not by itself make the check fail,
    // as the comparison of ok above shows.
    EXPECT_NE(found.report.find("icon: none"), std::string::npos) << found.report;
}

// The program copied into a fresh prefix, as `cmake --install --prefix` lays
// it out, finds the page and icon there rather than in the checkout.
TEST(InstallLayout, InstalledProgramChecksItsOwnPage) {
    test::TempDir dir;
    const fs::path prefix = dir / "prefix";
    fs::create_directories(prefix / "bin");
    fs::copy_file(LARKBOX_DESKTOP_BINARY, prefix / "bin" / "larkbox-desktop");
    make_page(prefix / "share" / "larkbox");
    std::ofstream(prefix / "share" / "larkbox" / "logo.png") << "png";
    test::ProcessOptions options;
    options.env["LARKBOX_WEBUI_DEV_URL"] = std::nullopt;
    options.env["LARKBOX_CA_BUNDLE"] = std::nullopt;
    options.env["DISPLAY"] = std::nullopt;  // the check opens no window
    options.timeout = std::chrono::seconds(60);
    const test::ProcessResult r =
        test::run_process({(prefix / "bin" / "larkbox-desktop").string(), "--check"}, options);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("page: file://" + (prefix / "share/larkbox/frontend/dist/index.html").string() + "\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("icon: " + (prefix / "share/larkbox/logo.png").string() + "\n"), std::string::npos) << r.out;

    const test::ProcessResult version = test::run_process({(prefix / "bin" / "larkbox-desktop").string(), "--version"});
    EXPECT_EQ(version.out, "larkbox-desktop, version 2.6.0\n");
}

}  // namespace
}  // namespace larkbox::desktop
