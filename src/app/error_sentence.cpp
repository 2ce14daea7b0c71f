/*
 * Turns an escaped exception into the text and exit status that handle_errors logs and returns.
 * known_error_sentence rethrows the stored exception and lets an ordered chain of handlers pick
 * the sentence; file_problem and detail only format parts of it. The first matching handler wins,
 * so one for a base class has to stay below those for classes derived from it, or it would hide
 * their advice and exit status. An exception that no named handler takes yields no sentence.
 */
#include "app/error_sentence.h"

#include <filesystem>

#include <fmt/format.h>
#include <thrift/TApplicationException.h>

#include "app/exit_status.h"
#include "common/errors.h"
#include "common/time_text.h"
#include "edam_types.h"
#include "service/evernote_auth_error.h"
#include "service/evernote_token.h"
#include "storage/storage_errors.h"

namespace larkbox::app {

namespace {

using namespace evernote::edam;

// Has no final period: the sentences that use it put it after a semicolon and add the period
// themselves.
constexpr const char* RUN_AGAIN = "check the network connection, then run the command again";

// Brings its own leading space, so a caller appends it directly: "title" gives " (title)", while
// an empty field adds nothing, not even empty parentheses.
std::string detail(const std::string& field) { return field.empty() ? std::string() : " (" + field + ")"; }

std::string file_problem(const std::filesystem::filesystem_error& e) {
    std::string paths = fmt::format("'{}'", e.path1().string());
    // Operations on one path leave path2 empty; a copy or rename can fill both, which then reads
    // as 'a' and 'b'.
    if (!e.path2().empty()) paths += fmt::format(" and '{}'", e.path2().string());
    return fmt::format(
        "A file could not be used ({}: {}); check that the folder exists, that you may write there and that the "
        "disk has room, then run the command again.",
        paths, e.code().message());
}

}  // namespace

std::optional<ErrorSentence> known_error_sentence(const std::exception_ptr& error) {
    try {
        // Needs a non-null pointer. Rethrowing is how the type behind an exception_ptr is
        // recovered, since it cannot be inspected directly.
        std::rethrow_exception(error);
    } catch (const ProgramTerminatedError& e) {
        return ErrorSentence{e.what(), e.exit_status()};
    } catch (const service::SignInExpiredError& e) {
        return ErrorSentence{fmt::format("{} {}", e.what(), service::REAUTH_ADVICE), EXIT_SIGN_IN_EXPIRED};
    } catch (const service::EvernoteAuthError& e) {
        // With no status given, the struct's default of 1 applies, the same value as EXIT_FAILED.
        return ErrorSentence{e.what()};
    } catch (const service::TokenFormatError& e) {
        return ErrorSentence{fmt::format("The sign-in token cannot be used: {}; give the whole token with --token, "
                                         "or run 'larkbox reauth' to sign in again.",
                                         e.what())};
    } catch (const TlsError& e) {
        return ErrorSentence{
            fmt::format("SSL error: {}\nTo debug this problem, run 'larkbox -v manage ping'", e.what())};
    } catch (const NameResolutionError& e) {
        return ErrorSentence{
            fmt::format("The service's host name could not be resolved: {}; check the network connection and the "
                        "name server (DNS) settings, then run the command again.",
                        e.what())};
    } catch (const NetworkTimeoutError& e) {
        return ErrorSentence{fmt::format("The service did not answer in time: {}; {}.", e.what(), RUN_AGAIN)};
    } catch (const NetworkError& e) {
        return ErrorSentence{fmt::format("The connection to the service failed: {}; {}.", e.what(), RUN_AGAIN)};
    } catch (const StorageError& e) {
        return ErrorSentence{
            fmt::format("The backup database could not be used: {}; check the file given with --database and the "
                        "free disk space, or run 'larkbox manage check'.",
                        e.what())};
    } catch (const std::filesystem::filesystem_error& e) {
        return ErrorSentence{file_problem(e)};
    } catch (const EDAMUserException& e) {
        // An expired sign-in can also arrive as a plain user error from the service; it gets the
        // same status 5 as SignInExpiredError, so scripts see one status for both.
        if (e.errorCode == EDAMErrorCode::AUTH_EXPIRED)
            return ErrorSentence{fmt::format("{} {}", service::SIGN_IN_EXPIRED_TEXT, service::REAUTH_ADVICE),
                                 EXIT_SIGN_IN_EXPIRED};
        return ErrorSentence{fmt::format(
            "The service refused a request: {}{}; run 'larkbox reauth' if the sign-in lacks a permission, else run "
            "the command again and report it if it keeps happening.",
            to_string(e.errorCode), detail(e.__isset.parameter ? e.parameter : std::string()))};
    } catch (const EDAMNotFoundException& e) {
        // An identifier "Note.guid" with key "abc" ends up as " (Note.guid abc)"; with neither
        // set, detail receives an empty string and adds nothing.
        return ErrorSentence{fmt::format(
            "The service does not know an item this run asked for{}; run the command again, the next sync reads the "
            "account's changes first.",
            detail(fmt::format("{}{}", e.__isset.identifier ? e.identifier : std::string(),
                               e.__isset.key ? " " + e.key : std::string())))};
    } catch (const EDAMSystemException& e) {
        if (e.errorCode == EDAMErrorCode::RATE_LIMIT_REACHED)
            return ErrorSentence{
                fmt::format("Rate limit reached. Restart program in {}.", get_time_txt(e.rateLimitDuration))};
        return ErrorSentence{fmt::format("Evernote server error: {}{}; run the command again later.",
                                         to_string(e.errorCode),
                                         detail(e.__isset.message ? e.message : std::string()))};
    } catch (const apache::thrift::TApplicationException& e) {
        return ErrorSentence{fmt::format(
            "Thrift exception: {}; the service gave an answer this program does not understand, run the command "
            "again later and report it if it keeps happening.",
            e.what())};
    } catch (const LarkboxError& e) {
        // Our own errors are written for the user.
        return ErrorSentence{e.what()};
    } catch (...) {
    }
    // Reached only through the catch-all, as the rethrow never completes normally. handle_errors
    // answers nullopt with a logged trace and EXIT_FAILED.
    return std::nullopt;
}

}  // namespace larkbox::app
