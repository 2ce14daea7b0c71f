/*
 * Turns single values into the text an ENEX file holds: times, attachment data, note content,
 * numbers, and escaped or JSON strings. The functions are independent of each other and keep no
 * state; those taking an optional pass a missing value on as nullopt, so that it stays distinct
 * from an empty one. Times go from milliseconds through whole seconds to a day number and a
 * calendar date, with floor division so that moments before 1970 come out right.
 */
#include "export/enex_values.h"

#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/base64.h"
#include "common/json_text.h"

namespace larkbox::exports {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
// 0001-01-01T00:00:00Z and 9999-12-31T23:59:59Z as seconds since the epoch.
constexpr std::int64_t kFirstSecond = -62135596800;
constexpr std::int64_t kLastSecond = 253402300799;
constexpr std::size_t kBase64LineLength = 120;

// Plain division rounds toward zero: -1 / 1000 is 0, but the second holding that millisecond is
// -1. Both callers pass a positive divisor.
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
    // Moves day 0 to 0000-03-01. For 1970-01-01 this gives 719468, so era 4, day of era 135080,
    // year of era 369 and day of year 306; mp is then 10, which is January 1.
    days += 719468;
    const std::int64_t era = floor_div(days, 146097);
    const auto doe = static_cast<std::uint64_t>(days - era * 146097);
    const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::uint64_t mp = (5 * doy + 2) / 153;
    const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    // Years are counted from March here, so January and February belong to the next calendar year:
    // 369 + 1600 + 1 = 1970.
    const std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

void strip(std::string& text) {
    constexpr std::string_view blanks = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    text = text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

std::optional<std::string> fmt_time(std::optional<std::int64_t> timestamp) {
    if (!timestamp) return std::nullopt;
    std::int64_t t = floor_div(*timestamp, 1000);
    // The clamp keeps the year within 1 to 9999, so it fits the four digits of the format.
    if (t < kFirstSecond) t = kFirstSecond;
    if (t > kLastSecond) t = kLastSecond;
    const CivilDate date = civil_from_days(floor_div(t, kSecondsPerDay));
    // Not negative even before 1970: a timestamp of -1 gives second -1, day -1 and second of day
    // 86399, written 19691231T235959Z.
    const std::int64_t second_of_day = t - floor_div(t, kSecondsPerDay) * kSecondsPerDay;
    return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}Z", date.year, date.month, date.day, second_of_day / 3600,
                       second_of_day / 60 % 60, second_of_day % 60);
}

std::string fmt_binary(std::string_view data) {
    const std::string encoded = base64_encode(data);
    std::string block;
    // The last 8 bytes are the opening LF and the closing LF with its six spaces.
    block.reserve(encoded.size() + encoded.size() / kBase64LineLength + 8);
    block += '\n';
    for (std::size_t pos = 0; pos < encoded.size(); pos += kBase64LineLength) {
        // The LF goes between lines only: 200 encoded characters make a line of 120 and one of 80.
        if (pos > 0) block += '\n';
        block.append(encoded, pos, kBase64LineLength);
    }
    block += "\n      ";
    return block;
}

std::optional<std::string> fmt_content(const std::optional<std::string>& content) {
    if (!content) return std::nullopt;
    std::string text = *content;
    strip(text);
    // A declaration of the content's own is dropped because a fixed one is written below, and XML
    // allows just one, at the start. Without a closing '>' the text is kept as it is.
    if (text.starts_with("<?xml")) {
        if (const auto end = text.find('>'); end != std::string::npos) {
            text.erase(0, end + 1);
            strip(text);
        }
    }
    return "\n      <![CDATA[<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n" + text + "]]>\n    ";
}

std::string fmt_decimal(double value) {
    // JSON has no form for NaN or the infinities, so they are written before the JSON path is
    // reached.
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    return dump_json_text(nlohmann::ordered_json(value));
}

// Quotes are left alone, so the result suits element text but not attribute values. Going once
// through the input keeps the '&' of an added entity from being escaped again.
std::string escape_xml_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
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
    // Drops the quotes around the JSON string; inner ones stay escaped, so a"b gives a\"b.
    return quoted.substr(1, quoted.size() - 2);
}

}  // namespace larkbox::exports
