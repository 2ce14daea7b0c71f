#include "export/tree/staged_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "common/log.h"

namespace larkbox::exports {

namespace {

constexpr std::size_t kBufferSize = 1 << 20;
constexpr std::string_view kTempPrefix = ".larkbox-";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::size_t kTempDigits = 8;

bool is_temp_name(std::string_view name) {
    if (name.size() != kTempPrefix.size() + kTempDigits + kTempSuffix.size()) return false;
    if (!name.starts_with(kTempPrefix) || !name.ends_with(kTempSuffix)) return false;
    const std::string_view digits = name.substr(kTempPrefix.size(), kTempDigits);
    return std::all_of(digits.begin(), digits.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Short fixed-size name: the final name may already use all 255 bytes. The
// name need only differ from files already there, which the caller's
// exclusive create checks; mixing the final path, the clock and the attempt
// spreads the names without a random source (opening one for each of
// thousands of files costs more than writing a small page).
std::filesystem::path temp_name_beside(const std::filesystem::path& final_path, int attempt) {
    const auto ticks = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::uint64_t mix = std::hash<std::string>{}(final_path.native()) ^ (ticks * 0x9E3779B97F4A7C15ull) ^
                        (static_cast<std::uint64_t>(attempt) << 40);
    mix ^= mix >> 29;
    mix *= 0xBF58476D1CE4E5B9ull;
    mix ^= mix >> 32;
    return final_path.parent_path() /
           fmt::format("{}{:0{}x}{}", kTempPrefix, static_cast<std::uint32_t>(mix), kTempDigits, kTempSuffix);
}

}  // namespace

StagedFile::StagedFile(std::filesystem::path final_path, ExportAccess access)
    : final_path_(std::move(final_path)), access_(access) {
    const std::filesystem::path folder = final_path_.has_parent_path() ? final_path_.parent_path() : ".";
    // Readable too: should linking fail, the bytes are copied to a named file.
    fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, file_mode(access));
    unnamed_ = fd_ >= 0;
    if (!unnamed_) open_named();
}

void StagedFile::open_named() {
    for (int attempt = 0; fd_ < 0; ++attempt) {
        temp_path_ = temp_name_beside(final_path_, attempt);
        fd_ = ::open(temp_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, file_mode(access_));
        if (fd_ < 0 && (errno != EEXIST || attempt > 100)) fail("Cannot create");
    }
}

StagedFile::~StagedFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !temp_path_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(temp_path_, ignored);
    }
}

void StagedFile::write(std::string_view text) {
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
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::uint64_t StagedFile::copy_from(int source, std::uint64_t offset, std::uint64_t length) {
    flush();
    std::uint64_t done = 0;
    auto from = static_cast<off_t>(offset);
    while (done < length) {
        const ssize_t n = ::copy_file_range(source, &from, fd_, nullptr, length - done, 0);
        if (n > 0) {
            done += static_cast<std::uint64_t>(n);
            continue;
        }
        if (n == 0) return done;  // the source ends here
        if (errno == EINTR) continue;
        // Two file systems, or one that cannot: the bytes come through here.
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EPERM &&
            errno != ETXTBSY)
            fail("Cannot write");
        break;
    }
    std::string bytes;
    while (done < length) {
        bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(length - done, kBufferSize)));
        const ssize_t n = ::pread(source, bytes.data(), bytes.size(), from);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the source ends or cannot be read: the caller sees it short
        write_all(std::string_view(bytes.data(), static_cast<std::size_t>(n)));
        from += n;
        done += static_cast<std::uint64_t>(n);
    }
    return done;
}

void StagedFile::commit() {
    flush();
    if (unnamed_) {
        if (!link_unnamed()) copy_unnamed_to_named();
        // Linked under the final name: done. The file systems that have
        // unnamed files are local ones, which report a failed write at the
        // write, not at the close.
        if (temp_path_.empty()) {
            if (::close(std::exchange(fd_, -1)) != 0) fail("Cannot write");
            committed_ = true;
            return;
        }
    }
    rename_into_place();
}

bool StagedFile::link_unnamed() {
    const std::string self = fmt::format("/proc/self/fd/{}", fd_);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, final_path_.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != EEXIST) return false;
    // The name is taken (a run over an earlier export, a state file saved
    // again): the old file is replaced in one step.
    for (int attempt = 0;; ++attempt) {
        temp_path_ = temp_name_beside(final_path_, attempt);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp_path_.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
        if (errno != EEXIST || attempt > 100) {
            temp_path_.clear();
            return false;
        }
    }
}

void StagedFile::copy_unnamed_to_named() {
    // No /proc to link through (a bare chroot): the bytes are copied.
    const int unnamed = std::exchange(fd_, -1);
    const struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{unnamed};
    open_named();
    std::string bytes(kBufferSize, '\0');
    for (off_t offset = 0;;) {
        const ssize_t n = ::pread(unnamed, bytes.data(), bytes.size(), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail("Cannot write");
        if (n == 0) break;
        write_all(std::string_view(bytes.data(), static_cast<std::size_t>(n)));
        offset += n;
    }
}

void StagedFile::rename_into_place() {
    if (::close(std::exchange(fd_, -1)) != 0) fail("Cannot write");
    std::error_code error;
    std::filesystem::rename(temp_path_, final_path_, error);
    if (error)
        throw std::filesystem::filesystem_error(
            fmt::format("Cannot move the finished export file into place at {}", final_path_.string()), temp_path_,
            final_path_, error);
    committed_ = true;
}

void StagedFile::fail(const std::string& what) const {
    throw std::filesystem::filesystem_error(
        fmt::format("{} export file {}; check the folder's permissions and free space", what, final_path_.string()),
        temp_path_.empty() ? final_path_ : temp_path_, std::error_code(errno, std::generic_category()));
}

bool place_second_name(const std::filesystem::path& source, const std::filesystem::path& final_path,
                       std::uint64_t size) {
    std::filesystem::path temp;
    for (int attempt = 0;; ++attempt) {
        temp = temp_name_beside(final_path, attempt);
        // Never through a link: the new name is the source file itself or nothing.
        if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, temp.c_str(), 0) == 0) break;
        if (errno != EEXIST || attempt > 100) return false;
    }
    std::error_code error;
    const auto status = std::filesystem::symlink_status(temp, error);
    if (!error && std::filesystem::is_regular_file(status) && std::filesystem::file_size(temp, error) == size &&
        !error) {
        std::filesystem::rename(temp, final_path, error);
        if (!error) return true;
    }
    std::filesystem::remove(temp, error);
    return false;
}

std::size_t remove_stale_staged_files(const std::filesystem::path& root, std::chrono::minutes min_age) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::is_directory(root, error)) return 0;
    const auto cutoff = fs::file_time_type::clock::now() - min_age;
    std::size_t removed = 0;
    // The iterator never descends into a linked folder.
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
        if (!is_temp_name(it->path().filename().string())) continue;
        std::error_code entry_error;
        if (!fs::is_regular_file(fs::symlink_status(it->path(), entry_error))) continue;
        const auto modified = fs::last_write_time(it->path(), entry_error);
        if (entry_error || modified > cutoff) continue;
        if (fs::remove(it->path(), entry_error)) {
            ++removed;
            get_logger("staged_file")
                .debug("Removed a temporary file left by an interrupted export: {}", it->path().string());
        }
    }
    return removed;
}

}  // namespace larkbox::exports
