#pragma once

// Writes a recorded EDAM struct as a pickle stream of protocol 4, the way
// Python's pickle module lays out these objects: class reference, empty
// arguments, NEWOBJ, state map with every schema field (unset ones as None)
// in declaration order, BUILD. No FRAME or memo: readers do not need them.

#include <cstdint>
#include <string>
#include <string_view>

#include "storage/struct_recorder.h"
#include "storage/xz_stream.h"

namespace larkbox::storage {

class PickleSink {
public:
    virtual ~PickleSink() = default;
    virtual void put(char byte) = 0;
    virtual void write(std::string_view bytes) = 0;
};

// Writes PROTO 4, the struct, STOP.
void write_pickle(const RecordedValue& root, PickleSink& sink);

class StringPickleSink : public PickleSink {
public:
    void put(char byte) override { bytes += byte; }
    void write(std::string_view data) override { bytes.append(data); }
    std::string bytes;
};

// Counts the bytes of a pickle without keeping them.
class CountingPickleSink : public PickleSink {
public:
    void put(char) override { ++size; }
    void write(std::string_view data) override { size += data.size(); }
    std::uint64_t size = 0;
};

class XzPickleSink : public PickleSink {
public:
    explicit XzPickleSink(XzWriter& writer) : writer_(writer) {}
    void put(char byte) override { writer_.put(byte); }
    void write(std::string_view data) override { writer_.write(data); }

private:
    XzWriter& writer_;
};

}  // namespace larkbox::storage
