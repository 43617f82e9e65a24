/*
 * Runs a game's bytecode frame by frame and turns it into drawing, sound and part changes.
 * RunFrame loads a requested part through SetupPart, puts pending pause and jump requests into
 * force, maps input to variables, then hands each unpaused live task to ExecuteTask until it
 * yields, ends or runs out of steps. Tasks share the variables and one call stack. They start,
 * pause and end tasks through request arrays, so such changes wait for the next full pass. A
 * display update with a delay suspends the pass, which later resumes at the following task.
 */
#include "GameVM.h"

#include "GameVideo.h"
#include "GameVMHost.h"

#include <cstdio>
#include <cstring>

const int CGameVM::s_Rates[NUM_RATES] = {3326,  3523,  3728,  3950,  4181,  4430,  4697,  4971,  5279,  5599,
                                         5926,  6279,  6653,  7046,  7457,  7901,  8363,  8860,  9395,  9943,
                                         10559, 11186, 11852, 12559, 13306, 14092, 14914, 15802, 16726, 17720,
                                         18790, 19886, 22372, 23704, 25118, 26612, 28184, 29828, 31604};

namespace {

// Arithmetic on variables wraps at 16 bits.
inline SHORT Wrap(int value) { return static_cast<SHORT>(static_cast<WORD>(value & 0xFFFF)); }

}  // namespace

// Parts 16000 to 16007 own three consecutive files each: 16001 gives first = 20 + 1 * 3 = 23, so
// palettes 23, bytecode 24 and polygons 25. Parts 16008 and 16009 share 125 to 127.
void CGameVM::PartFiles(int part, int* bytecode, int* palettes, int* polygons) {
  int first = 0;
  if (part >= 16000 && part <= 16007) {
    first = 20 + (part - 16000) * 3;
  } else if (part == 16008 || part == 16009) {
    first = 125;
  }
  // The table lists palettes first, then bytecode, then polygons.
  *palettes = first;
  *bytecode = first ? first + 1 : 0;
  *polygons = first ? first + 2 : 0;
}

bool CGameVM::SoundIdHasFile(int id) {
  if (id < 0 || id >= NUM_SOUND_IDS) return false;
  // 7 and 138 are the ids opcode 26 plays as music, so no sample is loaded for them.
  if (id == 0 || id == 7 || id == 52 || id == 83 || id == 137 || id == 138) return false;
  // 17 is the shared polygon file loaded by Restart, and 20 to 43 are the data files of parts
  // 16000 to 16007.
  if (id >= 17 && id <= 43) return false;
  // Opcode 25 loads these as pictures, except 71; the same goes for 144 and 145 below.
  if (id >= 67 && id <= 73) return false;
  if (id >= 125 && id <= 127) return false;
  if (id >= 133 && id <= 135) return false;
  if (id >= 143 && id <= 145) return false;
  return true;
}

bool CGameVM::SoundIdLoops(int id) {
  static const int k_Looping[] = {1, 3, 8, 16, 89, 97, 102, 104, 106, 132, 139};
  for (int loop : k_Looping) {
    if (loop == id) return true;
  }
  return false;
}

CGameVM::CGameVM(CGameVMHost* owner, int startPart)
    : m_Owner(owner),
      m_Video(nullptr),
      m_MusicActive(0),
      m_RequestedPart(0),
      m_CurrentPart(0),
      m_StackTop(m_CallStack),
      m_UseDeluxe(0),
      m_WaitFrames(0),
      m_ResumeTask(0),
      m_MusicHandle(0),
      m_RunningTask(-1),
      m_FrameSteps(MAX_FRAME_STEPS),
      m_InstructionCount(0) {
  memset(m_Var, 0, sizeof(m_Var));
  memset(m_Code, 0, sizeof(m_Code));
  memset(m_CallStack, 0, sizeof(m_CallStack));
  memset(m_Sound, 0, sizeof(m_Sound));
  memset(m_Channel, 0, sizeof(m_Channel));
  memset(m_Faulted, 0, sizeof(m_Faulted));
  ClearTasks();
  // The video's constructor reads m_Owner for the size and the files, and Restart below clears the
  // video's pages, so it has to be made between the two.
  m_Video = new CGameVideo(this);
  for (int id = 0; id < NUM_SOUND_IDS; ++id) {
    if (!SoundIdHasFile(id)) continue;
    char name[16];
    snprintf(name, sizeof(name), "file%03d.wav", id);
    m_Sound[id] = m_Owner->LoadVmSound(name, id);
    if (SoundIdLoops(id)) m_Owner->SetVmSoundLoop(m_Sound[id], 1);
  }
  // This records the part; its files are loaded by the first RunFrame through SetupPart.
  Restart(startPart, 0);
}

CGameVM::~CGameVM() {
  if (m_MusicActive) m_Owner->StopVmMusic();
  delete m_Video;
  for (int id = 0; id < NUM_SOUND_IDS; ++id) {
    if (m_Sound[id]) m_Owner->FreeVmSound(m_Sound[id]);
  }
}

// NO_TASK marks a task as dead. Pending requests are dropped too, or a start requested by the old
// part would jump into the new part's code.
void CGameVM::ClearTasks() {
  for (int t = 0; t < NUM_TASKS; ++t) {
    m_Pc[t] = NO_TASK;
    m_RequestedPc[t] = NO_REQUEST;
    m_Paused[t] = 0;
    m_RequestedPaused[t] = 0;
  }
  m_StackTop = m_CallStack;
}

void CGameVM::Fault(EFault kind, const char* what) {
  int slot = (m_RunningTask >= 0 && m_RunningTask < NUM_TASKS) ? m_RunningTask : NUM_TASKS;
  // One bit per kind in a DWORD leaves room for 32 kinds.
  DWORD bit = 1u << kind;
  if (m_Faulted[slot] & bit) return;
  m_Faulted[slot] |= bit;
  printf("Warning: %s (task %d, part %d)\n", what, m_RunningTask, static_cast<int>(m_CurrentPart));
}

void CGameVM::LoadPartFile(int number, void* destination, int size) {
  char name[16];
  snprintf(name, sizeof(name), "FILE%03d.DAT", number);
  m_Owner->LoadDataFileInto(name, destination, size, 1);
}

// Zeroing m_CurrentPart makes the next SetupPart see a change even for the same part, so its files
// are loaded afresh. Music and channels play on until then.
void CGameVM::Restart(int part, int checkpoint) {
  m_Video->ClearPages();
  ClearTasks();
  memset(m_Var, 0, sizeof(m_Var));
  m_RequestedPart = static_cast<WORD>(part);
  m_CurrentPart = 0;
  memset(m_Faulted, 0, sizeof(m_Faulted));
  m_Owner->LoadDataFileInto("FILE017.DAT", m_Video->m_SharedPolygons, CGameVideo::POLYGON_DATA_SIZE, 1);
  m_WaitFrames = 0;
  m_ResumeTask = 0;
  // Has to follow the memset of m_Var, which would wipe the checkpoint.
  if (checkpoint != 0) m_Var[0] = static_cast<SHORT>(checkpoint);
}

// Zero arguments leave the request and variable 0 as they are. RunFrame calls it that way before a
// full pass, so the code buffer is replaced between passes and not under a running task.
void CGameVM::SetupPart(int part, int checkpoint) {
  if (part != 0) m_RequestedPart = static_cast<WORD>(part);
  if (checkpoint != 0) m_Var[0] = static_cast<SHORT>(checkpoint);
  if (m_RequestedPart != 0 && m_RequestedPart != m_CurrentPart) {
    m_Video->EndFade();
    if (m_MusicActive) {
      m_Owner->StopVmMusic();
      m_MusicActive = 0;
    }
    StopChannels();
    m_Var[0x3C] = 0x4444;
    m_Var[0xDB] = 0;
    int bytecode, palettes, polygons;
    PartFiles(m_RequestedPart, &bytecode, &palettes, &polygons);
    LoadPartFile(bytecode, m_Code, CODE_SIZE);
    LoadPartFile(palettes, m_Video->m_PaletteData, CGameVideo::PALETTE_DATA_SIZE);
    LoadPartFile(polygons, m_Video->m_PartPolygons, CGameVideo::POLYGON_DATA_SIZE);
    m_CurrentPart = m_RequestedPart;
    ClearTasks();
    // Task 0 alone starts a part, after ClearTasks has ended the others; opcode 8 brings more to
    // life.
    m_Pc[0] = 0;
    m_RequestedPart = 0;
    memset(m_Faulted, 0, sizeof(m_Faulted));
  }
  m_Owner->ReportProgress(m_CurrentPart, m_Var[0]);
}

// A nonzero m_ResumeTask means a delay cut the last pass short. The call then goes on from that
// task without changing the part, applying requests or reading input, so these happen once per
// pass.
void CGameVM::RunFrame() {
  // A delay of 2 uses up two calls here, and the third goes on with the tasks.
  if (m_WaitFrames != 0) {
    --m_WaitFrames;
    return;
  }
  if (m_ResumeTask == 0) {
    SetupPart(0, 0);
    for (int t = 0; t < NUM_TASKS; ++t) {
      m_Paused[t] = m_RequestedPaused[t];
      if (m_RequestedPc[t] != NO_REQUEST) {
        // END_REQUEST becomes NO_TASK; other values are the address to go on from. NO_REQUEST has
        // the same value as NO_TASK, which is why ending a task needs a value of its own.
        m_Pc[t] = m_RequestedPc[t] == END_REQUEST ? static_cast<WORD>(NO_TASK) : m_RequestedPc[t];
        m_RequestedPc[t] = NO_REQUEST;
      }
    }
    MapInputToVariables();
  }
  m_FrameSteps = MAX_FRAME_STEPS;
  m_Video->StartFrameWork();
  for (int t = m_ResumeTask; t < NUM_TASKS; ++t) {
    // The shared stack is emptied before each task, so return addresses do not outlast a yield.
    m_StackTop = m_CallStack;
    if (m_FrameSteps <= 0) break;
    if (m_Paused[t] || m_Pc[t] == NO_TASK) continue;
    m_RunningTask = t;
    m_Pc[t] = ExecuteTask(m_Pc[t]);
    m_RunningTask = -1;
    if (m_WaitFrames != 0) {
      // Later tasks keep their turn for after the delay. When task 63 asked for it, this is 64:
      // the resuming call runs no task and resets the index.
      m_ResumeTask = t + 1;
      return;
    }
  }
  m_ResumeTask = 0;
}

// Opposite actions have a winner: 1 beats 0, and 2 or 5 beats 3 in 0xFB and 0xE5, though 0xFD then
// keeps both bits 4 and 8. With 1, 3 and 4 held, 0xFC, 0xFB, 0xE5 and 0xFA are 1, 0xFD is 5 and
// 0xFE is 0x85.
void CGameVM::MapInputToVariables() {
  auto held = [this](int k) { return m_Owner->GetInputAction(k) != 0; };
  m_Var[0xFA] = m_Var[0xFB] = m_Var[0xFC] = m_Var[0xFD] = m_Var[0xFE] = 0;
  if (held(1)) {
    m_Var[0xFD] |= 1;
    m_Var[0xFC] = 1;
  } else if (held(0)) {
    m_Var[0xFD] |= 2;
    m_Var[0xFC] = -1;
  }
  if (held(3)) {
    m_Var[0xFD] |= 4;
    m_Var[0xFB] = 1;
  }
  m_Var[0xE5] = m_Var[0xFB];
  if (held(2) || held(5)) {
    m_Var[0xFD] |= 8;
    m_Var[0xFB] = -1;
    m_Var[0xE5] = -1;
  }
  m_Var[0xFE] = m_Var[0xFD];
  if (held(4)) {
    m_Var[0xFE] |= 0x80;
    m_Var[0xFA] = 1;
  }
}

void CGameVM::StopChannels() {
  for (int c = 0; c < NUM_CHANNELS; ++c) {
    if (m_Channel[c]) {
      m_Owner->StopVmChannel(m_Channel[c], 0);
      m_Channel[c] = 0;
    }
  }
}

// Seven opcode bits and the next byte form the offset in words: 0x81 followed by 0x10 gives 2 *
// 0x110 = 0x220.
void CGameVM::DrawPolygonForm80(BYTE opcode, WORD& pc) {
  int b1 = Fetch(pc);
  int x = Fetch(pc);
  int y = Fetch(pc);
  int offset = 2 * (((opcode & 0x7F) << 8) | b1);
  // A y above 199 extends the one-byte x: x 100 with y 210 becomes x 111 with y 199.
  if (y > 199) {
    x += y - 199;
    y = 199;
  }
  m_Video->m_PolygonBase = m_Video->m_PartPolygons;
  m_Video->DrawShape(m_Video->m_PartPolygons + offset, x, y, 64, CGameVideo::COLOUR_OWN);
}

// Bits 0x20 and 0x10 choose how x is stored, 0x08 and 0x04 do the same for y, and the low two
// choose zoom or shared polygons. Each choice sets how many bytes follow, so the read order is
// fixed. Opcode 0x76 with x byte 20 gives x = 276, y from a variable and zoom from a byte.
void CGameVM::DrawPolygonForm40(BYTE opcode, WORD& pc) {
  // Doubling wraps at 16 bits: 0x8001 gives 2.
  int offset = (2 * Fetch16(pc)) & 0xFFFF;
  int x, y;
  if (opcode & 0x20) {
    x = Fetch(pc) + ((opcode & 0x10) ? 256 : 0);
  } else if (opcode & 0x10) {
    x = m_Var[Fetch(pc)];
  } else {
    x = static_cast<SHORT>(Fetch16(pc));
  }
  if (opcode & 0x08) {
    y = Fetch(pc) + ((opcode & 0x04) ? 256 : 0);
  } else if (opcode & 0x04) {
    y = m_Var[Fetch(pc)];
  } else {
    y = static_cast<SHORT>(Fetch16(pc));
  }
  WORD zoom = 64;
  const BYTE* base = m_Video->m_PartPolygons;
  switch (opcode & 0x03) {
    case 0x03: base = m_Video->m_SharedPolygons; break;
    case 0x02: zoom = Fetch(pc); break;
    case 0x01: zoom = static_cast<WORD>(m_Var[Fetch(pc)]); break;
    default: break;
  }
  m_Video->m_PolygonBase = base;
  m_Video->DrawShape(base + offset, x, y, zoom, CGameVideo::COLOUR_OWN);
}

WORD CGameVM::ExecuteTask(WORD pc) {
  // A task runs at most MAX_TASK_STEPS instructions, and no more than the
  // frame has left.
  int limit = m_FrameSteps < MAX_TASK_STEPS ? m_FrameSteps : static_cast<int>(MAX_TASK_STEPS);
  int steps = 0;
  WORD next = RunInstructions(pc, limit, &steps);
  m_FrameSteps -= steps;
  m_InstructionCount += static_cast<unsigned>(steps);
  return next;
}

WORD CGameVM::RunInstructions(WORD pc, int limit, int* stepsOut) {
  // The count rises after an instruction completes, through continue as well as break, so a yield
  // or an end is not counted.
  for (int& steps = *stepsOut;; ++steps) {
    if (steps >= limit) {
      // When the frame's rest is the tighter bound, limit is below MAX_TASK_STEPS: with 600000
      // left, a looping task is held at 600000 and keeps its place instead of being ended.
      if (steps >= MAX_TASK_STEPS) {
        Fault(FAULT_STEPS, "task ran more than 1000000 instructions in one frame; ended");
        return NO_TASK;
      }
      // The task stops where it stands and goes on from there next frame.
      Fault(FAULT_FRAME_STEPS, "frame ran more than 4000000 instructions; task held to the next frame");
      return pc;
    }
    // pc is 16 bits wide and wraps at 65536, well inside the 150000 bytes of m_Code, so a fetch
    // cannot leave the buffer.
    BYTE op = Fetch(pc);
    // Tested before 0x40, because in this form 0x40 is part of the offset.
    if (op & 0x80) {
      DrawPolygonForm80(op, pc);
      continue;
    }
    if (op & 0x40) {
      DrawPolygonForm40(op, pc);
      continue;
    }
    switch (op) {
      case 0: {
        BYTE v = Fetch(pc);
        m_Var[v] = static_cast<SHORT>(Fetch16(pc));
        break;
      }
      case 1: {
        BYTE d = Fetch(pc);
        m_Var[d] = m_Var[Fetch(pc)];
        break;
      }
      case 2: {
        BYTE d = Fetch(pc);
        m_Var[d] = Wrap(m_Var[d] + m_Var[Fetch(pc)]);
        break;
      }
      case 3: {
        BYTE v = Fetch(pc);
        m_Var[v] = Wrap(m_Var[v] + static_cast<SHORT>(Fetch16(pc)));
        break;
      }
      case 4: {
        // Read before the push, so that the saved address is that of the instruction after the
        // call.
        WORD addr = Fetch16(pc);
        if (m_StackTop >= m_CallStack + CALL_STACK_SIZE) {
          Fault(FAULT_STACK_OVERFLOW, "call stack overflow; task ended");
          return NO_TASK;
        }
        *m_StackTop++ = pc;
        pc = addr;
        break;
      }
      case 5:
        if (m_StackTop <= m_CallStack) {
          Fault(FAULT_STACK_UNDERFLOW, "return with an empty call stack; task ended");
          return NO_TASK;
        }
        pc = *--m_StackTop;
        break;
      case 6: return pc;
      case 7: pc = Fetch16(pc); break;
      case 8: {
        BYTE task = Fetch(pc);
        WORD addr = Fetch16(pc);
        if (task >= NUM_TASKS) {
          Fault(FAULT_TASK_NUMBER, "task number above 63 in a task start; skipped");
        } else {
          // Waits for the next full pass, even when a task restarts itself; the last request for a
          // task wins.
          m_RequestedPc[task] = addr;
        }
        break;
      }
      case 9: {
        BYTE v = Fetch(pc);
        WORD addr = Fetch16(pc);
        // A variable at 1 reaches 0 and falls through. One at 0 wraps to -1 and jumps, and needs
        // 65536 rounds to reach 0.
        m_Var[v] = Wrap(m_Var[v] - 1);
        if (m_Var[v] != 0) pc = addr;
        break;
      }
      case 10: {
        BYTE cond = Fetch(pc);
        int left = m_Var[Fetch(pc)];
        int right;
        // The right side is a variable with 0x80, a signed word with 0x40, otherwise an unsigned
        // byte. Condition 0x42 with word 0xFFFB holds when left > -5.
        if (cond & 0x80) {
          right = m_Var[Fetch(pc)];
        } else if (cond & 0x40) {
          right = static_cast<SHORT>(Fetch16(pc));
        } else {
          right = Fetch(pc);
        }
        // Read whether or not the test holds, or pc would be left on the address bytes.
        WORD addr = Fetch16(pc);
        bool holds = false;
        switch (cond & 7) {
          case 0: holds = left == right; break;
          case 1: holds = left != right; break;
          case 2: holds = left > right; break;
          case 3: holds = left >= right; break;
          case 4: holds = left < right; break;
          case 5: holds = left <= right; break;
          default: break;
        }
        if (holds) pc = addr;
        break;
      }
      case 11: {
        BYTE palette = Fetch(pc);
        // This operand has no effect but must be stepped over.
        Fetch(pc);
        if (palette >= CGameVideo::NUM_PART_PALETTES) {
          Fault(FAULT_PALETTE_NUMBER, "palette number above 63; refused");
        } else {
          m_Video->m_RequestedPalette = palette;
        }
        break;
      }
      case 12: {
        int first = Fetch(pc);
        // The mask keeps last within 63 and a larger first is dropped below, so t stays inside the
        // task arrays.
        int last = Fetch(pc) & 0x3F;
        BYTE mode = Fetch(pc);
        if (first > last) break;
        for (int t = first; t <= last; ++t) {
          // Modes from 0x80 up pause like 1, since RunFrame tests for nonzero.
          if (mode == 0 || mode == 1 || mode >= 0x80) {
            m_RequestedPaused[t] = mode;
          } else if (mode == 2) {
            m_RequestedPc[t] = END_REQUEST;
          }
        }
        break;
      }
      case 13: m_Video->SelectPage(Fetch(pc)); break;
      case 14: {
        // Held in a local because C++ does not fix the order in which arguments are evaluated.
        BYTE page = Fetch(pc);
        m_Video->FillPage(page, Fetch(pc));
        break;
      }
      case 15: {
        BYTE source = Fetch(pc);
        m_Video->CopyPage(source, Fetch(pc));
        break;
      }
      case 16:
        m_Video->UpdateDisplay(Fetch(pc));
        // A value of 3 adds two calls of waiting. The task itself runs on until it yields;
        // RunFrame then suspends the pass.
        if (m_Var[0xFF] >= 2) m_WaitFrames += m_Var[0xFF] - 1;
        break;
      case 17: return NO_TASK;
      case 18: {
        WORD id = Fetch16(pc);
        BYTE column = Fetch(pc);
        BYTE line = Fetch(pc);
        BYTE colour = Fetch(pc);
        m_Video->DrawGameString(id, column, line, colour);
        break;
      }
      case 19: {
        BYTE d = Fetch(pc);
        m_Var[d] = Wrap(m_Var[d] - m_Var[Fetch(pc)]);
        break;
      }
      case 20: {
        BYTE v = Fetch(pc);
        m_Var[v] = static_cast<SHORT>(m_Var[v] & static_cast<SHORT>(Fetch16(pc)));
        break;
      }
      case 21: {
        BYTE v = Fetch(pc);
        m_Var[v] = static_cast<SHORT>(m_Var[v] | static_cast<SHORT>(Fetch16(pc)));
        break;
      }
      case 22: {
        BYTE v = Fetch(pc);
        int n = Fetch16(pc) & 31;
        m_Var[v] = n >= 16 ? 0 : Wrap(static_cast<int>(static_cast<DWORD>(static_cast<WORD>(m_Var[v])) << n));
        break;
      }
      case 23: {
        BYTE v = Fetch(pc);
        // Counts of 16 to 31 clear the variable, as in opcode 22. The unsigned cast shifts in
        // zeros: -32768 shifted by 1 gives 16384.
        int n = Fetch16(pc) & 31;
        m_Var[v] = n >= 16 ? 0 : static_cast<SHORT>(static_cast<WORD>(m_Var[v]) >> n);
        break;
      }
      case 24: {
        WORD id = Fetch16(pc);
        int rate = Fetch(pc);
        int volume = Fetch(pc);
        int channel = Fetch(pc);
        if (rate > NUM_RATES - 1) rate = NUM_RATES - 1;
        if (volume > 63) volume = 63;
        if (id >= NUM_SOUND_IDS || channel >= NUM_CHANNELS) break;
        // Volume 0 stops the channel; an id without a loaded sound leaves it playing.
        if (volume == 0) {
          if (m_Channel[channel]) m_Owner->StopVmChannel(m_Channel[channel], 0);
          m_Channel[channel] = 0;
        } else if (m_Sound[id]) {
          if (m_Channel[channel]) m_Owner->StopVmChannel(m_Channel[channel], 1);
          m_Channel[channel] = m_Owner->PlayVmSound(m_Sound[id], volume, s_Rates[rate], channel);
        }
        break;
      }
      case 25: {
        // Signed, so words from 0x8000 up match no case. A part number waits in m_RequestedPart
        // for SetupPart; samples need nothing, as the constructor loaded them.
        SHORT id = static_cast<SHORT>(Fetch16(pc));
        if (id >= 16000) {
          m_RequestedPart = static_cast<WORD>(id);
        } else if (m_UseDeluxe && id >= 3000 && id <= 4000) {
          m_Video->LoadBackground(id);
        } else if ((id >= 67 && id <= 73 && id != 71) || id == 144 || id == 145) {
          m_Video->LoadBackground(id);
        }
        break;
      }
      case 26: {
        WORD id = Fetch16(pc);
        // Steps over three operand bytes that have no effect here.
        pc = static_cast<WORD>(pc + 3);
        const char* music = id == 7 ? "intro2004.mod" : id == 138 ? "end2004.mod" : nullptr;
        if (music) {
          m_MusicHandle = m_Owner->PlayVmMusic(music);
          m_Owner->StartVmMusic();
          m_MusicActive = 1;
        }
        break;
      }
      default: break;
    }
  }
}
