/*
 * Serializes a tree of recorded values as a protocol 4 pickle, straight into a sink. write_pickle
 * runs a PickleEmitter, which walks the tree depth first and picks the shortest of its supported
 * opcodes for each number and string. Structs are written as objects of the ttypes module, with
 * their fields taken from the schema. No memo or frame opcodes are emitted, so repeated strings
 * are written out in full each time.
 */
#include "storage/pickle_writer.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

#include "edam/edam_schema.h"
#include "storage/pickle_opcodes.h"
#include "storage/storage_errors.h"

namespace larkbox::storage {

namespace {

using namespace pickle;
using Kind = RecordedValue::Kind;

// Output goes to the sink as the walk proceeds, so an exception partway leaves an incomplete
// pickle there.
class PickleEmitter {
public:
    explicit PickleEmitter(PickleSink& sink) : sink_(sink) {}

    void document(const RecordedValue& root) {
        op(PROTO);
        sink_.put(4);
        value(root);
        op(STOP);
    }

private:
    void op(Opcode code) { sink_.put(static_cast<char>(code)); }

    template <typename T>
    void little_endian(T number) {
        char bytes[sizeof(T)];
        for (size_t i = 0; i < sizeof(T); ++i)
            bytes[i] = static_cast<char>((static_cast<std::uint64_t>(number) >> (8 * i)) & 0xFF);
        sink_.write({bytes, sizeof(T)});
    }

    // Text and bytes share one layout, a length and then the data; the opcode alone tells a reader
    // which it is.
    void text(std::string_view data) { sized(data, SHORT_BINUNICODE, BINUNICODE, BINUNICODE8); }
    void bytes(std::string_view data) { sized(data, SHORT_BINBYTES, BINBYTES, BINBYTES8); }

    void sized(std::string_view data, Opcode short_form, Opcode four_byte_form, Opcode eight_byte_form) {
        // The length is in bytes: 255 still fits the one-byte form, 256 moves to the four-byte
        // form.
        if (data.size() < 256) {
            op(short_form);
            sink_.put(static_cast<char>(data.size()));
        } else if (data.size() <= UINT32_MAX) {
            op(four_byte_form);
            little_endian(static_cast<std::uint32_t>(data.size()));
        } else {
            op(eight_byte_form);
            little_endian(static_cast<std::uint64_t>(data.size()));
        }
        sink_.write(data);
    }

    // The one- and two-byte forms are unsigned, so negatives start at BININT: 255 takes BININT1,
    // 256 BININT2, 65536 and -1 BININT, and 2147483648 LONG1.
    void integer(std::int64_t number) {
        if (number >= 0 && number <= 0xFF) {
            op(BININT1);
            sink_.put(static_cast<char>(number));
        } else if (number >= 0 && number <= 0xFFFF) {
            op(BININT2);
            little_endian(static_cast<std::uint16_t>(number));
        } else if (number >= INT32_MIN && number <= INT32_MAX) {
            op(BININT);
            little_endian(static_cast<std::uint32_t>(static_cast<std::int32_t>(number)));
        } else {
            long1(number);
        }
    }

    // Two's complement, little-endian, as few bytes as keep the sign.
    void long1(std::int64_t number) {
        char bytes[8];
        for (int i = 0; i < 8; ++i)
            bytes[i] = static_cast<char>((static_cast<std::uint64_t>(number) >> (8 * i)) & 0xFF);
        size_t length = 8;
        while (length > 1) {
            const auto top = static_cast<unsigned char>(bytes[length - 1]);
            const auto next = static_cast<unsigned char>(bytes[length - 2]);
            // A top byte is redundant when it merely repeats the sign bit of the byte below.
            // 2147483648 keeps five bytes, 00 00 00 80 00: without the last 00, the 80 would make
            // it negative.
            if ((top == 0x00 && !(next & 0x80)) || (top == 0xFF && (next & 0x80)))
                --length;
            else
                break;
        }
        op(LONG1);
        sink_.put(static_cast<char>(length));
        sink_.write({bytes, length});
    }

    void floating(double number) {
        const auto raw = std::bit_cast<std::uint64_t>(number);
        char bytes[8];
        // BINFLOAT wants the highest byte first, the reverse of the integer forms.
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((raw >> (8 * (7 - i))) & 0xFF);
        op(BINFLOAT);
        sink_.write({bytes, 8});
    }

    // Containers and structs call back into this for their members, so the recursion goes as deep
    // as the value nests.
    void value(const RecordedValue& node) {
        switch (node.kind) {
            case Kind::boolean: op(node.integer ? NEWTRUE : NEWFALSE); break;
            case Kind::integer: integer(node.integer); break;
            case Kind::floating: floating(node.floating); break;
            case Kind::text: text(node.view); break;
            case Kind::bytes: bytes(node.view); break;
            case Kind::structure: structure(node); break;
            case Kind::list: sequence(node.items, EMPTY_LIST, APPEND, APPENDS, true); break;
            case Kind::set: sequence(node.items, EMPTY_SET, ADDITEMS, ADDITEMS, false); break;
            case Kind::map: map(node.items); break;
        }
    }

    // Python batches container items by 1000; a batch of one uses the
    // single-item opcode where there is one (lists), sets always use MARK.
    void sequence(const std::vector<RecordedValue>& items, Opcode empty, Opcode single, Opcode many, bool has_single) {
        op(empty);
        // An empty container is complete after its opening opcode. A list of 2001 items gives two
        // marked batches of 1000 and a last item with APPEND; a set would mark that last item too.
        for (size_t start = 0; start < items.size(); start += BATCH_SIZE) {
            const size_t end = std::min(items.size(), start + BATCH_SIZE);
            if (has_single && end - start == 1) {
                value(items[start]);
                op(single);
                continue;
            }
            op(MARK);
            for (size_t i = start; i < end; ++i) value(items[i]);
            op(many);
        }
    }

    void map(const std::vector<RecordedValue>& items) {
        op(EMPTY_DICT);
        // Keys and values alternate in items, so batches are counted in pairs: 1001 pairs give one
        // SETITEMS of 1000 and then a SETITEM without a MARK.
        const size_t pairs = items.size() / 2;
        for (size_t start = 0; start < pairs; start += BATCH_SIZE) {
            const size_t end = std::min(pairs, start + BATCH_SIZE);
            if (end - start > 1) op(MARK);
            for (size_t i = start; i < end; ++i) {
                value(items[2 * i]);
                value(items[2 * i + 1]);
            }
            op(end - start > 1 ? SETITEMS : SETITEM);
        }
    }

    void structure(const RecordedValue& node) {
        const auto* info = edam_schema::find_struct(node.view);
        // The schema supplies the field names and their order, so a struct it does not know cannot
        // be written.
        if (!info) throw StorageError(fmt::format("No schema for struct {}", node.view));
        text(TTYPES_MODULE);
        text(info->name);
        op(STACK_GLOBAL);
        op(EMPTY_TUPLE);
        // NEWOBJ uses up the class and the empty tuple and leaves a bare object. The dict that
        // follows sits above it until BUILD merges it in.
        op(NEWOBJ);
        op(EMPTY_DICT);
        if (!info->fields.empty()) {
            if (info->fields.size() > 1) op(MARK);
            // Every schema field is written, with None for those not recorded. Recorded members
            // whose id is not in the schema are left out.
            for (const auto& field : info->fields) {
                text(field.name);
                if (const RecordedValue* recorded = find_field(node, field.id))
                    value(*recorded);
                else
                    op(NONE);
            }
            op(info->fields.size() > 1 ? SETITEMS : SETITEM);
        }
        op(BUILD);
    }

    // Members are matched by id, not position; the first match wins, and null means the field was
    // not recorded.
    static const RecordedValue* find_field(const RecordedValue& node, std::int16_t id) {
        for (const RecordedValue& member : node.items)
            if (member.field_id == id) return &member;
        return nullptr;
    }

    PickleSink& sink_;
};

}  // namespace

void write_pickle(const RecordedValue& root, PickleSink& sink) { PickleEmitter(sink).document(root); }

}  // namespace larkbox::storage
