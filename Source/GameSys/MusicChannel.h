// Music channels: each streams one file through its own filter graph and draws
// its files from its own music folder; one channel is the current music. A
// looping channel is rewound when its graph reports the end, which arrives as
// the window message 0x8001 + the channel's index.
#pragma once

#include <windows.h>

#include <dshow.h>

constexpr int MUSIC_DEFAULT_CHANNELS = 5;
constexpr int MUSIC_FILE_SIZE = 256;
constexpr int MUSIC_NAME_SIZE = 64;
constexpr int MUSIC_PATH_SIZE = 192;
constexpr UINT MUSIC_EVENT_MESSAGE = 0x8001;  // + the channel index
// g_MusicVolume's value while music is off.
constexpr LONG MUSIC_OFF = 1;

struct MusicChannel {
  // 1 when the graph runs.
  int Play(int loop, LONG volume);
  void Rewind();
  void Release();

  int m_Index;
  int m_Loop;
  int m_CanSeek;
  char m_File[MUSIC_FILE_SIZE];
  IGraphBuilder* m_Graph;
  IMediaControl* m_Control;
  IMediaEventEx* m_Event;
  IMediaSeeking* m_Seeking;
  IBasicAudio* m_Audio;
};

extern MusicChannel* g_MusicChannels;
extern int g_MusicChannelCount;
extern const char** g_MusicFolders;
typedef char MusicName[MUSIC_NAME_SIZE];
extern MusicName** g_MusicFiles;
extern int* g_MusicFileCounts;
extern char g_MusicPath[MUSIC_PATH_SIZE];
extern int g_CurrentMusic;
extern LONG g_MusicVolume;

// The channel records (cleared, no file), their file lists and folders: the
// application's folder table, or "", "Win\", "Lost\", "Menu\", "Menu_Ingame\"
// for the default count. Called by the framework's start-up.
void AllocMusicChannels(int count, const char* const* folders);
// Releases every channel and frees the tables.
void FreeMusicChannels();

// InitSound's music part: the music path and file lists, the volume, the open
// files again and the current channel playing.
void StartMusicFromSettings();
void SetMusicVolume();
int ListMusicFiles(int channel);
int PickMusic(int channel, const char* name);
int OpenMusic(int index, MusicChannel* channel, const char* path);
void PlayMusic(int channel, int loop, LONG volume, int stopOthers);
void StopOtherMusic(int except);
void StopAllMusic();
void OnMusicEvent(int channel);

// How a channel's graph is made; tests put a recording graph here.
extern HRESULT (*g_CreateMusicGraph)(IGraphBuilder** graph);
