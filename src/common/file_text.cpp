#include "common/file_text.h"

#include <fstream>

namespace larkbox {

std::optional<std::string> read_file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // Read straight into the text, sized by the file where it has a size:
    // state files of many megabytes are read on every run.
    std::string text;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    in.clear();
    std::size_t done = 0;
    text.resize(size > 0 ? static_cast<std::size_t>(size) + 1 : 1 << 16);
    while (in.read(text.data() + done, static_cast<std::streamsize>(text.size() - done)) || in.gcount() > 0) {
        done += static_cast<std::size_t>(in.gcount());
        if (done == text.size()) text.resize(text.size() * 2);
    }
    text.resize(done);
    return text;
}

}  // namespace larkbox
