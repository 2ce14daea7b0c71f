/*
 * Signs in with a user name and password and, if the service asks for it, a one-time code.
 * evernote_login_password drives the sequence: it builds the client, collects the credentials,
 * logs in and passes a two-factor challenge to handle_two_factor_auth, which gets the code from
 * prompt_ota. A refusal at either step ends as ProgramTerminatedError with the service error's
 * text.
 */
#include "app/sign_in_password.h"

#include "app/consumer_keys.h"
#include "app/prompt.h"
#include "app/sign_in_oauth.h"
#include "common/errors.h"
#include "common/terminal.h"
#include "service/evernote_auth_error.h"

namespace larkbox::app {

namespace {

// An empty string counts as missing, just like an absent value, so an empty password option leads
// to the prompt.
bool present(const std::optional<std::string>& value) { return value && !value->empty(); }

}  // namespace

std::pair<std::string, std::string> prompt_credentials(const std::optional<std::string>& user,
                                                       const std::optional<std::string>& password) {
    // Without a terminal nothing can be asked, so one missing value is enough to stop. With both
    // given no prompt appears, and scripts can sign in.
    if (!is_output_to_terminal() && !(present(user) && present(password)))
        throw ProgramTerminatedError("--user and --password are required!");
    // Separate statements fix the order of the prompts: the user name first, then the password.
    std::string u = present(user) ? *user : prompt_line("Username or Email");
    std::string p = present(password) ? *password : prompt_line("Password", true);
    return {std::move(u), std::move(p)};
}

service::EvernoteClientAuth get_auth_client(const std::string& backend, int network_retry_count,
                                            const std::optional<std::string>& cafile,
                                            const std::optional<std::string>& custom_api_data) {
    auto [key, secret] = get_api_data(backend, custom_api_data);
    return service::EvernoteClientAuth(backend, network_retry_count, std::move(key), std::move(secret), cafile);
}

evernote::edam::AuthenticationResult handle_two_factor_auth(service::EvernoteClientAuth& auth_client,
                                                            const std::string& token,
                                                            const std::string& delivery_hint) {
    // The code is asked for outside the try block, so an error from the prompt or provider passes
    // through unchanged.
    const std::string code = prompt_ota(delivery_hint);
    try {
        // The token here is the one from the first login step; the result of this call carries the
        // one to use afterwards.
        return auth_client.two_factor_auth(token, code);
    } catch (const service::EvernoteAuthError& e) {
        throw ProgramTerminatedError(e.what());
    }
}

std::string evernote_login_password(const std::optional<std::string>& auth_user,
                                    const std::optional<std::string>& auth_password, const std::string& backend,
                                    int network_retry_count, const std::optional<std::string>& cafile,
                                    const std::optional<std::string>& custom_api_data, const StopToken& stop) {
    // Without a consumer key the service refuses every sign-in: say so before
    // the user types a password for nothing.
    service::EvernoteClientAuth client = get_auth_client(backend, network_retry_count, cafile, custom_api_data);
    // Set before the login, so it covers that call and also the two-factor call, which uses the
    // same client.
    client.set_stop_check(stop_check_of(stop));
    const auto [user, password] = prompt_credentials(auth_user, auth_password);
    evernote::edam::AuthenticationResult result;
    try {
        result = client.login(user, password);
    } catch (const service::EvernoteAuthError& e) {
        throw ProgramTerminatedError(e.what());
    }
    // The second step replaces the whole result, so the token returned below comes from the
    // completed sign-in. The arguments may refer to the old result because the call finishes
    // before the assignment overwrites it.
    if (result.secondFactorRequired)
        result = handle_two_factor_auth(client, result.authenticationToken, result.secondFactorDeliveryHint);
    return result.authenticationToken;
}

}  // namespace larkbox::app
