/*
 * Keeps the settings as a JSON object on disk, read and replaced as a whole. The public methods
 * take the lock and leave the work to the _unlocked helpers, which expect it to be held; update
 * needs this split, because the mutex cannot be locked twice by one thread.
 */
#include "desktop/user_config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <system_error>

#include <fmt/format.h>

#include "common/errors.h"
#include "common/file_text.h"
#include "common/json_text.h"

namespace larkbox::desktop {

namespace fs = std::filesystem;

UserConfigFile::UserConfigFile(fs::path path) : path_(std::move(path)) {}

nlohmann::json UserConfigFile::read() const {
    std::lock_guard lock(mutex_);
    return read_unlocked();
}

void UserConfigFile::write(const nlohmann::json& settings) const {
    std::lock_guard lock(mutex_);
    write_unlocked(settings);
}

// The callback runs with the lock held, so it must not call read, write or update on this object.
// When it returns false, its edits are in the returned map but not in the file.
nlohmann::json UserConfigFile::update(const std::function<bool(nlohmann::json&)>& change) const {
    std::lock_guard lock(mutex_);
    nlohmann::json settings = read_unlocked();
    const nlohmann::json before = settings;
    // The page polls some calls every few seconds: a file that would not
    // change is left alone.
    if (change(settings) && settings != before) write_unlocked(settings);
    return settings;
}

nlohmann::json UserConfigFile::read_unlocked() const {
    const std::optional<std::string> text = read_file_text(path_);
    if (!text) return nlohmann::json::object();
    // With exceptions switched off, broken text gives a discarded value. Valid JSON that is no
    // object, such as [1, 2], also reads as an empty map.
    nlohmann::json settings = nlohmann::json::parse(*text, nullptr, false);
    if (settings.is_discarded() || !settings.is_object()) return nlohmann::json::object();
    return settings;
}

void UserConfigFile::write_unlocked(const nlohmann::json& settings) const {
    JsonTextOptions options;
    options.ensure_ascii = false;
    options.indent = 2;
    // The replace handler puts U+FFFD in place of invalid UTF-8, where dump would otherwise throw
    // and the save would fail.
    const std::string text = dump_json_text(
        nlohmann::ordered_json::parse(settings.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)),
        options);

    // A bare file name has no parent, and there is no folder to create.
    if (path_.has_parent_path()) fs::create_directories(path_.parent_path());
    // A name nobody can guess, created here and now: a link or file planted
    // beside the settings is never written through.
    std::string temporary = path_.string() + ".XXXXXX";
    // mkstemp fills in the X characters in place. The file lies beside its target, so the rename
    // stays within one file system.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        throw LarkboxError(fmt::format("Cannot save the settings in {}: {}. Check that this folder is writable.",
                                       path_.parent_path().string(), std::strerror(errno)));
    bool written = ::fchmod(fd, 0600) == 0;
    // write may take only a part: of 100 bytes it may accept 60, and the next round sends the
    // other 40.
    for (std::string_view rest = text; written && !rest.empty();) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        written = n > 0;
        if (written) rest.remove_prefix(static_cast<std::size_t>(n));
    }
    // The calls stand left of && so that the sync and the close run even after a failed write;
    // otherwise the descriptor would stay open.
    written = ::fsync(fd) == 0 && written;
    written = ::close(fd) == 0 && written;
    if (!written) {
        const int error = errno;
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw LarkboxError(fmt::format("Cannot save the settings in {}: {}. Check that the disk has room.",
                                       path_.string(), std::strerror(error)));
    }
    // Last, after sync and close, so the settings' name never points at partly written content.
    fs::rename(temporary, path_);
}

}  // namespace larkbox::desktop
