/*
 * Turns the exception that ended a task into words for the page. describe_failure asks three
 * sources in a fixed order: known beginnings of the message, then the exception's type, then the
 * shared sentences with their command-line advice reworded. What none of them covers is marked as
 * unexpected, which makes the task runner log a trace. task_failure_line flattens the result into
 * one log line.
 */
#include "desktop/task_failure.h"

#include <filesystem>
#include <string_view>

#include <fmt/format.h>

#include "app/error_sentence.h"
#include "common/errors.h"
#include "common/interrupt.h"
#include "desktop/bridge_options.h"
#include "service/evernote_auth_error.h"
#include "service/evernote_token.h"
#include "storage/storage_errors.h"

namespace larkbox::desktop {

namespace {

// Messages of the operations that give command-line advice, and what the
// window says instead. Matched at the start of the message.
struct PageWords {
    // Compared exactly, case and spaces included: the space that ends "Database file " keeps a
    // message starting with "Database files" from matching.
    std::string_view starts_with;
    std::string_view sentence;
};

// Tried from the top, and the first match wins, so a longer beginning must stand above a shorter
// one that it starts with. The present rows exclude each other: the two "Database" rows already
// differ at the tenth character.
constexpr PageWords messages_with_page_words[] = {
    {"Database already exists",
     "The backup file already exists; tick \"Replace an existing backup file\" to replace it (the old file is kept "
     "beside it as .bak), or choose another backup file name."},
    {"This build of larkbox has no API key",
     "This copy of Larkbox has no consumer key for the service; enter yours in \"Consumer key\" (under More sign-in "
     "and connection settings) and sign in again."},
    {"Could not parse custom API data",
     "The consumer key must be written as key:secret; correct it in \"Consumer key\" and sign in again."},
    {"Could not listen on",
     "The sign-in cannot wait for the browser: another program uses the sign-in callback port; choose another "
     "\"Sign-in callback port\" (under More sign-in and connection settings) and sign in again."},
    {"--user and --password are required",
     "Signing in with a password needs the user name and the password; enter both and sign in again."},
    {"The OAuth callback server listens on this computer's loopback only",
     "The sign-in callback host must be this computer (127.0.0.1, ::1 or localhost); correct \"Sign-in callback "
     "host\" and sign in again."},
    {"Database file ",
     "The backup file does not exist yet; create it first (Create backup file), or check the backup file name."},
};

// Command-line advice inside the shared sentences, in the page's words.
struct Rewording {
    std::string_view command_line;
    std::string_view page;
};

// Applied one after the other to the whole text, with case: "Run 'larkbox reauth' to sign in
// again." and the form inside a sentence, "run 'larkbox reauth'", need rows of their own.
constexpr Rewording rewordings[] = {
    {"Run 'larkbox reauth' to sign in again.", "Sign in again (Sign in)."},
    {"run 'larkbox reauth'", "sign in again (Sign in)"},
    {"run larkbox reauth", "sign in again (Sign in)"},
    {"check the file given with --database", "check the backup file name"},
    {"or run 'larkbox manage check'", "or compare it with the service"},
    {"run the command again", "try again"},
    {"Restart program in", "Try again in"},
    {"run larkbox sync", "sync now"},
};

// Replaces each occurrence and goes on searching behind the inserted words, so a replacement is
// not searched again for the same phrase. For example "Disk full; run the command again" becomes
// "Disk full; try again".
std::string reworded(std::string text) {
    for (const Rewording& r : rewordings)
        for (auto at = text.find(r.command_line); at != std::string::npos; at = text.find(r.command_line, at))
            text.replace(at, r.command_line.size(), r.page), at += r.page.size();
    return text;
}

// The kinds whose shared sentence points at the command line as a whole.
std::optional<std::string> own_sentence(const std::exception_ptr& error) {
    // Rethrowing is how the type is recovered from the pointer, which must not be null. The first
    // handler that fits wins, so a derived type has to stand above its base.
    try {
        std::rethrow_exception(error);
    } catch (const service::SignInExpiredError&) {
        return "The sign-in has expired or was revoked; sign in again (Sign in), then retry.";
    } catch (const service::TokenFormatError&) {
        return "The sign-in token was not accepted; sign in again (or paste the whole token) and retry.";
    } catch (const TlsError&) {
        return "No secure connection to the service could be made; check the network, or change \"Trust the "
               "system's certificate store first\", and retry.";
    } catch (const StorageError&) {
        return "The backup file could not be used; check the backup file name and the free disk space, or create "
               "the backup file again.";
    } catch (const DatabaseCorruptError&) {
        return "The backup file is damaged; create the backup file again (the old one is kept as .bak).";
    } catch (const BridgeArgumentError&) {
        return "A setting on the page has a value that cannot be used; correct it and retry.";
    } catch (...) {
    }
    // Reached for the kinds without a handler; the caller then tries the shared sentences.
    return std::nullopt;
}

}  // namespace

std::string task_title(const std::string& task_name) {
    if (task_name == "init-db") return "Creating the backup file";
    if (task_name == "sync") return "The sync";
    if (task_name == "scheduled-sync") return "The scheduled sync";
    if (task_name == "export") return "The export";
    if (task_name == "scheduled-export") return "The export after the sync";
    if (task_name == "sign-in") return "The sign-in";
    if (task_name == "search") return "The search";
    // A name without a row still gives a usable subject for a sentence: "reindex" becomes "The
    // task reindex".
    return fmt::format("The task {}", task_name);
}

TaskFailure describe_failure(const std::string& task_name, const std::exception_ptr& error) {
    const std::string what = error_text(error);
    // The text is checked before the type, so a listed beginning gets its row's sentence whatever
    // was thrown.
    for (const PageWords& words : messages_with_page_words)
        if (std::string_view(what).starts_with(words.starts_with)) return {std::string(words.sentence), what};
    if (auto sentence = own_sentence(error)) return {std::move(*sentence), what};
    if (const auto known = app::known_error_sentence(error)) {
        std::string sentence = reworded(known->text);
        // The details stay empty when they would only repeat the sentence. If rewording changed
        // the text, the two differ and the original goes along as details.
        return {sentence, sentence == what ? std::string() : what};
    }
    // The one return that sets unexpected. For "search" the sentence begins "The search stopped on
    // an unexpected error".
    return {fmt::format("{} stopped on an unexpected error; retry, and if it happens again, report it with the log "
                        "file.",
                        task_title(task_name)),
            what, true};
}

std::string task_failure_line(const std::string& task_name, const std::exception_ptr& error) {
    const TaskFailure failure = describe_failure(task_name, error);
    std::string line = fmt::format("CRITICAL [{}]: {}", task_name, failure.sentence);
    if (!failure.details.empty()) line += fmt::format(" (Details: {})", failure.details);
    // One line on the page: the details of a multi-line message stay on it.
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    return line;
}

}  // namespace larkbox::desktop
