/*
 * Rewrites a note's markup in one pass from front to back, without building a tree. repair_enml
 * first removes forbidden characters, outer white space and the XML declaration. Repairer then
 * copies the text up to the next angle bracket, ampersand or square bracket, lets a handler write
 * that construct, and goes on at the position the handler returns. What it has seen on the way
 * decides at the end whether an empty note element must be added. Each change sets the flag that
 * the caller receives with the text.
 */
#include "export/enex/enml_repair.h"

#include <algorithm>
#include <optional>
#include <set>

#include "common/unicode_text.h"
#include "export/enex/enex_values.h"
#include "markup/character_references.h"

namespace larkbox::exports {

namespace {

constexpr std::string_view REPLACEMENT_REFERENCE = "&#xFFFD;";
constexpr char32_t MAX_CODE_POINT = 0x10FFFF;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// XML names, with every byte of a non-ASCII character counted as a letter.
bool is_name_start(char c) {
    return static_cast<unsigned char>(c) >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           c == ':';
}
bool is_name_char(char c) { return is_name_start(c) || is_digit(c) || c == '-' || c == '.'; }
bool is_predefined_entity(std::string_view name) {
    return name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos";
}

// The part of a document type declaration that matters here.
struct Doctype {
    // Stays 0 only until the closing angle bracket is found; read_doctype returns no Doctype
    // without one.
    std::size_t end = 0;  // just past its ">"
    std::string_view subset;
    bool has_subset = false;
};

// The "]" that closes an internal subset beginning at `at`, or npos.
std::size_t subset_end(std::string_view text, std::size_t at) {
    // Comments and quoted values are skipped whole, since a square bracket inside an entity's
    // value, for instance, does not close the subset. An unclosed comment or quote means the
    // subset has no end.
    while (at < text.size()) {
        if (text.substr(at, 4) == "<!--") {
            const std::size_t end = text.find("-->", at + 4);
            if (end == std::string_view::npos) return end;
            at = end + 3;
        } else if (text[at] == '"' || text[at] == '\'') {
            const std::size_t end = text.find(text[at], at + 1);
            if (end == std::string_view::npos) return end;
            at = end + 1;
        } else if (text[at] == ']') {
            return at;
        } else {
            ++at;
        }
    }
    return std::string_view::npos;
}

// The declaration beginning at `at` ("<!DOCTYPE"), or nothing when it never ends.
std::optional<Doctype> read_doctype(std::string_view text, std::size_t at) {
    Doctype doctype;
    char quote = 0;
    // Starts behind the nine characters of the opening keyword. An angle bracket inside a quoted
    // identifier or inside the subset must not end the declaration, hence the quote state and the
    // jump over the subset.
    for (std::size_t i = at + 9; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[' && !doctype.has_subset) {
            // The jump below goes to the closing square bracket, and the loop's own step then
            // moves past it.
            const std::size_t end = subset_end(text, i + 1);
            if (end == std::string_view::npos) return std::nullopt;
            doctype.subset = text.substr(i + 1, end - i - 1);
            doctype.has_subset = true;
            i = end;
        } else if (c == '>') {
            doctype.end = i + 1;
            return doctype;
        }
    }
    return std::nullopt;
}

// The general entities a subset declares: with the subset gone, their
// references would name nothing.
std::set<std::string, std::less<>> declared_entities(std::string_view subset) {
    // A set, so a name declared twice counts once; its transparent comparison lets string views be
    // looked up without making a string.
    std::set<std::string, std::less<>> names;
    for (std::size_t at = subset.find("<!ENTITY"); at != std::string_view::npos; at = subset.find("<!ENTITY", at + 8)) {
        std::size_t i = at + 8;
        while (i < subset.size() && is_blank(subset[i])) ++i;
        // Parameter entities are used inside the DTD only, never by a reference in the note's
        // text.
        if (i < subset.size() && subset[i] == '%') continue;  // a parameter entity
        const std::size_t start = i;
        while (i < subset.size() && is_name_char(subset[i])) ++i;
        if (i > start) names.emplace(subset.substr(start, i - start));
    }
    return names;
}

// Holds a view of the text, which must outlive it, and builds the output in out_. Meant for a
// single run, as run moves the output away and the flags are not reset.
class Repairer {
public:
    explicit Repairer(std::string_view text) : text_(text) { out_.reserve(text.size() + 16); }

    RepairedEnml run() {
        std::size_t at = 0;
        while (at < text_.size()) {
            // Only these three characters can begin something that needs a decision; the stretch
            // before them is copied unchanged. Every handler returns a position beyond the one it
            // was given, so the loop ends.
            const std::size_t next = text_.find_first_of("<&]", at);
            const std::size_t end = next == std::string_view::npos ? text_.size() : next;
            copy_text(at, end);
            if (end == text_.size()) break;
            at = text_[end] == '&' ? reference(end) : text_[end] == ']' ? bracket(end) : markup(end);
        }
        // A note of text without any element is left as it is. For an empty input the output is
        // the standard document type, a line break and the empty note element; a document type
        // already copied is not written twice.
        if (!has_element_ && !has_text_) {
            // Nothing but declarations and comments: the note is empty.
            if (!has_doctype_) out_ = std::string(ENML_DOCTYPE) + (out_.empty() ? "" : "\n") + out_;
            out_ += "\n<en-note/>";
            repaired_ = true;
        }
        return {std::move(out_), repaired_};
    }

private:
    void copy_text(std::size_t from, std::size_t to) {
        if (!has_text_) {
            // Stops at the first character that is not blank; once has_text_ is set, later
            // stretches are not searched at all.
            for (std::size_t i = from; i < to && !has_text_; ++i) has_text_ = !is_blank(text_[i]);
        }
        out_.append(text_, from, to - from);
    }

    // Copies what begins at `at` up to and including `end_mark` (or the rest).
    std::size_t copy_through(std::size_t at, std::string_view end_mark, std::size_t skip) {
        // The skip steps over the opening mark, so that its own characters cannot serve as part of
        // the end mark: a comment opener followed directly by an angle bracket is not a finished
        // comment.
        const std::size_t found = text_.find(end_mark, at + skip);
        const std::size_t end = found == std::string_view::npos ? text_.size() : found + end_mark.size();
        out_.append(text_, at, end - at);
        return end;
    }

    // "]]>" may only end a CDATA section; in text it is written "]]&gt;".
    std::size_t bracket(std::size_t at) {
        // Any square bracket out here is text. With three brackets before the angle bracket, the
        // first is copied alone and the next call finds the mark.
        has_text_ = true;
        if (text_.substr(at, 3) == "]]>") {
            out_ += "]]&gt;";
            repaired_ = true;
            return at + 3;
        }
        out_ += ']';
        return at + 1;
    }

    std::size_t markup(std::size_t at) {
        const std::string_view rest = text_.substr(at);
        // References mean nothing inside comments, CDATA sections and instructions.
        if (rest.starts_with("<!--")) return copy_through(at, "-->", 4);
        if (rest.starts_with("<![CDATA[")) {
            has_text_ = true;
            return copy_through(at, "]]>", 9);
        }
        if (rest.starts_with("<?")) return copy_through(at, "?>", 2);
        // Matched in any case, so a lower-case declaration is found as well.
        if (find_ascii_ci(rest.substr(0, 9), "<!doctype") == 0) return doctype(at);
        if (rest.size() > 1 && (is_name_start(rest[1]) || rest[1] == '/')) has_element_ = true;
        // Only the angle bracket is written here. The name and attributes of the tag go back
        // through the main loop, which therefore repairs references in attribute values too.
        out_ += '<';
        return at + 1;
    }

    std::size_t doctype(std::size_t at) {
        has_doctype_ = true;
        const std::optional<Doctype> doctype = read_doctype(text_, at);
        if (!doctype) {
            // A declaration that never ends swallows the rest of the text, which is copied
            // unchanged.
            out_.append(text_, at);
            return text_.size();
        }
        if (!doctype->has_subset) {
            out_.append(text_, at, doctype->end - at);
            return doctype->end;
        }
        // Entities defined there may expand without bound; importers refuse them.
        undefined_ = declared_entities(doctype->subset);
        // The whole declaration is replaced, not just its subset, whatever document type it named.
        out_ += ENML_DOCTYPE;
        repaired_ = true;
        return doctype->end;
    }

    // Writes the reference (or ampersand) at `at`; returns where the text goes on.
    std::size_t reference(std::size_t at) {
        has_text_ = true;
        std::size_t i = at + 1;
        if (i < text_.size() && text_[i] == '#') {
            ++i;
            // XML writes hexadecimal references with a small x only.
            const bool hex = i < text_.size() && text_[i] == 'x';
            if (hex) ++i;
            // Remembers where the digits start, so that a reference without any digit is not taken
            // for one to character 0.
            const std::size_t digits = i;
            char32_t value = 0;
            while (i < text_.size() && (hex ? is_hex_digit(text_[i]) : is_digit(text_[i]))) {
                const char c = text_[i];
                const char32_t digit = is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
                // Held one above the highest code point, which is_xml_char refuses. Without the
                // limit a long number would wrap around: decimal 4294967361 would become 65, the
                // letter A. The largest step, 0x110000 * 16 + 15, still fits 32 bits.
                value = std::min<char32_t>(value * (hex ? 16 : 10) + digit, MAX_CODE_POINT + 1);
                ++i;
            }
            if (i > digits && i < text_.size() && text_[i] == ';') {
                // Character 0, a surrogate or a number beyond the limit is replaced as a whole; an
                // allowed one is copied as it was written, leading zeros included.
                if (is_xml_char(value)) {
                    out_.append(text_, at, i + 1 - at);
                } else {
                    out_ += REPLACEMENT_REFERENCE;
                    repaired_ = true;
                }
                return i + 1;
            }
        } else if (i < text_.size() && is_name_start(text_[i])) {
            while (i < text_.size() && is_name_char(text_[i])) ++i;
            if (i < text_.size() && text_[i] == ';') {
                const std::string_view name = text_.substr(at + 1, i - at - 1);
                // A name declared in the dropped subset counts as undefined even when it is also a
                // standard one, since the meaning the note gave it is gone.
                const bool defined =
                    (is_predefined_entity(name) || markup::is_named_reference(name)) && !undefined_.contains(name);
                if (!defined) {
                    out_ += "&amp;";
                    repaired_ = true;
                }
                // For an undefined name the ampersand has just been written in escaped form, so
                // copying starts one character later, with the name and its semicolon.
                out_.append(text_, defined ? at : at + 1, i + 1 - (defined ? at : at + 1));
                return i + 1;
            }
        }
        // An ampersand that starts no reference stands for itself.
        out_ += "&amp;";
        repaired_ = true;
        // Goes on right behind the ampersand, so what follows it is read again as ordinary text: a
        // hash sign with a capital X, for example, is kept.
        return at + 1;
    }

    std::string_view text_;
    std::string out_;
    bool repaired_ = false;
    bool has_element_ = false;
    bool has_text_ = false;
    bool has_doctype_ = false;
    std::set<std::string, std::less<>> undefined_;
};

}  // namespace

RepairedEnml repair_enml(std::string_view content) {
    // Must live until the Repairer has run, which works on a view of it.
    const std::string cleaned = xml_chars_only(content);
    std::string_view text = strip_unicode_space(cleaned);
    if (text.starts_with("<?xml")) {
        if (const auto end = text.find('>'); end != std::string_view::npos)
            text = strip_unicode_space(text.substr(end + 1));
    }
    RepairedEnml repaired = Repairer(text).run();
    // Characters lost in the first cleaning count as a repair, but removing the declaration and
    // outer white space does not.
    repaired.repaired |= cleaned != content;
    return repaired;
}

}  // namespace larkbox::exports
