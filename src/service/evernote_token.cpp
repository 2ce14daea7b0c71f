#include "service/evernote_token.h"

#include <charconv>
#include <cmath>
#include <map>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

namespace larkbox::service {
namespace {

// from_chars accepts a minus sign and stops at the first foreign character, hence the tests for a
// negative value and for ptr short of the end. In base 16 "1f" gives 31, while "1g", "-5", an
// empty text and a number too big for 64 bits throw.
std::int64_t parse_number(std::string_view text, int base, std::string_view key) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || ec != std::errc() || ptr != end || value < 0)
        // The value is part of a secret: name the key, never the value.
        throw std::invalid_argument(
            fmt::format("value of {} is not a {} number", key, base == 16 ? "hexadecimal" : "decimal"));
    return value;
}

// Cuts at each ':' and then at the first '=' of the part, so a value may itself contain '='.
// "S=s1:U=a" gives "s1" for S and "a" for U. An empty text or a trailing ':' leaves a part without
// '=' and throws; a repeated key keeps its last value.
std::map<std::string, std::string, std::less<>> split_parts(std::string_view text) {
    std::map<std::string, std::string, std::less<>> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t colon = text.find(':', start);
        const std::string_view part = text.substr(start, colon == std::string_view::npos ? colon : colon - start);
        const std::size_t eq = part.find('=');
        if (eq == std::string_view::npos)
            throw std::invalid_argument(fmt::format("part {} has no '='", parts.size() + 1));
        parts[std::string(part.substr(0, eq))] = std::string(part.substr(eq + 1));
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    return parts;
}

// Has to run before the fields are read, since parse_evernote_token dereferences its find()
// results unchecked. Missing keys are collected first so that one message names them all;
// additional keys are accepted.
void check_required_keys(const std::map<std::string, std::string, std::less<>>& parts) {
    std::vector<std::string> missing;
    for (const char* key : {"A", "C", "E", "S", "U"})
        if (!parts.contains(key)) missing.push_back(fmt::format("'{}'", key));
    if (!missing.empty())
        throw std::invalid_argument(fmt::format("Token keys missing: {{{}}}", fmt::join(missing, ", ")));
}

EvernoteToken parse_evernote_token(std::string_view text) {
    const auto parts = split_parts(text);
    check_required_keys(parts);
    EvernoteToken token;
    token.shard = parts.find("S")->second;
    // Skips the first character and reads the rest as decimal: "s12" gives 12. An empty shard is
    // passed on whole, because substr(1) would throw out_of_range instead of the error that names
    // the key.
    token.shard_id = parse_number(std::string_view(token.shard).substr(token.shard.empty() ? 0 : 1), 10, "S");
    token.user_id = parse_number(parts.find("U")->second, 16, "U");
    // Hexadecimal milliseconds since the clock's epoch: "3e8" is 1000 ms, one second after it.
    token.expiration = TokenTime(std::chrono::milliseconds(parse_number(parts.find("E")->second, 16, "E")));
    token.creation = TokenTime(std::chrono::milliseconds(parse_number(parts.find("C")->second, 16, "C")));
    token.agent = parts.find("A")->second;
    token.raw = std::string(text);
    return token;
}

std::string format_utc(TokenTime time) {
    const auto day = std::chrono::floor<std::chrono::days>(time);
    const std::chrono::year_month_day ymd(day);
    const std::chrono::hh_mm_ss clock(std::chrono::floor<std::chrono::seconds>(time - day));
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), clock.hours().count(),
                       clock.minutes().count(), clock.seconds().count());
}

// Rounds to the nearest whole number, ties to the even one.
long long round_half_even(double value) {
    const double floor = std::floor(value);
    const double fraction = value - floor;
    auto whole = static_cast<long long>(floor);
    // 2.5 stays 2, while 3.5 becomes 4.
    if (fraction > 0.5 || (fraction == 0.5 && whole % 2 != 0)) ++whole;
    return whole;
}

std::string counted(long long count, std::string_view unit, bool plural) {
    return fmt::format("{} {}{}", count, unit, plural ? "s" : "");
}

// The unit is chosen before rounding, and only days are rounded down: 172799 seconds give "1 day",
// 9000 give "2 hours" (2.5, a tie) and 3599 give "60 minutes". Expects a value that is not
// negative.
std::string describe_difference(double seconds) {
    constexpr double day = 86400.0;
    if (seconds >= day) {
        const auto days = static_cast<long long>(std::floor(seconds / day));
        return counted(days, "day", days > 1);
    }
    if (seconds >= 3600.0) {
        const long long hours = round_half_even(seconds / 3600.0);
        return counted(hours, "hour", hours > 1);
    }
    if (seconds >= 60.0) {
        const long long minutes = round_half_even(seconds / 60.0);
        return counted(minutes, "minute", minutes > 1);
    }
    const long long whole = round_half_even(seconds);
    return counted(whole, "second", whole != 1);
}

}  // namespace

EvernoteToken EvernoteToken::from_string(std::string_view token_string) {
    try {
        return parse_evernote_token(token_string);
    } catch (const std::exception& e) {
        throw TokenFormatError(fmt::format("Invalid token format ({})", e.what()));
    }
}

std::string EvernoteToken::expiration_human(std::chrono::system_clock::time_point now) const {
    return format_datetime_with_difference(expiration, now);
}

std::string format_datetime_with_difference(TokenTime time, std::chrono::system_clock::time_point now) {
    // Whole milliseconds first: a far-future expiry would overflow the
    // nanosecond clock of `now`; what `now` has below a millisecond follows.
    const auto now_ms = std::chrono::floor<std::chrono::milliseconds>(now);
    // With time at 5000 ms and now at 3000.4 ms this is 2000; taking off the remaining 0.4 ms
    // leaves 1.9996 s, shown as "2 seconds left".
    const std::int64_t difference_ms = (time - now_ms).count();
    const std::chrono::duration<double> difference =
        std::chrono::duration<double>(difference_ms / 1000.0) - std::chrono::duration<double>(now - now_ms);
    const bool past = difference.count() < 0;
    return fmt::format("{} ({} {})", format_utc(time), describe_difference(std::abs(difference.count())),
                       past ? "ago" : "left");
}

}  // namespace larkbox::service
