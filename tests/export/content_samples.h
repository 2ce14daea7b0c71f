#pragma once

// Notes and resources for the page and attachment exporters' tests.

#include <string>

#include "edam_types.h"

namespace larkbox::test {

// A resource with the given body and body hash (each left unset when empty),
// and a file name when one is given.
evernote::edam::Resource resource(const std::string& mime, const std::string& body, const std::string& hash,
                                  const std::string& file_name = "");
// A note created and updated 2021-03-04 UTC.
evernote::edam::Note note(const std::string& guid, const std::string& title, const std::string& content);

}  // namespace larkbox::test
