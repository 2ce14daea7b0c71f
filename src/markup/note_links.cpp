/*
 * Recognises addresses that link to a note and rewrites the HTML around them. A search for a few
 * markers decides whether the HTML is lexed at all; Rewriter then copies it token by token, asking
 * a callback for a new address wherever note_link_guid finds a note. Finding links is the same
 * walk with a callback that records each link and declines it, so both functions agree on what a
 * link is.
 */
#include "markup/note_links.h"

#include <array>

#include "common/unicode_text.h"
#include "markup/character_references.h"
#include "markup/html_escape.h"
#include "markup/html_lexer.h"

namespace larkbox::markup {

namespace {

using namespace std::string_view_literals;

// Upper-case digits fail, so text has to be lowered before it gets here, as note_link_guid does.
bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// 8-4-4-4-12 hex digits, already in lower case.
bool is_guid(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !is_hex(text[i])) return false;
    }
    return true;
}

// An "s" and at least one digit, such as "s12"; the size check refuses a lone "s".
bool is_shard(std::string_view text) {
    if (text.size() < 2 || text[0] != 's') return false;
    for (char c : text.substr(1))
        if (!is_digit(c)) return false;
    return true;
}

bool is_user_id(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!is_digit(c)) return false;
    return true;
}

// The service's hosts: both editions, with or without a subdomain.
bool is_service_host(std::string_view host) {
    for (std::string_view domain : {"evernote.com"sv, "yinxiang.com"sv}) {
        if (host == domain) return true;
        if (host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.')
            return true;
    }
    return false;
}

// The segments are views into `path`, which must outlive them. One trailing slash is forgiven, but
// a doubled slash leaves an empty segment behind, which then spoils the segment count or a check
// in note_link_guid.
std::vector<std::string_view> path_segments(std::string_view path) {
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    // "<=" lets a path that ends in a slash yield a last empty segment, which is removed below; an
    // empty path ends up with no segments.
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        segments.push_back(path.substr(start, end - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    if (!segments.empty() && segments.back().empty()) segments.pop_back();  // a trailing slash
    return segments;
}

// Markers that every form holds; a note without any is passed over unread.
constexpr std::array MARKERS{"evernote:///view/"sv, "/shard/"sv, "/l/"sv};

bool may_hold_note_links(std::string_view html) {
    for (std::string_view marker : MARKERS)
        if (find_ascii_ci(html, marker, 0) != std::string_view::npos) return true;
    return false;
}

bool ends_address(char c) {
    return is_html_space(c) || c == '<' || c == '>' || c == '"' || c == '\'' || c == '`';
}

// Characters that end a sentence rather than an address.
bool is_trailing_punctuation(char c) {
    return c == '.' || c == ',' || c == ';' || c == ':' || c == '!' || c == '?' || c == ')' || c == ']';
}

// Where an address that may link a note starts in text, from `from` on.
std::size_t next_address_start(std::string_view text, std::size_t from) {
    std::size_t best = std::string_view::npos;
    for (std::string_view scheme : {"evernote:"sv, "https://"sv, "http://"sv}) {
        const std::size_t at = find_ascii_ci(text, scheme, from);
        // npos is the largest value of its type, so a scheme that is not found never replaces one
        // that is.
        if (at < best) best = at;
    }
    return best;
}

class Rewriter {
public:
    // Only a reference is kept, so the callback must outlive the Rewriter.
    explicit Rewriter(const NoteLinkTarget& target_of) : target_of_(target_of) {}

    std::string run(std::string_view html) {
        HtmlLexer lexer(html);
        while (auto token = lexer.next()) {
            switch (token->kind) {
            case HtmlTokenKind::start_tag: start_tag(*token); break;
            case HtmlTokenKind::end_tag:
                track(ascii_lower(token->name), -1);
                out_ += token->source;
                break;
            case HtmlTokenKind::text: text(token->source); break;
            default: out_ += token->source;
            }
        }
        // The output is moved out, so a Rewriter serves for one run.
        return std::move(out_);
    }

private:
    void track(const std::string& name, int step) {
        // "pre" and "code" share one count, since text is left alone in either. The count stops at
        // zero because a stray "</a>" would otherwise take it to -1, and the next "<a>" would
        // bring it to 0 and make its text look unlinked.
        int* depth = name == "a" ? &link_depth_ : (name == "pre" || name == "code") ? &code_depth_ : nullptr;
        if (depth) *depth = std::max(0, *depth + step);
    }

    void start_tag(const HtmlLexedToken& token) {
        const std::string name = ascii_lower(token.name);
        // A self-closing tag has no end tag to lower the count again, so it is not counted.
        if (!token.self_closing) track(name, 1);
        if (name != "a") {
            out_ += token.source;
            return;
        }
        for (const HtmlLexedAttribute& attribute : token.attributes) {
            if (ascii_lower(attribute.name) != "href" || !attribute.value) continue;
            const std::string url = decode_character_references(*attribute.value);
            const auto guid = note_link_guid(url);
            // The first href with a value decides: when it is no note link, or the callback
            // declines it, the tag is copied whole and later attributes are not tried.
            if (!guid) break;
            const auto target = target_of_({*guid, url});
            if (!target) break;
            // The tag as written, with this one attribute replaced.
            const std::size_t at = static_cast<std::size_t>(attribute.source.data() - token.source.data());
            out_ += token.source.substr(0, at);
            // The address is escaped here, so a callback returns it unescaped.
            out_ += "href=\"" + escape_html(*target, true) + "\"";
            out_ += token.source.substr(at + attribute.source.size());
            return;
        }
        out_ += token.source;
    }

    void text(std::string_view source) {
        if (link_depth_ > 0 || code_depth_ > 0) {
            out_ += source;
            return;
        }
        // `done` marks the end of what has been written out, `at` where the search goes on. Text
        // before a new link is copied when the link is made, the remainder after the loop.
        std::size_t done = 0;
        std::size_t at = 0;
        while ((at = next_address_start(source, at)) != std::string_view::npos) {
            std::size_t end = at;
            while (end < source.size() && !ends_address(source[end])) ++end;
            while (end > at && is_trailing_punctuation(source[end - 1])) --end;
            const std::string_view written = source.substr(at, end - at);
            // The decoded form is only for recognition and the callback; the link's text is
            // `written`, whose references are still in place.
            const std::string url = decode_character_references(written);
            if (const auto guid = note_link_guid(url)) {
                if (const auto target = target_of_({*guid, url})) {
                    out_ += source.substr(done, at - done);
                    out_ += "<a href=\"" + escape_html(*target, true) + "\">";
                    out_ += written;
                    out_ += "</a>";
                    done = end;
                }
            }
            // Resuming at the end means that a second scheme inside the same address is not tried;
            // `at + 1` guarantees progress.
            at = std::max(end, at + 1);
        }
        out_ += source.substr(done);
    }

    const NoteLinkTarget& target_of_;
    std::string out_;
    int link_depth_ = 0;
    int code_depth_ = 0;
};

}  // namespace

std::optional<std::string> note_link_guid(std::string_view url) {
    // Lowering first makes the prefix, host and guid checks ignore case and gives the guid in
    // lower case. The segments below are views into this local string, so each result is copied
    // before returning.
    std::string text = ascii_lower(strip_ascii_space(url));
    const std::size_t cut = text.find_first_of("?#");
    if (cut != std::string::npos) text.resize(cut);

    // evernote:///view/{user id}/{shard}/{note guid}/{note guid}/
    constexpr std::string_view app_prefix = "evernote:///view/";
    if (text.starts_with(app_prefix)) {
        // "12/s3/{guid}/{guid}/" splits into five segments, the last of them empty and dropped,
        // which leaves the four that are checked.
        const auto segments = path_segments(std::string_view(text).substr(app_prefix.size()));
        if (segments.size() == 4 && is_user_id(segments[0]) && is_shard(segments[1]) && is_guid(segments[2]) &&
            is_guid(segments[3]))
            return std::string(segments[2]);
        return std::nullopt;
    }
    std::string_view rest = text;
    if (rest.starts_with("https://"))
        rest.remove_prefix(8);
    else if (rest.starts_with("http://"))
        rest.remove_prefix(7);
    else
        return std::nullopt;
    const std::size_t slash = rest.find('/');
    // The host must match up to the first slash, so an address with a port, or with nothing after
    // the host, is no note link.
    if (slash == std::string_view::npos || !is_service_host(rest.substr(0, slash))) return std::nullopt;
    const auto segments = path_segments(rest.substr(slash + 1));
    // shard/{shard}/nl/{user id}/{note guid}/
    if (segments.size() == 5 && segments[0] == "shard" && is_shard(segments[1]) && segments[2] == "nl" &&
        is_user_id(segments[3]) && is_guid(segments[4]))
        return std::string(segments[4]);
    // l/{shard}/{note guid}/
    if (segments.size() == 3 && segments[0] == "l" && is_shard(segments[1]) && is_guid(segments[2]))
        return std::string(segments[2]);
    return std::nullopt;
}

std::string rewrite_note_links(std::string_view html, const NoteLinkTarget& target_of) {
    if (!may_hold_note_links(html)) return std::string(html);
    return Rewriter(target_of).run(html);
}

std::vector<NoteLink> find_note_links(std::string_view html) {
    std::vector<NoteLink> links;
    if (!may_hold_note_links(html)) return links;
    // Declining each link makes the Rewriter carry on unchanged, and its output is discarded. The
    // captured vector is filled only while run() is working, before it is returned.
    const NoteLinkTarget collect = [&links](const NoteLink& link) -> std::optional<std::string> {
        links.push_back(link);
        return std::nullopt;
    };
    Rewriter(collect).run(html);
    return links;
}

std::optional<std::string> wiki_link(std::string_view target, std::string_view text) {
    if (target.empty() || target.find_first_of("[]|#^\r\n") != std::string_view::npos) return std::nullopt;
    if (text.find("]]") != std::string_view::npos || text.find("[[") != std::string_view::npos ||
        text.find_first_of("|\r\n") != std::string_view::npos)
        return std::nullopt;
    // The target "Plan" with the text "Plan" or no text gives "[[Plan]]"; with "the plan" it gives
    // "[[Plan|the plan]]".
    if (text.empty() || text == target) return "[[" + std::string(target) + "]]";
    return "[[" + std::string(target) + "|" + std::string(text) + "]]";
}

}  // namespace larkbox::markup
