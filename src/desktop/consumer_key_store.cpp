/*
 * Keeps one secret text either in the desktop's secret store, when built with libsecret, or in a
 * file with owner-only permissions. Saving tries the store first and falls back to the file when
 * the store reports an error; loading and `where` look in the same order. A successful save to the
 * store also removes the file, so an old copy cannot resurface later. No value is cached: each
 * call asks the store or the file again.
 */
#include "desktop/consumer_key_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include <fmt/format.h>

#ifdef LARKBOX_HAVE_LIBSECRET
#include <libsecret/secret.h>
#endif

#include "common/file_text.h"
#include "common/log.h"

namespace larkbox::desktop {

namespace fs = std::filesystem;

namespace {

const Logger& logger() {
    static const Logger instance = get_logger("desktop.consumer_key");
    return instance;
}

constexpr const char* SECRET_STORE_WORDS = "the system's secret store";

#ifdef LARKBOX_HAVE_LIBSECRET
// The schema name and the "application" attribute are what the lookup matches, so changing either
// makes keys saved earlier impossible to find. Zero-initialising the struct leaves the attribute
// after the first without a name, which ends the list for libsecret.
const SecretSchema* key_schema() {
    static const SecretSchema schema = [] {
        SecretSchema made{};
        made.name = "io.github.larkbox.ConsumerKey";
        made.flags = SECRET_SCHEMA_NONE;
        made.attributes[0] = {"application", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return made;
    }();
    return &schema;
}

// The secret store's answer; absent when there is no store to ask.
std::optional<std::optional<std::string>> secret_store_lookup() {
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(key_schema(), nullptr, &error, "application", "larkbox", nullptr);
    if (error) {
        logger().debug("No system secret store: {}", error->message);
        g_error_free(error);
        return std::nullopt;
    }
    if (!found) return std::optional<std::string>();
    std::string value(found);
    secret_password_free(found);
    return std::optional<std::string>(std::move(value));
}

bool secret_store_save(const std::string& api_data) {
    GError* error = nullptr;
    // Clearing returns false when there was nothing to remove, so its result is dropped and only
    // `error` decides; forgetting a key that was never stored still succeeds.
    const bool done = api_data.empty()
                          ? (secret_password_clear_sync(key_schema(), nullptr, &error, "application", "larkbox",
                                                        nullptr),
                             error == nullptr)
                          : secret_password_store_sync(key_schema(), SECRET_COLLECTION_DEFAULT, "Larkbox consumer key",
                                                       api_data.c_str(), nullptr, &error, "application", "larkbox",
                                                       nullptr);
    if (error) {
        logger().debug("No system secret store: {}", error->message);
        g_error_free(error);
        return false;
    }
    return done;
}
#endif

}  // namespace

ConsumerKeyStore::ConsumerKeyStore(fs::path fallback_file) : fallback_file_(std::move(fallback_file)) {}

std::optional<std::string> ConsumerKeyStore::load() const {
#ifdef LARKBOX_HAVE_LIBSECRET
    // The three tests run in this order because each dereference relies on the one before it. An
    // empty stored text counts as no key.
    if (auto stored = secret_store_lookup(); stored && *stored && !(*stored)->empty()) return **stored;
#endif
    std::optional<std::string> read = read_file_text(fallback_file_);
    if (!read) return std::nullopt;
    std::string text = std::move(*read);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.empty()) return std::nullopt;
    return text;
}

std::string ConsumerKeyStore::save(const std::string& api_data) const {
    std::error_code ignored;
#ifdef LARKBOX_HAVE_LIBSECRET
    if (secret_store_save(api_data)) {
        // One place only: an older copy in the file goes.
        fs::remove(fallback_file_, ignored);
        return api_data.empty() ? std::string() : SECRET_STORE_WORDS;
    }
#endif
    // Reached when the store is absent or failed. An empty key removes the file instead of writing
    // one, and a file already missing is no error to remove.
    if (api_data.empty()) {
        fs::remove(fallback_file_, ignored);
        return {};
    }
    fs::create_directories(fallback_file_.parent_path());
    // Owner-only from its first byte: the secret is never readable by others.
    const fs::path staged = fallback_file_.string() + ".new";
    // The text goes to a neighbouring ".new" file, so `fallback_file_` keeps its old content until
    // the rename. O_NOFOLLOW makes the open fail if that name is a symbolic link.
    const int fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw fs::filesystem_error("cannot keep the consumer key", staged, std::error_code(errno, std::generic_category()));
    const std::string text = api_data + "\n";
    // A short write counts as a failure too, since half a key must not replace a whole one.
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::fchmod(fd, 0600);
    ::close(fd);
    if (!written) throw fs::filesystem_error("cannot keep the consumer key", staged, std::make_error_code(std::errc::io_error));
    // The rename comes last and swaps the file in one step, so a reader sees the old key or the
    // new one, not a partial text. Both names share a folder, as a rename cannot cross file
    // systems.
    fs::rename(staged, fallback_file_);
    return fmt::format("{} (readable only by you; no system secret store was found)", fallback_file_.string());
}

std::string ConsumerKeyStore::where() const {
#ifdef LARKBOX_HAVE_LIBSECRET
    if (auto stored = secret_store_lookup(); stored && *stored && !(*stored)->empty()) return SECRET_STORE_WORDS;
#endif
    std::error_code error;
    // Tests only that the file exists, without reading it, whereas `load` also requires some text
    // besides line ends.
    if (fs::exists(fallback_file_, error))
        return fmt::format("{} (readable only by you; no system secret store was found)", fallback_file_.string());
    return {};
}

}  // namespace larkbox::desktop
