/*
 * Loads weighted groups of DirectSound effects from an ini file and plays them, applying volume,
 * pan and speed when a sound starts. InitSound has to run first: it sets up the device, builds the
 * family array and fills each family from one comma-separated ini value. Running it again drops
 * the families and loads them anew on the device it already has. PlayFamilySound then picks a slot
 * by weight and starts it. While sound is off or has failed, g_SoundFamilyCount stays 0, so play
 * and volume calls find no family to act on.
 */
#include "SoundFamily.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Dispx8.h"
#include "GameSys.h"
#include "MenuSys.h"
#include "Mot3dInit.h"
#include "KelIni.h"
#include "KelPrint.h"
#include "KelRandom.h"
#include "KelSound.h"
#include "KelString.h"
#include "MusicChannel.h"
#include "KelSystem.h"

SoundSystem* g_SoundSystem = nullptr;
SoundFamily* g_SoundFamilies = nullptr;
int g_SoundFamilyCount = 0;
int g_SoundReady = 0;
int g_PanChange = 0;
float g_FxVolume = 1.0f;

namespace {
float DrawSystemRandom() { return g_SystemRandom.Next(); }
}  // namespace

float (*g_SoundPickDraw)() = DrawSystemRandom;

namespace {

constexpr int SOUND_VALUE_SIZE = 1024;
constexpr int SOUND_PATH_SIZE = 128;

void IniString(const char* key, const char* defaultText, char* buffer, int size) {
  if (g_MainIni) g_MainIni->GetString("Sound", key, defaultText, buffer, size);
  else Strncpy(buffer, defaultText, size);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The two characters of a key number: '0' + n / 10, '0' + n % 10.
void KeyName(char* key, int n) { std::snprintf(key, 8, "Sound%c%c", char('0' + n / 10), char('0' + n % 10)); }

// Counts the non-blank pieces between commas, by the same rule LoadFamily uses to skip pieces, so
// the slots allocated match the slots filled: "a 2, ,b" gives 2.
int CountItems(const char* value) {
  int items = 0;
  for (const char* p = value; *p;) {
    const char* end = std::strchr(p, ',');
    if (!end) end = p + std::strlen(p);
    bool any = false;
    for (const char* q = p; q < end; ++q)
      if (!IsBlank(*q)) any = true;
    if (any) ++items;
    p = *end ? end + 1 : end;
  }
  return items;
}

// Loads the sounds of one family from its ini value; 0 when it has none.
int LoadFamily(SoundFamily& family, CKelIni& ini, const char* section, const char* key, const char* folder,
               DWORD flags) {
  char value[SOUND_VALUE_SIZE];
  ini.GetString(section, key, "", value, SOUND_VALUE_SIZE);
  const int items = CountItems(value);
  if (items == 0) return 0;
  family.Alloc(items);
  char firstName[SOUND_VALUE_SIZE] = "";
  int k = 0;
  for (char* p = value; *p && k < items;) {
    char* end = std::strchr(p, ',');
    if (end) *end = '\0';
    char* next = end ? end + 1 : p + std::strlen(p);
    // Split the item at runs of blanks: name, weight, and nothing more.
    char* parts[3] = {nullptr, nullptr, nullptr};
    int count = 0;
    // Splits in place by turning blanks into terminators, so the parts point into value. A third
    // word is noted only to trigger the warning below.
    for (char* q = p; *q;) {
      while (IsBlank(*q)) *q++ = '\0';
      if (!*q) break;
      if (count < 3) parts[count] = q;
      ++count;
      while (*q && !IsBlank(*q)) ++q;
    }
    p = next;
    if (count == 0) continue;
    if (k == 0) Strncpy(firstName, parts[0], SOUND_VALUE_SIZE, 0);
    char path[SOUND_PATH_SIZE];
    std::snprintf(path, sizeof path, "%s%s", folder, parts[0]);
    if (FAILED(g_SoundSystem->CreateSound(&family.m_Sounds[k], path, flags, GUID_NULL, 1))) {
      std::printf("Warning : can't load sound '%s' '%s'\n", key, path);
      // A failed file keeps its slot and its weight, so later sounds keep their index. A pick that
      // lands on it plays nothing.
      family.m_Sounds[k] = nullptr;
    }
    float weight = parts[1] ? float(IniStrtod(parts[1])) : 0.0f;
    if (count > 2) std::printf("Warning: too much space in Sound '%s' of Family '%s'\n", parts[0], firstName);
    // A missing weight and a written 0 both become 1.
    if (weight == 0.0f) weight = 1.0f;
    family.m_Weights[k] = weight;
    family.m_TotalWeight += weight;
    ++k;
  }
  return 1;
}

}  // namespace

SoundFamily::SoundFamily() : m_Sounds(nullptr), m_Weights(nullptr), m_TotalWeight(0.0f), m_Count(0) {}

SoundFamily::~SoundFamily() { Free(); }

void SoundFamily::Alloc(int n) {
  Free();
  if (n <= 0) return;
  m_Count = n;
  // Zeroed slots let Free and the play code run on a family that is only partly loaded.
  m_Sounds = new CSound*[n]();
  m_Weights = new float[n]();
  m_TotalWeight = 0.0f;
}

void SoundFamily::Free() {
  if (m_Sounds)
    for (int i = 0; i < m_Count; ++i) delete m_Sounds[i];
  delete[] m_Sounds;
  delete[] m_Weights;
  m_Sounds = nullptr;
  m_Weights = nullptr;
  m_TotalWeight = 0.0f;
  m_Count = 0;
}

// The fourth root turns the linear level into DirectSound's hundredths of a decibel: 1 gives 0,
// 0.0625 gives 0.5 * 10000 - 10000 = -5000, and 0 gives -10000, which is silence.
void SoundFamily::SetVolume(float x, int index) {
  float level = g_FxVolume * x;
  // Written as a negation so that a NaN level also becomes silence.
  if (!(level > 0.0f)) level = 0.0f;
  LONG volume = LONG(10000.0 * std::pow(double(level), 0.25) - 10000.0);
  if (volume > DSBVOLUME_MAX) volume = DSBVOLUME_MAX;
  if (volume < DSBVOLUME_MIN) volume = DSBVOLUME_MIN;
  for (int i = 0; i < m_Count; ++i) {
    if (index >= 0 && i != index) continue;
    if (!m_Sounds[i]) continue;
    if (LPDIRECTSOUNDBUFFER buffer = m_Sounds[i]->GetBuffer(0)) buffer->SetVolume(volume);
  }
}

void SoundFamily::Stop(int index) {
  for (int i = 0; i < m_Count; ++i) {
    if (index >= 0 && i != index) continue;
    if (m_Sounds[i]) m_Sounds[i]->Stop();
  }
}

SoundFamily* GetSoundFamily(int index) {
  return index >= 0 && index < g_SoundFamilyCount ? &g_SoundFamilies[index] : nullptr;
}

// Sets each sound back to the plain effects volume, so a volume given to an earlier
// PlayFamilySound call is lost.
void ApplyFxVolumeBase() {
  double volume = MainDouble("Sound", "FxVolume", 1.0);
  if (volume < 0.0) volume = 0.0;
  if (volume > 1.0) volume = 1.0;
  g_FxVolume = float(volume);
  for (int i = 0; i < g_SoundFamilyCount; ++i) g_SoundFamilies[i].SetVolume(1.0f, -1);
}

void InitSound() {
  std::printf("\n=====> Sound init <=====\n");
  g_SoundReady = 0;
  g_SoundFamilyCount = 0;
  // The old sounds go before the device is touched, since a failed setup below releases it.
  delete[] g_SoundFamilies;
  g_SoundFamilies = nullptr;

  if (MainInt("Sound", "SoundOn", 1)) {
    const bool isNew = !g_SoundSystem;
    if (isNew) g_SoundSystem = new SoundSystem;
    const int softwareMixing = MainInt("Sound", "SoftwareMixing", 0);
    g_PanChange = MainInt("Sound", "PanChange", 0);
    const int frequency = MainInt("Sound", "Frequency", 22050);
    const int bits = MainInt("Sound", "NbBits", 16);
    const int coop = MainInt("Sound", "Coop", 1);
    // Only a new device takes the cooperative level; a later run changes just the primary format,
    // so a new Coop value has no effect then.
    const HRESULT hr = isNew ? g_SoundSystem->Initialize(g_MainWindow, coop ? DSSCL_PRIORITY : DSSCL_NORMAL, 1,
                                                         DWORD(frequency), DWORD(bits))
                             : g_SoundSystem->SetPrimaryFormat(1, DWORD(frequency), DWORD(bits));
    if (FAILED(hr)) {
      g_SoundSystem->Release();
      delete g_SoundSystem;
      g_SoundSystem = nullptr;
      std::printf("Warning : Sound Init Failed\n");
    } else {
      // -1 asks the sound card: panning is on if it reports stereo for primary or secondary
      // buffers.
      if (g_PanChange == -1) {
        DSCAPS caps{};
        caps.dwSize = sizeof caps;
        g_SoundSystem->GetDirectSound()->GetCaps(&caps);
        const bool primary = caps.dwFlags & DSCAPS_PRIMARYSTEREO;
        const bool secondary = caps.dwFlags & DSCAPS_SECONDARYSTEREO;
        std::printf("\tSound Card => Primary Stereo : %s; Buffer Stereo : %s\n", primary ? "yes" : "non",
                    secondary ? "yes" : "non");
        g_PanChange = primary || secondary ? 1 : 0;
      }
      g_SoundReady = 1;
      char path[116];
      IniString("Path", "Toto", path, sizeof path);
      char folder[SOUND_PATH_SIZE];
      std::snprintf(folder, sizeof folder, "%s\\", path);
      const int iniNumber = MainInt("Sound", "SoundIni", 0);
      char iniPath[SOUND_PATH_SIZE + 16];
      if (iniNumber != 0)
        std::snprintf(iniPath, sizeof iniPath, "%sSound%c%c.ini", folder, char('0' + iniNumber / 10),
                      char('0' + iniNumber % 10));
      else std::snprintf(iniPath, sizeof iniPath, "%sSound.ini", folder);
      CKelIni ini(iniPath);

      int effects = ini.GetInt("SoundFx", "NbSounds", 1);
      if (effects < 0) effects = 0;
      if (effects > SOUND_MAX_EFFECT_FAMILIES) effects = SOUND_MAX_EFFECT_FAMILIES;
      g_SoundFamilyCount = effects + SOUND_MENU_FAMILIES;
      g_SoundFamilies = new SoundFamily[g_SoundFamilyCount];

      // DirectSound accepts volume, frequency and pan changes only on buffers created with the
      // matching flag, so g_PanChange must be settled before loading.
      DWORD flags = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLVOLUME;
      if (g_PanChange) flags |= DSBCAPS_CTRLPAN;
      if (softwareMixing) flags |= DSBCAPS_LOCSOFTWARE;
      int notLoaded = 0;
      // Effects load first but sit after the menu families. With 10 effects, i = 0 fills family 4
      // from SoundFx/Sound01 and i = 10 fills family 0 from Menu/Sound01.
      for (int i = 0; i < g_SoundFamilyCount; ++i) {
        char key[8];
        int family;
        const char* section;
        if (i < effects) {
          family = i + SOUND_MENU_FAMILIES;
          section = "SoundFx";
          KeyName(key, i + 1);
        } else {
          family = i - effects;
          section = "Menu";
          KeyName(key, family + 1);
        }
        if (!LoadFamily(g_SoundFamilies[family], ini, section, key, folder, flags)) ++notLoaded;
      }
      if (notLoaded) std::printf("Info: %d sounds were not loaded from InitSound\n", notLoaded);
      ini.Release();
      // Must follow the loading, as it sets the volume on the buffers just created.
      CallApplyFxVolume();
    }
  }

  // Runs even when effects are off or failed.
  StartMusicFromSettings();
}

int PlayFamilySound(int family, int restart, DWORD playFlags, int pan, int index, int frequency, float volume) {
  // Drawn before any check, so each call uses up exactly one random value, whether or not a sound
  // is picked or played.
  const float r = g_SoundPickDraw();
  SoundFamily* f = GetSoundFamily(family);
  if (!f || f->m_Count == 0) return 0;
  int k = 0;
  if (index < 0) {
    float freeWeight = 0.0f;
    for (int i = 0; i < f->m_Count; ++i)
      if (!f->m_Sounds[i] || !f->m_Sounds[i]->IsPlaying()) freeWeight += f->m_Weights[i];
    // With every sound busy, all of them compete again by their full weights.
    if (freeWeight == 0.0f) freeWeight = f->m_TotalWeight;
    float m = freeWeight * r;
    // A busy sound is passed over without using up its share, so the free
    // sounds share the whole draw.
    for (k = 0; k < f->m_Count - 1; ++k) {
      const bool busy = f->m_Sounds[k] && f->m_Sounds[k]->IsPlaying();
      if (freeWeight != f->m_TotalWeight && busy) continue;
      if (f->m_Weights[k] >= m) break;
      m -= f->m_Weights[k];
    }
  } else {
    k = index < f->m_Count - 1 ? index : f->m_Count - 1;
  }
  CSound* sound = f->m_Sounds[k];
  if (!g_SoundSystem || !sound || !g_SoundReady) return k;
  if (restart && sound->IsPlaying()) sound->Reset();
  LPDIRECTSOUNDBUFFER first = sound->GetBuffer(0);
  if (g_TimeScale != 1.0) {
    // A frequency of 0 cannot be scaled, so the buffer's real rate is read first: 22050 at speed
    // 0.5 plays at 11025.
    if (frequency == 0 && first) {
      WAVEFORMATEX format{};
      first->GetFormat(&format, sizeof format, nullptr);
      frequency = int(format.nSamplesPerSec);
    }
    frequency = int(frequency * g_TimeScale);
  }
  if (volume != -1.0f) f->SetVolume(volume, k);
  if (g_PanChange && pan != SOUND_NO_PAN && first) {
    if (pan < -256) pan = -256;
    if (pan > 256) pan = 256;
    // Maps -256 .. 256 to DirectSound's -10000 .. 10000; 128 gives 5000.
    first->SetPan(pan * 10000 / 256);
  }
  if (frequency > 88000) frequency = 88000;
  if (frequency < 0) frequency = 0;
  const HRESULT hr = sound->Play(0, playFlags, DWORD(frequency));
  if (FAILED(hr))
    std::printf("Warning: Can't play sound %d at Freq %d (%s) !!!\n", family, frequency, D3dErrorName(hr));
  return k;
}
