#include "common/case_fold.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "common/utf8.h"

namespace larkbox {

namespace {

struct Folding {
    char32_t code_point;
    std::array<char32_t, 3> folded;  // 0 ends a folding shorter than three
};

constexpr Folding kFoldings[] = {
#include "common/case_fold_table.inc"
};

static_assert(std::is_sorted(std::begin(kFoldings), std::end(kFoldings),
                             [](const Folding& a, const Folding& b) { return a.code_point < b.code_point; }));

}  // namespace

std::string fold_case(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            // Most names are ASCII: no table look-up.
            out += static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte);
            ++at;
            continue;
        }
        const Utf8Char c = utf8_char_at(text, at);
        if (c.length == 0) {
            out += text[at++];
            continue;
        }
        const auto found = std::lower_bound(std::begin(kFoldings), std::end(kFoldings), c.code_point,
                                            [](const Folding& f, char32_t cp) { return f.code_point < cp; });
        if (found != std::end(kFoldings) && found->code_point == c.code_point) {
            for (const char32_t cp : found->folded)
                if (cp != 0) append_utf8(out, cp);
        } else {
            out.append(text, at, c.length);
        }
        at += c.length;
    }
    return out;
}

}  // namespace larkbox
