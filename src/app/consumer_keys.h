#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace larkbox::app {

// The built-in consumer pairs, scrambled (see unscramble). Empty when the
// build was made without them; users then give their own with --api-data.
extern const char* const API_DATA_EVERNOTE;
extern const char* const API_DATA_YINXIANG;

// Consumer key and secret.
using ApiData = std::pair<std::string, std::string>;

// The user's "key:secret" when given, else the built-in pair of the
// backend's family (Yinxiang for "china..." backends, Evernote otherwise).
ApiData get_api_data(std::string_view backend, const std::optional<std::string>& custom_api_data);

// Reverses the stored form of a built-in pair: base64, each byte XORed with
// its distance from the end, then "key<white space>secret".
ApiData unscramble(std::string_view data);

// The stored form of a pair; the build takes its settings in this form.
std::string scramble(std::string_view key, std::string_view secret);

}  // namespace larkbox::app
