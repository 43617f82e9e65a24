// vmrun: runs the game's machine with its video on a game folder for a number
// of frames, with the six input actions held as an input file says, and
// writes the shown page through the live palette as a 24-bit BMP.
#include "VmData.h"
#include "VmRunHost.h"
#include "VmText.h"

#include "GameVM.h"
#include "GameVideo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char k_Usage[] =
    "usage: vmrun --data DIR --part N [--checkpoint C] --frames F [--size WxH]\n"
    "             [--input FILE] [--deluxe 0|1] --out FILE.bmp\n"
    "Runs the game's machine on the game folder DIR (data files in DIR/dlx, texts\n"
    "in DIR/Menu/lang_English.txt) from part N for F frames at the page size given\n"
    "(default 320x200), and writes the shown page as a 24-bit BMP.\n"
    "  --checkpoint C  the value of variable 0 at the restart\n"
    "  --input FILE    lines '<frame> <action 0-5> <0|1>': from that frame on the\n"
    "                  action (0 left, 1 right, 2 up, 3 down, 4 and 5 buttons) is\n"
    "                  held (1) or released (0)\n"
    "  --deluxe 0|1    the enhanced backgrounds (ids 3000 to 4000), as the game's\n"
    "                  Game/UseDeluxe; default 1\n";

int Usage() {
  fputs(k_Usage, stderr);
  return 2;
}

// Base 0 lets strtol take 0x10 as 16 and 010 as 8. *value is written only on success, so a default
// set by the caller survives a refused text.
bool ParseInt(const char* text, long low, long high, long* value) {
  char* end = nullptr;
  long v = strtol(text, &end, 0);
  if (!*text || *end || v < low || v > high) return false;
  *value = v;
  return true;
}

// One line of the input file: from m_Frame on, the action keeps this state until a later change.
struct SInputChange {
  long m_Frame;
  int m_Action;
  int m_Held;
};

bool ReadInput(const std::string& path, std::vector<SInputChange>* changes) {
  std::string text;
  if (!ReadWholeFile(path, &text)) {
    fprintf(stderr, "vmrun: can't read input file '%s'\n", path.c_str());
    return false;
  }
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    line = Trim(StripComment(line, '#'));
    if (line.empty()) continue;
    std::vector<std::string> w = SplitArgs(line, true);
    long frame = 0, action = 0, held = 0;
    // The count is tested first, so w[0] to w[2] exist when they are parsed.
    if (w.size() != 3 || !ParseInt(w[0].c_str(), 0, 1L << 30, &frame) || !ParseInt(w[1].c_str(), 0, 5, &action) ||
        !ParseInt(w[2].c_str(), 0, 1, &held)) {
      fprintf(stderr, "vmrun: %s:%d: expected '<frame> <action 0-5> <0|1>'\n", path.c_str(), number);
      return false;
    }
    // The file's order is kept and no sorting is done; main compares each change with the frame
    // number, so lines may come in any order.
    changes->push_back({frame, (int)action, (int)held});
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dataDir, inputPath, outPath;
  // The -1 in part and frames means not given. Their options accept nothing below 1 and 0, so no
  // argument can produce it, and --frames 0 remains a valid request.
  long part = -1, checkpoint = 0, frames = -1, width = 320, height = 200, deluxe = 1;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      fputs(k_Usage, stdout);
      return 0;
    }
    // Every option other than help takes one value, so it is fetched here once, before the
    // option's name is known to be good.
    if (i + 1 >= argc) return Usage();
    const char* value = argv[++i];
    if (arg == "--data") {
      dataDir = value;
    } else if (arg == "--part") {
      if (!ParseInt(value, 1, 65535, &part)) return Usage();
    } else if (arg == "--checkpoint") {
      if (!ParseInt(value, -32768, 32767, &checkpoint)) return Usage();
    } else if (arg == "--frames") {
      if (!ParseInt(value, 0, 100000000, &frames)) return Usage();
    } else if (arg == "--size") {
      // The first x splits the text: 640x480 gives "640" and "480". A hexadecimal width can't be
      // given, since 0x140x200 would split after the 0 and fail the lower limit.
      const char* x = strchr(value, 'x');
      if (!x) return Usage();
      std::string w(value, x - value);
      if (!ParseInt(w.c_str(), 1, 8192, &width) || !ParseInt(x + 1, 1, 8192, &height)) return Usage();
    } else if (arg == "--deluxe") {
      if (!ParseInt(value, 0, 1, &deluxe)) return Usage();
    } else if (arg == "--input") {
      inputPath = value;
    } else if (arg == "--out") {
      outPath = value;
    } else {
      return Usage();
    }
  }
  if (dataDir.empty() || part < 0 || frames < 0 || outPath.empty()) return Usage();
  std::vector<SInputChange> changes;
  if (!inputPath.empty() && !ReadInput(inputPath, &changes)) return 2;

  CVmRunHost* host = new CVmRunHost(dataDir, static_cast<int>(width), static_cast<int>(height), static_cast<int>(part));
  // The result is ignored on purpose of continuing: without the language file the host answers
  // with text numbers.
  host->LoadTexts();
  CGameVM* machine = host->m_Machine;
  machine->m_UseDeluxe = (int)deluxe;
  // The constructor has already started the part, so a restart is needed only to bring in a
  // checkpoint other than 0.
  if (checkpoint != 0) machine->Restart((int)part, (int)checkpoint);
  for (long frame = 0; frame < frames; ++frame) {
    // Frames count from 0 and changes go in before the frame runs, so a line for frame 0 already
    // holds in the first one. Two lines for the same frame and action apply in file order and the
    // last one wins. Lines at or past the frame count have no effect.
    for (const SInputChange& change : changes) {
      if (change.m_Frame == frame) host->m_InputAction[change.m_Action] = (BYTE)change.m_Held;
    }
    host->RunFrame();
  }
  printf("vmrun: %ld frames, %d sounds played, %d musics started\n", frames, host->m_SoundPlays, host->m_MusicStarts);
  const CGameVideo* video = machine->m_Video;
  // The pixels, the palette and the page size are reached through the host and its machine, so the
  // BMP is built in its own buffer before the host is deleted.
  ByteVector bmp = WriteBmp24(video->m_Width, video->m_Height, host->m_FramePixels, host->m_FramePalette);
  delete host;
  if (!WriteWholeFile(outPath, bmp.data(), bmp.size())) {
    fprintf(stderr, "vmrun: can't write '%s'\n", outPath.c_str());
    return 1;
  }
  return 0;
}
