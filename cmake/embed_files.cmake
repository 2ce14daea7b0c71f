# Run by larkbox_embed_files (EmbedFiles.cmake) at build time:
# cmake -DOUTPUT=file.cpp -DHEADER=dir/declarations.h -DNAMESPACE=ns -DINPUTS=a|b -P embed_files.cmake
string(REPLACE "|" ";" inputs "${INPUTS}")
set(text "// Generated at build time by cmake/embed_files.cmake. Do not edit.\n\n")
string(APPEND text "#include \"${HEADER}\"\n\n#include <string_view>\n\nnamespace ${NAMESPACE} {\n")
foreach(input IN LISTS inputs)
  get_filename_component(name ${input} NAME)
  string(MAKE_C_IDENTIFIER ${name} name)
  file(READ ${input} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  # Sixteen bytes a line keeps the generated file readable in a debugger.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REPEAT "0x[0-9a-f][0-9a-f]," 16 line)
  string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")
  string(APPEND text "\nnamespace {\nconstexpr unsigned char ${name}_bytes[${size} + 1] = {\n    ${bytes}0x00};\n}  // namespace\n")
  string(APPEND text "\nstd::string_view ${name}() {\n")
  string(APPEND text "    return {reinterpret_cast<const char*>(${name}_bytes), ${size}};\n}\n")
endforeach()
string(APPEND text "\n}  // namespace ${NAMESPACE}\n")
# Rewritten only when it changes, so that an unchanged asset rebuilds nothing.
file(CONFIGURE OUTPUT ${OUTPUT} CONTENT "${text}" @ONLY)
