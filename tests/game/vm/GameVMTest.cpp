// The machine's instructions, frames, tasks, parts, sounds and faults, driven
// through the assembler.
#include "RecordingHost.h"

#include <algorithm>

namespace {

// One instruction check. The source may hold several instructions, labels and its own ends; what
// counts is the value one variable has after a single frame.
struct SVarCase {
  const char* m_Name;
  const char* m_Source;  // runs in task 0 of the first frame
  int m_Var;
  int m_Expected;
};

// googletest builds a fresh fixture for each row, so no row sees the variables or tasks another
// one left.
class CVarTest : public CVmFixture, public ::testing::WithParamInterface<SVarCase> {};

TEST_P(CVarTest, LeavesTheVariable) {
  // The appended end stops task 0, and it also gives a row that closes with a bare label, such as
  // "djnz v1, far\nfar:", an instruction for that label to stand on.
  Start(std::string(GetParam().m_Source) + "\n end\n");
  Frame();
  // Variables are 16 bits and signed. The cast lets a row give its expected value as a bit pattern
  // or as a signed number.
  EXPECT_EQ(Var(GetParam().m_Var), (SHORT)GetParam().m_Expected);
}

// Arithmetic wraps at 16 bits: 0x7FFF + 1 gives -32768. A shift count is the low byte modulo 32:
// 0x0321 has low byte 0x21, 33, which leaves 1, so 1 becomes 2. djnz decrements before it tests,
// so 0 becomes -1 and jumps, while 1 becomes 0 and falls through. The RestAfter rows put a set
// behind an instruction with operands: were its length decoded wrongly, the set would not be met
// at its first byte. PartSwitchMarks runs no code of its own, as the mark in v0x3C comes from
// entering the part.
const SVarCase k_VarCases[] = {
    {"Set", "set v1, 0x1234", 1, 0x1234},
    {"SetNegative", "set v1, 0xFFFE", 1, -2},
    {"Move", "set v2, 77\n mov v1, v2", 1, 77},
    {"AddWraps", "set v1, 0x7FFF\n set v2, 1\n add v1, v2", 1, -32768},
    {"AddImmediate", "set v1, 10\n addi v1, -3", 1, 7},
    {"AddImmediateWraps", "set v1, -32768\n addi v1, -1", 1, 32767},
    {"Subtract", "set v1, 3\n set v2, 5\n sub v1, v2", 1, -2},
    {"And", "set v1, 0x0FF0\n andi v1, 0x3C3C", 1, 0x0C30},
    {"Or", "set v1, 0x0F00\n ori v1, 0x00F0", 1, 0x0FF0},
    {"ShiftLeft", "set v1, 3\n shl v1, 4", 1, 48},
    {"ShiftLeftIntoSign", "set v1, 1\n shl v1, 15", 1, -32768},
    {"ShiftLeftBy16IsZero", "set v1, 1\n shl v1, 16", 1, 0},
    {"ShiftUsesLowByteMasked", "set v1, 1\n shl v1, 0x0321", 1, 2},
    {"ShiftRightIsUnsigned", "set v1, -2\n shr v1, 1", 1, 0x7FFF},
    {"ShiftRightBy31IsZero", "set v1, -1\n shr v1, 31", 1, 0},
    {"DjnzOnOneFallsThrough", "set v1, 1\n djnz v1, far\n set v2, 5\n end\nfar: set v2, 9", 2, 5},
    {"DjnzOnOneLeavesZero", "set v1, 1\n djnz v1, far\nfar:", 1, 0},
    {"DjnzOnZeroJumps", "set v1, 0\n djnz v1, far\n set v2, 5\n end\nfar: set v2, 9", 2, 9},
    {"DjnzOnZeroLeavesMinusOne", "set v1, 0\n djnz v1, far\nfar:", 1, -1},
    {"DjnzLoops", "set v1, 5\nloop: addi v2, 2\n djnz v1, loop", 2, 10},
    {"CallAndReturn", "call sub\n addi v1, 1\n end\nsub: set v1, 40\n ret", 1, 41},
    {"NestedCalls", "call a\n end\na: call b\n addi v1, 1\n ret\nb: set v1, 7\n ret", 1, 8},
    {"Jump", "jmp over\n set v1, 1\nover: addi v1, 2", 1, 2},
    {"NoOperationsAreOneByte", ".byte 27, 40, 63\n set v1, 3", 1, 3},
    {"RestAfterPolygonForm80", "poly80 0, 10, 10\n set v1, 4", 1, 4},
    {"RestAfterPolygonWordOperands", "poly 0, =1000, =-5\n set v1, 4", 1, 4},
    {"RestAfterPolygonVariableZoom", "poly 0, v2, v3, v4\n set v1, 4", 1, 4},
    {"RestAfterSharedPolygon", "polys 0, 300, 10\n set v1, 4", 1, 4},
    {"RestAfterText", "text 9999, 1, 2, 3\n set v1, 4", 1, 4},
    {"RestAfterMusic", "music 99\n set v1, 4", 1, 4},
    {"PartSwitchMarks", "", 0x3C, 0x4444},
};

// The row's name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Opcodes, CVarTest, ::testing::ValuesIn(k_VarCases),
                         [](const auto& info) { return std::string(info.param.m_Name); });

// A comparison of v1 with a right operand, which is either written into the jump or taken from v2.
struct SJumpCase {
  const char* m_Name;
  int m_Left;
  const char* m_Jump;  // with the right operand; v2 holds m_Right
  int m_Right;
  bool m_Taken;
};

class CJumpTest : public CVmFixture, public ::testing::WithParamInterface<SJumpCase> {};

// v9 ends as 1 on the fall-through path and 2 at the jump's target. A program that breaks off
// before either set leaves 0 and fails both kinds of row.
TEST_P(CJumpTest, JumpsWhenTheComparisonHolds) {
  const SJumpCase& c = GetParam();
  // v2 is loaded in each row, also where the jump carries its own operand and m_Right is just 0.
  Start("set v1, " + std::to_string(c.m_Left) + "\n set v2, " + std::to_string(c.m_Right) + "\n " + c.m_Jump +
        ", yes\n set v9, 1\n end\nyes: set v9, 2\n end\n");
  Frame();
  EXPECT_EQ(Var(9), c.m_Taken ? 2 : 1);
}

// Several rows are picked so that a wrong reading of the operand turns the result round. Read as
// unsigned, -1 would be 65535 and greater than 1; read as a signed byte, 200 would be -56 and
// differ from v1. Conditions 6 and 7 never jump, even with equal operands.
const SJumpCase k_JumpCases[] = {
    {"EqualByte", 5, "jeq v1, 5", 0, true},
    {"EqualByteFails", 6, "jeq v1, 5", 0, false},
    {"NotEqual", 6, "jne v1, 5", 0, true},
    {"GreaterIsSigned", -1, "jgt v1, v2", 1, false},
    {"Greater", 2, "jgt v1, v2", 1, true},
    {"GreaterOrEqual", 1, "jge v1, v2", 1, true},
    {"Less", -300, "jlt v1, -299", 0, true},
    {"LessOrEqual", 7, "jle v1, v2", 7, true},
    {"LessOrEqualFails", 8, "jle v1, v2", 7, false},
    {"ByteOperandIsUnsigned", 200, "jeq v1, 200", 0, true},
    {"WordOperand", 1000, "jeq v1, 1000", 0, true},
    {"ForcedWordOperand", 5, "jeq.w v1, 5", 0, true},
    {"Condition6Never", 5, "jcc 6, v1, 5", 0, false},
    {"Condition7Never", 5, "jcc 7, v1, 5", 0, false},
    // 0x86: a variable operand and "never": five operand bytes, no jump.
    {"Condition86Never", 5, "jcc 0x86, v1, v1", 0, false},
    {"Condition40WordEqual", 0x1234, "jcc 0x40, v1, 0x1234", 0, true},
    {"Condition83VariableGreaterOrEqual", 4, "jcc 0x83, v1, v2", 4, true},
};

INSTANTIATE_TEST_SUITE_P(Conditions, CJumpTest, ::testing::ValuesIn(k_JumpCases),
                         [](const auto& info) { return std::string(info.param.m_Name); });

using CMachineTest = CVmFixture;

// A jump that is not taken must still step over its operand and its target. Otherwise the machine
// would go on inside those bytes and run them as instructions.
TEST_F(CMachineTest, ConditionWordOperandIsConsumedWhenNotTaken) {
  // Both encodings are checked byte for byte; the machine then lands on the
  // set after each jump.
  EXPECT_EQ(Assemble("jcc 0x86, v1, v2, 0x1234"), std::string("\x0a\x86\x01\x02\x12\x34", 6));
  // Seven bytes: the opcode 0x0A, the condition, the variable, then the operand and the target as
  // two bytes each, high byte first.
  EXPECT_EQ(Assemble("jcc 0x41, v1, 0x5678, 0x1234"), std::string("\x0a\x41\x01\x56\x78\x12\x34", 7));
  // v1 equals 0x5678, so condition 0x41 does not hold, and 0x86 never does. v3 goes to 1 after the
  // first jump and to 2 after the second; a taken jump would go to address 0 and start the program
  // over.
  Start("set v1, 0x5678\n jcc 0x41, v1, 0x5678, 0\n set v3, 1\n jcc 0x86, v1, v1, 0\n addi v3, 1\n end");
  Frame();
  EXPECT_EQ(Var(3), 2);
}

// A frame runs from behind the last yield to the next one. Frame 1 adds only to v1; frames 2 and 3
// each add to v2, jump back and add to v1, which gives 3 and 2.
TEST_F(CMachineTest, YieldResumesAtTheNextInstructionNextFrame) {
  Start("loop: addi v1, 1\n yield\n addi v2, 1\n jmp loop");
  Frame();
  EXPECT_EQ(Var(1), 1);
  EXPECT_EQ(Var(2), 0);
  Frame(2);
  EXPECT_EQ(Var(1), 3);
  EXPECT_EQ(Var(2), 2);
}

// An ended task is marked by NO_TASK in its program counter. Had it gone on behind the end in a
// later frame, the 100 would show in v1.
TEST_F(CMachineTest, EndStopsTheTaskForGood) {
  Start("addi v1, 1\n end\n addi v1, 100");
  Frame(3);
  EXPECT_EQ(Var(1), 1);
  EXPECT_EQ(Vm().m_Pc[0], CGameVM::NO_TASK);
}

// start only files an address in m_RequestedPc, and the next frame makes it the task's program
// counter. So task 5 does not run in the frame that starts it, although its index comes after task
// 0.
TEST_F(CMachineTest, StartedTaskRunsFromTheNextFrame) {
  Start("start 5, other\n yield\n end\nother: addi v7, 1\n yield\n jmp other");
  Frame();
  EXPECT_EQ(Var(7), 0);
  // The label's address equals the length of the code before it. Assembling those same three
  // instructions gives it, as the target's value does not change the size of a start.
  EXPECT_EQ(Vm().m_RequestedPc[5], Assemble("start 5, 0\n yield\n end\n").size());
  Frame();
  EXPECT_EQ(Var(7), 1);
  Frame();
  EXPECT_EQ(Var(7), 2);
}

TEST_F(CMachineTest, TasksRunInIndexOrder) {
  // Task 0 starts 9 and 2; in the next frame 2 runs before 9.
  Start(
      "start 9, nine\n start 2, two\n yield\n end\n"
      "nine: mov v10, v11\n end\n"
      "two: set v11, 42\n end");
  // Frame 1 only files the two requests. In frame 2 task 9 copies v11, which holds 42 only if task
  // 2 has run by then; in the order of the start instructions v10 would stay 0.
  Frame(2);
  EXPECT_EQ(Var(10), 42);
}

TEST_F(CMachineTest, StartAboveTask63IsSkippedWithOneWarning) {
  testing::internal::CaptureStdout();
  Start("loop: start 64, 0\n start 200, 0\n addi v1, 1\n yield\n jmp loop");
  Frame(3);
  std::string out = testing::internal::GetCapturedStdout();
  // The refused start does not end the task: v1 is counted in all three frames. The two bad starts
  // are met six times in all, yet give a single warning.
  EXPECT_EQ(Var(1), 3);
  EXPECT_EQ(FaultLines(out), 1) << out;
  EXPECT_NE(out.find("Warning: "), std::string::npos);
  EXPECT_NE(out.find("task 0, part 16000"), std::string::npos) << out;
}

// One use of opcode 12 as first task, last task and mode, with its effect on three counting tasks.
struct SMaskCase {
  const char* m_Name;
  const char* m_Tasks;  // the opcode 12 line, run by task 0 once tasks 1 to 3 live
  int m_Runs[3];        // frames tasks 1, 2, 3 run of the next two
};

class CTaskMaskTest : public CVmFixture, public ::testing::WithParamInterface<SMaskCase> {};

// Task 0 gives opcode 12 in the second frame, before tasks 1 to 3 have their turn there. They
// still run in that frame, so the change counts only from the third.
TEST_P(CTaskMaskTest, ChangesTheTasksFromTheNextFrame) {
  // Each of tasks 1 to 3 counts its frames in v1 to v3.
  Start(std::string("start 1, t1\n start 2, t2\n start 3, t3\n yield\n ") + GetParam().m_Tasks +
        "\n end\n"
        "t1: addi v1, 1\n yield\n jmp t1\n"
        "t2: addi v2, 1\n yield\n jmp t2\n"
        "t3: addi v3, 1\n yield\n jmp t3\n");
  Frame(2);  // the tasks start; each ran once; opcode 12 is given
  ASSERT_EQ(Var(1), 1);
  Frame(2);
  // The 1 taken off is the run in the second frame, before the change took hold.
  for (int t = 0; t < 3; ++t) EXPECT_EQ(Var(t + 1) - 1, GetParam().m_Runs[t]) << "task " << t + 1;
}

// Mode 0 lets tasks run, 1 or a negative byte pauses them, 2 ends them, and other positive modes
// do nothing. Only the last task is masked to six bits: 0x43 becomes 3, so "tasks 3, 0x43, 1"
// pauses task 3 alone, and 0x7F becomes 63. The first is taken as it stands, so 64 lies above a
// last of 63 and the range is empty.
const SMaskCase k_MaskCases[] = {
    {"PauseOne", "tasks 2, 2, 1", {2, 0, 2}},
    {"PauseRange", "tasks 1, 2, 1", {0, 0, 2}},
    {"NegativeModePauses", "tasks 1, 3, 0x80", {0, 0, 0}},
    {"ModeZeroKeepsRunning", "tasks 1, 3, 0", {2, 2, 2}},
    {"EndRange", "tasks 2, 3, 2", {2, 0, 0}},
    {"ModeThreeChangesNothing", "tasks 1, 3, 3", {2, 2, 2}},
    {"Mode127ChangesNothing", "tasks 1, 3, 127", {2, 2, 2}},
    {"FirstAboveLastChangesNothing", "tasks 3, 1, 1", {2, 2, 2}},
    {"LastIsMasked", "tasks 3, 0x43, 1", {2, 2, 0}},
    {"Last7FStandsFor63", "tasks 2, 0x7F, 1", {2, 0, 0}},
    {"FirstAbove63ExceedsLast", "tasks 64, 0x7F, 1", {2, 2, 2}},
};

INSTANTIATE_TEST_SUITE_P(Modes, CTaskMaskTest, ::testing::ValuesIn(k_MaskCases),
                         [](const auto& info) { return std::string(info.param.m_Name); });

// Pausing keeps the program counter, so the task needs no new start. Both orders work one frame
// late: the pause given in frame 2 holds from frame 3, and the release given in frame 4 holds from
// frame 5.
TEST_F(CMachineTest, PausedTaskResumesWhereItStopped) {
  Start(
      "start 1, t1\n yield\n tasks 1, 1, 1\n yield\n yield\n tasks 1, 1, 0\n end\n"
      "t1: addi v1, 1\n yield\n jmp t1");
  Frame(6);
  // Frame 2 runs it, 3 and 4 pause it, 5 and 6 run it again.
  EXPECT_EQ(Var(1), 3);
}

// A show with a pace above 1 breaks the frame off after the showing task's turn. The machine keeps
// the index of the next task in m_ResumeTask, lets the skipped frames pass, and then finishes the
// frame from there.
TEST_F(CMachineTest, PacingSkipsFramesAndResumesTheLaterTasks) {
  // Task 0 updates the display with var[0xFF] = 5; task 1 counts frames.
  Start(
      "start 1, t1\n yield\n set v255, 5\n show 0\n set v255, 0\n yield\n end\n"
      "t1: addi v1, 1\n yield\n jmp t1");
  Frame(2);  // second frame: task 0 shows, 4 frames to skip; task 1 has not run
  EXPECT_EQ(Var(1), 0);
  // The frame that shows counts as one of the five, which leaves 4.
  EXPECT_EQ(Vm().m_WaitFrames, 4);
  EXPECT_EQ(Vm().m_ResumeTask, 1);
  // These four frames only count the wait down; no task runs in them.
  Frame(4);
  EXPECT_EQ(Var(1), 0);
  Frame();  // the fifth: the rest of the interrupted frame, without new input
  EXPECT_EQ(Var(1), 1);
  // 0 means no frame is left half done, so the next one begins anew at task 0.
  EXPECT_EQ(Vm().m_ResumeTask, 0);
  Frame();
  EXPECT_EQ(Var(1), 2);
}

// Task 0 still reaches its load in the frame that shows, so a part request is pending all through
// the wait. The rest of the broken-off frame must run in the old part with the old input, as only
// a fresh frame takes up either.
TEST_F(CMachineTest, ResumedFrameTakesNoInputNorPartSwitch) {
  Start(
      "start 1, t1\n yield\n set v255, 2\n show 0\n set v255, 0\n load 16003\n end\n"
      "t1: mov v1, v254\n yield\n jmp t1");
  Frame(2);
  // Action 4 sets 0x80 in v254, which task 1 copies to v1. A v1 still at 0 therefore proves that
  // the input was not read again.
  m_Host->m_InputAction[4] = 1;
  size_t reports = g_Host.m_Progress.size();
  Frame(2);  // one skipped, then the resumed rest: task 1 sees the old input
  EXPECT_EQ(Var(1), 0);
  EXPECT_EQ(g_Host.m_Progress.size(), reports);
  EXPECT_EQ(Vm().m_CurrentPart, 16000);
  Frame();  // fresh: the switch and the input
  EXPECT_EQ(Vm().m_CurrentPart, 16003);
}

// The wait is the pace less one and never below zero: 5 gives 4, while 1, 0 and -3 give no wait.
struct SPacingCase {
  int m_Pace;
  int m_Wait;
};

class CPacingTest : public CVmFixture, public ::testing::WithParamInterface<SPacingCase> {};

TEST_P(CPacingTest, WaitAfterDisplayUpdate) {
  Start("set v255, " + std::to_string(GetParam().m_Pace) + "\n show 0\n end");
  Frame();
  EXPECT_EQ(Vm().m_WaitFrames, GetParam().m_Wait);
}

INSTANTIATE_TEST_SUITE_P(Values, CPacingTest,
                         ::testing::Values(SPacingCase{0, 0}, SPacingCase{1, 0}, SPacingCase{-3, 0}, SPacingCase{2, 1},
                                           SPacingCase{5, 4}));

// A task's call depth does not outlive its turn, so a script must not yield between a call and its
// ret.
TEST_F(CMachineTest, CallStackIsEmptiedBeforeEveryTask) {
  // A task yields inside a subroutine; its return address is lost, so the
  // return after the yield finds an empty stack and ends the task.
  testing::internal::CaptureStdout();
  Start("call sub\n set v2, 1\n end\nsub: addi v1, 1\n yield\n ret");
  Frame(3);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(Var(1), 1);
  // v2 is set only where the call would return to, so 0 shows that the return address was not
  // kept.
  EXPECT_EQ(Var(2), 0);
  EXPECT_EQ(Vm().m_Pc[0], CGameVM::NO_TASK);
  EXPECT_NE(out.find("empty call stack"), std::string::npos) << out;
}

// Frame 1 only starts the other task. The overflow comes in frame 2, where that task still gets
// its turn, and again in frame 3, hence 2 in v2.
TEST_F(CMachineTest, DeepRecursionEndsTheTaskAtTheStackLimit) {
  testing::internal::CaptureStdout();
  Start(
      "start 1, other\n yield\nrec: addi v1, 1\n call rec\n"
      "other: addi v2, 1\n yield\n jmp other");
  Frame(3);
  std::string out = testing::internal::GetCapturedStdout();
  // The count is raised before each call, so the first pass makes it 1 and the 256 calls that fit
  // bring it to 257.
  EXPECT_EQ(Var(1), 257);  // 256 calls fit; the 257th overflows
  EXPECT_EQ(Vm().m_Pc[0], CGameVM::NO_TASK);
  EXPECT_EQ(Var(2), 2);  // the other task runs on
  EXPECT_NE(out.find("call stack overflow"), std::string::npos) << out;
  EXPECT_NE(out.find("(task 0, part 16000)"), std::string::npos) << out;
}

// A task that never yields would keep the machine in one frame for ever. It is ended at a bound on
// instructions, and the tasks after it run in that same frame.
TEST_F(CMachineTest, EndlessLoopIsEndedOnceWithOneWarning) {
  testing::internal::CaptureStdout();
  Start(
      "start 1, spin\n start 2, count\n end\n"
      "spin: jmp spin\n"
      "count: addi v2, 1\n yield\n jmp count");
  Frame(3);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(Vm().m_Pc[1], CGameVM::NO_TASK);
  EXPECT_EQ(Var(2), 2);
  EXPECT_NE(out.find("(task 1, part 16000)"), std::string::npos) << out;
  EXPECT_EQ(FaultLines(out), 1) << out;
}

// Two bounds work together, one on each task's turn and one on the whole frame. A task that meets
// its own bound is ended, but one that is stopped by the frame's bound is only held, since the
// others used up its share.
TEST_F(CMachineTest, LoopingTasksShareOneBoundPerFrame) {
  // Task 1 counts in v2 and task 8 in v3; tasks 2 to 7 loop forever. A frame
  // runs at most 4000000 instructions: tasks 2 to 4 are ended at 1000000
  // each, task 5 is held where it stands when the frame's bound runs out,
  // and tasks 6 to 8 wait for the next frame, in which 5 to 7 are ended.
  testing::internal::CaptureStdout();
  std::string source = "start 1, count\n start 8, other\n";
  for (int t = 2; t <= 7; ++t) source += " start " + std::to_string(t) + ", spin\n";
  Start(source +
        " end\nspin: jmp spin\ncount: addi v2, 1\n yield\n jmp count\n"
        "other: addi v3, 1\n yield\n jmp other");
  Frame();
  // The counter runs on over frames, so the second frame's work is measured as a difference. The
  // first frame only starts the tasks.
  unsigned long long before = Vm().m_InstructionCount;
  Frame();
  EXPECT_LE(Vm().m_InstructionCount - before, 4000010u);
  EXPECT_EQ(Var(2), 1);
  // Task 8 comes after the held task and has had no turn yet. The next frame starts again at task
  // 1 and reaches task 8 once tasks 5 to 7 have been ended.
  EXPECT_EQ(Var(3), 0);
  for (int t = 2; t <= 4; ++t) EXPECT_EQ(Vm().m_Pc[t], CGameVM::NO_TASK) << t;
  for (int t = 5; t <= 7; ++t) EXPECT_NE(Vm().m_Pc[t], CGameVM::NO_TASK) << t;
  Frame();
  for (int t = 5; t <= 7; ++t) EXPECT_EQ(Vm().m_Pc[t], CGameVM::NO_TASK) << t;
  EXPECT_EQ(Var(2), 2);
  EXPECT_EQ(Var(3), 1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Warning: frame ran more than 4000000 instructions; task held to the next frame (task 5, "
                     "part 16000)"),
            std::string::npos)
      << out;
  // Six warnings for the ended tasks 2 to 7, and one for holding task 5.
  EXPECT_EQ(FaultLines(out), 7) << out;
}

// A fault in a loop would otherwise fill the log. The restart makes the machine report anew even
// though the part number is the same: three faults before it give one line, and the one after it
// gives the second.
TEST_F(CMachineTest, FaultIsReportedOncePerTaskAndPart) {
  testing::internal::CaptureStdout();
  Start("loop: ret");
  for (int i = 0; i < 3; ++i) {
    Frame();
    Vm().m_Pc[0] = 0;  // the same fault again in the same part
  }
  Vm().Restart(16000, 0);
  Frame();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(FaultLines(out), 2) << out;
}

TEST_F(CMachineTest, PaletteAbove63IsRefused) {
  testing::internal::CaptureStdout();
  Start("palette 3\n palette 64\n end");
  Frame();
  std::string out = testing::internal::GetCapturedStdout();
  // The refused 64 leaves the earlier request of 3 in place.
  EXPECT_EQ(Video().m_RequestedPalette, 3);
  EXPECT_NE(out.find("palette number"), std::string::npos) << out;
}

TEST_F(CMachineTest, InputVariablesFollowTheActions) {
  // The actions held, by index, and the values they must leave in v0xFA to v0xFE and in v0xE5.
  struct SCase {
    std::vector<int> m_Held;
    int m_FA, m_FB, m_FC, m_FD, m_FE, m_E5;
  };
  // v0xFD is a mask: 1 right, 2 left, 4 down, 8 up. v0xFE is the same with 0x80 added for action
  // 4, so 1, 3 and 4 held together give 1 + 4 = 5 and 0x85. With left and right both held, the
  // left bit is dropped as well; with up and down, both bits stay, 12, and only the direction in
  // v0xFB is settled. Action 5 acts as a second up.
  const SCase cases[] = {
      {{}, 0, 0, 0, 0, 0, 0},     {{0}, 0, 0, -1, 2, 2, 0},
      {{1}, 0, 0, 1, 1, 1, 0},    {{0, 1}, 0, 0, 1, 1, 1, 0},  // right wins over left
      {{3}, 0, 1, 0, 4, 4, 1},    {{2}, 0, -1, 0, 8, 8, -1},
      {{5}, 0, -1, 0, 8, 8, -1},  {{2, 3}, 0, -1, 0, 12, 12, -1},  // up after down
      {{4}, 1, 0, 0, 0, 0x80, 0}, {{1, 3, 4}, 1, 1, 1, 5, 0x85, 1},
  };
  Start("loop: yield\n jmp loop");
  for (const SCase& c : cases) {
    // The host keeps its actions between cases, so those of the last case must be released first.
    memset(m_Host->m_InputAction, 0, sizeof(m_Host->m_InputAction));
    for (int k : c.m_Held) m_Host->m_InputAction[k] = 1;
    Frame();
    std::string held = ::testing::PrintToString(c.m_Held);
    EXPECT_EQ(Var(0xFA), c.m_FA) << held;
    EXPECT_EQ(Var(0xFB), c.m_FB) << held;
    EXPECT_EQ(Var(0xFC), c.m_FC) << held;
    EXPECT_EQ(Var(0xFD), c.m_FD) << held;
    EXPECT_EQ(Var(0xFE), c.m_FE) << held;
    EXPECT_EQ(Var(0xE5), c.m_E5) << held;
  }
}

// load only files a request: the old part finishes its frame, and the next frame switches before
// it runs any task. Variables pass to the new part except the few that the switch itself writes,
// here v0xDB and v0x3C.
TEST_F(CMachineTest, PartRequestSwitchesAtTheNextFrameKeepingVariables) {
  // The code of part 16003, which must be in place before the second frame loads it.
  g_Host.m_Files["FILE030.DAT"] = Assemble("addi v2, 1\n end");
  Start("set v1, 9\n set v0xDB, 3\n load 16003\n addi v1, 1\n start 4, 0\n end");
  Frame();
  EXPECT_EQ(Vm().m_CurrentPart, 16000);  // the rest of the frame ran in the old part
  EXPECT_EQ(Var(1), 10);
  EXPECT_EQ(Vm().m_RequestedPart, 16003);
  Frame();
  EXPECT_EQ(Vm().m_CurrentPart, 16003);
  EXPECT_EQ(Var(1), 10);
  EXPECT_EQ(Var(2), 1);
  EXPECT_EQ(Var(0xDB), 0);
  EXPECT_EQ(Var(0x3C), 0x4444);
  EXPECT_EQ(Vm().m_Pc[4], CGameVM::NO_TASK);  // the request of the old part is gone
  // Part 16000's files were loaded before these, so only the last three names belong to the
  // switch.
  std::vector<std::string> loads(g_Host.m_Loaded.end() - 3, g_Host.m_Loaded.end());
  EXPECT_EQ(loads, (std::vector<std::string>{"FILE030.DAT", "FILE029.DAT", "FILE031.DAT"}));
}

// A reload would run the code from its start again and leave v1 at 2 and v2 at 0.
TEST_F(CMachineTest, RequestOfTheRunningPartDoesNothing) {
  Start("addi v1, 1\n load 16000\n yield\n addi v2, 1\n end");
  Frame(2);
  EXPECT_EQ(Var(1), 1);
  EXPECT_EQ(Var(2), 1);
}

// Unlike a load of the running part, Restart reloads it and clears the variables. Its second
// argument goes into v0, from where the next progress report takes it.
TEST_F(CMachineTest, RestartClearsVariablesAndReloadsTheRunningPart) {
  Start("addi v1, 1\n set v5, 5\n loop: yield\n jmp loop");
  Frame(2);
  ASSERT_EQ(Var(1), 1);
  Vm().Restart(16000, 12);
  EXPECT_EQ(Var(5), 0);
  EXPECT_EQ(Var(0), 12);
  Frame();
  // v1 is 1 again and not 2, as the code ran from its start on cleared variables.
  EXPECT_EQ(Var(1), 1);
  EXPECT_EQ(Var(5), 5);
  EXPECT_EQ(g_Host.m_Progress.back(), std::make_pair(16000, 12));
  // Once for the start and once for the restart.
  EXPECT_EQ(std::count(g_Host.m_Loaded.begin(), g_Host.m_Loaded.end(), "FILE017.DAT"), 2);
}

TEST_F(CMachineTest, ProgressIsReportedEveryFreshFrame) {
  Start("set v0, 3\n loop: yield\n jmp loop");
  Frame(3);
  ASSERT_EQ(g_Host.m_Progress.size(), 3u);
  // The report goes out before the tasks run, so the first one still shows v0 as 0 although that
  // frame sets it to 3.
  EXPECT_EQ(g_Host.m_Progress[0], std::make_pair(16000, 0));
  EXPECT_EQ(g_Host.m_Progress[2], std::make_pair(16000, 3));
}

// FILE020.DAT holds the palettes of part 16000. Its 3000 bytes exceed the buffer, so the copy must
// stop at the buffer's end and warn, while what fits is still used.
TEST_F(CMachineTest, LongFileIsCutToItsBuffer) {
  testing::internal::CaptureStdout();
  g_Host.m_Files["FILE020.DAT"] = std::string(3000, '\x0F');
  Start("end");
  Frame();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Warning: file 'FILE020.DAT'"), std::string::npos) << out;
  EXPECT_EQ(Video().m_PaletteData[2047], 0x0F);
}

// The sounds are loaded while the machine is set up, so no frame is needed. An id without a file
// keeps handle 0, which the sound instruction takes as no sound.
TEST_F(CMachineTest, SoundTableLoadsOnlyTheIdsWithFiles) {
  Start("end");
  EXPECT_EQ(g_Host.m_SoundRows, 97);
  EXPECT_EQ(g_Host.CallCount("Loop("), 11);
  EXPECT_EQ(Vm().m_Sound[0], 0);
  EXPECT_EQ(Vm().m_Sound[7], 0);
  EXPECT_NE(Vm().m_Sound[1], 0);
  EXPECT_NE(Vm().m_Sound[142], 0);
  EXPECT_EQ(Vm().m_Sound[143], 0);
}

struct SSoundCase {
  const char* m_Name;
  const char* m_Source;
  std::vector<std::string> m_Calls;  // after the table's loop marks
};

class CSoundTest : public CVmFixture, public ::testing::WithParamInterface<SSoundCase> {};

// Play records handle, volume, rate and channel: "sound 2, 16, 63, 1" becomes Play(2,63,8363,1).
// Stop's first number is one above the channel, so channel 3 gives 4; its second is 1 where a new
// sound follows and 0 where the channel falls silent. Volume 0 is a stop, whatever the sound id,
// as long as that id is in range.
TEST_P(CSoundTest, Calls) {
  Start(std::string(GetParam().m_Source) + "\n end");
  // Setting up the machine has already recorded the loop marks of the sound table, which would
  // stand before the calls of the row.
  g_Host.m_Calls.clear();
  Frame();
  EXPECT_EQ(g_Host.m_Calls, GetParam().m_Calls);
}

// Sound 1 is the first loaded (handle 1), sound 2 the second.
const SSoundCase k_SoundCases[] = {
    {"Plays", "sound 2, 16, 63, 1", {"Play(2,63,8363,1)"}},
    {"ClampsRateAndVolume", "sound 1, 200, 255, 0", {"Play(1,63,31604,0)"}},
    {"StopsTheChannelFirst",
     "sound 1, 0, 10, 3\n sound 2, 1, 20, 3",
     {"Play(1,10,3326,3)", "Stop(4,1)", "Play(2,20,3523,3)"}},
    {"VolumeZeroStops", "sound 1, 0, 10, 2\n sound 1, 0, 0, 2\n sound 1, 0, 0, 2", {"Play(1,10,3326,2)", "Stop(3,0)"}},
    {"VolumeZeroStopsEvenWithoutSound", "sound 1, 0, 10, 2\n sound 0, 0, 0, 2", {"Play(1,10,3326,2)", "Stop(3,0)"}},
    {"VolumeZeroOnASilentChannel", "sound 0, 0, 0, 1", {}},
    {"IdWithoutSoundDoesNothing", "sound 1, 0, 10, 2\n sound 7, 0, 10, 2", {"Play(1,10,3326,2)"}},
    {"IdAbove145DoesNothing", "sound 146, 0, 10, 2\n sound 0xFFFF, 0, 0, 2", {}},
    {"ChannelAbove3DoesNothing", "sound 1, 0, 10, 4", {}},
    {"IntroMusic", "music 7", {"PlayMusic(intro2004.mod)", "StartMusic"}},
    {"EndMusic", "music 138", {"PlayMusic(end2004.mod)", "StartMusic"}},
    {"OtherMusicDoesNothing", "music 8", {}},
};

INSTANTIATE_TEST_SUITE_P(Opcodes, CSoundTest, ::testing::ValuesIn(k_SoundCases),
                         [](const auto& info) { return std::string(info.param.m_Name); });

// Sounds of the old part must not play on in the new one. Only channels 0 and 3 were used, and the
// two silent ones get no Stop.
TEST_F(CMachineTest, PartSwitchStopsMusicAndChannels) {
  g_Host.m_Files["FILE030.DAT"] = Assemble("end");
  Start("music 7\n sound 1, 0, 10, 0\n sound 2, 0, 10, 3\n load 16003\n end");
  Frame();
  g_Host.m_Calls.clear();
  Frame();
  EXPECT_EQ(g_Host.m_Calls, (std::vector<std::string>{"StopMusic", "Stop(1,0)", "Stop(4,0)"}));
  EXPECT_EQ(Vm().m_MusicActive, 0);
  // The handle is not zero although the music has stopped, so only m_MusicActive tells whether any
  // is playing.
  EXPECT_EQ(Vm().m_MusicHandle, 5);
}

// Parts 16008 and 16009 share their files. The numbers just outside the table, 15999 and 16010,
// give 0 for all three.
TEST_F(CMachineTest, PartFilesFollowTheTable) {
  struct SCase {
    int m_Part, m_Bytecode, m_Palettes, m_Polygons;
  };
  const SCase cases[] = {{16000, 21, 20, 22},    {16001, 24, 23, 25}, {16007, 42, 41, 43}, {16008, 126, 125, 127},
                         {16009, 126, 125, 127}, {16010, 0, 0, 0},    {15999, 0, 0, 0}};
  for (const SCase& c : cases) {
    // Left unset on purpose of the check: PartFiles must write all three, also for a part it does
    // not know.
    int b, p, g;
    CGameVM::PartFiles(c.m_Part, &b, &p, &g);
    EXPECT_EQ(b, c.m_Bytecode) << c.m_Part;
    EXPECT_EQ(p, c.m_Palettes) << c.m_Part;
    EXPECT_EQ(g, c.m_Polygons) << c.m_Part;
  }
}

// Music is stopped before any sound is freed, and each of the 97 loaded sounds is freed.
TEST_F(CMachineTest, DestructionStopsMusicAndFreesSounds) {
  Start("music 138\n end");
  Frame();
  // Cleared so that the first call on record is the first one made by the destruction.
  g_Host.m_Calls.clear();
  m_Host.reset();
  EXPECT_EQ(g_Host.m_Calls.front(), "StopMusic");
  EXPECT_EQ(g_Host.CallCount("Free("), 97);
}

}  // namespace
