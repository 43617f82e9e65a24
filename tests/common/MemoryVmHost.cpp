/*
 * Starts a machine on construction, stops it on destruction, and answers its requests for files
 * and texts from two global maps that all hosts share.
 */
#include "MemoryVmHost.h"

#include "GameVM.h"

#include <cstring>

std::map<std::string, std::string> g_MemoryVmFiles;
std::map<int, std::string> g_MemoryVmTexts;

CMemoryVmHost::CMemoryVmHost(int width, int height, int startPart) : CGameVMHost(width, height) {
  StartMachine(startPart);
}

CMemoryVmHost::~CMemoryVmHost() { StopMachine(); }

// Hands over a new[] copy and returns its size; a missing or empty entry gives null and 0.
int CMemoryVmHost::LoadDataFile(const char* name, BYTE** bufferOut, int) {
  *bufferOut = nullptr;
  auto it = g_MemoryVmFiles.find(name);
  if (it == g_MemoryVmFiles.end() || it->second.empty()) return 0;
  *bufferOut = new BYTE[it->second.size()];
  memcpy(*bufferOut, it->second.data(), it->second.size());
  return static_cast<int>(it->second.size());
}

// The pointer stays good only while the map entry is unchanged.
const char* CMemoryVmHost::GetGameText(int id) {
  auto it = g_MemoryVmTexts.find(id);
  return it == g_MemoryVmTexts.end() ? "" : it->second.c_str();
}
