/*
 * Fills a Thrift struct from a parsed pickle tree in two passes. Flattener walks the tree
 * alongside the schema table, checks each value it takes and writes a flat list of events;
 * ReplayProtocol then answers the struct's own read() from that list, one event after another. The
 * passes share the event order, so a change to what one emits must be matched in what the other
 * takes. Events point into the tree, which therefore has to outlive the replay.
 */
#include "storage/struct_builder.h"

#include <limits>
#include <vector>

#include <fmt/format.h>
#include <thrift/TBase.h>
#include <thrift/protocol/TVirtualProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include "edam/edam_schema.h"

namespace larkbox::storage::pickle {

namespace {

using apache::thrift::protocol::TType;
using edam_schema::TypeKind;
using Kind = Value::Kind;

// The steps of a replay, mostly one for each Thrift read call that consumes something. There is no
// step for the end of a field, and `value` stands for every scalar, text and binary included.
enum class Op {
    struct_begin,
    field_begin,
    field_stop,
    struct_end,
    list_begin,
    list_end,
    set_begin,
    set_end,
    map_begin,
    map_end,
    value
};

// Which members count depends on `op`. `type` is the field's type, the element type or a map's key
// type; `value_type` is used for maps, `id` for fields and `size` for containers. `value` is not
// owned and is set for Op::value alone.
struct Event {
    Op op;
    TType type = apache::thrift::protocol::T_STOP;
    TType value_type = apache::thrift::protocol::T_STOP;
    std::int16_t id = 0;
    std::uint32_t size = 0;
    Value* value = nullptr;
};

// Deeper than any EDAM struct nests; also what Thrift's reader allows.
constexpr int kMaxDepth = 32;

[[noreturn]] void fail(std::string_view what) { throw PickleFormatError(std::string(what)); }

// Maps a schema type to its Thrift wire type: enumerations travel as i32, and text and binary
// share T_STRING.
TType thrift_type(const edam_schema::TypeRef& type) {
    using namespace apache::thrift::protocol;
    switch (type.kind) {
        case TypeKind::bool_: return T_BOOL;
        case TypeKind::byte: return T_BYTE;
        case TypeKind::i16: return T_I16;
        case TypeKind::i32:
        case TypeKind::enumeration: return T_I32;
        case TypeKind::i64: return T_I64;
        case TypeKind::double_: return T_DOUBLE;
        case TypeKind::string:
        case TypeKind::binary: return T_STRING;
        case TypeKind::structure: return T_STRUCT;
        case TypeKind::list: return T_LIST;
        case TypeKind::set: return T_SET;
        case TypeKind::map: return T_MAP;
    }
    return T_STOP;
}

// These three kinds keep their number in `integer`, which is where check_range and the replay read
// it.
bool is_integer_like(const Value& value) {
    return value.kind == Kind::integer || value.kind == Kind::boolean || value.kind == Kind::enumeration;
}

// Both bounds are inclusive. A bool field, checked with 0 and 1, takes True or the integer 1 but
// rejects 2.
void check_range(const Value& value, std::int64_t low, std::int64_t high) {
    if (!is_integer_like(value) || value.integer < low || value.integer > high) fail("integer field out of range");
}

// Turns the value tree into the exact sequence of reads that the generated
// read() performs, checking every value against its field's type. Work is
// bounded by the stream size, so shared references cannot multiply it.
class Flattener {
public:
    // Both budgets grow with the stream. A stream of 1000 bytes allows 3024 events and 1,049,576
    // bytes of shared text, so small blobs still have room to spare.
    explicit Flattener(std::uint64_t stream_size)
        : events_left_(2 * stream_size + 1024), shared_bytes_left_(stream_size + (1u << 20)) {
        events_.reserve(256);
    }

    std::vector<Event> take() { return std::move(events_); }

    // For an object, `data` holds the class name, which must equal the schema's struct name.
    // Containers count towards the depth as well: a struct in a list field of the root is at depth
    // 2, because the list itself is at depth 1.
    void structure(Value* value, std::string_view name, int depth) {
        if (depth > kMaxDepth) fail("nesting too deep");
        if (value->kind != Kind::object || value->data != name) fail(fmt::format("expected a {} object", name));
        const auto* info = edam_schema::find_struct(name);
        if (!info) fail("struct without schema");
        emit({Op::struct_begin});
        for (const auto& [field, field_value] : chosen_fields(*value, *info)) {
            // None is tested after duplicates are resolved, so a later None overrides an earlier
            // value for the same name and the field stays unset.
            if (field_value->kind == Kind::none) continue;
            emit({Op::field_begin, thrift_type(*field->type), apache::thrift::protocol::T_STOP, field->id});
            this->value(field_value, *field->type, depth + 1);
        }
        emit({Op::field_stop});
        emit({Op::struct_end});
    }

private:
    // The state map's entries that name fields, the last one per name
    // winning as in a Python dict; other keys are ignored.
    static std::vector<std::pair<const edam_schema::FieldInfo*, Value*>> chosen_fields(
        const Value& object, const edam_schema::StructInfo& info) {
        // Kept in order of first appearance. For the keys a, b, a the result is a then b, with a
        // holding its second value, so no field is emitted twice.
        std::vector<std::pair<const edam_schema::FieldInfo*, Value*>> chosen;
        for (const auto& [key, field_value] : object.pairs) {
            if (key->kind != Kind::text) continue;
            const edam_schema::FieldInfo* field = nullptr;
            for (const auto& candidate : info.fields)
                if (candidate.name == key->data) field = &candidate;
            if (!field) continue;
            bool replaced = false;
            for (auto& entry : chosen)
                if (entry.first == field) {
                    entry.second = field_value;
                    replaced = true;
                }
            if (!replaced) chosen.emplace_back(field, field_value);
        }
        return chosen;
    }

    void emit(Event event) {
        // The count is tested before it is lowered, so a budget of N lets N events through and the
        // next one fails. This stops a list that is referenced many times from being expanded
        // without limit.
        if (events_left_-- == 0) fail("far more values than the stream holds");
        events_.push_back(event);
    }

    // Scalars leave the switch and share the emit at the end. Structs and containers return early
    // because they emit their own begin and end events.
    void value(Value* value, const edam_schema::TypeRef& type, int depth) {
        switch (type.kind) {
            case TypeKind::bool_: check_range(*value, 0, 1); break;
            case TypeKind::byte: check_range(*value, INT8_MIN, INT8_MAX); break;
            case TypeKind::i16: check_range(*value, INT16_MIN, INT16_MAX); break;
            case TypeKind::i32:
            case TypeKind::enumeration: check_range(*value, INT32_MIN, INT32_MAX); break;
            case TypeKind::i64: check_range(*value, INT64_MIN, INT64_MAX); break;
            case TypeKind::double_:
                // Integers are accepted for a double field; readDouble converts them during the
                // replay.
                if (value->kind != Kind::floating && !is_integer_like(*value)) fail("expected a number");
                break;
            case TypeKind::string:
            case TypeKind::binary:
                if (value->kind != Kind::text && value->kind != Kind::bytes) fail("expected text or bytes");
                // Text with several references is copied on each use, so each use is charged. With
                // a 2 MiB stream the budget is 3 MiB: a shared text of 1 MiB passes three times
                // and fails on the fourth. Text with one reference is moved and costs nothing.
                if (value->references > 1) {
                    if (value->data.size() > shared_bytes_left_) fail("shared text repeated too often");
                    shared_bytes_left_ -= value->data.size();
                }
                break;
            case TypeKind::structure: return structure(value, type.name, depth);
            case TypeKind::list:
            case TypeKind::set: return sequence(value, type, depth);
            case TypeKind::map: return map(value, type, depth);
        }
        emit({Op::value, apache::thrift::protocol::T_STOP, apache::thrift::protocol::T_STOP, 0, 0, value});
    }

    void sequence(Value* value, const edam_schema::TypeRef& type, int depth) {
        const bool is_set = type.kind == TypeKind::set;
        // The schema, not the Python kind, decides which events are emitted, so a pickled list can
        // fill a set field and the other way round.
        if (value->kind != Kind::list && value->kind != Kind::set) fail("expected a list or set");
        // Checked before the cast below, which could otherwise cut a larger size down to 32 bits.
        check_size(value->items.size());
        emit({is_set ? Op::set_begin : Op::list_begin, thrift_type(*type.element), apache::thrift::protocol::T_STOP, 0,
              static_cast<std::uint32_t>(value->items.size())});
        for (Value* item : value->items) this->value(item, *type.element, depth + 1);
        emit({is_set ? Op::set_end : Op::list_end});
    }

    void map(Value* value, const edam_schema::TypeRef& type, int depth) {
        if (value->kind != Kind::dict) fail("expected a dict");
        check_size(value->pairs.size());
        // The size counts pairs, although each pair is followed by the events of two values, key
        // first.
        emit({Op::map_begin, thrift_type(*type.element), thrift_type(*type.value), 0,
              static_cast<std::uint32_t>(value->pairs.size())});
        for (const auto& [key, item] : value->pairs) {
            this->value(key, *type.element, depth + 1);
            this->value(item, *type.value, depth + 1);
        }
        emit({Op::map_end});
    }

    static void check_size(size_t size) {
        if (size > std::numeric_limits<std::int32_t>::max()) fail("container too large");
    }

    std::vector<Event> events_;
    std::uint64_t events_left_;
    std::uint64_t shared_bytes_left_;
};

// A Thrift protocol that reads from the event list instead of bytes. The empty memory buffer is
// there because the base class wants a transport, and the methods return 0 since no bytes are
// consumed.
class ReplayProtocol : public apache::thrift::protocol::TVirtualProtocol<ReplayProtocol> {
public:
    explicit ReplayProtocol(const std::vector<Event>& events)
        : TVirtualProtocol(std::make_shared<apache::thrift::transport::TMemoryBuffer>()), events_(events) {}

    bool finished() const { return next_ == events_.size(); }

    uint32_t readStructBegin(std::string&) { return take(Op::struct_begin), 0; }
    uint32_t readStructEnd() { return take(Op::struct_end), 0; }
    uint32_t readFieldBegin(std::string&, TType& type, int16_t& id) {
        // Generated read() code learns of the end of a struct through this same call, by getting
        // T_STOP as the type. The stop event must therefore be looked for before a field_begin is
        // demanded.
        if (next_ < events_.size() && events_[next_].op == Op::field_stop) {
            ++next_;
            type = apache::thrift::protocol::T_STOP;
            id = 0;
            return 0;
        }
        const Event& event = take(Op::field_begin);
        type = event.type;
        id = event.id;
        return 0;
    }
    // Takes nothing, because Flattener emits no event for the end of a field; taking one here
    // would put the replay out of step.
    uint32_t readFieldEnd() { return 0; }
    uint32_t readListBegin(TType& type, uint32_t& size) { return container(Op::list_begin, type, size); }
    uint32_t readListEnd() { return take(Op::list_end), 0; }
    uint32_t readSetBegin(TType& type, uint32_t& size) { return container(Op::set_begin, type, size); }
    uint32_t readSetEnd() { return take(Op::set_end), 0; }
    uint32_t readMapBegin(TType& key_type, TType& value_type, uint32_t& size) {
        const Event& event = take(Op::map_begin);
        key_type = event.type;
        value_type = event.value_type;
        size = event.size;
        return 0;
    }
    uint32_t readMapEnd() { return take(Op::map_end), 0; }
    uint32_t readBool(bool& value) { return value = scalar().integer != 0, 0; }
    // Elements of std::vector<bool> are proxy objects that cannot bind to bool&, so reading them
    // needs this overload.
    uint32_t readBool(std::vector<bool>::reference value) { return value = scalar().integer != 0, 0; }
    // The narrowing casts here and in the next two methods lose nothing, as Flattener has already
    // checked the number against the field's range.
    uint32_t readByte(int8_t& value) { return value = static_cast<int8_t>(scalar().integer), 0; }
    uint32_t readI16(int16_t& value) { return value = static_cast<int16_t>(scalar().integer), 0; }
    uint32_t readI32(int32_t& value) { return value = static_cast<int32_t>(scalar().integer), 0; }
    uint32_t readI64(int64_t& value) { return value = scalar().integer, 0; }
    uint32_t readDouble(double& value) {
        const Value& source = scalar();
        value = source.kind == Kind::floating ? source.floating : static_cast<double>(source.integer);
        return 0;
    }
    uint32_t readString(std::string& value) { return text(value); }
    uint32_t readBinary(std::string& value) { return text(value); }

private:
    // The only way to consume an event, apart from the stop case in readFieldBegin. A wrong kind
    // of event and the end of the list fail alike, before `next_` moves.
    const Event& take(Op op) {
        if (next_ >= events_.size() || events_[next_].op != op) fail("struct read out of step with the blob");
        return events_[next_++];
    }
    uint32_t container(Op op, TType& type, uint32_t& size) {
        const Event& event = take(op);
        type = event.type;
        size = event.size;
        return 0;
    }
    // The pointer is set here, since take() has made sure that this is a value event.
    Value& scalar() { return *take(Op::value).value; }
    uint32_t text(std::string& out) {
        Value& source = scalar();
        // A value referenced once is moved: large bodies are never copied.
        if (source.references == 1)
            out = std::move(source.data);
        else
            out = source.data;
        return 0;
    }

    // Refers to the caller's list, which must outlive the protocol and stay unchanged during the
    // read.
    const std::vector<Event>& events_;
    size_t next_ = 0;
};

}  // namespace

// Flattening finishes before the target is touched, so a value that does not fit its type fails
// with `target` unchanged. Although `parsed` is const, the replay moves text out of its nodes, so
// a tree can serve for one build only.
void build_struct(const ParsedPickle& parsed, std::string_view struct_name, apache::thrift::TBase& target) {
    Flattener flattener(parsed.stream_size);
    flattener.structure(parsed.root, struct_name, 0);
    const std::vector<Event> events = flattener.take();
    ReplayProtocol protocol(events);
    target.read(&protocol);
    // Leftover events mean that read() returned before using everything that was checked, so the
    // result cannot be taken as complete.
    if (!protocol.finished()) fail("struct read ended early");
}

}  // namespace larkbox::storage::pickle
