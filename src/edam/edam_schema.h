#pragma once

// The field layout of every EDAM struct, in declaration order, generated from
// edam.thrift. The blob codec uses it to write unset fields and to map field
// names to ids.

#include <cstdint>
#include <span>
#include <string_view>

namespace larkbox::edam_schema {

enum class TypeKind { bool_, byte, i16, i32, i64, double_, string, binary, enumeration, structure, list, set, map };

struct TypeRef {
    TypeKind kind;
    std::string_view name;   // struct or enumeration name, empty otherwise
    const TypeRef* element;  // list/set element, map key
    const TypeRef* value;    // map value
};

enum class Requiredness { required, optional, default_ };

struct FieldInfo {
    std::int16_t id;
    std::string_view name;
    const TypeRef* type;
    Requiredness requiredness;
};

struct StructInfo {
    std::string_view name;
    bool is_exception;
    std::span<const FieldInfo> fields;
};

std::span<const StructInfo> structs();
const StructInfo* find_struct(std::string_view name);
bool is_enum(std::string_view name);

}  // namespace larkbox::edam_schema
