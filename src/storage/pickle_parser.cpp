/*
 * Rebuilds the value tree of a pickled note by running its opcodes on a small stack machine.
 * parse_pickle sets an opcode limit and starts the machine, which reads one opcode at a time,
 * creates values in the caller's arena and links them by pointer through a stack, a list of marks
 * and a memo. Class references are checked against the schema and kept as names, so no class is
 * instantiated. Running out of opcodes or memory, or meeting an unexpected shape, ends the parse
 * with PickleFormatError.
 */
#include "storage/pickle_parser.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "edam/edam_schema.h"
#include "storage/note_blob.h"
#include "storage/pickle_opcodes.h"

namespace larkbox::storage::pickle {

namespace {

using Kind = Value::Kind;

// A hash-map node with its key, pointer and bucket slot.
constexpr std::uint64_t kMemoEntryBytes = 64;

// One instance serves one stream, since the stack, marks, memo and memory count carry over from
// opcode to opcode and are not reset.
class Machine {
public:
    Machine(XzReader& reader, ValueArena& arena, std::uint64_t max_opcodes)
        : in_(reader), arena_(arena), max_opcodes_(max_opcodes) {}

    Value* run() {
        for (std::uint64_t count = 0;; ++count) {
            // Every opcode may allocate; xz can turn a few bytes into millions of them.
            if (count > max_opcodes_) fail("far more values than a note holds");
            const std::uint8_t code = in_.read_byte();
            if (code == STOP) return finish();
            step(code);
        }
    }

    std::uint64_t memory_held() const { return held_; }

private:
    [[noreturn]] static void fail(std::string_view what) { throw PickleFormatError(std::string(what)); }

    // Counts memory the values take and stops when it outgrows the stream.
    // Nothing is given back on pops: the bound only needs to hold.
    void charge(std::uint64_t bytes) {
        // The limit grows with the bytes read so far: after 1 MiB of stream it is 32 + 4 = 36 MiB.
        held_ += bytes;
        if (held_ > PICKLE_MEMORY_ALLOWANCE + PICKLE_MEMORY_PER_STREAM_BYTE * in_.consumed())
            fail("far more values than a note holds");
    }

    template <typename T>
    T little_endian() {
        std::uint8_t bytes[sizeof(T)];
        in_.read(bytes, sizeof(T));
        std::uint64_t number = 0;
        // The first byte is the lowest: 34 12 gives 0x1234. For a signed T the final cast restores
        // the sign, so FE FF FF FF read as int32 is -2.
        for (size_t i = 0; i < sizeof(T); ++i) number |= std::uint64_t{bytes[i]} << (8 * i);
        return static_cast<T>(number);
    }

    Value* pop() {
        if (stack_.size() <= floor()) fail("stack underflow");
        Value* top = stack_.back();
        stack_.pop_back();
        return top;
    }
    Value* top() {
        if (stack_.size() <= floor()) fail("stack underflow");
        return stack_.back();
    }
    // Height of the stack at the latest open MARK. Values below it are out of reach for pop() and
    // top(): with three values under a MARK, a pop fails until a fourth is pushed.
    size_t floor() const { return marks_.empty() ? 0 : marks_.back(); }
    void push(Value* value) {
        charge(sizeof(Value*));
        stack_.push_back(value);
    }
    Value* make(Kind kind) {
        charge(sizeof(Value));
        return arena_.make(kind);
    }

    // Takes the values above the latest MARK, oldest first, and closes it. That leaves the
    // container on top of the stack, where extend() and setitems() expect it, so this has to run
    // before they call top().
    std::vector<Value*> pop_mark() {
        if (marks_.empty()) fail("no MARK");
        const size_t mark = marks_.back();
        marks_.pop_back();
        std::vector<Value*> items(stack_.begin() + static_cast<std::ptrdiff_t>(mark), stack_.end());
        stack_.resize(mark);
        return items;
    }

    void push_integer(std::int64_t number) {
        Value* value = make(Kind::integer);
        value->integer = number;
        push(value);
    }

    // The size counts bytes, not characters. A string of n bytes adds n to the held memory here,
    // besides the Value and its stack slot.
    void push_string(Kind kind, std::uint64_t size) {
        Value* value = make(kind);
        value->data = in_.read_string(size);
        charge(value->data.size());
        push(value);
    }

    void long1() {
        const std::uint8_t length = in_.read_byte();
        if (length > 8) fail("integer too large");
        std::uint8_t bytes[8] = {};
        in_.read(bytes, length);
        std::uint64_t number = 0;
        for (size_t i = 0; i < length; ++i) number |= std::uint64_t{bytes[i]} << (8 * i);
        // Sign extension for short forms: a single byte FF becomes -1, while FF 00 stays 255. A
        // length of zero means 0, and eight bytes fill the number already; shifting by 64 would be
        // undefined.
        if (length > 0 && length < 8 && (bytes[length - 1] & 0x80)) number |= ~std::uint64_t{0} << (8 * length);
        push_integer(static_cast<std::int64_t>(number));
    }

    void binfloat() {
        std::uint8_t bytes[8];
        in_.read(bytes, 8);
        std::uint64_t raw = 0;
        // Unlike the integers, a float comes highest byte first: 3F F0 and six zero bytes give
        // 1.0.
        for (std::uint8_t byte : bytes) raw = (raw << 8) | byte;
        Value* value = make(Kind::floating);
        value->floating = std::bit_cast<double>(raw);
        push(value);
    }

    void stack_global() {
        // The module was pushed before the name, so the name comes off first.
        Value* name = pop();
        Value* module = pop();
        if (module->kind != Kind::text || name->kind != Kind::text) fail("class reference is not text");
        if (module->data != TTYPES_MODULE) fail(fmt::format("class from module '{}'", module->data));
        // Both structs and enumerations pass here; newobj() and reduce() then each accept just
        // their own sort.
        if (!edam_schema::find_struct(name->data) && !edam_schema::is_enum(name->data))
            fail(fmt::format("unknown class '{}'", name->data));
        Value* ref = make(Kind::class_ref);
        ref->data = name->data;
        push(ref);
    }

    // Creates an object with a class name and no state. Its fields arrive later, when BUILD
    // applies a dict to it.
    void newobj() {
        Value* args = pop();
        Value* cls = pop();
        if (cls->kind != Kind::class_ref || !edam_schema::find_struct(cls->data)) fail("NEWOBJ of a non-struct");
        if (args->kind != Kind::tuple || !args->items.empty()) fail("NEWOBJ with arguments");
        Value* object = make(Kind::object);
        object->data = cls->data;
        push(object);
    }

    // Enumeration objects: EnumClass(number).
    void reduce() {
        Value* args = pop();
        Value* callable = pop();
        if (callable->kind != Kind::class_ref || !edam_schema::is_enum(callable->data)) fail("REDUCE of a non-enum");
        if (args->kind != Kind::tuple || args->items.size() != 1 || args->items[0]->kind != Kind::integer)
            fail("enumeration without a number");
        Value* value = make(Kind::enumeration);
        // The number alone is kept; the name of the enumeration class is dropped here.
        value->integer = args->items[0]->integer;
        push(value);
    }

    void build() {
        Value* state = pop();
        // The object stays on the stack, as it is the result of BUILD.
        Value* object = top();
        if (object->kind != Kind::object || state->kind != Kind::dict) fail("BUILD without object state");
        charge(state->pairs.size() * sizeof(state->pairs[0]));
        // The pairs are copied, not moved, because the memo may still refer to the state dict. The
        // keys and values themselves remain shared.
        object->pairs.insert(object->pairs.end(), state->pairs.begin(), state->pairs.end());
    }

    void setitems(std::vector<Value*> items) {
        Value* dict = top();
        if (dict->kind != Kind::dict || items.size() % 2) fail("SETITEMS outside a dict");
        charge(items.size() / 2 * sizeof(dict->pairs[0]));
        // Pairs are appended in stream order without looking for equal keys, so a repeated key
        // leaves two entries. Items k1, v1, k2, v2 become two pairs.
        for (size_t i = 0; i < items.size(); i += 2) dict->pairs.emplace_back(items[i], items[i + 1]);
    }

    void extend(std::vector<Value*> items, Kind kind) {
        Value* container = top();
        // An exact match is required, so a list cannot take ADDITEMS nor a set APPENDS.
        if (container->kind != kind) fail("items added to the wrong container");
        charge(items.size() * sizeof(Value*));
        container->items.insert(container->items.end(), items.begin(), items.end());
    }

    // Records the top value without popping it. Storing to an index already in use replaces the
    // earlier entry.
    void memoize(std::uint64_t index) {
        charge(kMemoEntryBytes);
        memo_[index] = top();
    }

    void memo_get(std::uint64_t index) {
        const auto found = memo_.find(index);
        if (found == memo_.end()) fail("memo reference to nothing");
        // A value starts at one reference, so two lookups make it 3. The lookup pushes the same
        // pointer, not a copy, which is how shared values and cycles arise.
        ++found->second->references;
        push(found->second);
    }

    // Runs one opcode other than STOP, which run() handles. Opcodes without a case are refused, so
    // the switch is the list of what a blob may use.
    void step(std::uint8_t code) {
        switch (code) {
            case PROTO:
                if (in_.read_byte() > 5) fail("unknown protocol");
                break;
            // The frame length is read to step past it and then dropped; frames group bytes for
            // buffering and do not affect the values.
            case FRAME: little_endian<std::uint64_t>(); break;
            case MARK:
                charge(sizeof(size_t));
                marks_.push_back(stack_.size());
                break;
            case NONE: push(make(Kind::none)); break;
            case NEWTRUE:
            case NEWFALSE: {
                Value* value = make(Kind::boolean);
                value->integer = code == NEWTRUE;
                push(value);
                break;
            }
            case BININT1: push_integer(in_.read_byte()); break;
            case BININT2: push_integer(little_endian<std::uint16_t>()); break;
            case BININT: push_integer(little_endian<std::int32_t>()); break;
            case LONG1: long1(); break;
            case BINFLOAT: binfloat(); break;
            case SHORT_BINUNICODE: push_string(Kind::text, in_.read_byte()); break;
            case BINUNICODE: push_string(Kind::text, little_endian<std::uint32_t>()); break;
            case BINUNICODE8: push_string(Kind::text, little_endian<std::uint64_t>()); break;
            case SHORT_BINBYTES: push_string(Kind::bytes, in_.read_byte()); break;
            case BINBYTES: push_string(Kind::bytes, little_endian<std::uint32_t>()); break;
            case BINBYTES8: push_string(Kind::bytes, little_endian<std::uint64_t>()); break;
            case EMPTY_TUPLE: push(make(Kind::tuple)); break;
            case EMPTY_LIST: push(make(Kind::list)); break;
            case EMPTY_DICT: push(make(Kind::dict)); break;
            case EMPTY_SET: push(make(Kind::set)); break;
            case TUPLE1: {
                Value* tuple = make(Kind::tuple);
                tuple->items.push_back(pop());
                push(tuple);
                break;
            }
            case APPEND: {
                Value* item = pop();
                extend({item}, Kind::list);
                break;
            }
            case APPENDS: extend(pop_mark(), Kind::list); break;
            case ADDITEMS: extend(pop_mark(), Kind::set); break;
            case SETITEM: {
                // The value lies above its key, so it is popped first and the two are put back in
                // key, value order.
                Value* value = pop();
                Value* key = pop();
                setitems({key, value});
                break;
            }
            case SETITEMS: setitems(pop_mark()); break;
            case STACK_GLOBAL: stack_global(); break;
            case NEWOBJ: newobj(); break;
            case REDUCE: reduce(); break;
            case BUILD: build(); break;
            // MEMOIZE carries no index: it takes the current entry count, so the first value gets
            // 0 and the next 1.
            case MEMOIZE: memoize(memo_.size()); break;
            case BINPUT: memoize(in_.read_byte()); break;
            case LONG_BINPUT: memoize(little_endian<std::uint32_t>()); break;
            case BINGET: memo_get(in_.read_byte()); break;
            case LONG_BINGET: memo_get(little_endian<std::uint32_t>()); break;
            default: fail(fmt::format("opcode 0x{:02x} is not allowed", code));
        }
    }

    Value* finish() {
        // A complete pickle leaves exactly its root; a leftover value or an open MARK means
        // containers were not closed properly.
        if (stack_.size() != 1 || !marks_.empty()) fail("STOP with a stack that is not one object");
        // Like Python's pickle, ignore what follows STOP; reading it still
        // makes the xz decoder verify the stream's checksum.
        char rest[4096];
        while (in_.read_some(rest, sizeof rest) > 0) {
        }
        return stack_.back();
    }

    XzReader& in_;
    ValueArena& arena_;
    std::uint64_t max_opcodes_;
    std::uint64_t held_ = 0;
    std::vector<Value*> stack_;
    std::vector<size_t> marks_;
    // Keeps values reachable after they leave the stack. The raw pointers hold because arena
    // values do not move.
    std::unordered_map<std::uint64_t, Value*> memo_;
};

}  // namespace

// The returned root points into the arena, so the arena must outlive its use.
ParsedPickle parse_pickle(XzReader& reader, ValueArena& arena, std::uint64_t compressed_size) {
    // Room for a note with the most resources a note may hold, each with
    // every field and a few hundred opcodes (a note of identical small
    // resources compresses to almost nothing).
    constexpr std::uint64_t kOpcodesPerResource = 2000;
    constexpr std::uint64_t kAlwaysAllowed =
        std::max<std::uint64_t>(1u << 20, MAX_NOTE_RESOURCES * kOpcodesPerResource);
    constexpr std::uint64_t kPerCompressedByte = 256;
    // The larger limit wins: a blob of 1 MiB earns 1,048,576 * 256 = 268,435,456 opcodes, while a
    // tiny one still gets the fixed minimum.
    Machine machine(reader, arena, std::max(kAlwaysAllowed, compressed_size * kPerCompressedByte));
    Value* root = machine.run();
    return {root, reader.consumed(), machine.memory_held()};
}

}  // namespace larkbox::storage::pickle
