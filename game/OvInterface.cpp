// The game's host of the machine's interface: data files through the Pak
// layer, texts, the machine's sounds through the framework's sound families
// and music channels, the player's bindings as the six input actions, the
// progress in the settings, and the blit of each finished frame into the
// display's back buffer.
#include "OvInterface.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include <dsound.h>

#include "Controls.h"
#include "Dispx8.h"
#include "FrameBlit.h"
#include "GameSys.h"
#include "GameVM.h"
#include "GameVideo.h"
#include "KelFile.h"
#include "KelMath.h"
#include "KelSound.h"
#include "KelPak.h"
#include "KelString.h"
#include "KelTimer.h"
#include "MenuAction.h"
#include "MenuItem.h"
#include "MenuSys.h"
#include "MenuValues.h"
#include "Mot3dInit.h"
#include "MusicChannel.h"
#include "SoundFamily.h"

namespace {

// The built-in texts by code, used when the language files lack one: the demo
// game's English texts, as in "Menu\lang_English.txt".
const char* BuiltInText(int code) {
  switch (code) {
    case 0: return "A SMALL ADVENTURE";
    case 1: return "PRESS SPACE TO START";
    case 2: return "MADE WITH OUR OWN TOOLS";
    case 3: return "THE MEADOW";
    case 4: return "ARROWS WALK - SPACE JUMPS";
    case 5: return "CHECKPOINT!";
    case 6: return "THE NIGHT RIDGE";
    case 7: return "THE END - THANK YOU FOR PLAYING";
    case 8: return "ONWARD, TO THE RIGHT!";
    default: return "";
  }
}

// The pair that Restart takes and that the machine's progress reports carry, so the same table
// serves starting at a checkpoint and recognising one that has been reached.
struct SCheckpoint {
  int m_Part;
  int m_Var0;
};

// The checkpoint table: index 0 to 35.
SCheckpoint Checkpoint(int index) {
  if (index == 0) return {16008, 0};
  if (index == 1) return {16001, 0};
  // The tests run in rising order and each one relies on those before it. Here index 2, 3 and 4
  // give 10, 12 and 14.
  if (index <= 4) return {16002, 10 + (index - 2) * 2};
  if (index == 5) return {16003, 20};
  if (index == 6) return {16003, 24};
  if (index == 7) return {16003, 26};
  if (index <= 27) return {16004, index - 8 + 30};
  // Index 28 to 32 gives 64 to 68. Index 34 belongs to the same part with the lower value 60, so a
  // search by part alone meets index 28 first.
  if (index <= 32) return {16006, index - 28 + 64};
  if (index == 33) return {16005, 50};
  if (index == 34) return {16006, 60};
  return {16007, 0};
}

// The bindings Left, Right, Up, Down, Button1, Button2 for the six actions.
const int k_ActionBinding[COvInterface::NUM_INPUT_ACTIONS] = {2, 3, 0, 1, 4, 5};

// A missing set or a binding past the set's count reads as not held. The result is exactly 0 or 1,
// so the caller can combine two sets with a bitwise or.
int HeldState(ControllerSet* set, int binding) {
  if (!set || binding >= set->GetCount()) return 0;
  const int state = set->GetState(binding);
  return state == 2 || state == 3;
}

}  // namespace

int CheckpointPart(int index) { return Checkpoint(index).m_Part; }
int CheckpointVar0(int index) { return Checkpoint(index).m_Var0; }

COvInterface::COvInterface(int width, int height, int startPart)
    : CGameVMHost(width, height), m_Buffer(nullptr), m_VmSoundCount(0), m_GameSlot(-1) {
  m_DataPath[0] = 0;
  // The sound rows and channels have no values until this call, so it comes before the machine
  // starts. Virtual calls made while the machine starts here reach this class's overrides, not
  // those of COvInterfaceEx, which is not constructed yet.
  ResetVmSounds();
  StartMachine(startPart);
}

COvInterface::~COvInterface() {
  ::operator delete(m_Buffer);
  m_Buffer = nullptr;
  StopMachine();
}

// The base host keeps no progress; COvInterfaceEx overrides this to unlock checkpoints and store
// the slot.
void COvInterface::ReportProgress(int, int) {}

// Returns 1 only when the size really changed; an equal size leaves the video alone.
int COvInterface::Resize(int width, int height) {
  if (width == m_Width && height == m_Height) return 0;
  m_Width = width;
  m_Height = height;
  m_Machine->m_Video->Resize();
  return 1;
}

void COvInterface::BlitFrame() {
  if (!m_FramePixels || !m_FramePalette || !g_Display || !g_Display->m_Device) return;
  IDirect3DDevice8* device = g_Display->m_Device;
  // The scene is closed before the back buffer is locked and opened again on both ways out, so the
  // caller still finds itself inside an open scene, even when the lock fails.
  device->EndScene();
  BYTE* bits = static_cast<BYTE*>(g_Display->LockBackBuffer());
  if (!bits) {
    device->BeginScene();
    return;
  }
  const CGameVideo* video = m_Machine->m_Video;
  const int w = video->m_Width, h = video->m_Height;
  // The host takes over the video's size here, because that is the size of the frame being copied.
  m_Width = w;
  m_Height = h;
  const int W = static_cast<int>(g_Display->m_Width), H = static_cast<int>(g_Display->m_Height);
  if (g_Display->m_BackBufferFormat.m_BytesPerPixel == 4) {
    BlitPage(m_FramePixels, w, h, m_FramePalette, bits, g_Display->m_LockPitch, W, H, 4);
  } else {
    // Any depth other than 4 bytes goes through this 16-bit path: the 256 colours are converted
    // once per frame, so the blit only has to look each pixel up.
    WORD palette16[256];
    g_Display->ConvertPalette(m_FramePalette, palette16, 256);
    BlitPage(m_FramePixels, w, h, palette16, bits, g_Display->m_LockPitch, W, H, 2);
  }
  g_Display->UnlockBackBuffer();
  device->BeginScene();
}

// The result points into m_DataPath and lasts only until the next call, so a caller must use it
// before asking for another path. "a.wav" becomes "dlx\a.wav"; a longer path is cut to fit the
// buffer.
const char* COvInterface::DataFilePath(const char* name) {
  std::snprintf(m_DataPath, sizeof m_DataPath, "dlx\\%s", name ? name : "");
  return m_DataPath;
}

int COvInterface::LoadDataFile(const char* name, BYTE** bufferOut, int warn) {
  *bufferOut = nullptr;
  CKelFile* file = OpenFile(DataFilePath(name), 4);
  if (!file) {
    if (warn) std::printf("Warning: can't find file '%s'\n", name);
    return 0;
  }
  const __int64 length = file->GetLength();
  // Empty files are refused, and so are lengths beyond 0x7FFFFFFF, because both the read and the
  // returned count are ints.
  if (length <= 0 || length > 0x7FFFFFFF) {
    file->Close();
    ResetFrameTimer();
    return 0;
  }
  // The buffer passes to the caller and comes from new[]. It is handed over even when the read
  // yields nothing, so a result of 0 does not imply a null pointer.
  BYTE* buffer = new BYTE[static_cast<size_t>(length)];
  const int got = file->Read(buffer, static_cast<int>(length));
  file->Close();
  ResetFrameTimer();
  *bufferOut = buffer;
  return got > 0 ? got : 0;
}

const char* COvInterface::GetGameText(int id) {
  // The language texts are asked first, without their missing-code warning,
  // so that the built-in text serves a code the files lack.
  const int code = TextCode(id);
  if (code < 0) return "";
  // Texts are looked up by a name of at least three digits: code 7 asks for "007".
  char name[16];
  std::snprintf(name, sizeof name, "%03d", code);
  const char* text = GetText(name, 0);
  return text ? text : BuiltInText(code);
}

void COvInterface::StartAtCheckpoint(int n) {
  // n counts from 1, so 1 starts index 0. Zero or less starts index 1, and anything past the table
  // is held at the last entry: 40 gives 39, then 35.
  int index = n > 0 ? n - 1 : 1;
  if (index >= NUM_CHECKPOINTS) index = NUM_CHECKPOINTS - 1;
  m_Machine->Restart(CheckpointPart(index), CheckpointVar0(index));
}

int COvInterface::ContinueGame() {
  // m_GameSlot counts from 0 with -1 for none, hence the 1 added for StartAtCheckpoint. The result
  // tells the caller whether a game was restarted.
  if (m_GameSlot == -1) return 0;
  StartAtCheckpoint(m_GameSlot + 1);
  return 1;
}

void COvInterface::UpdateInputActions() {
  for (int k = 0; k < NUM_INPUT_ACTIONS; ++k) {
    const int b = k_ActionBinding[k];
    // Either of the two controller sets can hold an action down. Action 0, for example, reads
    // binding 2 of both.
    m_InputAction[k] = static_cast<BYTE>(HeldState(g_ControllerSets[1], b) | HeldState(g_ControllerSets[3], b));
  }
}

void COvInterface::ResetVmSounds() {
  m_VmSoundCount = 0;
  for (SVmSound& row : m_VmSound) {
    row.m_Loop = 0;
    row.m_Family = 0;
    row.m_Id = 0;
    // No volume that the machine plays at 0 or above equals -1, so the first play on each channel
    // sets the volume.
    for (int& v : row.m_LastVolume) v = -1;
    row.m_RateScale = 1.0f;
    row.m_Name[0] = 0;
  }
  std::memset(m_VmChannel, 0, sizeof m_VmChannel);
}

int COvInterface::ChooseVmSoundFile(const char* name, char* out, int size) {
  // The plain name goes in first, so out is usable on every return. The names written here lack
  // the "dlx\" folder, which LoadVmSound adds through DataFilePath.
  Strncpy(out, name, size, 0);
  if (MainInt("Sound", "Remastered", 0)) {
    char remastered[DATA_PATH_SIZE];
    std::snprintf(remastered, sizeof remastered, "RmSnd\\%s", name);
    if (FileExists(DataFilePath(remastered))) {
      Strncpy(out, remastered, size, 0);
      return 1;
    }
  }
  char highRate[DATA_PATH_SIZE];
  // Eight bytes are held back so that the longer ending "B.wav" still fits after a name that was
  // cut.
  Strncpy(highRate, name, sizeof highRate - 8, 0);
  ReplaceExtension(highRate, "B.wav");
  if (FileExists(DataFilePath(highRate))) {
    Strncpy(out, highRate, size, 0);
    return 1;
  }
  return 0;
}

// Returns the new row's handle, or 0 when the table is full. A row whose file or family is missing
// still gets a handle, which keeps the numbering of later sounds in step.
int COvInterface::LoadVmSound(const char* name, int id) {
  if (m_VmSoundCount >= MAX_VM_SOUNDS) return 0;
  const int index = m_VmSoundCount;
  SVmSound& row = m_VmSound[index];
  row.m_RateScale = 1.0f;
  Strncpy(row.m_Name, name, sizeof row.m_Name);

  char candidate[DATA_PATH_SIZE];
  const int hires = ChooseVmSoundFile(name, candidate, sizeof candidate);
  // The faster files need a faster playback: with the default scale of 2.0, a requested rate of
  // 8000 is played at 16000.
  if (hires) row.m_RateScale = static_cast<float>(MainDouble("Game", "HiresWavScale", 2.0));

  // A row has a family of its own only while the framework has one for it.
  row.m_Family = 0;
  row.m_Id = id;
  for (int& v : row.m_LastVolume) v = -1;
  SoundFamily* family = GetSoundFamily(index + SOUND_MENU_FAMILIES);
  if (family && g_SoundSystem) {
    row.m_Family = index + SOUND_MENU_FAMILIES;
    // Each machine channel has its own instance of the sound, so the same sound can play on
    // several channels at once.
    family->Alloc(NUM_VM_CHANNELS);
    DWORD flags = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLVOLUME;
    // DirectSound accepts SetPan only on a buffer created with this flag, so both places test the
    // same g_PanChange.
    if (g_PanChange) flags |= DSBCAPS_CTRLPAN;
    const char* path = DataFilePath(candidate);
    for (int k = 0; k < NUM_VM_CHANNELS; ++k) {
      // The weight is set even if loading fails below, so the weights still add up to the total
      // stored after the loop.
      family->m_Weights[k] = 1.0f;
      if (FAILED(g_SoundSystem->CreateSound(&family->m_Sounds[k], path, flags, GUID_NULL, 1)) || !family->m_Sounds[k]) {
        family->m_Sounds[k] = nullptr;
        // The other instances read the same file: one warning serves.
        if (k == 0) std::printf("Warning : can't load sound '%s'\n", candidate);
        continue;
      }
      if (g_PanChange) {
        LPDIRECTSOUNDBUFFER buffer = family->m_Sounds[k]->GetBuffer(0);
        // Even channels go fully left and odd ones fully right, the same sides that PlayVmSound
        // picks with -256 and 256.
        if (buffer) buffer->SetPan(k % 2 == 0 ? -10000 : 10000);
      }
    }
    family->m_TotalWeight = static_cast<float>(NUM_VM_CHANNELS);
  }
  return ++m_VmSoundCount;
}

// The row stays in the table and the count is not lowered, so the handles of other sounds keep
// their meaning. With family 0, PlayVmSound passes this row over.
void COvInterface::FreeVmSound(int handle) {
  if (handle < 1 || handle > m_VmSoundCount) return;
  m_VmSound[handle - 1].m_Family = 0;
  m_VmSound[handle - 1].m_Loop = 0;
}

void COvInterface::SetVmSoundLoop(int handle, int loop) {
  if (handle >= 1 && handle <= m_VmSoundCount) m_VmSound[handle - 1].m_Loop = loop;
}

// The channel handle comes back whether or not anything was played, so the result does not report
// success.
int COvInterface::PlayVmSound(int handle, int volume, int rate, int channel) {
  if (channel < 0 || channel >= NUM_VM_CHANNELS) return channel + 1;
  if (handle < 1 || handle > m_VmSoundCount) return channel + 1;
  SVmSound& row = m_VmSound[handle - 1];
  if (row.m_Family < SOUND_MENU_FAMILIES) return channel + 1;
  SoundFamily* family = GetSoundFamily(row.m_Family);
  if (!family) return channel + 1;
  const int pan = channel % 2 ? 256 : -256;
  // The volume is passed on only when it differs from the last one set for this row and channel.
  // The machine's 0 to 63 maps to a square root: 63 gives 1.0 and 16 about 0.5.
  if (volume != row.m_LastVolume[channel]) {
    row.m_LastVolume[channel] = volume;
    family->SetVolume(std::sqrt(static_cast<float>(volume < 0 ? 0 : volume) / 63.0f), channel);
  }
  const int instance = PlayFamilySound(row.m_Family, 1, row.m_Loop ? DSBPLAY_LOOPING : 0, pan, channel,
                                       static_cast<int>(rate * row.m_RateScale), -1.0f);
  // StopVmChannel finds what to stop from this record, since its own argument names just a
  // channel.
  m_VmChannel[channel].m_Family = row.m_Family;
  m_VmChannel[channel].m_Instance = instance;
  m_VmChannel[channel].m_Row = handle - 1;
  return channel + 1;
}

void COvInterface::StopVmChannel(int channelHandle, int) {
  const int channel = channelHandle - 1;
  if (channel < 0 || channel >= NUM_VM_CHANNELS) return;
  const SVmChannel& entry = m_VmChannel[channel];
  // Only a looping sound is stopped; a one-shot plays to its end. The loop flag is read from the
  // row now, not as it was when the sound started.
  if (entry.m_Row < 0 || entry.m_Row >= m_VmSoundCount || !m_VmSound[entry.m_Row].m_Loop) return;
  SoundFamily* family = GetSoundFamily(entry.m_Family);
  if (!family || entry.m_Family < SOUND_MENU_FAMILIES) return;
  if (entry.m_Instance >= 0 && entry.m_Instance < family->m_Count && family->m_Sounds[entry.m_Instance])
    family->Stop(entry.m_Instance);
}

void COvInterface::StopAllVmSounds() {
  for (int i = 0; i < m_VmSoundCount; ++i) {
    if (!m_VmSound[i].m_Loop || m_VmSound[i].m_Family < SOUND_MENU_FAMILIES) continue;
    if (SoundFamily* family = GetSoundFamily(m_VmSound[i].m_Family)) family->Stop(-1);
  }
}

// Forgets the volumes set so far, so the next play on each channel sends its volume again even if
// the number is unchanged.
void COvInterface::ResetVmVolumes() {
  for (SVmSound& row : m_VmSound)
    for (int& v : row.m_LastVolume) v = -1;
}

void COvInterface::ReloadAllSounds() {
  const int count = m_VmSoundCount;
  // Starting again from zero makes LoadVmSound refill the rows in their old order, so each sound
  // keeps the handle the machine already holds.
  m_VmSoundCount = 0;
  for (int i = 0; i < count; ++i) {
    char name[sizeof m_VmSound[i].m_Name];
    // The name is copied out first because LoadVmSound writes into the very row it would be
    // reading from.
    std::memcpy(name, m_VmSound[i].m_Name, sizeof name);
    const int id = m_VmSound[i].m_Id;
    const int loop = m_VmSound[i].m_Loop;
    LoadVmSound(name, id);
    m_VmSound[i].m_Loop = loop;
  }
}

int COvInterface::PlayVmMusic(const char* name) {
  char file[8 + 256];
  const char* prefix = MainInt("Sound", "Remastered", 0) ? "RmSnd\\" : "";
  // At most 252 characters of the name follow the six of the prefix, which leaves room in the 264
  // bytes for ".wav" and the terminator.
  char cut[253];
  Strncpy(cut, name ? name : "", sizeof cut, 0);
  std::snprintf(file, sizeof file, "%s%s", prefix, cut);
  ReplaceExtension(file, ".wav");
  PickMusic(1, file);
  return 0;
}

void COvInterface::StartVmMusic() { PlayMusic(1, 0, 1, 1); }

void COvInterface::StopVmMusic() { StopOtherMusic(-1); }

COvInterfaceEx::COvInterfaceEx(int width, int height, int startPart)
    : COvInterface(width, height, startPart), m_LastPart(0), m_LastVar0(0) {
  // The base constructor has already started the machine, so m_Machine can be used below.
  m_GameSlot = -1;
  m_UnlockMask[0] = static_cast<DWORD>(MainInt("Game", "SaveSlotA", 0));
  m_UnlockMask[1] = static_cast<DWORD>(MainInt("Game", "SaveSlotB", 0));
  m_Machine->m_Video->m_FontRows = MainInt("Game", "OriginalFontRow", 3);
  // The first two checkpoints are open whatever the stored masks say.
  UnlockCheckpoint(0);
  UnlockCheckpoint(1);
  ReadUseDeluxe();
}

COvInterfaceEx::~COvInterfaceEx() { WriteSaveSlots(); }

void COvInterfaceEx::ReadUseDeluxe() { m_Machine->m_UseDeluxe = MainInt("Game", "UseDeluxe", 1); }

void COvInterfaceEx::UnlockCheckpoint(int index) {
  if (index < 0 || index >= 64) return;
  // Index 33 sets bit 1 of the second word.
  m_UnlockMask[index / 32] |= 1u << (index % 32);
}

void COvInterfaceEx::WriteSaveSlots() {
  if (!g_MainIni) return;
  // The mask is stored as a signed number, so a set bit 31 makes it negative; the cast on loading
  // restores the same bits.
  g_MainIni->SetNumber("Game", "SaveSlotA", static_cast<double>(static_cast<INT>(m_UnlockMask[0])));
  g_MainIni->SetNumber("Game", "SaveSlotB", static_cast<double>(static_cast<INT>(m_UnlockMask[1])));
}

void COvInterfaceEx::ReportProgress(int part, int var0) {
  // A repeated report ends here, which spares the table search and the settings write.
  if (part == m_LastPart && var0 == m_LastVar0) return;
  m_LastPart = part;
  m_LastVar0 = var0;
  int found = -1;
  for (int i = 0; i < NUM_CHECKPOINTS; ++i)
    if (CheckpointPart(i) == part && CheckpointVar0(i) == var0) {
      found = i;
      break;
    }
  // Without an exact match the first checkpoint of the part counts: 16004 with 99 gives index 8.
  // If the part is unknown too, the slot keeps its value.
  if (found < 0)
    for (int i = 0; i < NUM_CHECKPOINTS; ++i)
      if (CheckpointPart(i) == part) {
        found = i;
        break;
      }
  if (found >= 0) {
    UnlockCheckpoint(found);
    m_GameSlot = found;
  }
  // Stored counting from 1, so 0 means that no checkpoint has been reached.
  if (g_MainIni) g_MainIni->SetNumber("Game", "GameSlot", m_GameSlot + 1);
}

int COvInterfaceEx::SlideCheckpoint(int index, int step, int wrap) const {
  if (step == 0 || index < 0 || index >= NUM_CHECKPOINTS) return index;
  int at = index;
  // The number of moves is bounded because a larger step with wrapping may circle without meeting
  // either an unlocked checkpoint or the start.
  for (int moves = 0; moves < NUM_CHECKPOINTS; ++moves) {
    at += step;
    if (at >= NUM_CHECKPOINTS || at < 0) {
      if (!wrap) return index;
      // Wrapping lands on the end entry itself and drops the overshoot: 33 with a step of 5 goes
      // to 38 and then to 0.
      at = at >= NUM_CHECKPOINTS ? 0 : NUM_CHECKPOINTS - 1;
    }
    if (at == index) return index;
    if (m_UnlockMask[at / 32] & (1u << (at % 32))) return at;
  }
  return index;
}

int COvInterfaceEx::SlideGameSlot(SMenuItem* item, int valueIndex, int step) {
  // The slider's value is its action's: minimum + checkpoint index, the third
  // parameter an own step, the item's !Cycle the wrap.
  if (!item || !item->m_Actions || valueIndex < 0 || valueIndex >= item->m_ActionCount) return 0;
  CCfg* value = item->m_Actions[valueIndex].m_Value;
  if (!value) return 0;
  const float minimum = value->GetNumber(0);
  const int index = SaturatedInt(static_cast<double>(value->GetNumber(PARAM_ENTRY)) - minimum);
  // A step of 0 only asks: it returns the bare index and leaves the value alone, while a real step
  // returns minimum plus index.
  if (step == 0) return index;
  const int ownStep = SaturatedInt(value->GetNumber(2));
  // The slider's own step replaces the size but keeps the caller's direction: an own step of 5
  // turns -1 into -5.
  if (ownStep != 0) {
    const int size = ownStep < 0 ? -ownStep : ownStep;
    step = step < 0 ? -size : size;
  }
  const int landed = SlideCheckpoint(index, step, (item->m_Flags & ITEM_CYCLE) != 0);
  const float number = minimum + static_cast<float>(landed);
  value->SetNumber(number, PARAM_ENTRY);
  return SaturatedInt(number);
}
