/*
 * Plays background music through DirectShow, with one filter graph per channel and the channel's
 * files found by folder. AllocMusicChannels must come first, since it makes the parallel arrays
 * that the rest index by channel; StartMusicFromSettings then reads the path and volume, lists the
 * files and reopens what each channel had. PickMusic turns a name or a random draw into a path for
 * OpenMusic, PlayMusic runs the graph, and OnMusicEvent rewinds it at the end when it loops. The
 * shared level g_MusicVolume doubles as the on/off switch: while it is MUSIC_OFF, paths are
 * remembered but no graph is built.
 */
#include "MusicChannel.h"

#include <crtstring.h>
#include <io.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "GameSys.h"
#include "MenuSys.h"
#include "Mot3dInit.h"
#include "KelIni.h"
#include "KelPak.h"
#include "KelRandom.h"
#include "KelString.h"
#include "SoundFamily.h"
#include "KelSystem.h"

MusicChannel* g_MusicChannels = nullptr;
int g_MusicChannelCount = 0;
const char** g_MusicFolders = nullptr;
MusicName** g_MusicFiles = nullptr;
int* g_MusicFileCounts = nullptr;
char g_MusicPath[MUSIC_PATH_SIZE] = "";
int g_CurrentMusic = -1;
// Starts as off, so an OpenMusic before the settings are read only records its path.
LONG g_MusicVolume = MUSIC_OFF;

namespace {

const char* const DEFAULT_FOLDERS[MUSIC_DEFAULT_CHANNELS] = {"", "Win\\", "Lost\\", "Menu\\", "Menu_Ingame\\"};

HRESULT CreateFilterGraph(IGraphBuilder** graph) {
  return CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                          reinterpret_cast<void**>(graph));
}

template <class T>
void ReleaseInterface(T*& object) {
  // Release returns an unsigned count; seen as signed, a negative value is taken as a bad release.
  // The pointer is cleared either way, so a second call does nothing.
  if (object && LONG(object->Release()) < 0)
    std::printf("Warning: bad release (%s, on file %s, line %d)\n", "E_FAIL", "MusicChannel", __LINE__);
  object = nullptr;
}

bool MusicIsOff() { return g_MusicVolume == MUSIC_OFF; }

bool ValidChannel(int channel) { return channel >= 0 && channel < g_MusicChannelCount; }

// A null table or a null entry counts as the music path itself, so callers can join the result
// without a check.
const char* Folder(int channel) {
  const char* folder = g_MusicFolders ? g_MusicFolders[channel] : nullptr;
  return folder ? folder : "";
}

const char* MusicReason(HRESULT hr) {
  switch (hr) {
    case E_ABORT: return "Operation aborted";
    case E_FAIL: return "Failure";
    case E_INVALIDARG: return "Argument is invalid";
    case E_OUTOFMEMORY: return "Insufficient memory";
    case E_POINTER: return "NULL pointer argument";
    case VFW_E_CANNOT_CONNECT: return "No combination of intermediate filters could be found to make the connection";
    case VFW_E_CANNOT_LOAD_SOURCE_FILTER: return "The source filter for this file could not be loaded";
    case VFW_E_CANNOT_RENDER: return "No combination of filters could be found to render the stream";
    case VFW_E_INVALID_FILE_FORMAT: return "The file format is invalid";
    case VFW_E_NOT_FOUND: return "An object or name was not found";
    case VFW_E_NOT_IN_GRAPH:
      return "Cannot perform the requested function on an object that is not in the filter graph";
    case VFW_E_UNKNOWN_FILE_TYPE: return "The media type of this file is not recognized";
    case VFW_E_UNSUPPORTED_STREAM: return "Cannot play back the file: the format is not supported";
    default: return "Unknow Error !!!";
  }
}

void FreeFileList(int channel) {
  delete[] g_MusicFiles[channel];
  g_MusicFiles[channel] = nullptr;
  g_MusicFileCounts[channel] = 0;
}

// The folder entry's part after its last '\' or '/': the prefix of the names.
int PrefixLength(const char* folder) {
  const char* last = folder;
  for (const char* p = folder; *p; ++p)
    if (*p == '\\' || *p == '/') last = p + 1;
  return int(std::strlen(last));
}

}  // namespace

// Called through a pointer so that the graph's source can be replaced. The default uses
// CoCreateInstance, which needs COM initialised on the calling thread.
HRESULT (*g_CreateMusicGraph)(IGraphBuilder** graph) = CreateFilterGraph;

// Keeps the folder pointers without copying the text, so the strings must outlive the channels,
// and a given table needs count entries. Without a table, channels past the defaults get "".
void AllocMusicChannels(int count, const char* const* folders) {
  FreeMusicChannels();
  if (count <= 0) count = MUSIC_DEFAULT_CHANNELS;
  g_MusicChannelCount = count;
  g_MusicChannels = new MusicChannel[count]();
  g_MusicFiles = new MusicName*[count]();
  g_MusicFileCounts = new int[count]();
  g_MusicFolders = new const char*[count]();
  for (int i = 0; i < count; ++i) {
    g_MusicChannels[i].m_Index = i;
    g_MusicFolders[i] = folders ? folders[i] : i < MUSIC_DEFAULT_CHANNELS ? DEFAULT_FOLDERS[i] : "";
  }
  g_CurrentMusic = -1;
}

// Can run before any allocation, as the count is then 0 and the deletes take null. The channels
// are released while their array still exists.
void FreeMusicChannels() {
  for (int i = 0; i < g_MusicChannelCount; ++i) {
    g_MusicChannels[i].Release();
    FreeFileList(i);
  }
  delete[] g_MusicChannels;
  delete[] g_MusicFiles;
  delete[] g_MusicFileCounts;
  delete[] g_MusicFolders;
  g_MusicChannels = nullptr;
  g_MusicFiles = nullptr;
  g_MusicFileCounts = nullptr;
  g_MusicFolders = nullptr;
  g_MusicChannelCount = 0;
  g_CurrentMusic = -1;
}

// Can be called again after a settings change. Files are listed even with music off, so PickMusic
// can still draw a name and have its path remembered for later.
void StartMusicFromSettings() {
  std::fflush(stdout);
  char path[MUSIC_PATH_SIZE - 1];  // room for the "\" after it
  if (g_MainIni) g_MainIni->GetString("Sound", "MusicPath", "Toto", path, int(sizeof path));
  else Strncpy(path, "Toto", int(sizeof path));
  std::snprintf(g_MusicPath, MUSIC_PATH_SIZE, "%s\\", path);
  for (int i = 0; i < g_MusicChannelCount; ++i) ListMusicFiles(i);

  const int musicOn = MainInt("Sound", "MusicOn", 1);
  if (!musicOn) {
    if (!MusicIsOff())
      for (int i = 0; i < g_MusicChannelCount; ++i) g_MusicChannels[i].Release();
    g_MusicVolume = MUSIC_OFF;
    return;
  }
  SetMusicVolume();
  const std::size_t pathLength = std::strlen(g_MusicPath);
  for (int i = 0; i < g_MusicChannelCount; ++i) {
    // m_File holds path, folder and name in one string; what follows the first two is the name.
    // With "Music\" and "Win\" the prefix is 10, so "Music\Win\a.mp3" gives "a.mp3". A channel
    // that never had a file is not longer than the prefix and is skipped.
    const std::size_t prefix = pathLength + std::strlen(Folder(i));
    if (std::strlen(g_MusicChannels[i].m_File) > prefix) {
      char name[MUSIC_FILE_SIZE];
      Strncpy(name, g_MusicChannels[i].m_File + prefix, MUSIC_FILE_SIZE, 0);
      PickMusic(i, name);
    }
  }
  // PlayMusic records the current channel even while music is off, which lets it start here once
  // music is switched on.
  if (ValidChannel(g_CurrentMusic) && !MusicIsOff()) {
    StopOtherMusic(g_CurrentMusic);
    MusicChannel& current = g_MusicChannels[g_CurrentMusic];
    current.Play(current.m_Loop, g_MusicVolume);
  }
}

void SetMusicVolume() {
  const int musicOn = MainInt("Sound", "MusicOn", 1);
  if (!musicOn) {
    g_MusicVolume = MUSIC_OFF;
    return;
  }
  double volume = MainDouble("Sound", "MusicVolume", 0.8);
  // Written as a negated test so that NaN also becomes 0.
  if (!(volume > 0.0)) volume = 0.0;
  if (volume > 1.0) volume = 1.0;
  // Maps 0..1 to DirectShow's -10000..0, in hundredths of a decibel. The fourth root flattens the
  // curve: 0.8 gives about 0.9457 and so -271. Zero is replaced by -1 to reach -10000, full
  // silence; left at 0 it would give only -5000.
  double x = std::pow(volume, 0.25);
  if (x == 0.0) x = -1.0;
  LONG level = LONG((x * 0.5 - 0.5) * 10000.0);
  if (level > 0) level = 0;
  g_MusicVolume = level;
  // Only the current channel changes at once; the others receive a level when they are next
  // played.
  if (ValidChannel(g_CurrentMusic) && g_MusicChannels[g_CurrentMusic].m_Audio)
    g_MusicChannels[g_CurrentMusic].m_Audio->put_Volume(g_MusicVolume);
}

// Makes two passes, one to count and one to fill an array of that size. The second also stops at
// count, in case files were added in between.
int ListMusicFiles(int channel) {
  if (!ValidChannel(channel)) return 0;
  FreeFileList(channel);
  char pattern[MUSIC_PATH_SIZE + MUSIC_FILE_SIZE];
  std::snprintf(pattern, sizeof pattern, "%s%s*.*", g_MusicPath, Folder(channel));
  const int prefix = PrefixLength(Folder(channel));
  _finddata64i32_t record{};
  int count = 0;
  for (int c = FindFile(pattern, &record, 0); c != 0; c = FindFile(pattern, &record, c))
    if (!(record.attrib & _A_SUBDIR)) ++count;
  if (count == 0) return 0;
  g_MusicFiles[channel] = new MusicName[count]();
  int stored = 0;
  for (int c = FindFile(pattern, &record, 0); c != 0 && stored < count; c = FindFile(pattern, &record, c)) {
    if (record.attrib & _A_SUBDIR) continue;
    // The find record has the bare file name, while the folder entry may end in a name prefix. For
    // "Battle\ab" the file "ab01.mp3" is stored as "01.mp3", because PickMusic puts the whole
    // entry back in front.
    const char* name = int(std::strlen(record.name)) >= prefix ? record.name + prefix : "";
    Strncpy(g_MusicFiles[channel][stored++], name, MUSIC_NAME_SIZE);
  }
  g_MusicFileCounts[channel] = stored;
  return stored;
}

// A null name draws one from the channel's list and returns 0 if the list is empty. Otherwise the
// name is relative to the channel's folder entry.
int PickMusic(int channel, const char* name) {
  if (!ValidChannel(channel)) return 0;
  if (!name) {
    const int count = g_MusicFileCounts[channel];
    if (count == 0) return 0;
    // The generator may return 1.0: that is the last name, not one past it.
    int pick = int(float(count) * g_SoundPickDraw());
    if (pick >= count) pick = count - 1;
    name = g_MusicFiles[channel][pick];
  }
  char path[512];
  std::snprintf(path, sizeof path, "%s%s%s", g_MusicPath, Folder(channel), name);
  return OpenMusic(channel, &g_MusicChannels[channel], path);
}

int OpenMusic(int index, MusicChannel* channel, const char* path) {
  channel->m_Index = index;
  // Reports success with only the path stored; StartMusicFromSettings opens it when music comes
  // on.
  if (MusicIsOff()) {
    Strncpy(channel->m_File, path, MUSIC_FILE_SIZE, 0);
    return 1;
  }
  // The same file, compared without case, is kept in its built graph and only taken back to the
  // start.
  if (channel->m_Graph && _stricmp(path, channel->m_File) == 0) {
    if (channel->m_Control) channel->m_Control->Stop();
    channel->Rewind();
    return 1;
  }
  Strncpy(channel->m_File, path, MUSIC_FILE_SIZE);
  // An existing graph is emptied and reused, which keeps its interfaces and its notify window.
  if (channel->m_Graph) {
    if (channel->m_Control) channel->m_Control->Stop();
    IEnumFilters* filters = nullptr;
    if (SUCCEEDED(channel->m_Graph->EnumFilters(&filters))) {
      IBaseFilter* filter = nullptr;
      while (filters->Next(1, &filter, nullptr) == S_OK) {
        filter->Stop();
        channel->m_Graph->RemoveFilter(filter);
        filter->Release();
        // Removing a filter puts the enumerator out of step with the graph, so it starts again
        // from the first remaining filter until none is left.
        filters->Reset();
      }
      filters->Release();
    }
  } else {
    // Only a failure to create the graph ends the call. Each interface that can't be had stays
    // null, and its users test for that.
    if (FAILED(g_CreateMusicGraph(&channel->m_Graph))) {
      channel->m_Graph = nullptr;
      std::printf("Warning : can't create Filter Graph for music '%s' (%d)!\n", path, index);
      return 0;
    }
    if (FAILED(channel->m_Graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&channel->m_Event)))) {
      channel->m_Event = nullptr;
      std::printf("Warning : can't get Media Event for music '%s' (%d)!\n", path, index);
    } else if (FAILED(channel->m_Event->SetNotifyWindow(OAHWND(g_MainWindow), LONG(MUSIC_EVENT_MESSAGE + index), 0))) {
      std::printf("Warning : can't get Set Media Event Notify for music '%s' (%d)!\n", path, index);
    }
    if (FAILED(channel->m_Graph->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&channel->m_Audio)))) {
      channel->m_Audio = nullptr;
      std::printf("Warning : can't get Media BasicAudio for music '%s' (%d)!\n", path, index);
    }
    if (FAILED(channel->m_Graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&channel->m_Control)))) {
      channel->m_Control = nullptr;
      std::printf("Warning : can't get Media Control for music '%s' (%d)!\n", path, index);
    }
    if (FAILED(channel->m_Graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&channel->m_Seeking)))) {
      channel->m_Seeking = nullptr;
      std::printf("Warning : can't get Media Seeking for music '%s' (%d)!\n", path, index);
    }
  }
  WCHAR wide[512];
  int n = 0;
  // Widened through unsigned char, so that byte 0xE9 becomes 0x00E9 and not a sign-extended
  // 0xFFE9.
  for (; path[n] && n < 511; ++n) wide[n] = WCHAR(static_cast<unsigned char>(path[n]));
  wide[n] = 0;
  const HRESULT hr = channel->m_Graph->RenderFile(wide, nullptr);
  if (FAILED(hr)) {
    std::printf("Warning : can't open Music '%s' (reason = %s)\n", path, MusicReason(hr));
    return 0;
  }
  DWORD caps = 0;
  if (channel->m_Seeking && SUCCEEDED(channel->m_Seeking->GetCapabilities(&caps)))
    channel->m_CanSeek = int(caps & AM_SEEKING_CanDoSegments);
  else channel->m_CanSeek = 0;
  channel->Rewind();
  return 1;
}

// A looping channel that supports segments seeks without a flush, so queued sound plays out and
// the loop has no gap. Its end then arrives as EC_END_OF_SEGMENT instead of EC_COMPLETE. The stop
// position is left alone.
void MusicChannel::Rewind() {
  if (!m_Seeking) return;
  LONGLONG start = 0;
  const DWORD flags = m_Loop && m_CanSeek ? AM_SEEKING_AbsolutePositioning | AM_SEEKING_Segment | AM_SEEKING_NoFlush
                                          : AM_SEEKING_AbsolutePositioning;
  m_Seeking->SetPositions(&start, flags, nullptr, AM_SEEKING_NoPositioning);
}

// Continues from the present position, as rewinding is left to OpenMusic and OnMusicEvent. The
// volume is set before Run so that no sound comes out at the old level.
int MusicChannel::Play(int loop, LONG volume) {
  if (!m_Graph) return 0;
  m_Loop = loop;
  if (m_Audio) m_Audio->put_Volume(volume);
  return m_Control && SUCCEEDED(m_Control->Run()) ? 1 : 0;
}

// Leaves m_File in place, so the channel can be reopened from it later.
void MusicChannel::Release() {
  if (m_Control) m_Control->Stop();
  ReleaseInterface(m_Control);
  ReleaseInterface(m_Audio);
  ReleaseInterface(m_Seeking);
  ReleaseInterface(m_Event);
  ReleaseInterface(m_Graph);
}

// MUSIC_OFF as the volume means the level from the settings.
void PlayMusic(int channel, int loop, LONG volume, int stopOthers) {
  g_CurrentMusic = channel;
  if (MusicIsOff() || !ValidChannel(channel)) return;
  if (volume == MUSIC_OFF) volume = g_MusicVolume;
  if (stopOthers) StopOtherMusic(channel);
  g_MusicChannels[channel].Play(loop, volume);
}

// Stops without releasing, so the other channels keep their open files.
void StopOtherMusic(int except) {
  for (int i = 0; i < g_MusicChannelCount; ++i)
    if (i != except && g_MusicChannels[i].m_Control) g_MusicChannels[i].m_Control->Stop();
}

// Closes the graphs, so a channel must be opened again before it can play.
void StopAllMusic() {
  if (MusicIsOff()) return;
  for (int i = 0; i < g_MusicChannelCount; ++i) g_MusicChannels[i].Release();
}

void OnMusicEvent(int channel) {
  if (!ValidChannel(channel)) return;
  MusicChannel& c = g_MusicChannels[channel];
  if (!c.m_Event) return;
  LONG code = 0;
  LONG_PTR param1 = 0, param2 = 0;
  // One message may stand for several queued events, so the queue is read until GetEvent fails;
  // the timeout of 0 keeps it from waiting.
  while (c.m_Event && SUCCEEDED(c.m_Event->GetEvent(&code, &param1, &param2, 0))) {
    c.m_Event->FreeEventParams(code, param1, param2);
    // The graph stays in the running state after its end event, so seeking to the start is enough
    // to play on.
    if ((code == EC_COMPLETE || code == EC_END_OF_SEGMENT) && c.m_Loop) c.Rewind();
  }
}
