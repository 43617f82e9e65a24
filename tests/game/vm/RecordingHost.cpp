/*
 * Plays the machine's surroundings for the tests out of one global, g_Host: files and texts are
 * looked up in its maps, and calls such as Play and Stop are added to it as text. A test fills
 * g_Host, then calls Start, which assembles the source, stores it under the part's code file name
 * and builds the host, whose constructor starts the machine. Frame then runs it, and the test
 * reads the records back.
 */
#include "RecordingHost.h"

#include "VmAssembler.h"

#include <cstdio>
#include <cstring>

SRecordingHost g_Host;

namespace {

std::string Format(const char* name, std::initializer_list<int> values) {
  std::string s = std::string(name) + "(";
  bool first = true;
  for (int v : values) {
    if (!first) s += ",";
    s += std::to_string(v);
    first = false;
  }
  return s + ")";
}

}  // namespace

// A call shorter than the prefix does not match. "Play" also counts PlayMusic, so sounds alone
// need "Play(".
int SRecordingHost::CallCount(const std::string& prefix) const {
  int n = 0;
  for (const std::string& call : m_Calls) n += call.compare(0, prefix.size(), prefix) == 0;
  return n;
}

int FaultLines(const std::string& out) {
  int lines = 0;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    static const std::string k_Missing = "Warning: can't find file '";
    // Empty lines are skipped. The wording must stay the same as in LoadDataFile's printf, or its
    // warnings count as faults.
    if (out.compare(start, k_Missing.size(), k_Missing) != 0 && end > start) ++lines;
    start = end + 1;
  }
  return lines;
}

std::string Assemble(const std::string& source) {
  std::vector<std::uint8_t> code;
  std::string errors;
  // ASSERT cannot be used in a function that returns a value, so after an error the test goes on
  // with whatever bytes were made.
  EXPECT_TRUE(AssembleVm(source, "test.asm", &code, &errors)) << errors;
  return std::string(code.begin(), code.end());
}

void CVmFixture::Start(const std::string& source, int width, int height, int part) {
  int bytecode, palettes, polygons;
  CGameVM::PartFiles(part, &bytecode, &palettes, &polygons);
  char name[16];
  snprintf(name, sizeof(name), "FILE%03d.DAT", bytecode);
  // File 21 becomes FILE021.DAT. It must be in the map before the host is built, since the
  // constructor starts the machine.
  g_Host.m_Files[name] = Assemble(source);
  m_Host.reset(new CRecordingHost(width, height, part));
}

void CVmFixture::Frame(int count) {
  for (int i = 0; i < count; ++i) m_Host->RunFrame();
}

CRecordingHost::CRecordingHost(int width, int height, int startPart) : CGameVMHost(width, height) {
  // By this point virtual calls reach the overrides of this class, which they would not from the
  // base constructor.
  StartMachine(startPart);
}

CRecordingHost::~CRecordingHost() { StopMachine(); }

void CRecordingHost::ReportProgress(int part, int var0) { g_Host.m_Progress.push_back({part, var0}); }

int CRecordingHost::LoadDataFile(const char* name, BYTE** bufferOut, int warn) {
  g_Host.m_Loaded.push_back(name);
  *bufferOut = nullptr;
  auto it = g_Host.m_Files.find(name);
  if (it == g_Host.m_Files.end()) {
    if (warn) printf("Warning: can't find file '%s'\n", name);
    return 0;
  }
  *bufferOut = new BYTE[it->second.size() + 1];
  memcpy(*bufferOut, it->second.data(), it->second.size());
  // An empty file also returns 0, but with a buffer, which a missing one lacks.
  return static_cast<int>(it->second.size());
}

const char* CRecordingHost::GetGameText(int id) {
  auto it = g_Host.m_Texts.find(id);
  return it == g_Host.m_Texts.end() ? "" : it->second.c_str();
}

int CRecordingHost::LoadVmSound(const char*, int) { return ++g_Host.m_SoundRows; }

void CRecordingHost::FreeVmSound(int handle) { g_Host.m_Calls.push_back(Format("Free", {handle})); }

void CRecordingHost::SetVmSoundLoop(int handle, int loop) { g_Host.m_Calls.push_back(Format("Loop", {handle, loop})); }

int CRecordingHost::PlayVmSound(int handle, int volume, int rate, int channel) {
  g_Host.m_Calls.push_back(Format("Play", {handle, volume, rate, channel}));
  // One more than the channel, so channel 0 gives the handle 1 and not 0.
  return channel + 1;
}

void CRecordingHost::StopVmChannel(int channelHandle, int flag) {
  g_Host.m_Calls.push_back(Format("Stop", {channelHandle, flag}));
}

int CRecordingHost::PlayVmMusic(const char* name) {
  g_Host.m_Calls.push_back(std::string("PlayMusic(") + name + ")");
  return 5;
}

void CRecordingHost::StartVmMusic() { g_Host.m_Calls.push_back("StartMusic"); }

void CRecordingHost::StopVmMusic() { g_Host.m_Calls.push_back("StopMusic"); }
