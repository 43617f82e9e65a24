// The music filter graph: each RenderFile adds one source filter that decodes
// its file (libsndfile, else libopenmpt) into the sound output's stream. The
// audio thread decodes a little ahead of what it plays, as a renderer keeps
// data queued: with segment seeking the end of the file is reported
// (EC_END_OF_SEGMENT) as soon as it is decoded, while the queue still plays, so
// a seek without flush (AM_SEEKING_NoFlush) continues the next pass without a
// gap; otherwise EC_COMPLETE comes once everything has been heard. The graph
// then stays silent at its end until it is seeked, as a running graph does.
#include <dshow.h>

#include <sndfile.h>
#include <libopenmpt/libopenmpt.h>
#include <winuser.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "PlatAudio.h"
#include "PlatUnknown.h"
#include "PlatformLocal.h"

namespace {

constexpr LONGLONG UNITS = 10000000;  // REFERENCE_TIME units a second
// Frames decoded beyond what the device takes: room for the main thread to
// answer an end of segment before the queue runs dry (170 ms).
constexpr int DECODE_AHEAD = 8192;

// A file decoded to stereo float at the output rate.
class CDecoder {
 public:
  virtual ~CDecoder() = default;
  // Frames written; fewer than asked only at the end.
  virtual int Read(float* out, int frames) = 0;
  virtual void Rewind() = 0;
  virtual LONGLONG LengthFrames() const = 0;
};

class CSndFileDecoder final : public CDecoder {
 public:
  static std::unique_ptr<CDecoder> Open(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return nullptr;
    if (info.channels < 1 || info.samplerate < 1) {
      sf_close(file);
      return nullptr;
    }
    return std::unique_ptr<CDecoder>(new CSndFileDecoder(file, info));
  }
  ~CSndFileDecoder() override { sf_close(m_File); }

  int Read(float* out, int frames) override {
    // Linear interpolation between the two source frames around the output time.
    const double step = double(m_Info.samplerate) / PLAT_AUDIO_RATE;
    int done = 0;
    while (done < frames) {
      if (!m_Primed && !Prime()) break;
      out[done * 2] = m_Prev[0] + (m_Cur[0] - m_Prev[0]) * float(m_Phase);
      out[done * 2 + 1] = m_Prev[1] + (m_Cur[1] - m_Prev[1]) * float(m_Phase);
      ++done;
      m_Phase += step;
      bool ended = false;
      while (m_Phase >= 1.0) {
        m_Phase -= 1.0;
        // The last frame of the file is still heard before the end.
        if (m_Last) {
          ended = true;
          break;
        }
        m_Prev[0] = m_Cur[0];
        m_Prev[1] = m_Cur[1];
        if (!NextFrame(m_Cur)) {
          m_Cur[0] = m_Prev[0];
          m_Cur[1] = m_Prev[1];
          m_Last = true;
        }
      }
      if (ended) {
        m_AtEnd = true;
        break;
      }
    }
    return done;
  }
  void Rewind() override {
    sf_seek(m_File, 0, SEEK_SET);
    m_Block.clear();
    m_At = 0;
    m_Primed = false;
    m_AtEnd = false;
    m_Last = false;
    m_Phase = 0.0;
  }
  LONGLONG LengthFrames() const override { return LONGLONG(m_Info.frames) * PLAT_AUDIO_RATE / m_Info.samplerate; }

 private:
  CSndFileDecoder(SNDFILE* file, const SF_INFO& info) : m_File(file), m_Info(info) {}

  bool Prime() {
    if (m_AtEnd || !NextFrame(m_Prev)) return false;
    if (!NextFrame(m_Cur)) {
      m_Cur[0] = m_Prev[0];
      m_Cur[1] = m_Prev[1];
      m_Last = true;
    }
    m_Primed = true;
    return true;
  }
  bool NextFrame(float* frame) {
    if (m_At >= m_Block.size()) {
      const int channels = m_Info.channels;
      std::vector<float> raw(std::size_t(BLOCK) * channels);
      const sf_count_t got = sf_readf_float(m_File, raw.data(), BLOCK);
      if (got <= 0) return false;
      m_Block.resize(std::size_t(got) * 2);
      for (sf_count_t i = 0; i < got; ++i) {
        const float* f = &raw[std::size_t(i) * channels];
        m_Block[i * 2] = f[0];
        m_Block[i * 2 + 1] = channels > 1 ? f[1] : f[0];
      }
      m_At = 0;
    }
    frame[0] = m_Block[m_At];
    frame[1] = m_Block[m_At + 1];
    m_At += 2;
    return true;
  }

  static constexpr int BLOCK = 1024;
  SNDFILE* m_File;
  SF_INFO m_Info;
  std::vector<float> m_Block;  // stereo frames read ahead
  std::size_t m_At = 0;
  float m_Prev[2] = {0, 0};
  float m_Cur[2] = {0, 0};
  double m_Phase = 0.0;
  bool m_Primed = false;
  bool m_Last = false;  // m_Prev is the file's last frame
  bool m_AtEnd = false;
};

class CModuleDecoder final : public CDecoder {
 public:
  static std::unique_ptr<CDecoder> Open(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    std::vector<char> bytes;
    char chunk[65536];
    ssize_t got;
    while ((got = read(fd, chunk, sizeof chunk)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    close(fd);
    if (bytes.empty()) return nullptr;
    int error = 0;
    openmpt_module* module =
        openmpt_module_create_from_memory2(bytes.data(), bytes.size(), openmpt_log_func_silent, nullptr,
                                           openmpt_error_func_ignore, nullptr, &error, nullptr, nullptr);
    if (!module) return nullptr;
    return std::unique_ptr<CDecoder>(new CModuleDecoder(module));
  }
  ~CModuleDecoder() override { openmpt_module_destroy(m_Module); }
  int Read(float* out, int frames) override {
    return int(openmpt_module_read_interleaved_float_stereo(m_Module, PLAT_AUDIO_RATE, std::size_t(frames), out));
  }
  void Rewind() override { openmpt_module_set_position_seconds(m_Module, 0.0); }
  LONGLONG LengthFrames() const override {
    return LONGLONG(openmpt_module_get_duration_seconds(m_Module) * PLAT_AUDIO_RATE);
  }

 private:
  explicit CModuleDecoder(openmpt_module* module) : m_Module(module) {}
  openmpt_module* m_Module;
};

class CFilterGraph;

}  // namespace

template <>
inline const GUID* const PlatInterfaceId<IBaseFilter> = &IID_IBaseFilter;
template <>
inline const GUID* const PlatInterfaceId<IGraphBuilder> = &IID_IGraphBuilder;
template <>
inline const GUID* const PlatInterfaceId<IMediaControl> = &IID_IMediaControl;
template <>
inline const GUID* const PlatInterfaceId<IMediaEventEx> = &IID_IMediaEventEx;
template <>
inline const GUID* const PlatInterfaceId<IMediaSeeking> = &IID_IMediaSeeking;
template <>
inline const GUID* const PlatInterfaceId<IBasicAudio> = &IID_IBasicAudio;

namespace {

// One source filter: a decoder and where it stands.
class CSourceFilter final : public CPlatUnknown<IBaseFilter> {
 public:
  CSourceFilter(CFilterGraph* graph, std::unique_ptr<CDecoder> decoder)
      : m_Graph(graph), m_Decoder(std::move(decoder)) {}
  HRESULT Stop() override;
  HRESULT Pause() override { return S_OK; }
  HRESULT Run(REFERENCE_TIME) override { return S_OK; }

  // Decodes until `target` frames are queued or the file ends.
  void DecodeAhead(int target) {
    float block[2 * 1024];
    while (!m_AtEnd && QueuedFrames() < std::size_t(target)) {
      const int want = std::min(1024, target - int(QueuedFrames()));
      const int got = m_Decoder->Read(block, want);
      m_Queue.insert(m_Queue.end(), block, block + got * 2);
      m_Position += got;
      if (got < want) m_AtEnd = true;
    }
  }
  // Adds up to `frames` queued frames into `out`.
  void PlayInto(float* out, int frames, float gain) {
    const int n = int(std::min<std::size_t>(std::size_t(frames), QueuedFrames()));
    for (int i = 0; i < n * 2; ++i) out[i] += m_Queue[m_Played + std::size_t(i)] * gain;
    m_Played += std::size_t(n) * 2;
    if (m_Played * 2 >= m_Queue.size()) {  // keep the queue's storage from growing
      m_Queue.erase(m_Queue.begin(), m_Queue.begin() + std::ptrdiff_t(m_Played));
      m_Played = 0;
    }
  }
  std::size_t QueuedFrames() const { return (m_Queue.size() - m_Played) / 2; }
  void Flush() {
    m_Queue.clear();
    m_Played = 0;
  }

  CFilterGraph* m_Graph;  // null once removed
  std::unique_ptr<CDecoder> m_Decoder;
  LONGLONG m_Position = 0;     // frames decoded
  bool m_AtEnd = false;        // the decoder reached the end
  std::vector<float> m_Queue;  // stereo frames decoded, not yet heard, from m_Played on
  std::size_t m_Played = 0;
};

class CFilterEnum final : public CPlatUnknown<IEnumFilters> {
 public:
  explicit CFilterEnum(std::vector<CSourceFilter*> filters) : m_Filters(std::move(filters)) {
    for (auto* f : m_Filters) f->AddRef();
  }
  ~CFilterEnum() override;
  HRESULT Next(ULONG count, IBaseFilter** filters, ULONG* fetched) override {
    if (!filters) return E_POINTER;
    ULONG n = 0;
    while (n < count && m_At < m_Filters.size()) {
      filters[n] = m_Filters[m_At++];
      filters[n]->AddRef();
      ++n;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    m_At = std::min(m_Filters.size(), m_At + count);
    return m_At < m_Filters.size() ? S_OK : S_FALSE;
  }
  HRESULT Reset() override;
  CFilterGraph* m_Graph = nullptr;

 private:
  std::vector<CSourceFilter*> m_Filters;  // the snapshot walked
  std::size_t m_At = 0;
};

// The graph and every interface it answers for share one reference count.
class CFilterGraph final
    : public CPlatUnknown<IGraphBuilder, IMediaControl, IMediaEventEx, IMediaSeeking, IBasicAudio> {
 public:
  CFilterGraph() {
    m_HasDevice = PlatAudioAcquire();
    m_Stream = std::make_shared<CStream>(this);
    PlatAudioAddStream(m_Stream);
  }
  ~CFilterGraph() override {
    PlatAudioRemoveStream(m_Stream.get());
    {
      // The audio thread may still hold the stream; after this it mixes nothing.
      std::lock_guard<std::mutex> gate(m_Stream->m_Gate);
      m_Stream->m_Graph = nullptr;
    }
    {
      std::lock_guard<std::mutex> lock(m_Lock);
      for (auto* f : m_Filters) {
        f->m_Graph = nullptr;
        f->Release();
      }
      m_Filters.clear();
    }
    if (m_HasDevice) PlatAudioRelease();
  }

  // IGraphBuilder
  HRESULT RemoveFilter(IBaseFilter* filter) override {
    std::lock_guard<std::mutex> lock(m_Lock);
    auto it = std::find(m_Filters.begin(), m_Filters.end(), filter);
    if (!filter || it == m_Filters.end()) return VFW_E_NOT_IN_GRAPH;
    (*it)->m_Graph = nullptr;
    (*it)->Release();
    m_Filters.erase(it);
    return S_OK;
  }
  HRESULT EnumFilters(IEnumFilters** enumerator) override {
    if (!enumerator) return E_POINTER;
    std::lock_guard<std::mutex> lock(m_Lock);
    auto* e = new CFilterEnum(m_Filters);
    e->m_Graph = this;
    AddRef();
    *enumerator = e;
    return S_OK;
  }
  HRESULT RenderFile(LPCWSTR file, LPCWSTR) override {
    if (!file) return E_POINTER;
    std::string name;
    for (const WCHAR* c = file; *c; ++c) name += char(*c < 256 ? *c : '?');
    std::string path;
    struct stat st;
    if (!PlatResolvePath(name.c_str(), &path) || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      return VFW_E_NOT_FOUND;
    std::unique_ptr<CDecoder> decoder = CSndFileDecoder::Open(path);
    if (!decoder) decoder = CModuleDecoder::Open(path);
    if (!decoder) return VFW_E_UNKNOWN_FILE_TYPE;
    auto* filter = new CSourceFilter(this, std::move(decoder));
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Filters.push_back(filter);
    return S_OK;
  }

  // IMediaControl
  HRESULT Run() override {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_Filters.empty()) return VFW_E_CANNOT_RENDER;
    m_State = State_Running;
    return S_OK;
  }
  HRESULT Pause() override {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_State = State_Paused;
    return S_OK;
  }
  HRESULT Stop() override {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_State = State_Stopped;
    return S_OK;
  }
  HRESULT GetState(LONG, OAFilterState* state) override {
    if (!state) return E_POINTER;
    std::lock_guard<std::mutex> lock(m_Lock);
    *state = m_State;
    return S_OK;
  }

  // IMediaEventEx
  HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG) override {
    if (!code || !param1 || !param2) return E_POINTER;
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_Events.empty()) return E_ABORT;
    *code = m_Events.front();
    *param1 = 0;
    *param2 = 0;
    m_Events.pop_front();
    return S_OK;
  }
  HRESULT FreeEventParams(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }
  HRESULT SetNotifyWindow(OAHWND hwnd, LONG message, LONG_PTR instance) override {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_NotifyWindow = hwnd;
    m_NotifyMessage = message;
    m_NotifyInstance = instance;
    return S_OK;
  }

  // IMediaSeeking
  HRESULT GetCapabilities(DWORD* capabilities) override {
    if (!capabilities) return E_POINTER;
    *capabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
                    AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetDuration | AM_SEEKING_CanDoSegments;
    return S_OK;
  }
  HRESULT GetDuration(LONGLONG* duration) override {
    if (!duration) return E_POINTER;
    std::lock_guard<std::mutex> lock(m_Lock);
    LONGLONG frames = 0;
    for (auto* f : m_Filters) frames = std::max(frames, f->m_Decoder->LengthFrames());
    *duration = frames * UNITS / PLAT_AUDIO_RATE;
    return S_OK;
  }
  HRESULT GetCurrentPosition(LONGLONG* position) override {
    if (!position) return E_POINTER;
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_Filters.empty()) {
      *position = 0;
    } else {
      const CSourceFilter* f = m_Filters.front();
      *position = (f->m_Position - LONGLONG(f->QueuedFrames())) * UNITS / PLAT_AUDIO_RATE;
    }
    return S_OK;
  }
  HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG*, DWORD) override {
    const DWORD how = currentFlags & AM_SEEKING_PositioningBitsMask;
    if (how == AM_SEEKING_NoPositioning) return S_OK;
    if (!current) return E_POINTER;
    // Files decode forwards: a seek goes back to the start, then skips ahead.
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Segment = currentFlags & AM_SEEKING_Segment;
    for (auto* f : m_Filters) {
      LONGLONG target = *current * PLAT_AUDIO_RATE / UNITS;
      if (how == AM_SEEKING_RelativePositioning) target += f->m_Position - LONGLONG(f->QueuedFrames());
      // Without NoFlush what is queued is dropped: the new place is heard at once.
      if (!(currentFlags & AM_SEEKING_NoFlush)) f->Flush();
      target = std::max<LONGLONG>(0, target);
      f->m_Decoder->Rewind();
      f->m_Position = 0;
      f->m_AtEnd = false;
      float skip[2 * 1024];
      while (f->m_Position < target) {
        const int want = int(std::min<LONGLONG>(1024, target - f->m_Position));
        const int got = f->m_Decoder->Read(skip, want);
        f->m_Position += got;
        if (got < want) {
          f->m_AtEnd = true;
          break;
        }
      }
    }
    m_EndSent = false;
    return S_OK;
  }

  // IBasicAudio
  HRESULT put_Volume(LONG volume) override {
    if (volume < -10000 || volume > 0) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Volume = volume;
    m_Gain = volume <= -10000 ? 0.0f : float(std::pow(10.0, volume / 2000.0));
    return S_OK;
  }
  HRESULT get_Volume(LONG* volume) override {
    if (!volume) return E_POINTER;
    std::lock_guard<std::mutex> lock(m_Lock);
    *volume = m_Volume;
    return S_OK;
  }

  std::vector<CSourceFilter*> SnapshotFilters() {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Filters;
  }

 private:
  struct CStream final : CPlatAudioStream {
    explicit CStream(CFilterGraph* graph) : m_Graph(graph) {}
    void MixInto(float* out, int frames) override {
      // The graph outlives its registration: it unregisters before it goes,
      // and the mixer holds this stream, not the graph.
      std::lock_guard<std::mutex> guard(m_Gate);
      if (m_Graph) m_Graph->MixLocked(out, frames);
    }
    std::mutex m_Gate;
    CFilterGraph* m_Graph;
  };

  void MixLocked(float* out, int frames) {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_State != State_Running || m_Filters.empty()) return;
    bool allDecoded = true;
    bool allHeard = true;
    for (auto* f : m_Filters) {
      f->DecodeAhead(frames + DECODE_AHEAD);
      f->PlayInto(out, frames, m_Gain);
      if (!f->m_AtEnd) allDecoded = false;
      if (!f->m_AtEnd || f->QueuedFrames() > 0) allHeard = false;
    }
    if (!m_EndSent && (m_Segment ? allDecoded : allHeard)) {
      m_EndSent = true;
      m_Events.push_back(m_Segment ? EC_END_OF_SEGMENT : EC_COMPLETE);
      Notify();
    }
  }

  void Notify() {
    if (m_NotifyWindow)
      PostMessageA(reinterpret_cast<HWND>(m_NotifyWindow), UINT(m_NotifyMessage), 0, LPARAM(m_NotifyInstance));
  }

  bool m_HasDevice = false;
  std::shared_ptr<CStream> m_Stream;
  // Under m_Lock, shared with the audio thread.
  std::mutex m_Lock;
  std::vector<CSourceFilter*> m_Filters;
  OAFilterState m_State = State_Stopped;
  std::deque<LONG> m_Events;
  bool m_Segment = false;
  bool m_EndSent = false;
  LONG m_Volume = 0;
  float m_Gain = 1.0f;
  OAHWND m_NotifyWindow = 0;
  LONG m_NotifyMessage = 0;
  LONG_PTR m_NotifyInstance = 0;

  friend struct CStream;
};

HRESULT CSourceFilter::Stop() { return S_OK; }

CFilterEnum::~CFilterEnum() {
  for (auto* f : m_Filters) f->Release();
  if (m_Graph) static_cast<IGraphBuilder*>(m_Graph)->Release();
}

HRESULT CFilterEnum::Reset() {
  m_At = 0;
  if (m_Graph) {
    std::vector<CSourceFilter*> now = m_Graph->SnapshotFilters();
    for (auto* f : now) f->AddRef();
    for (auto* f : m_Filters) f->Release();
    m_Filters = std::move(now);
  }
  return S_OK;
}

}  // namespace

HRESULT PlatCreateFilterGraph(REFIID iid, void** object) {
  auto* graph = new CFilterGraph;
  const HRESULT hr = graph->QueryInterface(iid, object);
  graph->Release();
  return hr;
}
