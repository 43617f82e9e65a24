// model3ds: writes a 3DS model file from its text form.
#include "Model3dsWriter.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Printed to stdout when help is asked for and to stderr when the argument count is wrong, so that
// a redirected stdout holds help only.
const char k_Usage[] = "usage: model3ds SOURCE.txt OUT.3DS\n";

}  // namespace

// Returns 0 after help or a written file, 1 when reading, parsing or writing fails, and 2 for a
// wrong number of arguments.
int main(int argc, char** argv) {
  if (argc >= 2 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h"))) {
    fputs(k_Usage, stdout);
    fputs(k_Model3dsTextHelp, stdout);
    return 0;
  }
  if (argc != 3) {
    fputs(k_Usage, stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    fprintf(stderr, "model3ds: can't read '%s'\n", argv[1]);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  S3dsModelDesc model;
  std::string errors;
  // Parsing ends before the output is opened, so a source with errors leaves an existing output
  // file as it was.
  if (!Parse3dsText(text.str(), argv[1], &model, &errors)) {
    fputs(errors.c_str(), stderr);
    return 1;
  }
  const Bytes3ds bytes = Write3dsModel(model);
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffered bytes, so the test after it also catches a late write failure,
  // besides a failed open.
  out.close();
  if (!out) {
    fprintf(stderr, "model3ds: can't write '%s'\n", argv[2]);
    return 1;
  }
  return 0;
}
