# Turns a file into a C++ source defining `const std::string_view <SYMBOL>` in namespace resources.
# Run as: cmake -DINPUT=f -DOUTPUT=o.cpp -DSYMBOL=name -P embed.cmake
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" n)
math(EXPR bytes "${n} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," body "${hex}")
file(WRITE ${OUTPUT}.tmp
  "#include <string_view>\nnamespace resources {\nstatic const char data_[] = {${body}0};\n"
  "extern const std::string_view ${SYMBOL}(data_, ${bytes});\n}\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
