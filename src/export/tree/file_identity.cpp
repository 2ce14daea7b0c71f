#include "export/tree/file_identity.h"

#include <sys/stat.h>
#include <time.h>

#include <charconv>
#include <chrono>
#include <thread>

#include <fmt/format.h>

namespace larkbox::exports {

namespace {

std::int64_t nanoseconds(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

std::optional<FileIdentity> identity_of(const struct stat& info) {
    if (!S_ISREG(info.st_mode)) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                        static_cast<std::uint64_t>(info.st_size), nanoseconds(info.st_mtim),
                        nanoseconds(info.st_ctim)};
}

std::optional<FileIdentity> identity_at(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return identity_of(info);
}

// The clock Linux stamps file times with: the coarse one, a tick behind.
std::int64_t file_clock_ns() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return nanoseconds(now);
}

template <typename Number>
bool take_number(std::string_view& text, Number& number, bool last) {
    const std::size_t end = last ? text.size() : text.find(':');
    if (end == std::string_view::npos || end == 0) return false;
    const auto [stop, error] = std::from_chars(text.data(), text.data() + end, number);
    if (error != std::errc() || stop != text.data() + end) return false;
    text.remove_prefix(last ? end : end + 1);
    return true;
}

// How long a run waits at most for the file system's clock to tick on.
constexpr std::chrono::milliseconds kSettleWait{50};

}  // namespace

std::string FileIdentity::text() const {
    return fmt::format("{}:{}:{}:{}:{}", device, inode, size, modified_ns, changed_ns);
}

std::optional<FileIdentity> FileIdentity::parse(std::string_view text) {
    FileIdentity identity;
    if (!take_number(text, identity.device, false) || !take_number(text, identity.inode, false) ||
        !take_number(text, identity.size, false) || !take_number(text, identity.modified_ns, false) ||
        !take_number(text, identity.changed_ns, true))
        return std::nullopt;
    return identity;
}

std::optional<FileIdentity> file_identity(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::nullopt;
    return identity_of(info);
}

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return identity_of(info);
}

std::optional<FileIdentity> settled_file_identity(const std::filesystem::path& path) {
    const std::optional<FileIdentity> written = identity_at(path);
    // Times in whole milliseconds or coarser (FAT's 2 s, exFAT's 10 ms, 1 s
    // on older file systems) stay the same for every write of that stretch,
    // past the tick waited for below. On a finer file system one file in a
    // million is taken for coarse: it only gets its bytes checked next time.
    if (!written || written->changed_ns % 1'000'000 == 0 || written->modified_ns % 1'000'000 == 0)
        return std::nullopt;
    const auto give_up = std::chrono::steady_clock::now() + kSettleWait;
    while (file_clock_ns() <= written->changed_ns) {
        if (std::chrono::steady_clock::now() > give_up) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Written to again before the tick: whatever it holds now, it is not
    // known to be what this run wrote.
    if (identity_at(path) != written) return std::nullopt;
    return written;
}

}  // namespace larkbox::exports
