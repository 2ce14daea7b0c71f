#include "support/read_file.h"

#include <fstream>
#include <sstream>

namespace larkbox::test {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // In one piece: a character at a time is slow in unoptimised builds.
    std::ostringstream text;
    text << in.rdbuf();
    return std::move(text).str();
}

}  // namespace larkbox::test
