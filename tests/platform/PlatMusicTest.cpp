/*
 * Plays music files through a DirectShow filter graph and checks the mixed samples, the events and
 * the seeking. Sound is mixed by hand: time passes only when a test asks for frames, so a result
 * can be compared with the exact sample expected. A test writes a file, renders it, runs the graph
 * and then alternates between mixing and asking for events. The fixture holds one graph and its
 * interfaces, and the format test makes a new graph per file.
 */
#include <gtest/gtest.h>

#include <dshow.h>
#include <dsound.h>
#include <dsoundtesthooks.h>
#include <sndfile.h>

#include <cmath>
#include <string>
#include <vector>

#include "TestDir.h"
#include "WaveBuilder.h"

namespace {

// Widens byte by byte, which suits the plain ASCII names used here. The unsigned cast keeps a byte
// above 127 from becoming a negative value.
std::vector<WCHAR> Wide(const char* s) {
  std::vector<WCHAR> w;
  for (; *s; ++s) w.push_back(WCHAR(static_cast<unsigned char>(*s)));
  w.push_back(0);
  return w;
}

// A ProTracker module of one pattern at speed 1 (64 rows, 1.28 s): one looped
// square-wave sample played on the first row of channel 1.
std::string TinyModule() {
  std::string m(20, '\0');
  m.replace(0, 4, "tiny");
  for (int s = 0; s < 31; ++s) {
    // A sample header has 30 bytes: 22 for the name, then length, finetune, volume, repeat start
    // and repeat length. Word values are big-endian, so the low byte comes second. The 32 words
    // are the 64 bytes of sample data appended at the end.
    std::string header(30, '\0');
    if (s == 0) {
      header[22] = 0;
      header[23] = 32;  // length in words
      header[25] = 64;  // volume
      header[29] = 32;  // repeat length in words
    }
    m += header;
  }
  m += char(1);    // song length
  m += char(127);  // restart
  // The order table: position 0 plays pattern 0, and the song length of 1 ends it there.
  m += std::string(128, '\0');
  m += "M.K.";
  // 64 rows of 4 channels with 4 bytes per cell make 1024 bytes. The speed command sits in the
  // second channel, so the first is free for the note.
  std::string pattern(1024, '\0');
  const unsigned char row0[8] = {0x01, 0xAC, 0x10, 0x00, 0x00, 0x00, 0x0F, 0x01};  // C-3 sample 1; speed 1
  pattern.replace(0, 8, reinterpret_cast<const char*>(row0), 8);
  m += pattern;
  for (int i = 0; i < 64; ++i) m += char(i < 32 ? 100 : -100);
  return m;
}

class MusicGraph : public CTestDir {
 protected:
  void SetUp() override {
    CTestDir::SetUp();
    // Must be set before a graph plays, or sound would advance on its own between two checks.
    DSoundSetManualMixing(TRUE);
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&m_Graph)),
              S_OK);
    ASSERT_EQ(m_Graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_Control)), S_OK);
    ASSERT_EQ(m_Graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&m_Events)), S_OK);
    ASSERT_EQ(m_Graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&m_Seeking)), S_OK);
    ASSERT_EQ(m_Graph->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&m_Audio)), S_OK);
  }
  void TearDown() override {
    m_Audio->Release();
    m_Seeking->Release();
    m_Events->Release();
    m_Control->Release();
    m_Graph->Release();
    CTestDir::TearDown();
  }
  // The wide name is a temporary that lives until RenderFile returns.
  HRESULT Render(const char* name) { return m_Graph->RenderFile(Wide(name).data(), nullptr); }
  std::vector<float> Mix(int frames) {
    // Frames are stereo and interleaved, so frame n has its left sample at 2n and its right one at
    // 2n + 1.
    std::vector<float> out(frames * 2);
    DSoundMixForTest(out.data(), frames);
    return out;
  }
  // Mixes until the graph reports an event; the event code, or 0 after `limit` frames.
  LONG MixToEvent(int limit) {
    // Mixes whole blocks of 1024, so the limit is rounded up: 48000 means 47 blocks. Zero can
    // stand for no event because the codes tested for are not zero.
    for (int done = 0; done < limit; done += 1024) {
      Mix(1024);
      LONG code = 0;
      LONG_PTR p1 = 0, p2 = 0;
      if (m_Events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        m_Events->FreeEventParams(code, p1, p2);
        return code;
      }
    }
    return 0;
  }
  void WriteWave(const char* name, unsigned rate, const std::vector<int>& samples) {
    WriteFile(name, WaveFile16(1, rate, samples));
  }

  IGraphBuilder* m_Graph = nullptr;
  IMediaControl* m_Control = nullptr;
  IMediaEventEx* m_Events = nullptr;
  IMediaSeeking* m_Seeking = nullptr;
  IBasicAudio* m_Audio = nullptr;
};

// The sample 16384 is 0.5 of full scale. A volume of -600 is in hundredths of a decibel, so -6 dB
// gives a factor of 0.501187. Zero is full volume, and a positive value is refused. The mono file
// must sound the same in both channels.
TEST_F(MusicGraph, PlaysAtItsVolumeAndReportsTheEndOnce) {
  WriteWave("Music/Theme.wav", 48000, std::vector<int>(4000, 16384));
  ASSERT_EQ(Render("music\\THEME.WAV"), S_OK);
  ASSERT_EQ(m_Audio->put_Volume(-600), S_OK);
  EXPECT_EQ(m_Audio->put_Volume(1), E_INVALIDARG);
  for (float v : Mix(64)) EXPECT_EQ(v, 0.0f);  // stopped: silent
  ASSERT_EQ(m_Control->Run(), S_OK);
  const auto out = Mix(64);
  EXPECT_NEAR(out[10], 0.5f * 0.501187f, 1e-5);
  EXPECT_NEAR(out[11], 0.5f * 0.501187f, 1e-5);
  EXPECT_EQ(MixToEvent(48000), EC_COMPLETE);
  EXPECT_EQ(MixToEvent(4096), 0);  // at its end: silent, no second event
  for (float v : Mix(16)) EXPECT_EQ(v, 0.0f);
  // Seeking back while running plays the file again.
  LONGLONG zero = 0;
  ASSERT_EQ(m_Seeking->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
  EXPECT_NEAR(Mix(4)[0], 0.5f * 0.501187f, 1e-5);
  EXPECT_EQ(MixToEvent(48000), EC_COMPLETE);
}

TEST_F(MusicGraph, SegmentSeeksEndWithTheSegmentEvent) {
  WriteWave("loop.wav", 48000, std::vector<int>(3000, 1000));
  ASSERT_EQ(Render("loop.wav"), S_OK);
  DWORD caps = 0;
  m_Seeking->GetCapabilities(&caps);
  EXPECT_TRUE(caps & AM_SEEKING_CanDoSegments);
  LONGLONG zero = 0;
  // The segment flag changes which event marks the end: the graph reports EC_END_OF_SEGMENT
  // instead of EC_COMPLETE, and a caller can then loop.
  m_Seeking->SetPositions(&zero, AM_SEEKING_AbsolutePositioning | AM_SEEKING_Segment | AM_SEEKING_NoFlush, nullptr, 0);
  m_Control->Run();
  EXPECT_EQ(MixToEvent(48000), EC_END_OF_SEGMENT);
  LONGLONG duration = 0;
  m_Seeking->GetDuration(&duration);
  // Times are in units of 100 ns: 3000 frames at 48000 Hz are 62.5 ms, or 625000 units.
  EXPECT_EQ(duration, 3000LL * 10000000 / 48000);
}

TEST_F(MusicGraph, ResamplesToTheOutputRate) {
  WriteWave("ramp.wav", 24000, {0, 1000, 2000, 3000, 4000, 5000, 6000, 7000});
  ASSERT_EQ(Render("ramp.wav"), S_OK);
  m_Control->Run();
  const auto out = Mix(6);
  // At twice the file's rate every second output frame falls halfway between two samples. Steps of
  // 1000 therefore become steps of 500, which also shows that values are interpolated and not
  // repeated.
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(out[i * 2] * 32768.0f, 500.0f * i, 0.05f) << i;
}

// Two frames use up 100 and 200. The silent frames mixed during the pause use up nothing, so Run
// continues with 300. Stop does not rewind either, and the next frame is 400.
TEST_F(MusicGraph, StopAndPauseHoldThePlace) {
  WriteWave("ramp.wav", 48000, {100, 200, 300, 400, 500, 600, 700, 800});
  ASSERT_EQ(Render("ramp.wav"), S_OK);
  m_Control->Run();
  Mix(2);
  m_Control->Pause();
  EXPECT_EQ(Mix(2)[0], 0.0f);
  m_Control->Run();
  EXPECT_NEAR(Mix(1)[0] * 32768.0f, 300.0f, 0.05f);
  m_Control->Stop();
  OAFilterState state = -1;
  m_Control->GetState(0, &state);
  EXPECT_EQ(state, State_Stopped);
  m_Control->Run();
  EXPECT_NEAR(Mix(1)[0] * 32768.0f, 400.0f, 0.05f);
}

TEST_F(MusicGraph, DecodesEveryMusicFormat) {
  // Written through libsndfile at 0.25 of full scale, 48 k_Hz; the module is
  // written byte by byte. Each must render audible samples.
  struct Case {
    const char* name;
    int format;
  } cases[] = {{"a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
               {"a.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
               {"a.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},
               {"a.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
               {"a.mod", 0}};
  for (const Case& c : cases) {
    if (c.format) {
      SF_INFO info{};
      info.samplerate = 48000;
      info.channels = 1;
      info.format = c.format;
      SNDFILE* f = sf_open(c.name, SFM_WRITE, &info);
      ASSERT_NE(f, nullptr) << c.name << ": " << sf_strerror(nullptr);
      std::vector<float> tone(48000);
      for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.25f * float(std::sin(i * 2 * M_PI * 440 / 48000));
      sf_writef_float(f, tone.data(), sf_count_t(tone.size()));
      sf_close(f);
    } else {
      WriteFile(c.name, TinyModule());
    }
    // A graph of its own per file, so that the peak measured comes from this format alone.
    IGraphBuilder* graph = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&graph)),
              S_OK);
    ASSERT_EQ(graph->RenderFile(Wide(c.name).data(), nullptr), S_OK) << c.name;
    IMediaControl* control = nullptr;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    control->Run();
    Mix(4800);  // past any encoder delay
    float peak = 0.0f;
    for (float v : Mix(4800)) peak = std::max(peak, std::fabs(v));
    // Lossy formats do not return the exact samples, so the peak is only held between clearly
    // audible and full scale.
    EXPECT_GT(peak, 0.05f) << c.name;
    EXPECT_LT(peak, 1.0f) << c.name;
    control->Release();
    graph->Release();
  }
}

TEST_F(MusicGraph, ModulesEndAndReportIt) {
  WriteFile("Tiny.MOD", TinyModule());
  ASSERT_EQ(Render("tiny.mod"), S_OK);
  m_Control->Run();
  // Three seconds are enough for a song of 1.28 s. Its sample loops without end, so the end must
  // come from the song and not from silence.
  EXPECT_EQ(MixToEvent(48000 * 3), EC_COMPLETE);
}

// A directory counts as not found, like a missing file, while a file that exists but cannot be
// decoded gives a different code. None of the failed calls may leave something in the graph, which
// is why Run fails at the end.
TEST_F(MusicGraph, RefusalsGiveTheirResults) {
  WriteFile("noise.mp3", std::string(4000, 'x'));
  WriteFile("Folder/inside.txt", "x");
  struct Case {
    const char* name;
    HRESULT result;
  } cases[] = {{"missing.ogg", VFW_E_NOT_FOUND},
               {"Nowhere\\missing.ogg", VFW_E_NOT_FOUND},
               {"folder", VFW_E_NOT_FOUND},
               {"noise.mp3", VFW_E_UNKNOWN_FILE_TYPE}};
  for (const Case& c : cases) EXPECT_EQ(Render(c.name), c.result) << c.name;
  EXPECT_EQ(m_Control->Run(), VFW_E_CANNOT_RENDER);  // nothing rendered
}

TEST_F(MusicGraph, RemovingEveryFilterEmptiesTheGraph) {
  WriteWave("a.wav", 48000, std::vector<int>(100, 1000));
  ASSERT_EQ(Render("a.wav"), S_OK);
  // Rendering the same name again adds a second filter, so two have to be removed.
  ASSERT_EQ(Render("a.wav"), S_OK);
  IEnumFilters* e = nullptr;
  ASSERT_EQ(m_Graph->EnumFilters(&e), S_OK);
  IBaseFilter* f = nullptr;
  int removed = 0;
  while (e->Next(1, &f, nullptr) == S_OK) {
    f->Stop();
    EXPECT_EQ(m_Graph->RemoveFilter(f), S_OK);
    // The reference obtained from Next keeps the filter valid after the graph has let go of it, so
    // asking again is allowed.
    EXPECT_EQ(m_Graph->RemoveFilter(f), VFW_E_NOT_IN_GRAPH);
    f->Release();
    // Removing a filter changes the list being walked, so the enumeration starts over. The loop
    // ends because the graph shrinks each time.
    e->Reset();
    ++removed;
  }
  e->Release();
  EXPECT_EQ(removed, 2);
  EXPECT_EQ(m_Control->Run(), VFW_E_CANNOT_RENDER);
}

}  // namespace

namespace {

// Looping by segments: the end is reported while queued frames still play, and
// a seek without flush continues right after them.
TEST_F(MusicGraph, SegmentLoopsHaveNoGapAndFlushingSeeksJumpAtOnce) {
  // The ramp starts at 1, so a silent frame between two passes cannot be taken for a sample.
  std::vector<int> ramp(3000);
  for (int i = 0; i < 3000; ++i) ramp[i] = 1 + i;
  WriteWave("ramp.wav", 48000, ramp);
  ASSERT_EQ(Render("ramp.wav"), S_OK);
  LONGLONG zero = 0;
  const DWORD loopFlags = AM_SEEKING_AbsolutePositioning | AM_SEEKING_Segment | AM_SEEKING_NoFlush;
  m_Seeking->SetPositions(&zero, loopFlags, nullptr, 0);
  m_Control->Run();
  std::vector<float> heard;
  int ends = 0;
  while (heard.size() < 3000 * 5) {
    const auto out = Mix(512);
    for (std::size_t i = 0; i < out.size(); i += 2) heard.push_back(out[i]);
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // Takes out every waiting event, and each one gets a new seek to keep the loop going.
    while (m_Events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
      EXPECT_EQ(code, EC_END_OF_SEGMENT);
      m_Seeking->SetPositions(&zero, loopFlags, nullptr, 0);
      ++ends;
    }
  }
  EXPECT_GE(ends, 4);
  for (std::size_t i = 0; i < heard.size(); ++i)
    ASSERT_NEAR(heard[i] * 32768.0f, float(1 + i % 3000), 0.01f) << "frame " << i;
  // A flushing seek is heard in the next frame.
  m_Seeking->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, 0);
  // The loop was in the middle of a pass, after 30 blocks of 512 frames, so without the jump the
  // next value would be 361.
  EXPECT_NEAR(Mix(1)[0] * 32768.0f, 1.0f, 0.01f);
  LONGLONG position = -1;
  m_Seeking->GetCurrentPosition(&position);
  // One frame has been played since the seek, which is 208 units of 100 ns after rounding down.
  EXPECT_EQ(position, 10000000LL / 48000);
}

}  // namespace
