# Turns the page template into a C++ source file that holds it as one raw
# string (cmake -DINPUT=page.html -DOUTPUT=page.cpp -P EmbedPage.cmake).
file(READ "${INPUT}" page)
string(FIND "${page}" ")page\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the raw string's closing sequence")
endif()
file(WRITE "${OUTPUT}.part" "// Made from ${INPUT} by EmbedPage.cmake.\n"
  "#include \"overview/OverviewPage.h\"\n\n"
  "namespace qxoverview {\n\n"
  "const char* const kOverviewPageTemplate = R\"page(${page})page\";\n\n"
  "}  // namespace qxoverview\n")
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
