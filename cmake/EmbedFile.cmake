# cmake -DINPUT=file -DOUTPUT=file.cpp -DSYMBOL=name -P EmbedFile.cmake
# Writes a C++ source holding the bytes of INPUT as a std::string_view named SYMBOL.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR size "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," body "${hex}")
file(WRITE "${OUTPUT}.tmp"
  "#include <string_view>\nnamespace zelk::embedded {\nstatic const char kData[] = {${body} 0};\n"
  "extern const std::string_view ${SYMBOL}(kData, ${size});\n}\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
