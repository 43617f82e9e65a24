/*
 * Drives the music channels without real playback by handing them a fake filter graph that answers
 * the COM calls and writes down the ones that matter. The fixture installs the fake through
 * g_CreateMusicGraph and writes a small ini for each test. The tests then open, play, loop and
 * stop channels and compare the text log with the exact sequence of calls expected. Calls()
 * empties the log as it reads it, so each comparison covers just what happened since the last one.
 * A second fixture leaves the real graph in place and counts mixed samples to show that a loop
 * really repeats.
 */
#include <gtest/gtest.h>

#include <dsound.h>
#include <dsoundtesthooks.h>

#include <string>
#include <vector>

#include "GameSys.h"
#include "MenuSys.h"
#include "Mot3dInit.h"
#include "KelIni.h"
#include "MusicChannel.h"
#include "SoundFamily.h"
#include "TestDir.h"
#include "WaveBuilder.h"

namespace {

// A graph that records what the channels ask of it, as one line a call.
class CRecordingGraph final : public IGraphBuilder,
                              public IMediaControl,
                              public IMediaEventEx,
                              public IMediaSeeking,
                              public IBasicAudio,
                              public IBaseFilter,
                              public IEnumFilters {
 public:
  // Only the four control interfaces are answered; other requests, IUnknown included, get a null
  // pointer and E_NOINTERFACE. The casts are needed because each base has its own vtable pointer
  // inside the object, so a plain "this" would call the wrong methods.
  HRESULT QueryInterface(REFIID riid, void** object) override {
    *object = nullptr;
    if (riid == IID_IMediaControl) *object = static_cast<IMediaControl*>(this);
    else if (riid == IID_IMediaEventEx) *object = static_cast<IMediaEventEx*>(this);
    else if (riid == IID_IMediaSeeking) *object = static_cast<IMediaSeeking*>(this);
    else if (riid == IID_IBasicAudio) *object = static_cast<IBasicAudio*>(this);
    else return E_NOINTERFACE;
    ++m_Refs;
    return S_OK;
  }
  ULONG AddRef() override { return ++m_Refs; }
  // The count never deletes anything, as the graph is a member of the fixture. It starts at 1 for
  // that owner.
  ULONG Release() override { return --m_Refs; }
  HRESULT RemoveFilter(IBaseFilter*) override {
    Log("RemoveFilter");
    m_Filters--;
    return S_OK;
  }
  // Rewinds the walk before handing itself out, so each enumeration begins at the first filter;
  // the added reference is the caller's to release.
  HRESULT EnumFilters(IEnumFilters** e) override {
    m_Walked = 0;
    *e = this;
    ++m_Refs;
    return S_OK;
  }
  HRESULT RenderFile(LPCWSTR file, LPCWSTR) override {
    std::string name;
    for (; *file; ++file) name += char(*file);
    Log("RenderFile " + name);
    // The name is logged before the failure is returned, and a failed render adds no filter, so a
    // later enumeration has nothing extra to remove.
    if (FAILED(m_RenderResult)) return m_RenderResult;
    ++m_Filters;
    return S_OK;
  }
  HRESULT Run() override { return Log("Run"), S_OK; }
  HRESULT Pause() override { return Log("Pause"), S_OK; }
  // One body overrides both IMediaControl::Stop and IBaseFilter::Stop, so stopping the graph and
  // then its one filter logs "Stop" twice. Pause is shared in the same way, while the filter's Run
  // takes a time and stays unlogged.
  HRESULT Stop() override { return Log("Stop"), S_OK; }
  HRESULT GetState(LONG, OAFilterState*) override { return S_OK; }
  // Hands out the queued codes in order and fails once the queue is empty, which is what ends a
  // caller's loop that drains events.
  HRESULT GetEvent(LONG* code, LONG_PTR* p1, LONG_PTR* p2, LONG) override {
    if (m_Events.empty()) return E_ABORT;
    *code = m_Events.front();
    *p1 = *p2 = 0;
    m_Events.erase(m_Events.begin());
    return S_OK;
  }
  HRESULT FreeEventParams(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }
  HRESULT SetNotifyWindow(OAHWND, LONG message, LONG_PTR) override {
    return Log("Notify " + std::to_string(message)), S_OK;
  }
  HRESULT GetCapabilities(DWORD* caps) override {
    *caps = m_Caps;
    return S_OK;
  }
  HRESULT GetDuration(LONGLONG*) override { return E_NOTIMPL; }
  HRESULT GetCurrentPosition(LONGLONG*) override { return E_NOTIMPL; }
  HRESULT SetPositions(LONGLONG* current, DWORD flags, LONGLONG*, DWORD) override {
    return Log("Seek " + std::to_string(*current) + " " + std::to_string(flags)), S_OK;
  }
  HRESULT put_Volume(LONG volume) override { return Log("Volume " + std::to_string(volume)), S_OK; }
  HRESULT get_Volume(LONG*) override { return E_NOTIMPL; }
  // One filter per rendered file; the enumerator is the graph itself.
  HRESULT Run(REFERENCE_TIME) override { return S_OK; }
  // The same object comes back for each counted filter. The walk is bounded by m_Filters, which
  // RemoveFilter lowers, so removing the one filter ends the enumeration at the next call.
  HRESULT Next(ULONG, IBaseFilter** filter, ULONG*) override {
    if (m_Walked >= m_Filters) return S_FALSE;
    ++m_Walked;
    *filter = static_cast<IBaseFilter*>(this);
    ++m_Refs;
    return S_OK;
  }
  HRESULT Skip(ULONG) override { return S_OK; }
  HRESULT Reset() override {
    m_Walked = 0;
    return S_OK;
  }

  void Log(const std::string& line) { m_Calls += line + "\n"; }

  std::string m_Calls;
  std::vector<LONG> m_Events;
  DWORD m_Caps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanDoSegments;
  HRESULT m_RenderResult = S_OK;
  int m_Filters = 0;
  int m_Walked = 0;
  int m_Refs = 1;
};

CRecordingGraph* s_Graph = nullptr;
int s_GraphsMade = 0;
HRESULT MakeRecordingGraph(IGraphBuilder** graph) {
  ++s_GraphsMade;
  // The channel gets a reference of its own to release, which leaves the fixture's count
  // untouched.
  s_Graph->AddRef();
  *graph = s_Graph;
  return S_OK;
}

float s_Draw = 0.0f;
float FixedDraw() { return s_Draw; }

class MusicChannels : public CTestDir {
 protected:
  // The graph maker is swapped before a channel can open anything. With a count of 0 and no folder
  // list there are still channels to use: tests that allocate none index up to channel 2, and
  // channel 1 has the folder "Win\".
  void SetUp() override {
    CTestDir::SetUp();
    DSoundSetManualMixing(TRUE);
    g_SoundPickDraw = FixedDraw;
    s_Graph = &m_Graph;
    s_GraphsMade = 0;
    m_SavedCreate = g_CreateMusicGraph;
    g_CreateMusicGraph = MakeRecordingGraph;
    AllocMusicChannels(0, nullptr);
    SetIni("");
  }
  // Channels go first because they may still hold pointers to m_Graph, which dies with the
  // fixture. The volume returns to MUSIC_OFF since it is a global that would carry over into the
  // next test.
  void TearDown() override {
    FreeMusicChannels();
    g_CreateMusicGraph = m_SavedCreate;
    delete g_MainIni;
    g_MainIni = nullptr;
    g_MusicVolume = MUSIC_OFF;
    CTestDir::TearDown();
  }
  // The extra lines land in the [Sound] section, so they must be keys of that section. The old ini
  // object is deleted and the file read anew, but nothing takes effect until the test calls a
  // function that reads the settings.
  void SetIni(const std::string& lines) {
    WriteFile("Orvale.Ini", "[Sound]\r\nSoundOn=0\r\nMusicPath=Mus\r\n" + lines);
    delete g_MainIni;
    g_MainIni = new CKelIni("Orvale.Ini");
  }
  std::string Calls() {
    std::string calls = m_Graph.m_Calls;
    m_Graph.m_Calls.clear();
    return calls;
  }

  CRecordingGraph m_Graph;
  HRESULT (*m_SavedCreate)(IGraphBuilder**) = nullptr;
};

TEST_F(MusicChannels, VolumeFromTheSettings) {
  struct Case {
    const char* lines;
    LONG volume;
  } cases[] = {{"", -271},
               {"MusicVolume=1.0\r\n", 0},
               {"MusicVolume=0\r\n", -10000},
               {"MusicVolume=16\r\n", 0},
               {"MusicVolume=-3\r\n", -10000},
               {"MusicVolume=0.0625\r\n", -2500},
               {"MusicOn=0\r\n", MUSIC_OFF}};
  // Values outside 0 to 1 are clamped: 16 gives the same 0 as 1.0, and -3 the same -10000 as 0.
  // MusicOn=0 yields MUSIC_OFF rather than a volume.
  for (const Case& c : cases) {
    SetIni(c.lines);
    SetMusicVolume();
    EXPECT_EQ(g_MusicVolume, c.volume) << c.lines;
  }
}

TEST_F(MusicChannels, ListsFoldersAndPrefixes) {
  const char* folders[] = {"", "Ov\\", "Menu", "None\\"};
  AllocMusicChannels(4, folders);
  WriteFile("Mus/Theme.ogg", "x");
  WriteFile("Mus/MenuB.wav", "x");
  WriteFile("Mus/menuA.wav", "x");
  WriteFile("Mus/Ov/b.mod", "x");
  WriteFile("Mus/Ov/A.xm", "x");
  WriteFile("Mus/Ov/Sub/c.wav", "x");
  strcpy(g_MusicPath, "Mus\\");
  struct Case {
    int channel;
    std::vector<std::string> names;
  } cases[] = {{0, {"menuA.wav", "MenuB.wav", "Theme.ogg"}}, {1, {"A.xm", "b.mod"}}, {2, {"A.wav", "B.wav"}}, {3, {}}};
  // An entry ending in a backslash is a folder, while "Menu" is a prefix on names in the music
  // folder. Prefix and sorting ignore case, the stored name drops the prefix ("MenuB.wav" becomes
  // "B.wav"), and subfolders are not entered, so Sub\c.wav is absent. A missing folder gives an
  // empty list.
  for (const Case& c : cases) {
    ASSERT_EQ(ListMusicFiles(c.channel), int(c.names.size())) << c.channel;
    for (std::size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(g_MusicFiles[c.channel][i], c.names[i]) << c.channel;
  }
  // The path of a picked name is always music path + folder entry + name.
  SetIni("");
  SetMusicVolume();
  s_Draw = 1.0f;  // the top of the generator's range is the last name
  EXPECT_EQ(PickMusic(2, nullptr), 1);
  EXPECT_EQ(g_MusicChannels[2].m_File, std::string("Mus\\MenuB.wav"));
  EXPECT_EQ(PickMusic(3, nullptr), 0);
}

TEST_F(MusicChannels, OpenCreatesOnceAndTheSameFileOnlyRewinds) {
  SetMusicVolume();
  ASSERT_EQ(OpenMusic(2, &g_MusicChannels[2], "Mus\\a.ogg"), 1);
  // The notify message is the event base plus the channel number: 32769 + 2 here, and 32770 for
  // channel 1 in a later test. The seek is to position 0 with flag 1, absolute positioning.
  EXPECT_EQ(Calls(), "Notify 32771\nRenderFile Mus\\a.ogg\nSeek 0 1\n");
  // The graph offers absolute seeking as well, but only the segment bit is kept.
  EXPECT_EQ(g_MusicChannels[2].m_CanSeek, AM_SEEKING_CanDoSegments);
  // Paths are compared without regard to case, so this counts as the file already open and is not
  // rendered again.
  ASSERT_EQ(OpenMusic(2, &g_MusicChannels[2], "MUS\\A.OGG"), 1);
  EXPECT_EQ(Calls(), "Stop\nSeek 0 1\n");
  ASSERT_EQ(OpenMusic(2, &g_MusicChannels[2], "Mus\\b.ogg"), 1);
  EXPECT_EQ(Calls(), "Stop\nStop\nRemoveFilter\nRenderFile Mus\\b.ogg\nSeek 0 1\n");  // the graph, then its filter
  EXPECT_EQ(s_GraphsMade, 1);
  m_Graph.m_RenderResult = VFW_E_UNKNOWN_FILE_TYPE;
  testing::internal::CaptureStdout();
  EXPECT_EQ(OpenMusic(2, &g_MusicChannels[2], "Mus\\c.txt"), 0);
  m_Graph.m_RenderResult = E_NOTIMPL;
  EXPECT_EQ(OpenMusic(2, &g_MusicChannels[2], "Mus\\d.txt"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Warning : can't open Music 'Mus\\c.txt' (reason = The media type of this file is not recognized)\n"
            "Warning : can't open Music 'Mus\\d.txt' (reason = Unknow Error !!!)\n");
}

TEST_F(MusicChannels, LoopingChannelsRewindAtTheirEnd) {
  struct Case {
    DWORD caps;
    int loop;
    const char* calls;
  } cases[] = {
      {AM_SEEKING_CanDoSegments, 1, "Seek 0 49\n"},
      {AM_SEEKING_CanSeekAbsolute, 1, "Seek 0 1\n"},
      {AM_SEEKING_CanDoSegments, 0, ""},
  };
  SetMusicVolume();
  for (const Case& c : cases) {
    // Releasing the channel forces a fresh open, and the capabilities must be set before it
    // because they are read while opening.
    g_MusicChannels[0].Release();
    m_Graph.m_Caps = c.caps;
    OpenMusic(0, &g_MusicChannels[0], "Mus\\a.ogg");
    PlayMusic(0, c.loop, MUSIC_OFF, 1);
    // Drops the calls made by opening and playing, so that only the reaction to the events is
    // compared.
    Calls();
    m_Graph.m_Events = {EC_COMPLETE};
    OnMusicEvent(0);
    m_Graph.m_Events = {EC_END_OF_SEGMENT, 99};
    OnMusicEvent(0);
    // Both end codes cause one rewind each on a looping channel, and the unknown code 99 causes
    // none. Flags 49 are absolute (1) + segment (16) + no flush (32), used when the graph can do
    // segments; otherwise a plain absolute seek is made.
    EXPECT_EQ(Calls(), std::string(c.calls) + (c.loop ? c.calls : "")) << c.caps << " " << c.loop;
  }
}

TEST_F(MusicChannels, PlayMakesTheChannelCurrentEvenWhileOff) {
  SetIni("MusicOn=0\r\n");
  StartMusicFromSettings();
  EXPECT_EQ(PickMusic(1, "a.ogg"), 1);  // only remembered
  PlayMusic(1, 1, MUSIC_OFF, 1);
  EXPECT_EQ(g_CurrentMusic, 1);
  EXPECT_EQ(Calls(), "");
  EXPECT_EQ(g_MusicChannels[1].m_File, std::string("Mus\\Win\\a.ogg"));
  // Music on again: InitSound's music part opens the remembered file and plays the current channel.
  SetIni("MusicVolume=1.0\r\n");
  StartMusicFromSettings();
  EXPECT_EQ(Calls(), "Notify 32770\nRenderFile Mus\\Win\\a.ogg\nSeek 0 1\nVolume 0\nRun\n");
  StopAllMusic();
  EXPECT_EQ(Calls(), "Stop\n");
  EXPECT_EQ(g_MusicChannels[1].m_Graph, nullptr);
}

// The real graph: a looping channel plays its file again after each end.
class MusicChannelsPlaying : public CTestDir {
 protected:
  void TearDown() override {
    FreeMusicChannels();
    delete g_MainIni;
    g_MainIni = nullptr;
    g_MusicVolume = MUSIC_OFF;
    CTestDir::TearDown();
  }
};

TEST_F(MusicChannelsPlaying, LoopsWithoutEnding) {
  DSoundSetManualMixing(TRUE);
  WriteFile("Orvale.Ini", "[Sound]\r\nSoundOn=0\r\nMusicPath=Mus\r\nMusicVolume=1\r\n");
  g_MainIni = new CKelIni("Orvale.Ini");
  WriteFile("Mus/Ov/Loop.wav", WaveFile16(1, 48000, std::vector<int>(1500, 8192)));
  const char* folders[] = {"", "Ov\\"};
  AllocMusicChannels(2, folders);
  StartMusicFromSettings();
  ASSERT_EQ(PickMusic(1, "loop.wav"), 1);
  PlayMusic(1, 1, MUSIC_OFF, 1);
  int loud = 0;
  std::vector<float> out(2048);
  // The 8 blocks of 1024 stereo frames make 8192 frames, over five passes of the 1500-frame file.
  // The sample 8192 / 32768 is 0.25, unchanged at full music volume, and the step of 2 reads the
  // left channel. A file played once could give at most 1500 matches, so more than 4500 needs a
  // fourth pass. OnMusicEvent is called between blocks because no window delivers the events here.
  for (int block = 0; block < 8; ++block) {
    DSoundMixForTest(out.data(), 1024);
    for (int i = 0; i < 2048; i += 2) loud += out[i] == 0.25f;
    OnMusicEvent(1);  // the window procedure's part
  }
  EXPECT_GT(loud, 1500 * 3);
}

}  // namespace
