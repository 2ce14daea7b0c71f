#include "desktop/task_failure.h"

#include <cxxabi.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <typeinfo>

#include <fmt/format.h>

#include "common/errors.h"
#include "desktop/bridge_options.h"
#include "edam_types.h"
#include "service/evernote_auth_error.h"
#include "service/evernote_token.h"
#include "storage/storage_errors.h"

namespace larkbox::desktop {

namespace {

std::string task_title(const std::string& task_name) {
    if (task_name == "init-db") return "Creating the backup file";
    if (task_name == "sync") return "The sync";
    if (task_name == "export") return "The export";
    return fmt::format("The task {}", task_name);
}

// What failed and what the user can do about it, by the kind of error.
std::string plain_sentence(const std::string& task_name, const std::exception& error) {
    if (dynamic_cast<const service::TokenFormatError*>(&error) ||
        dynamic_cast<const service::EvernoteAuthError*>(&error))
        return "The sign-in token was not accepted; sign in again (or paste the whole token) and retry.";
    if (dynamic_cast<const TlsError*>(&error))
        return "No secure connection to the service could be made; check the network, or change \"Trust the "
               "system's certificate store first\", and retry.";
    if (dynamic_cast<const NetworkError*>(&error))
        return "The service could not be reached; check the network connection and retry.";
    if (const auto* system = dynamic_cast<const evernote::edam::EDAMSystemException*>(&error);
        system && system->errorCode == evernote::edam::EDAMErrorCode::RATE_LIMIT_REACHED)
        return fmt::format("The service asks to wait {} seconds before more requests; retry after that.",
                           system->rateLimitDuration);
    if (dynamic_cast<const evernote::edam::EDAMSystemException*>(&error) ||
        dynamic_cast<const evernote::edam::EDAMUserException*>(&error) ||
        dynamic_cast<const evernote::edam::EDAMNotFoundException*>(&error))
        return "The service refused a request; retry later, and sign in again if it keeps refusing.";
    if (dynamic_cast<const StorageError*>(&error) || dynamic_cast<const DatabaseCorruptError*>(&error) ||
        dynamic_cast<const DatabaseEmptyError*>(&error))
        return "The backup file could not be used; check the backup file name, or create the backup file again.";
    if (dynamic_cast<const std::filesystem::filesystem_error*>(&error))
        return "A file or folder could not be used; check that the folder exists and that you may write there.";
    if (dynamic_cast<const BridgeArgumentError*>(&error))
        return "A setting on the page has a value that cannot be used; correct it and retry.";
    return fmt::format("{} stopped on an unexpected error; retry, and if it happens again, report it with the log "
                       "file.",
                       task_title(task_name));
}

}  // namespace

std::string error_type_name(const std::exception& error) {
    int status = 0;
    const std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status), std::free);
    std::string name = status == 0 && demangled ? demangled.get() : typeid(error).name();
    if (const auto colon = name.rfind("::"); colon != std::string::npos) name.erase(0, colon + 2);
    return name;
}

std::string task_failure_line(const std::string& task_name, const std::exception& error) {
    return fmt::format("CRITICAL [{}]: {} (Details: {}: {})", task_name, plain_sentence(task_name, error),
                       error_type_name(error), error.what());
}

}  // namespace larkbox::desktop
