/*
 * Creates a uniquely named folder with mkdtemp, which fills in the X characters in place, and
 * removes it on destruction, ignoring errors because a destructor must not throw.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace larkbox::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "larkbox-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace larkbox::test
