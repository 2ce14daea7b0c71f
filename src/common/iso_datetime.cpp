/*
 * Writes moments as ISO 8601 text and reads such text back into moments. Writing shifts the moment
 * by the UTC offset, splits it into date and clock time and appends the offset. Reading moves one
 * Reader through the text in a fixed order, date, time of day, offset, each step starting where
 * the last one stopped. A step that does not match gives nothing, and so does text left over at
 * the end.
 */
#include "common/iso_datetime.h"

#include <cctype>

#include <fmt/format.h>

namespace larkbox {

namespace {

using namespace std::chrono;

std::string format_offset(seconds offset) {
    // The sign is taken before the magnitude, so it survives when the hours are zero: -1800 gives
    // "-00:30". A zero offset gives "+00:00", not "Z".
    const char sign = offset < seconds::zero() ? '-' : '+';
    const auto magnitude = abs(offset).count();
    std::string text = fmt::format("{}{:02}:{:02}", sign, magnitude / 3600, magnitude / 60 % 60);
    if (magnitude % 60 != 0) text += fmt::format(":{:02}", magnitude % 60);
    return text;
}

// A cursor over the text that reads fixed-width numbers and single characters.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool done() const { return pos_ == text_.size(); }
    char peek() const { return done() ? '\0' : text_[pos_]; }
    // Moves on only when the character matches. `c` must not be '\0', which peek also answers at
    // the end of the text.
    bool skip(char c) {
        if (peek() != c) return false;
        ++pos_;
        return true;
    }
    std::optional<int> digits(std::size_t count) {
        // pos_ stays within the text, so the subtraction cannot wrap. A failed read leaves the
        // position where it was.
        if (text_.size() - pos_ < count) return std::nullopt;
        int value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const char c = text_[pos_ + i];
            if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
            value = value * 10 + (c - '0');
        }
        pos_ += count;
        return value;
    }
    // One to nine fraction digits as microseconds (further digits cut off).
    std::optional<microseconds> fraction() {
        int micros = 0;
        std::size_t count = 0;
        while (std::isdigit(static_cast<unsigned char>(peek()))) {
            if (count < 6) micros = micros * 10 + (peek() - '0');
            ++count;
            ++pos_;
        }
        if (count == 0 || count > 9) return std::nullopt;
        // Scales short fractions up to microseconds: "5" is read as 5 and multiplied by ten five
        // times, giving 500000. "1234567" has already been cut to 123456.
        for (std::size_t i = count; i < 6; ++i) micros *= 10;
        return microseconds(micros);
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

std::optional<sys_days> read_date(Reader& in) {
    const auto y = in.digits(4);
    if (!y || !in.skip('-')) return std::nullopt;
    const auto m = in.digits(2);
    if (!m || !in.skip('-')) return std::nullopt;
    const auto d = in.digits(2);
    if (!d) return std::nullopt;
    const year_month_day date{year(*y), month(static_cast<unsigned>(*m)), day(static_cast<unsigned>(*d))};
    // Catches what two digits alone allow, such as month 13 or 2024-02-30.
    if (!date.ok()) return std::nullopt;
    return sys_days(date);
}

// HH[:MM[:SS[.ffffff]]]
std::optional<microseconds> read_time_of_day(Reader& in) {
    const auto h = in.digits(2);
    if (!h || *h > 23) return std::nullopt;
    microseconds total = hours(*h);
    // Without a colon the time ends here, and what follows, such as "+02:00", is left for
    // read_offset.
    if (!in.skip(':')) return total;
    const auto m = in.digits(2);
    if (!m || *m > 59) return std::nullopt;
    total += minutes(*m);
    if (!in.skip(':')) return total;
    const auto s = in.digits(2);
    // A leap second written as 60 is refused.
    if (!s || *s > 59) return std::nullopt;
    total += seconds(*s);
    if (in.skip('.') || in.skip(',')) {
        const auto f = in.fraction();
        if (!f) return std::nullopt;
        total += *f;
    }
    return total;
}

// Z, or +HH[:MM[:SS]] / +HHMM; nothing at all is UTC.
std::optional<seconds> read_offset(Reader& in) {
    if (in.done() || in.skip('Z') || in.skip('z')) return seconds::zero();
    const int sign = in.skip('+') ? 1 : in.skip('-') ? -1 : 0;
    if (sign == 0) return std::nullopt;
    const auto h = in.digits(2);
    if (!h) return std::nullopt;
    // A colon makes the minutes mandatory: "+02" and "+0200" are read, "+02:" is not.
    const bool colon = in.skip(':');
    const auto m = in.digits(2);
    if (!m && colon) return std::nullopt;
    std::optional<int> s;
    if (m && in.skip(':')) {
        s = in.digits(2);
        if (!s) return std::nullopt;
    }
    const seconds offset = hours(*h) + minutes(m.value_or(0)) + seconds(s.value_or(0));
    // Keeps the offset within 23:59:59 either way.
    if (m.value_or(0) > 59 || s.value_or(0) > 59 || offset >= hours(24)) return std::nullopt;
    return sign * offset;
}

}  // namespace

std::string format_iso_datetime(TimePoint time, seconds utc_offset) {
    const auto local = floor<microseconds>(time) + utc_offset;
    // floor rounds towards the past, so moments before 1970 keep a clock time that is not
    // negative: one second before the epoch at offset zero is 23:59:59 on 1969-12-31.
    const auto day_start = floor<days>(local);
    const year_month_day date{day_start};
    const hh_mm_ss<microseconds> clock_time{local - day_start};
    std::string text =
        fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                    static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), clock_time.hours().count(),
                    clock_time.minutes().count(), clock_time.seconds().count());
    if (clock_time.subseconds().count() != 0) text += fmt::format(".{:06}", clock_time.subseconds().count());
    return text + format_offset(utc_offset);
}

std::string format_local_iso_datetime(TimePoint time, const Clock& clock) {
    return format_iso_datetime(time, clock.utc_offset(time));
}

std::optional<TimePoint> parse_iso_datetime(std::string_view text) {
    Reader in(text);
    const auto date = read_date(in);
    if (!date) return std::nullopt;
    microseconds time_of_day{0};
    if (in.skip('T') || in.skip(' ')) {
        const auto t = read_time_of_day(in);
        if (!t) return std::nullopt;
        time_of_day = *t;
    } else if (!in.done()) {
        // An offset needs a time before it, so "2024-05-01Z" is refused, while the bare date goes
        // on as midnight UTC.
        return std::nullopt;
    }
    const auto offset = read_offset(in);
    if (!offset || !in.done()) return std::nullopt;
    // The text holds local time, so the offset is subtracted: 2024-05-01T01:00+02:00 is 23:00 UTC
    // on 30 April.
    return TimePoint(*date + time_of_day - *offset);
}

}  // namespace larkbox
