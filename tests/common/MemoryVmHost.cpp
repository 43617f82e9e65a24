#include "MemoryVmHost.h"

#include "GameVM.h"
#include "OvInterface.h"

#include <cstring>

std::map<std::string, std::string> g_MemoryVmFiles;
std::map<int, std::string> g_MemoryVmTexts;

COvInterface::COvInterface(int width, int height, int startPart)
    : m_Machine(nullptr), m_Width(width), m_Height(height), m_Buffer(nullptr), m_FramePixels(nullptr),
      m_FramePalette(nullptr), m_VmSoundCount(0), m_GameSlot(-1) {
  m_DataPath[0] = 0;
  memset(m_InputAction, 0, sizeof(m_InputAction));
  m_Machine = new CGameVM(this, startPart);
}

COvInterface::~COvInterface() { delete m_Machine; }
void COvInterface::ReportProgress(int, int) {}
void COvInterface::RunFrame() { m_Machine->RunFrame(); }

void COvInterface::SetFrame(BYTE* pixels, DWORD* palette) {
  m_FramePixels = pixels;
  m_FramePalette = palette;
}

int COvInterface::LoadDataFile(const char* name, BYTE** bufferOut, int) {
  *bufferOut = nullptr;
  auto it = g_MemoryVmFiles.find(name);
  if (it == g_MemoryVmFiles.end() || it->second.empty()) return 0;
  *bufferOut = new BYTE[it->second.size()];
  memcpy(*bufferOut, it->second.data(), it->second.size());
  return (int)it->second.size();
}

int COvInterface::LoadDataFileInto(const char* name, void* destination, int size, int warn) {
  BYTE* buffer = nullptr;
  int length = LoadDataFile(name, &buffer, warn);
  if (length > size) length = size;
  if (length > 0) memcpy(destination, buffer, (size_t)length);
  delete[] buffer;
  return length;
}

const char* COvInterface::GetGameText(int id) {
  auto it = g_MemoryVmTexts.find(id);
  return it == g_MemoryVmTexts.end() ? "" : it->second.c_str();
}
int COvInterface::GetInputAction(int k) const { return m_InputAction[k]; }
int COvInterface::LoadVmSound(const char*, int) { return ++m_VmSoundCount; }
void COvInterface::FreeVmSound(int) {}
void COvInterface::SetVmSoundLoop(int, int) {}
int COvInterface::PlayVmSound(int, int, int, int channel) { return channel + 1; }
void COvInterface::StopVmChannel(int, int) {}
int COvInterface::PlayVmMusic(const char*) { return 0; }
void COvInterface::StartVmMusic() {}
void COvInterface::StopVmMusic() {}
