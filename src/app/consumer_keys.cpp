/*
 * Finds the consumer key and secret for a backend, preferring the user's own pair to the one built
 * in. scramble and unscramble are inverses around one shared XOR step, which works on the raw
 * bytes: before base64 encoding and after decoding.
 */
#include "app/consumer_keys.h"

#include <cctype>
#include <stdexcept>

#include <fmt/format.h>

#include "common/base64.h"
#include "common/errors.h"
#include "service/service_settings.h"

#ifndef LARKBOX_API_DATA_EVERNOTE
// Without a build setting the pair is empty, which get_api_data reports as a missing key.
#define LARKBOX_API_DATA_EVERNOTE ""
#endif
#ifndef LARKBOX_API_DATA_YINXIANG
#define LARKBOX_API_DATA_YINXIANG ""
#endif

namespace larkbox::app {

const char* const API_DATA_EVERNOTE = LARKBOX_API_DATA_EVERNOTE;
const char* const API_DATA_YINXIANG = LARKBOX_API_DATA_YINXIANG;

namespace {

// Applying this twice restores the input, so both directions use it. In a 4-byte string the first
// byte is XORed with 4 and the last with 1.
void xor_with_distance_from_end(std::string& bytes) {
    const size_t n = bytes.size();
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<char>(static_cast<unsigned char>(bytes[i]) ^ static_cast<unsigned char>(n - i));
}

}  // namespace

ApiData unscramble(std::string_view data) {
    std::string bytes = base64_decode(data);
    xor_with_distance_from_end(bytes);
    // The key ends at the first white space, and the whole run after it is skipped. Without any,
    // both indexes reach the end and the secret is empty, which get_api_data rejects.
    size_t key_end = 0;
    while (key_end < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[key_end]))) ++key_end;
    size_t secret_start = key_end;
    while (secret_start < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[secret_start]))) ++secret_start;
    return {bytes.substr(0, key_end), bytes.substr(secret_start)};
}

std::string scramble(std::string_view key, std::string_view secret) {
    std::string bytes = fmt::format("{} {}", key, secret);
    // Keeps each distance within one byte, from 1 to 255.
    if (bytes.size() > 255) throw std::invalid_argument("The key pair is too long to store.");
    xor_with_distance_from_end(bytes);
    return base64_encode(bytes);
}

ApiData get_api_data(std::string_view backend, const std::optional<std::string>& custom_api_data) {
    if (custom_api_data && !custom_api_data->empty()) {
        // Splits at the first colon only, so "a:b:c" gives key "a" and secret "b:c".
        const size_t colon = custom_api_data->find(':');
        if (colon == std::string::npos)
            throw ProgramTerminatedError("Could not parse custom API data. Use 'key:secret' format.");
        return {custom_api_data->substr(0, colon), custom_api_data->substr(colon + 1)};
    }
    const bool china = service::is_china_backend(backend);
    const std::string_view stored = china ? API_DATA_YINXIANG : API_DATA_EVERNOTE;
    ApiData pair;
    try {
        if (!stored.empty()) pair = unscramble(stored);
    } catch (const std::exception&) {
        // A stored pair that cannot be decoded is treated like a missing one and ends in the error
        // below.
        pair = {};
    }
    if (pair.first.empty() || pair.second.empty())
        throw ProgramTerminatedError(fmt::format(
            "This build of larkbox has no API key for {}. Give your own with --api-data 'key:secret', or build "
            "with -D{}=<scrambled pair> (see the README, section \"Consumer key\").",
            china ? "Yinxiang" : "Evernote", china ? "LARKBOX_API_DATA_YINXIANG" : "LARKBOX_API_DATA_EVERNOTE"));
    return pair;
}

}  // namespace larkbox::app
