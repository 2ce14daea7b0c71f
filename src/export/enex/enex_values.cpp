/*
 * Turns times, binary bodies, note markup, numbers and strings into the exact text that stands in
 * the file. An absent time or content stays absent, so that a writer can leave out its element.
 * Plain text goes through xml_chars_only before escape_xml_text replaces its markup characters,
 * while fmt_content has the ENML repaired before content_block wraps it. No state is kept between
 * calls.
 */
#include "export/enex/enex_values.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <openssl/evp.h>
#include <nlohmann/json.hpp>

#include "common/json_text.h"
#include "common/unicode_text.h"
#include "common/utf8.h"
#include "export/enex/enml_repair.h"

namespace larkbox::exports {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
// 0001-01-01T00:00:00Z and 9999-12-31T23:59:59Z as seconds since the epoch.
constexpr std::int64_t kFirstSecond = -62135596800;
constexpr std::int64_t kLastSecond = 253402300799;
constexpr std::size_t kBase64LineLength = 120;
// 120 characters encode 90 bytes. As 90 is a multiple of 3, base64 padding can only occur at the
// end of the last line.
constexpr std::size_t kBytesPerBase64Line = kBase64LineLength / 4 * 3;

// Rounds down where C++ division rounds toward zero: -1 by 1000 gives -1, not 0. Times before 1970
// would otherwise fall into the wrong second or day. The divisor must not be 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Proleptic Gregorian date of a day number counted from 1970-01-01; eras of
// 400 years start on 0000-03-01 so that leap days fall at an era's end.
CivilDate civil_from_days(std::int64_t days) {
    // Moves day 0 to 0000-03-01. For 1970-01-01 (days = 0) this gives era 4 and doe 135080, then
    // yoe 369, doy 306 and mp 10, which is day 1, month 1, year 369 + 1600 + 1.
    days += 719468;
    const std::int64_t era = floor_div(days, 146097);
    // Since era is rounded down, doe lies in 0 to 146096 for negative days too, and the cast to
    // unsigned keeps its value.
    const auto doe = static_cast<std::uint64_t>(days - era * 146097);
    const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::uint64_t mp = (5 * doy + 2) / 153;
    const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    // The counted year starts in March, so January and February already belong to the next
    // calendar year.
    const std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

// A cheap first look: any non-ASCII byte counts, as only decoding can tell whether it is well
// formed and allowed.
bool needs_xml_cleaning(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x80 || (byte < 0x20 && c != '\t' && c != '\n' && c != '\r');
    });
}

}  // namespace

bool is_xml_char(char32_t cp) {
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
           (cp >= 0x10000 && cp <= 0x10FFFF);
}

std::optional<std::string> fmt_time(std::optional<std::int64_t> timestamp) {
    if (!timestamp) return std::nullopt;
    // Rounded down, -1 ms becomes 19691231T235959Z. The limits that follow keep the year within
    // four digits.
    std::int64_t t = floor_div(*timestamp, 1000);
    if (t < kFirstSecond) t = kFirstSecond;
    if (t > kLastSecond) t = kLastSecond;
    const CivilDate date = civil_from_days(floor_div(t, kSecondsPerDay));
    const std::int64_t second_of_day = t - floor_div(t, kSecondsPerDay) * kSecondsPerDay;
    return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}Z", date.year, date.month, date.day, second_of_day / 3600,
                       second_of_day / 60 % 60, second_of_day % 60);
}

std::string fmt_binary(std::string_view data) {
    std::string block;
    append_binary_block(block, data);
    return block;
}

void append_binary_block(std::string& out, std::string_view data) {
    // Rounded up: 100 bytes take 2 lines, of 120 and 16 characters.
    const std::size_t lines = (data.size() + kBytesPerBase64Line - 1) / kBytesPerBase64Line;
    out.reserve(out.size() + 4 * ((data.size() + 2) / 3) + lines + 8);
    out += '\n';
    // Each line is encoded straight into its place: attachments pass through
    // memory once, not as a whole encoded copy and then a copy with breaks.
    for (std::size_t pos = 0; pos < data.size(); pos += kBytesPerBase64Line) {
        if (pos > 0) out += '\n';
        const std::size_t take = std::min(kBytesPerBase64Line, data.size() - pos);
        const std::size_t at = out.size();
        out.resize(at + kBase64LineLength + 1);  // room for the encoder's closing NUL
        const int written =
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + at),
                            reinterpret_cast<const unsigned char*>(data.data() + pos), static_cast<int>(take));
        // Cuts off the NUL and the unused room; 10 bytes fill only 16 of the 121 places.
        out.resize(at + static_cast<std::size_t>(written));
    }
    out += "\n      ";
}

std::optional<std::string> fmt_content(const std::optional<std::string>& content) {
    if (!content) return std::nullopt;
    return content_block(repair_enml(*content).text);
}

std::string content_block(std::string_view enml) {
    // A "]]>" in the note would end the block and let the rest of the note
    // pass as markup of the file; it is split across two blocks instead.
    std::string block = "\n      <![CDATA[<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n";
    block.reserve(block.size() + enml.size() + 16);
    std::size_t pos = 0;
    for (std::size_t end; (end = enml.find("]]>", pos)) != std::string_view::npos; pos = end + 2)
        block.append(enml.substr(pos, end + 2 - pos)).append("]]><![CDATA[");
    // The search resumed at the angle bracket of the last mark found, so that each block holds
    // only one part of it. Without a mark this is the whole note.
    block.append(enml.substr(pos));
    block += "]]>\n    ";
    return block;
}

std::string fmt_decimal(double value) {
    // JSON has no form for NaN and the infinities, so they are written here by hand.
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    return dump_json_text(nlohmann::ordered_json(value));
}

std::string xml_chars_only(std::string_view text) {
    if (!needs_xml_cleaning(text)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Char c = utf8_char_at(text, at);
        if (c.length == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD in place of the stray byte
            ++at;
            continue;
        }
        // A well-formed but forbidden character vanishes without a substitute, unlike a stray
        // byte.
        if (is_xml_char(c.code_point)) out.append(text, at, c.length);
        at += c.length;
    }
    return out;
}

std::string escape_xml_text(std::string_view text) {
    const std::string cleaned = xml_chars_only(text);
    std::string out;
    out.reserve(cleaned.size());
    for (char c : cleaned) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string json_array_text(const std::vector<std::string>& items) {
    return dump_json_text(nlohmann::ordered_json(items));
}

std::string json_string_body(const std::string& text) {
    const std::string quoted = dump_json_text(nlohmann::ordered_json(text));
    // Drops the quotes at both ends; an empty string is dumped as the two quotes alone and gives
    // an empty body.
    return quoted.substr(1, quoted.size() - 2);
}

}  // namespace larkbox::exports
