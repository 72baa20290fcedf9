# Turns the built-in assets into C++ byte arrays for the ZorbelAssets namespace.
# Run as a build step: cmake -DOUTPUT_DIR=<dir> -DASSETS="name=file|name=file..." -P EmbedAssets.cmake
# Writes <dir>/ZorbelAssetsData.h (declarations with each size as a compile-time constant) and
# <dir>/ZorbelAssetsData.cpp (the bytes). Both are rewritten only when their text changes, so an
# unchanged asset does not recompile anything.
cmake_minimum_required(VERSION 3.22)

set(header "// Generated from assets/ by EmbedAssets.cmake: do not edit.\n#pragma once\n\nnamespace ZorbelAssets\n{\n")
set(source "// Generated from assets/ by EmbedAssets.cmake: do not edit.\n#include \"ZorbelAssetsData.h\"\n\nnamespace ZorbelAssets\n{\n")

# CMake's regular expressions have no {n}: spell out sixteen bytes.
string(REPEAT "0x[0-9a-f][0-9a-f]," 16 sixteen)

string(REPLACE "|" ";" ASSETS "${ASSETS}")
foreach(entry IN LISTS ASSETS)
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 name)
    list(GET pair 1 file)
    file(SIZE "${file}" size)
    file(READ "${file}" hex HEX)
    # Sixteen bytes a line: "0x..,"
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "${sixteen}" "\\0\n    " bytes "${bytes}")
    string(APPEND header "    extern const char* const ${name};\n    constexpr int ${name}Size = ${size};\n\n")
    string(APPEND source "    static const unsigned char ${name}_bytes[] = {\n    ${bytes}\n    };\n")
    string(APPEND source "    const char* const ${name} = reinterpret_cast<const char*> (${name}_bytes);\n\n")
endforeach()

string(APPEND header "} // namespace ZorbelAssets\n")
string(APPEND source "} // namespace ZorbelAssets\n")

file(CONFIGURE OUTPUT "${OUTPUT_DIR}/ZorbelAssetsData.h" CONTENT "${header}" @ONLY)
file(CONFIGURE OUTPUT "${OUTPUT_DIR}/ZorbelAssetsData.cpp" CONTENT "${source}" @ONLY)
