/*
 * Turns JSON values into text by appending to one string, either whole through dump_json_text or
 * piece by piece through JsonTextWriter. Both routes use Writer, which holds only references to
 * the options and the output, so the piecewise route makes a new one when it needs it and keeps
 * its lasting state in out_ and the stack open_. The size of that stack stands in for the depth
 * that the recursion passes down, so both routes indent alike. Callers of the piecewise route must
 * close what they open and give a key before each member's value.
 */
#include "common/json_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/utf8.h"

namespace larkbox {

namespace {

// The width pads to four digits but does not cut, so unit must be at most 0xFFFF; append_string
// splits larger code points.
void append_u_escape(std::string& out, char32_t unit) { out += fmt::format("\\u{:04x}", static_cast<unsigned>(unit)); }

bool append_short_escape(std::string& out, char32_t cp) {
    switch (cp) {
        case '"': out += "\\\""; return true;
        case '\\': out += "\\\\"; return true;
        case '\n': out += "\\n"; return true;
        case '\r': out += "\\r"; return true;
        case '\t': out += "\\t"; return true;
        case '\b': out += "\\b"; return true;
        case '\f': out += "\\f"; return true;
        default: return false;
    }
}

void append_string(std::string& out, const std::string& text, bool ensure_ascii) {
    out += '"';
    size_t pos = 0;
    while (pos < text.size()) {
        // Printable ASCII but the quote and the backslash goes as it is, a
        // run at a time: most of the text of paths, names and digests.
        size_t plain = pos;
        // Bytes of multi-byte characters end the run whether char is signed (they are negative,
        // below 0x20) or unsigned (above 0x7F).
        while (plain < text.size() && text[plain] >= 0x20 && text[plain] < 0x7F && text[plain] != '"' &&
               text[plain] != '\\')
            ++plain;
        out.append(text, pos, plain - pos);
        pos = plain;
        if (pos == text.size()) break;
        // Ill-formed bytes read as U+FFFD, one each, so that every input gives valid JSON text.
        const char32_t cp = next_code_point(text, pos, BadByte::replace);
        if (append_short_escape(out, cp)) continue;
        if (cp < 0x20) {
            append_u_escape(out, cp);
        } else if (!ensure_ascii || cp < 0x7F) {
            append_utf8(out, cp);
        } else if (cp < 0x10000) {
            append_u_escape(out, cp);
        } else {
            const char32_t v = cp - 0x10000;
            append_u_escape(out, 0xD800 + (v >> 10));
            append_u_escape(out, 0xDC00 + (v & 0x3FF));
        }
    }
    out += '"';
}

// repr() of a Python float: shortest round-trip digits, always a fraction
// or exponent, and the names json.dumps uses for the special values.
void append_float(std::string& out, double value) {
    // NaN and the infinities must leave early: their to_chars text has no exponent, which the
    // parsing below relies on.
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value > 0 ? "Infinity" : "-Infinity";
        return;
    }
    // Shortest round-trip digits, laid out as Python's float repr: plain
    // notation for decimal exponents -4..15, otherwise d.ddde+XX.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string scientific(buffer, result.ptr);
    const size_t e = scientific.find('e');
    const bool negative = scientific[0] == '-';
    // Takes sign, digits and exponent apart: -12.5 is "-1.25e+01", so digits becomes "125" and
    // exponent 1. Zero is "0e+00" and ends as "0.0".
    std::string digits = scientific.substr(negative ? 1 : 0, e - (negative ? 1 : 0));
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    const int exponent = std::stoi(scientific.substr(e + 1));
    if (negative) out += '-';
    // 1e16 comes out as 1e+16 and 1.5e-7 as 1.5e-07: a single digit gets no point, and the
    // exponent has at least two digits.
    if (exponent < -4 || exponent >= 16) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += fmt::format("e{}{:02}", exponent < 0 ? '-' : '+', std::abs(exponent));
    } else if (exponent < 0) {
        // 0.00012 has exponent -4 and digits "12", so three zeros go between the point and the
        // digits.
        out.append("0.");
        out.append(static_cast<size_t>(-exponent - 1), '0');
        out.append(digits);
    } else {
        // Counts the digits before the decimal point. 1500 has digits "15" and point 4, so two
        // zeros and ".0" follow; 12.5 has "125" and point 2, so the digits are split.
        const size_t point = static_cast<size_t>(exponent) + 1;
        if (digits.size() <= point) {
            out.append(digits);
            out.append(point - digits.size(), '0');
            out.append(".0");
        } else {
            out.append(digits, 0, point);
            out += '.';
            out.append(digits, point);
        }
    }
}

class Writer {
public:
    Writer(const JsonTextOptions& options, std::string& out) : options_(options), out_(out) {}

    // depth counts the containers around value; the caller has already written the separator and
    // indentation before it.
    void write(const nlohmann::ordered_json& value, int depth) {
        switch (value.type()) {
            case nlohmann::ordered_json::value_t::null: out_ += "null"; break;
            case nlohmann::ordered_json::value_t::boolean: out_ += value.get<bool>() ? "true" : "false"; break;
            case nlohmann::ordered_json::value_t::number_integer:
                out_ += fmt::format("{}", value.get<std::int64_t>());
                break;
            case nlohmann::ordered_json::value_t::number_unsigned:
                out_ += fmt::format("{}", value.get<std::uint64_t>());
                break;
            case nlohmann::ordered_json::value_t::number_float: append_float(out_, value.get<double>()); break;
            case nlohmann::ordered_json::value_t::string:
                append_string(out_, value.get_ref<const std::string&>(), options_.ensure_ascii);
                break;
            case nlohmann::ordered_json::value_t::array: write_array(value, depth); break;
            case nlohmann::ordered_json::value_t::object: write_object(value, depth); break;
            case nlohmann::ordered_json::value_t::binary:
            case nlohmann::ordered_json::value_t::discarded: out_ += "null"; break;
        }
    }

    // depth is the item's own, one more than its container's. An indent of 0 still counts as set
    // and gives line breaks without blanks.
    void open_item(int depth, bool first) {
        if (!first) out_ += options_.indent ? "," : ", ";
        if (options_.indent) {
            out_ += '\n';
            out_.append(static_cast<size_t>(*options_.indent * depth), ' ');
        }
    }

    void close_container(int depth, char closer) {
        if (options_.indent) {
            out_ += '\n';
            out_.append(static_cast<size_t>(*options_.indent * depth), ' ');
        }
        out_ += closer;
    }

    void write_key(const std::string& key) {
        append_string(out_, key, options_.ensure_ascii);
        out_ += ": ";
    }

private:
    void write_array(const nlohmann::ordered_json& value, int depth) {
        if (value.empty()) {
            out_ += "[]";
            return;
        }
        out_ += '[';
        bool first = true;
        for (const auto& item : value) {
            open_item(depth + 1, first);
            first = false;
            write(item, depth + 1);
        }
        close_container(depth, ']');
    }

    void write_object(const nlohmann::ordered_json& value, int depth) {
        if (value.empty()) {
            out_ += "{}";
            return;
        }
        // The members themselves, not their keys: looking a key up again
        // searches an ordered object from its start, once per member.
        using Member = std::pair<const std::string*, const nlohmann::ordered_json*>;
        std::vector<Member> members;
        members.reserve(value.size());
        for (const auto& item : value.items()) members.emplace_back(&item.key(), &item.value());
        // Sorts pointers only, so value stays as it is. std::string compares bytes as unsigned,
        // which for UTF-8 is code point order.
        if (options_.sort_keys)
            std::stable_sort(members.begin(), members.end(),
                             [](const Member& a, const Member& b) { return *a.first < *b.first; });
        out_ += '{';
        bool first = true;
        for (const auto& [key, member] : members) {
            open_item(depth + 1, first);
            first = false;
            write_key(*key);
            write(*member, depth + 1);
        }
        close_container(depth, '}');
    }

    const JsonTextOptions& options_;
    std::string& out_;
};

}  // namespace

std::string dump_json_text(const nlohmann::ordered_json& value, const JsonTextOptions& options) {
    std::string out;
    Writer(options, out).write(value, 0);
    return out;
}

JsonTextWriter::JsonTextWriter(JsonTextOptions options) : options_(std::move(options)) {}

// item() must run before the push, while the top of open_ is still the parent that this container
// goes into.
void JsonTextWriter::begin(char opener, bool object) {
    item();
    out_ += opener;
    open_.push_back({object, true});
}

// Needs an open level. Popping first leaves open_.size() as the container's own depth, so the
// closer lines up with the line that opened it.
void JsonTextWriter::end(char closer) {
    const Level level = open_.back();
    open_.pop_back();
    if (level.first)
        out_ += closer;  // empty: "{}" or "[]", as a whole value is written
    else
        Writer(options_, out_).close_container(static_cast<int>(open_.size()), closer);
}

// Runs before a value or container: adds nothing at top level or after a key, a separator and
// indentation inside an array.
void JsonTextWriter::item() {
    if (open_.empty()) return;
    Level& level = open_.back();
    if (level.object) return;  // the key placed the member
    Writer(options_, out_).open_item(static_cast<int>(open_.size()), level.first);
    level.first = false;
}

void JsonTextWriter::key(const std::string& name) {
    Level& level = open_.back();
    Writer writer(options_, out_);
    writer.open_item(static_cast<int>(open_.size()), level.first);
    level.first = false;
    writer.write_key(name);
}

void JsonTextWriter::value(const nlohmann::ordered_json& value) {
    item();
    Writer(options_, out_).write(value, static_cast<int>(open_.size()));
}

// Only the separator is made here; line breaks and indentation inside text stay as they are.
void JsonTextWriter::raw_value(std::string_view text) {
    item();
    out_ += text;
}

}  // namespace larkbox
