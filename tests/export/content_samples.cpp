/*
 * Fills notes and resources through their setters, so a field that is left out stays unset rather
 * than becoming an empty string.
 */
#include "export/content_samples.h"

namespace larkbox::test {

using evernote::edam::Note;
using evernote::edam::Resource;

Resource resource(const std::string& mime, const std::string& body, const std::string& hash,
                  const std::string& file_name) {
    Resource r;
    r.__set_mime(mime);
    evernote::edam::Data data;
    if (!body.empty()) data.__set_body(body);
    if (!hash.empty()) data.__set_bodyHash(hash);
    // The data is attached even when body and hash are both empty: the resource then has data with
    // nothing set in it.
    r.__set_data(data);
    if (!file_name.empty()) {
        evernote::edam::ResourceAttributes attributes;
        attributes.__set_fileName(file_name);
        r.__set_attributes(attributes);
    }
    return r;
}

Note note(const std::string& guid, const std::string& title, const std::string& content) {
    Note n;
    n.__set_guid(guid);
    n.__set_title(title);
    n.__set_content(content);
    n.__set_created(1614816000000);  // 2021-03-04 UTC
    n.__set_updated(1614816000000);
    return n;
}

}  // namespace larkbox::test
