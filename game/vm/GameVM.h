// The bytecode machine: 64 cooperative tasks over 256 signed 16-bit variables
// and one code buffer. One RunFrame is one game frame, in which every live task
// runs until it yields. Operands are big-endian. The machine allocates nothing
// while it runs; faulty bytecode is refused with a warning, never followed out
// of bounds, and never hangs a frame.
#pragma once

#include <windows.h>

class CGameVMHost;
class CGameVideo;

class CGameVM {
 public:
  enum {
    NUM_TASKS = 64,
    NUM_VARS = 256,
    CODE_SIZE = 150000,
    CALL_STACK_SIZE = 256,
    NUM_SOUND_IDS = 146,
    NUM_CHANNELS = 4,
    NUM_RATES = 39,
    // Far above any real frame: a task past it is stuck in a loop.
    MAX_TASK_STEPS = 1000000,
    // All tasks of one frame together: past it the running task is held
    // where it stands and the frame's later tasks wait for the next frame, so
    // that many looping tasks cannot hold one frame for long either.
    MAX_FRAME_STEPS = 4 * MAX_TASK_STEPS,
  };
  enum : WORD {
    NO_TASK = 0xFFFF,
    NO_REQUEST = 0xFFFF,
    END_REQUEST = 0xFFFE,
  };
  // Faults reported once per task and part.
  enum EFault {
    FAULT_STEPS,
    FAULT_FRAME_STEPS,
    FAULT_DRAW_WORK,
    FAULT_STACK_OVERFLOW,
    FAULT_STACK_UNDERFLOW,
    FAULT_TASK_NUMBER,
    FAULT_PALETTE_NUMBER,
    FAULT_SHAPE_DATA,
    FAULT_GROUP_DEPTH,
    FAULT_GROUP_SIZE,
    FAULT_POINT_COUNT,
    FAULT_SLOPE,
    FAULT_GLYPH,
    FAULT_FONT_ROWS,
    NUM_FAULTS
  };

  static const int s_Rates[NUM_RATES];

  CGameVM(CGameVMHost* owner, int startPart);
  ~CGameVM();
  CGameVM(const CGameVM&) = delete;
  CGameVM& operator=(const CGameVM&) = delete;

  void Restart(int part, int checkpoint);
  void SetupPart(int part, int checkpoint);
  void RunFrame();
  WORD ExecuteTask(WORD pc);
  void MapInputToVariables();
  void StopChannels();

  // The data files of a part: bytecode, palettes, polygons; 0 for none.
  static void PartFiles(int part, int* bytecode, int* palettes, int* polygons);
  static bool SoundIdHasFile(int id);
  static bool SoundIdLoops(int id);

  // A fault of the running task: the first of its kind per task and part is
  // printed as "Warning: <what> (task T, part P)".
  void Fault(EFault kind, const char* what);

  CGameVMHost* m_Owner;
  CGameVideo* m_Video;
  int m_MusicActive;
  WORD m_RequestedPart;
  WORD m_CurrentPart;
  SHORT m_Var[NUM_VARS];
  BYTE m_Code[CODE_SIZE];
  WORD* m_StackTop;
  BYTE m_Paused[NUM_TASKS];
  BYTE m_RequestedPaused[NUM_TASKS];
  WORD m_Pc[NUM_TASKS];
  WORD m_RequestedPc[NUM_TASKS];
  WORD m_CallStack[CALL_STACK_SIZE];
  int m_UseDeluxe;
  int m_WaitFrames;
  int m_ResumeTask;
  int m_MusicHandle;
  int m_Sound[NUM_SOUND_IDS];
  int m_Channel[NUM_CHANNELS];

  // The task ExecuteTask runs (-1 outside a task), and the faults already
  // reported per task for the current part (bit per EFault; entry 64 outside).
  int m_RunningTask;
  DWORD m_Faulted[NUM_TASKS + 1];
  // Instructions the frame being run has left (MAX_FRAME_STEPS at its start).
  int m_FrameSteps;
  // Instructions run since construction, for measurements.
  unsigned long long m_InstructionCount;

 private:
  void LoadPartFile(int number, void* destination, int size);
  void ClearTasks();
  // ExecuteTask's loop: at most limit instructions, counted in *steps.
  WORD RunInstructions(WORD pc, int limit, int* steps);
  void DrawPolygonForm80(BYTE opcode, WORD& pc);
  void DrawPolygonForm40(BYTE opcode, WORD& pc);
  BYTE Fetch(WORD& pc) const { return m_Code[pc++]; }
  WORD Fetch16(WORD& pc) const {
    WORD hi = m_Code[pc++];
    return static_cast<WORD>((hi << 8) | m_Code[pc++]);
  }
};
