// vmasm: assembles the machine's text source into a bytecode file.
#include "VmAssembler.h"
#include "VmText.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char k_Usage[] =
    "usage: vmasm SOURCE.asm -o FILE.DAT [-I DIR]...\n"
    "Assembles bytecode for the game's machine (big-endian operands).\n"
    "An included file is looked for beside the including one, then in each -I DIR.\n"
    "Source: one statement a line, ';' comments, 'name:' labels,\n"
    "  .equ NAME value  .var NAME number  .byte ...  .word ...  .org address  .include \"file\"\n"
    "Mnemonics: set mov add addi call ret yield jmp start djnz\n"
    "  jeq jne jgt jge jlt jle (suffix .w: two-byte operand)  jcc cond, v, operand, addr\n"
    "  palette tasks page fill copy show end text sub andi ori shl shr sound load music nop\n"
    "  poly80 offset, x, y   poly offset, x, y [, zoom]   polys offset, x, y\n"
    "  (x, y: vN a variable, 0-511 a byte, =value two bytes; zoom: vN or 0-255)\n";

}  // namespace

int main(int argc, char** argv) {
  std::string input, output;
  std::vector<std::string> includeDirs;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h")) {
      fputs(k_Usage, stdout);
      return 0;
    }
    // An -o or -I that comes last has no value to take and falls through to the usage error,
    // because the source branch refuses a leading dash.
    if (!strcmp(argv[i], "-o") && i + 1 < argc) {
      output = argv[++i];
    } else if (!strcmp(argv[i], "-I") && i + 1 < argc) {
      includeDirs.push_back(argv[++i]);
    } else if (argv[i][0] != '-' && input.empty()) {
      // A second bare name finds input already set and ends in the usage error too.
      input = argv[i];
    } else {
      fputs(k_Usage, stderr);
      // A bad command line exits with 2; a source that can't be read or assembled, or an output
      // that can't be written, exits with 1.
      return 2;
    }
  }
  if (input.empty() || output.empty()) {
    fputs(k_Usage, stderr);
    return 2;
  }
  std::string source;
  if (!ReadWholeFile(input, &source)) {
    fprintf(stderr, "vmasm: can't read '%s'\n", input.c_str());
    return 1;
  }
  std::vector<std::uint8_t> code;
  std::string errors;
  // The source's own path goes in as well: error lines name it and its includes are looked for
  // beside it. Nothing is written until the whole source has assembled, so a source with errors
  // leaves an older output file as it was.
  if (!AssembleVm(source, input, &code, &errors, includeDirs)) {
    fputs(errors.c_str(), stderr);
    return 1;
  }
  if (!WriteWholeFile(output, code.data(), code.size())) {
    fprintf(stderr, "vmasm: can't write '%s'\n", output.c_str());
    return 1;
  }
  return 0;
}
