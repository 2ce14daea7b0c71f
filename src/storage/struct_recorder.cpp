/*
 * Records the calls that a Thrift struct's write() makes as a tree of nodes. RecordingProtocol
 * keeps a stack of the open structs and containers: a begin call attaches a node and pushes it, a
 * scalar is attached without being pushed, and an end call pops. When the writes are done the
 * stack is empty and the tree is moved out of the protocol.
 */
#include "storage/struct_recorder.h"

#include <thrift/TBase.h>
#include <thrift/protocol/TVirtualProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include "storage/storage_errors.h"

namespace larkbox::storage {

namespace {

using apache::thrift::protocol::TType;
using Kind = RecordedValue::Kind;

class RecordingProtocol : public apache::thrift::protocol::TVirtualProtocol<RecordingProtocol> {
public:
    RecordingProtocol() : TVirtualProtocol(std::make_shared<apache::thrift::transport::TMemoryBuffer>()) {}

    // Moves the tree out, so it is to be called once, after write() has returned.
    RecordedValue take_root() { return std::move(root_); }

    uint32_t writeStructBegin(const char* name) {
        RecordedValue node;
        node.kind = Kind::structure;
        // The name is kept as a view and not copied; generated code passes a string literal here,
        // which lives as long as the program.
        node.view = name;
        open(std::move(node));
        return 0;
    }
    uint32_t writeStructEnd() { return close(); }
    uint32_t writeFieldBegin(const char*, const TType, const int16_t id) {
        pending_field_ = id;
        return 0;
    }
    uint32_t writeFieldEnd() { return 0; }
    uint32_t writeFieldStop() { return 0; }
    uint32_t writeListBegin(const TType, const uint32_t size) { return open_container(Kind::list, size); }
    uint32_t writeListEnd() { return close(); }
    uint32_t writeSetBegin(const TType, const uint32_t size) { return open_container(Kind::set, size); }
    uint32_t writeSetEnd() { return close(); }
    uint32_t writeMapBegin(const TType, const TType, const uint32_t size) {
        // Keys and values become separate items in turn, so a map of three pairs reserves six
        // slots.
        return open_container(Kind::map, size * 2);
    }
    uint32_t writeMapEnd() { return close(); }
    uint32_t writeBool(const bool value) {
        RecordedValue node;
        node.kind = Kind::boolean;
        node.integer = value ? 1 : 0;
        return leaf(std::move(node));
    }
    uint32_t writeByte(const int8_t value) { return integer(value); }
    uint32_t writeI16(const int16_t value) { return integer(value); }
    uint32_t writeI32(const int32_t value) { return integer(value); }
    uint32_t writeI64(const int64_t value) { return integer(value); }
    uint32_t writeDouble(const double value) {
        RecordedValue node;
        node.kind = Kind::floating;
        node.floating = value;
        return leaf(std::move(node));
    }
    uint32_t writeString(const std::string& value) { return view(Kind::text, value); }
    uint32_t writeBinary(const std::string& value) { return view(Kind::bytes, value); }

private:
    // The kind is left at its default, Kind::integer. All integer widths are widened to 64 bits,
    // so a reader of the tree must take the original width from elsewhere.
    uint32_t integer(std::int64_t value) {
        RecordedValue node;
        node.integer = value;
        return leaf(std::move(node));
    }
    uint32_t view(Kind kind, const std::string& value) {
        RecordedValue node;
        node.kind = kind;
        node.view = value;
        return leaf(std::move(node));
    }
    // For a list of 5 and 7 this attaches the list node with room for two items and pushes it;
    // both integers then land in it, and writeListEnd makes its parent current again.
    uint32_t open_container(Kind kind, uint32_t size) {
        RecordedValue node;
        node.kind = kind;
        node.items.reserve(size);
        open(std::move(node));
        return 0;
    }

    // Attaches a node where the write currently is; only the open ancestors
    // are on the stack, and their vectors do not grow while they are open.
    RecordedValue* attach(RecordedValue node) {
        // With nothing open, the node becomes the root, whose address stays fixed for the life of
        // the protocol.
        if (open_.empty()) {
            root_ = std::move(node);
            return &root_;
        }
        RecordedValue& parent = *open_.back();
        if (parent.kind == Kind::structure) node.field_id = pending_field_;
        // Growing the vector may move earlier siblings, but those are already closed and no
        // pointer on the stack refers to them. The new node's address is taken after the push for
        // the same reason.
        parent.items.push_back(std::move(node));
        return &parent.items.back();
    }
    void open(RecordedValue node) { open_.push_back(attach(std::move(node))); }
    uint32_t leaf(RecordedValue node) {
        attach(std::move(node));
        return 0;
    }
    uint32_t close() {
        // pop_back on an empty vector is undefined behaviour, so an end call without its begin has
        // to be caught first.
        if (open_.empty()) throw StorageError("Unbalanced struct write");
        open_.pop_back();
        return 0;
    }

    RecordedValue root_;
    std::vector<RecordedValue*> open_;
    std::int16_t pending_field_ = 0;
};

}  // namespace

RecordedValue record_struct(const apache::thrift::TBase& value) {
    RecordingProtocol protocol;
    value.write(&protocol);
    return protocol.take_root();
}

}  // namespace larkbox::storage
