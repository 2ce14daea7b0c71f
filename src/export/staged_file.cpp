/*
 * Writes an export file under a temporary name in the destination folder and renames it into place
 * on commit(). write() gathers text in a buffer that flush() hands to write_all(); failures throw,
 * and the destructor then removes the uncommitted temporary file.
 */
#include "export/staged_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>
#include <utility>

#include <fmt/format.h>

namespace larkbox::exports {

namespace {

constexpr std::size_t kBufferSize = 1 << 20;

}  // namespace

StagedFile::StagedFile(std::filesystem::path final_path) : final_path_(std::move(final_path)) {
    std::random_device random;
    for (int attempt = 0; fd_ < 0; ++attempt) {
        // Short fixed-size name: the final name may already use all 255 bytes.
        temp_path_ = final_path_.parent_path() / fmt::format(".larkbox-{:08x}.tmp", random());
        // O_EXCL refuses a name that already exists, so another file is never opened; the loop
        // then draws a new random name.
        fd_ = ::open(temp_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && (errno != EEXIST || attempt > 100)) fail("Cannot create");
    }
    buffer_.reserve(kBufferSize);
}

StagedFile::~StagedFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) {
        std::error_code ignored;
        std::filesystem::remove(temp_path_, ignored);
    }
}

void StagedFile::write(std::string_view text) {
    // Flushing first keeps the order when a large text bypasses the buffer.
    if (buffer_.size() + text.size() > kBufferSize) flush();
    if (text.size() >= kBufferSize)
        write_all(text);
    else
        buffer_ += text;
}

void StagedFile::flush() {
    write_all(buffer_);
    buffer_.clear();
}

void StagedFile::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("Cannot write");
        }
        // write() may take only part of the bytes, so the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void StagedFile::commit() {
    flush();
    // Cleared before closing, so the destructor does not close the same number again if close()
    // reports an error.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) fail("Cannot write");
    std::error_code error;
    std::filesystem::rename(temp_path_, final_path_, error);
    if (error)
        throw std::filesystem::filesystem_error(
            fmt::format("Cannot move the finished export file into place at {}", final_path_.string()), temp_path_,
            final_path_, error);
    // Set only after the rename: an exception from any earlier step leaves the temporary file to
    // the destructor.
    committed_ = true;
}

void StagedFile::fail(const std::string& what) const {
    throw std::filesystem::filesystem_error(
        fmt::format("{} export file {}; check the folder's permissions and free space", what, final_path_.string()),
        temp_path_, std::error_code(errno, std::generic_category()));
}

}  // namespace larkbox::exports
