#pragma once

// Files compiled into the program (cmake/EmbedFiles.cmake), with their exact bytes.

#include <string_view>

namespace larkbox::service {

// assets/oauth_callback.html: the page the browser shows after signing in.
std::string_view oauth_callback_html();

}  // namespace larkbox::service
