# Writes OUTPUT, a C++ source that holds the bytes of INPUT as the
# program's built-in language texts (BuiltInLanguageBytes): the texts serve
# when no language file can be read.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR byteCount "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE "${OUTPUT}.new"
  "// Made at build time from the shipped English language file; do not edit.\n"
  "#include \"settings/builtinlanguage.h\"\n\n"
  "namespace {\nconstexpr char kBytes[${byteCount}] = {${bytes}};\n}  // namespace\n\n"
  "std::string_view BuiltInLanguageBytes() { return std::string_view(kBytes, sizeof kBytes); }\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
