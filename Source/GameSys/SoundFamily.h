// Sound families: one effect with one or more alternative WAVE sounds, each
// with a weight. Playing a family picks one sound at random by weight,
// preferring sounds that are not already playing. Families 0 to 3 are the menu
// sounds (a menu opens, the selection moves or an item acts, going back,
// refused); families from 4 on are the application's effects.
#pragma once

#include <windows.h>

class CSound;
class SoundSystem;

constexpr int SOUND_MENU_FAMILIES = 4;
constexpr int SOUND_MAX_EFFECT_FAMILIES = 500;
constexpr int SOUND_NO_PAN = 0x7fffffff;

struct SoundFamily {
  SoundFamily();
  ~SoundFamily();
  SoundFamily(const SoundFamily&) = delete;
  SoundFamily& operator=(const SoundFamily&) = delete;

  // Free, then n empty sound slots of weight 0.
  void Alloc(int n);
  // Deletes every sound and frees both arrays; the family then has no sounds.
  void Free();
  // x from 0 (silence) to 1 (the effects volume), on the first buffer of sound
  // `index`, or of every sound for -1.
  void SetVolume(float x, int index);
  void Stop(int index);

  CSound** m_Sounds;  // m_Count slots, owned; a slot may be empty
  float* m_Weights;
  float m_TotalWeight;
  int m_Count;
};

extern SoundSystem* g_SoundSystem;
extern SoundFamily* g_SoundFamilies;
extern int g_SoundFamilyCount;
extern int g_SoundReady;
extern int g_PanChange;
extern float g_FxVolume;

// The draw behind the sound and music picks: g_SystemRandom's next value.
// Tests put fixed values here.
extern float (*g_SoundPickDraw)();

// (Re)starts effects and music from the [Sound] settings of the main ini.
void InitSound();
// The family `index`, or null when there is no such family.
SoundFamily* GetSoundFamily(int index);
// The framework's ApplyFxVolume: Sound/FxVolume into g_FxVolume, then every
// family's volume again.
void ApplyFxVolumeBase();
// Plays a sound of family `family`; returns the index of the sound chosen
// (0 for a family out of range). pan -256 .. 256 or SOUND_NO_PAN; index -1
// picks at random; frequency 0 is the sound's own rate; volume -1 keeps it.
int PlayFamilySound(int family, int restart, DWORD playFlags, int pan, int index, int frequency, float volume);
