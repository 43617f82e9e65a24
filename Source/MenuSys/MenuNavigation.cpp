// Navigation and the per-step update of the open menus. The selection is a
// chain from the top menu through sub-menu items into embedded sub-menus;
// moving past either end of an embedded sub-menu continues in the menu around
// it. The mouse acts on what the last drawing found under the cursor, so a
// click right after a move draws one frame first to look again.
#include "MenuNavigation.h"

#include <cstdio>

#include "Controls.h"
#include "Dispx8.h"
#include "GameSys.h"
#include "KelFontEx.h"
#include "KelMath.h"
#include "KelString.h"
#include "KelSystem.h"
#include "KelTimer.h"
#include "MenuExecutor.h"
#include "MenuItemDraw.h"
#include "MenuRuntime.h"
#include "MenuScript.h"
#include "MenuStack.h"
#include "MenuSys.h"
#include "Mot3dInit.h"
#include "Shader.h"
#include "SpriteBatch.h"

// Turns controller, mouse and timer input into selection moves, item activations and back steps,
// then draws the menu stack and cursor. Update tracks the mouse, makes sure a menu is open and
// lets one controller set act, through MoveSelection, DoDefaultBack or ActivateItem. RenderMenus
// draws the result, and the hit value kept in g_MenuRun tells the next click what it lands on. The
// m_MouseMoved flag links the two: Update sets it to ask for a new look under the cursor, and
// RenderMenus clears it. A result of 0 from Update or DoDefaultBack means the menus ended.
int g_LastMenuKey = 0;

namespace {

const int k_KeyEscape = 1;
const int k_MouseSet = 0;
const double k_FirstRepeatMs = 400.0;
const double k_NextRepeatMs = 100.0;
const float k_Origin[3] = {};

float InputValue(const ControllerSet* set, int input) {
  if (!set || input >= set->GetCount()) return 0.0f;
  const InputBinding* binding = const_cast<ControllerSet*>(set)->GetBinding(input);
  return binding ? binding->m_Value : 0.0f;
}

// One frame drawn at once, so that the drawing finds what the cursor is over.
void DrawFrameNow() {
  if (g_GameSys) g_GameSys->Frame(1);
}

// 1 when menu already lies on the selection chain above from.
bool OnSelectionChain(const CMenu* from, const CMenu* menu) {
  // The step bound ends the walk even if stale parent links form a loop.
  int steps = 0;
  for (const CMenu* m = from; m && steps <= MaxMenuChain(); m = m->m_Parents[TRACK_SELECTION], ++steps)
    if (m == menu) return true;
  return false;
}

// Attaches the sub-menu of item (in menu) through the item drawing. Entering
// it rebuilds the top menu's selection from the context items, so those are
// made to name the present selection chain for the while.
void AttachAlongSelection(SMenuItem* item, CMenu* menu, CMenu* sub) {
  // Deeper chains than this are no menu set's: they keep their context items.
  const int k_MaxSavedChain = 64;
  CMenu* chain[k_MaxSavedChain];
  SMenuItem* saved[k_MaxSavedChain];
  int count = 0;
  for (CMenu* m = g_MenuSys.m_OpenMenus; m && count < k_MaxSavedChain; m = EmbeddedSubmenu(m->m_SelectedItem)) {
    chain[count] = m;
    saved[count++] = m->m_ContextItem;
    m->m_ContextItem = m->m_SelectedItem;
    if (m == menu) break;
  }
  // The second argument reports a change only while the item has no sub-menu attached yet.
  AttachSubmenu(item, item->m_Submenu == nullptr, menu);
  // Callers read item->m_Submenu right after this call, so it must not stay null when
  // AttachSubmenu leaves the item unattached.
  if (!item->m_Submenu) item->m_Submenu = sub;
  for (int i = 0; i < count; ++i) chain[i]->m_ContextItem = saved[i];
}

}  // namespace

// Moves by delta (-1 up, 1 down) from the innermost selected menu until a selectable item is
// found. A delta of 0 tests the present item first and goes forward only if that one cannot be
// selected.
void MoveSelection(int delta) {
  SMenuSystem& s = g_MenuSys;
  SMenuRuntime& r = g_MenuRun;
  CMenu* const remembered = s.m_CurrentMenu;
  CMenu* top = s.m_OpenMenus;
  if (!top) return;
  if (!top->m_SelectedItem) {
    if (!top->m_Items || top->m_NumItems <= 0) return;
    top->m_SelectedItem = top->m_Items;
    top->m_SelectedIndex = 0;
    r.m_SelectionMenu = top;
  }

  SetCurrentMenu(top);
  CMenu* m = top;
  // Follows the selected sub-menu items down from the top and attaches their menus along the way.
  // A menu already on the chain ends the descent, since entering it would embed it in itself.
  for (int steps = 0; m->m_SelectedItem && m->m_SelectedItem->m_Type == ITEM_SUB_MENU && steps <= MaxMenuChain();
       ++steps) {
    SMenuItem* item = m->m_SelectedItem;
    CMenu* sub = item->m_Submenu ? item->m_Submenu : NamedSubmenu(item);
    if (!sub || sub == m || OnSelectionChain(m, sub)) break;
    AttachAlongSelection(item, m, sub);
    m = item->m_Submenu;
  }
  SetCurrentMenu(m);

  m = r.m_SelectionMenu ? r.m_SelectionMenu : top;
  int d = delta;
  // The first wrap lets the items before the starting point be tried; the second means the outer
  // list was gone through without a match.
  int wraps = 0;
  bool found = false;
  // Every pass over the items either finds one, leaves a sub-menu or counts
  // a wrap; this bound only stops a loop of stale parent links.
  const int maxSteps = 4 * (g_NumItems + s.m_NumMenus) + 16;
  for (int step = 0; step < maxSteps; ++step) {
    SetCurrentMenu(m);
    CMenu* parent = m->m_Parents[TRACK_SELECTION];
    if (parent == m) parent = nullptr;
    const int count = m->m_Items ? m->m_NumItems : 0;
    m->m_SelectedIndex += d;
    if (m->m_SelectedIndex < 0 || m->m_SelectedIndex >= count) {
      const bool below = m->m_SelectedIndex < 0;
      if (parent) {
        // Parks the index at the end it left by and lets the parent move on by the same d. With 3
        // items, index 2 and d = 1, the index becomes 3, is put back to 2, and the parent steps
        // past its sub-menu item.
        m->m_SelectedIndex = below || count == 0 ? 0 : count - 1;
        m = parent;
        // With d still 0 the parent would land on the same sub-menu item again.
        if (d == 0) d = 1;
        continue;
      }
      // With 5 items, moving down from index 4 gives 5 and wraps to 0; moving up from 0 gives -1
      // and wraps to 4.
      m->m_SelectedIndex = below ? count - 1 : 0;
      if (++wraps >= 2 || count == 0) {
        m->m_SelectedItem = nullptr;
        // An empty menu left upwards got count - 1 = -1 just above; the stored index must not stay
        // negative.
        if (m->m_SelectedIndex < 0) m->m_SelectedIndex = 0;
        break;
      }
    }
    SMenuItem* item = &m->m_Items[m->m_SelectedIndex];
    m->m_SelectedItem = item;
    r.m_SelectedItem = item;
    r.m_SelectionMenu = m;

    // Goes into nested sub-menus until an ordinary item is reached: moving up enters at the last
    // item, moving down at the first, and d = 0 keeps the sub-menu's own index if it is in range.
    for (int depth = 0; item->m_Type == ITEM_SUB_MENU && !(item->m_Flags & ITEM_INVISIBLE) && depth <= MaxMenuChain();
         ++depth) {
      CMenu* sub = item->m_Submenu ? item->m_Submenu : NamedSubmenu(item);
      if (!sub || !sub->m_Items || sub->m_NumItems <= 0 || sub == m || OnSelectionChain(m, sub)) break;
      AttachAlongSelection(item, m, sub);
      sub = item->m_Submenu;
      // The out-of-range branch above leaves a sub-menu through this link, so it must name the
      // menu just come from.
      sub->m_Parents[TRACK_SELECTION] = m;
      r.m_SelectionMenu = sub;
      SetCurrentMenu(sub);
      if (d < 0) sub->m_SelectedIndex = sub->m_NumItems - 1;
      else if (d > 0) sub->m_SelectedIndex = 0;
      else if (sub->m_SelectedIndex < 0 || sub->m_SelectedIndex >= sub->m_NumItems) sub->m_SelectedIndex = 0;
      item = &sub->m_Items[sub->m_SelectedIndex];
      sub->m_SelectedItem = item;
      r.m_SelectedItem = item;
      m = sub;
    }
    // The present item has now had its test, so further passes must advance.
    if (d == 0) d = 1;

    // An apply item is passed over while there is nothing to apply.
    if ((item->m_Flags & ITEM_HAS_APPLY) && !ApplyPending()) continue;
    // An item inside a sub-menu whose embedding item is hidden cannot be chosen, whatever its own
    // flags say.
    const CMenu* embedding = m->m_Parents[TRACK_SELECTION];
    if (embedding && embedding != m && embedding->m_SelectedItem &&
        (embedding->m_SelectedItem->m_Flags & ITEM_INVISIBLE))
      continue;
    // Refreshes the flags first, as ITEM_SELECTABLE may date from an earlier state of the item's
    // conditions.
    EvaluateItemConditions(item);
    if (item->m_Flags & ITEM_SELECTABLE) {
      found = true;
      break;
    }
  }

  // While the menu that was current on entry is still being entered, the selection is set without
  // help text or sound.
  if (remembered && (remembered->m_Flags & MENU_ENTERING)) return;
  if (found && r.m_SelectedItem->m_Graphics.m_HelpText && r.m_HelpBoxItem) ShowItemHelp(r.m_SelectedItem);
  if (delta != 0 && !(top->m_Flags & MENU_SILENT)) PlayMenuSound(MENU_SOUND_MOVE);
}

// Returns 1 when the input acts in this step. State 2 fires at once; state 3 fires after 400 ms
// and then every 100 ms, so an input pressed at 1000 and held fires at 1000, 1400, 1500 and so on,
// as far as the frame times allow. Time and input are shared by all sets, so a new press also
// restarts the wait of another held input.
int MenuInputFires(int input, int set) {
  SMenuRuntime& r = g_MenuRun;
  ControllerSet* controllers = set >= 0 && set < NUM_CONTROLLER_SETS ? g_ControllerSets[set] : nullptr;
  if (!controllers || input < 0 || input >= controllers->GetCount()) return 0;
  const int state = controllers->GetState(input);
  double delay = input == r.m_RepeatInput ? k_NextRepeatMs : k_FirstRepeatMs;
  // During a drag the mouse fires on every step it is held, so the value follows the cursor.
  if (set == k_MouseSet && r.m_DragStep != 0) delay = 0.0;
  if (state == 2) {
    r.m_RepeatTime = g_FrameTime;
    r.m_RepeatInput = -1;
    return 1;
  }
  if (state != 3 || g_FrameTime - r.m_RepeatTime < delay) return 0;
  r.m_RepeatTime = g_FrameTime;
  r.m_RepeatInput = input;
  return 1;
}

// Activates the default back item of the innermost menu reached through default back items that
// embed sub-menus. Returns 0 when that ended the menus, with the update guard already cleared so
// that Update can return directly.
int DoDefaultBack(int allowMainExit) {
  SMenuSystem& s = g_MenuSys;
  CMenu* top = s.m_OpenMenus;
  if (!top) return 1;
  CMenu* m = top;
  SMenuItem* item = top->m_DefaultBackItem;
  for (int steps = 0; steps <= MaxMenuChain(); ++steps) {
    CMenu* sub = EmbeddedSubmenu(item);
    if (!sub || sub == m) break;
    m = sub;
    item = m->m_DefaultBackItem;
  }
  SetCurrentMenu(m);
  if (item) {
    // A hidden back item blocks going back altogether; the exit from Main below is not tried
    // either.
    if (item->m_Flags & ITEM_INVISIBLE) return 1;
    if (!ActivateItem(nullptr, TRACK_DEFAULT_BACK, 1, 0)) {
      s.m_UpdateGuard = 0;
      return 0;
    }
    return 1;
  }
  // Only a Main menu without a default back item gets here to leave the menus, and only if the
  // caller allows it.
  if (allowMainExit && StrICmp(top->m_Name, "Main") == 0 && !GoBack(1, 1)) {
    s.m_UpdateGuard = 0;
    return 0;
  }
  return 1;
}

// Left and top edges count as inside, right and bottom do not, so two rectangles sharing an edge
// never both match.
int IsMouseInRect(const float* r) {
  return r[0] <= g_MenuSys.m_MouseX && g_MenuSys.m_MouseX < r[2] && r[1] <= g_MenuSys.m_MouseY &&
         g_MenuSys.m_MouseY < r[3];
}

void ShowItemHelp(SMenuItem* item) {
  SMenuItem* box = g_MenuRun.m_HelpBoxItem;
  if (box && item) FormatItemText(item, &box->m_Graphics, &item->m_Graphics);
}

// One step of the menus; 0 tells the caller they have ended. At most one controller set acts per
// step, the mouse being asked first.
int CMenuManagerSys::Update(int key) {
  SMenuSystem& s = g_MenuSys;
  SMenuRuntime& r = g_MenuRun;
  if (r.m_CloseRequest) {
    r.m_CloseRequest = 0;
    return 0;
  }
  if (r.m_OpenSettle) --r.m_OpenSettle;
  if (key) g_LastMenuKey = key;

  bool moved = false;
  bool outside = false;
  if (!s.m_InputCaptured) {
    // Here the position is built up from relative mouse movement. Upward movement is subtracted
    // because screen y grows downwards.
    if (!g_Windowed && g_SystemClass != 0) {
      const ControllerSet* mouse = g_ControllerSets[k_MouseSet];
      const float dx = InputValue(mouse, MENU_INPUT_RIGHT) - InputValue(mouse, MENU_INPUT_LEFT);
      const float dy = InputValue(mouse, MENU_INPUT_UP) - InputValue(mouse, MENU_INPUT_DOWN);
      SetCursorVisible(0);
      // A flag still set from before keeps counting as movement until a drawing has cleared it.
      if (dx != 0.0f || dy != 0.0f || r.m_MouseMoved) {
        s.m_MouseX = ClampFloat(s.m_MouseX + dx * g_MouseSpeed, 0.0f, k_ScreenWidth);
        s.m_MouseY = ClampFloat(s.m_MouseY - dy * g_MouseSpeed, 0.0f, k_ScreenHeight);
        r.m_MouseMoved = 1;
        moved = true;
      } else {
        r.m_MouseMoved = 0;
      }
    } else {
      POINT point{};
      RECT client{};
      const bool known = g_MainWindow && GetCursorPos(&point) && ScreenToClient(g_MainWindow, &point) &&
                         GetClientRect(g_MainWindow, &client) && client.right > client.left &&
                         client.bottom > client.top;
      const bool inside =
          known && point.x >= client.left && point.x < client.right && point.y >= client.top && point.y < client.bottom;
      // Outside the window the system cursor takes over, and the loop over the controller sets
      // below starts after the mouse.
      if (!inside && g_Windowed) {
        SetCursorVisible(1);
        outside = true;
      } else if (known) {
        SetCursorVisible(0);
        // Scales client pixels to menu space: x = 400 in a client area 800 wide gives half of
        // k_ScreenWidth.
        const float x = static_cast<float>(point.x) * k_ScreenWidth / static_cast<float>(client.right - client.left);
        const float y = static_cast<float>(point.y) * k_ScreenHeight / static_cast<float>(client.bottom - client.top);
        if (x != s.m_MouseX || y != s.m_MouseY || r.m_MouseMoved) {
          s.m_MouseX = x;
          s.m_MouseY = y;
          r.m_MouseMoved = 1;
          moved = true;
        } else {
          r.m_MouseMoved = 0;
        }
      }
    }
  }

  // A nested call, as a frame drawn from within this update might make, only tracks the mouse and
  // returns. Every exit below must leave the guard cleared, or later updates would stop here.
  if (s.m_UpdateGuard) return 1;
  s.m_UpdateGuard = 1;
  const int suspended = r.m_MenuSuspend;
  // Drops the idle count back to 1 while suspended; only a step without action or mouse movement
  // puts the sum back at the end. From 500 with a step of 16 it becomes 516, but after a key press
  // it is 1.
  r.m_MenuSuspend = suspended ? 1 : 0;
  if (g_MainIni) g_MainIni->SetNumber("Intern", "Time", g_FrameTime);
  MouseToDirection();

  if (!s.m_OpenMenus) {
    OpenMenu(FindMenu("Main"), OPEN_SNAPSHOT | OPEN_EXIT_PREVIOUS);
    if (!s.m_OpenMenus) {
      std::printf("Warning: no 'Main.Menu' found\n");
      if (s.m_Menus && s.m_NumMenus > 1) OpenMenu(&s.m_Menus[s.m_NumMenus - 1], 7);
    }
    if (!s.m_OpenMenus) {
      s.m_UpdateGuard = 0;
      return 0;
    }
  }

  CMenu* top = s.m_OpenMenus;
  // A timer of -2 swallows the caller's escape key; the time-out below can still produce one.
  if (top->m_Timer == -2.0f && key == k_KeyEscape) key = 0;
  // The menu's own timer wins if it is not negative, else its first runtime variable counts.
  // Seconds become milliseconds, so 1.5 gives 1500, and 0 or less means no time-out.
  const float timeOut = top->m_Timer >= 0.0f ? top->m_Timer : top->m_RuntimeVariables[0];
  const int ms = SaturatedInt(static_cast<double>(timeOut) * 1000.0);
  if (ms > 0 && g_MenuOpenTime + ms <= g_EngineClock * 1000.0) key = k_KeyEscape;

  if (key == k_KeyEscape && !DoDefaultBack(1)) return 0;
  // Going back may have changed the stack, so the top is read again.
  top = s.m_OpenMenus;
  if (!top || !r.m_SelectedItem) {
    s.m_UpdateGuard = 0;
    return 1;
  }

  // Ends the update with 0 when an activation ended the menus.
  auto ended = [&s](int result) {
    if (result) return false;
    s.m_UpdateGuard = 0;
    return true;
  };
  const bool onlyMouse = (top->m_Flags & MENU_ONLY_MOUSE) != 0;
  int acted = -1;
  bool mouseFired = false;
  for (int set = outside ? 1 : 0; set < NUM_CONTROLLER_SETS && acted < 0; ++set) {
    ControllerSet* controllers = g_ControllerSets[set];
    if (!controllers) continue;
    const bool isMouse = set == k_MouseSet;
    if (!isMouse) r.m_ArrowSide = -1.0f;
    if (isMouse && MenuInputFires(MENU_INPUT_BUTTON1, set)) {
      mouseFired = true;
      int hit = r.m_HitValue;
      // The last drawing's hit no longer holds if it found nothing or the cursor has left the
      // rectangle it was found in, so a frame is drawn before the click is judged.
      if (hit == 0 || (moved && !IsMouseInRect(r.m_HoverRect))) {
        r.m_MouseMoved = 1;
        DrawFrameNow();
        hit = r.m_HitValue;
      }
      if (hit != 0) {
        if (ended(ActivateItem(nullptr, TRACK_MOUSE_OVER, hit, 0))) return 0;
        r.m_MouseMoved = 1;
      }
      // A click that hits nothing still uses up this step.
      acted = set;
      break;
    }
    if (!isMouse && !onlyMouse) {
      if (MenuInputFires(MENU_INPUT_UP, set)) {
        MoveSelection(-1);
        acted = set;
        break;
      }
      if (MenuInputFires(MENU_INPUT_DOWN, set)) {
        MoveSelection(1);
        acted = set;
        break;
      }
    }
    if (isMouse || !onlyMouse) {
      if (MenuInputFires(MENU_INPUT_BUTTON3, set) || MenuInputFires(MENU_INPUT_BUTTON2, set)) {
        if (isMouse) mouseFired = true;
        if (!DoDefaultBack(0)) return 0;
        acted = set;
        break;
      }
    }
    if (!isMouse && !onlyMouse) {
      // Left and right change the value of a value item; on other items they move the selection
      // like up and down.
      for (int direction = -1; direction <= 1; direction += 2) {
        if (!MenuInputFires(direction < 0 ? MENU_INPUT_LEFT : MENU_INPUT_RIGHT, set)) continue;
        if (r.m_SelectedItem && (r.m_SelectedItem->m_Flags & ITEM_VALUE)) {
          if (ended(ActivateItem(r.m_SelectedItem, TRACK_SELECTION, direction, 0))) return 0;
        } else {
          MoveSelection(direction);
        }
        acted = set;
        break;
      }
      if (acted >= 0) break;
    }
    // The remaining inputs activate the selected item, or for the mouse the item under the cursor.
    // A mouse-only menu accepts just MENU_INPUT_MENU here.
    const int first = onlyMouse ? MENU_INPUT_MENU : MENU_INPUT_BUTTON1;
    const int last = onlyMouse ? MENU_INPUT_MENU : controllers->GetCount() - 1;
    for (int input = first; input <= last && acted < 0; ++input) {
      if (!MenuInputFires(input, set)) continue;
      if (isMouse) {
        mouseFired = true;
        int hit = r.m_HitValue;
        if (hit == 0) {
          DrawFrameNow();
          hit = r.m_HitValue;
        }
        if (hit == 0) continue;
        if (ended(ActivateItem(nullptr, TRACK_MOUSE_OVER, hit, 0))) return 0;
      } else {
        if (ended(ActivateItem(r.m_SelectedItem, TRACK_SELECTION, 1, 0))) return 0;
      }
      acted = set;
    }
    // A step in which no mouse button fired ends the drag, which brings back the normal repeat
    // delay.
    if (isMouse && !mouseFired) r.m_DragStep = 0;
  }
  if (outside) r.m_DragStep = 0;

  // After a mouse action the help text is emptied and the next drawing looks under the cursor
  // again; after another set's action the help follows the selected item.
  if (acted == k_MouseSet) {
    if (r.m_HelpBoxItem) r.m_HelpBoxItem->m_Graphics.m_Text = nullptr;
    r.m_MouseMoved = 1;
  } else if (acted > 0 && r.m_SelectedItem && r.m_SelectedItem->m_Graphics.m_HelpText && r.m_HelpBoxItem) {
    s.m_CurrentMenu = r.m_SelectionMenu;
    ShowItemHelp(r.m_SelectedItem);
  }
  r.m_CloseRequest = 0;
  s.m_UpdateGuard = 0;
  if (acted >= 0) return 1;

  // Idle steps add up here; once KeepMenusOpen gives 0, the menus close, the settings are saved
  // and the game starts unpaused.
  if (suspended && !moved) {
    r.m_MenuSuspend = SaturatedInt(suspended + g_StepLength);
    if (!KeepMenusOpen()) {
      CloseAllMenus();
      if (g_MainIni) g_MainIni->Save();
      if (g_GameSys) g_GameSys->StartGame(nullptr);
      g_GamePaused = 0;
      return 0;
    }
  }
  return 1;
}

void RenderMenus() {
  SMenuSystem& s = g_MenuSys;
  SMenuRuntime& r = g_MenuRun;
  CMenu* const top = s.m_OpenMenus;
  if (!top) return;
  g_MenuCovers = 0;
  r.m_ArrowSide = -1.0f;
  r.m_HelpShown = 0;
  r.m_RenderPass = 1;

  // Searches down from the top for the lowest menu that still shows: one that covers the screen or
  // has the game as its background hides those under it. Drawing then runs upwards from there, so
  // the top menu lands last.
  CMenu* lowest = top;
  int steps = 0;
  if (!lowest->m_CoversScreen) {
    while (!(lowest->m_Flags & MENU_BACKGROUND_GAME) && MenuBelow(lowest) && steps++ <= MaxMenuChain()) {
      lowest = MenuBelow(lowest);
      if (lowest->m_CoversScreen) break;
    }
  }
  if (lowest->m_CoversScreen) {
    const SShader* background = lowest->m_BackgroundShader;
    // A covering menu whose background blends with the scene does not count as covering.
    g_MenuCovers = !(background && (background->m_Flags & SHADER_BLENDS_WITH_SCENE));
  }

  steps = 0;
  for (CMenu* m = lowest; m && steps++ <= MaxMenuChain(); m = MenuAbove(m)) {
    r.m_DrawingTop = m == top;
    CMenu::Draw(m, m == top, k_Origin, 1, 0);
    if (m == top) break;
  }
  r.m_DrawingTop = 0;

  ShrinkBandLeft = 0.0f;
  ShrinkBandRight = k_ScreenWidth;
  // Printed after the loop so that no menu drawn later can paint over the symbols.
  if (r.m_SymbolsQueued) PrintQueuedSymbols();
  r.m_SymbolsQueued = 0;
  r.m_RenderPass = 0;

  // The stack may have changed while drawing: the cursor follows the top now.
  const CMenu* now = s.m_OpenMenus;
  if (r.m_CursorHidden || s.m_CursorShown || !now || (now->m_Flags & MENU_SILENT)) return;
  // Pending text goes out first, so the cursor drawn below lies over it.
  if (g_Display) g_Display->FlushText();
  // A move still flagged after the drawing leaves no hit, so the next click cannot act on an older
  // one.
  if (r.m_MouseMoved) {
    r.m_HitValue = 0;
    r.m_MouseMoved = 0;
  }
  SShader* shader = s.m_Cursor;
  const SMenuItem* selected = r.m_SelectedItem;
  if (selected && (selected->m_Flags & ITEM_VALUE) &&
      !((selected->m_Flags & ITEM_HAS_GRAPHICS) && r.m_ArrowSide != -1.0f)) {
    // The arrow cursors wait for a second frame in a row over a value item, and a hit of -2 keeps
    // the normal cursor.
    if (++r.m_CursorFrames >= 2) {
      if (r.m_HitValue == -1) shader = s.m_CursorLeft;
      else if (r.m_HitValue == 1) shader = s.m_CursorRight;
    }
  } else {
    r.m_CursorFrames = 0;
  }
  if (!shader) return;
  const float* zone = s.m_CursorZone;
  // The zone holds offsets from the mouse position: 0, 0, 32, 32 with the mouse at 100, 50 would
  // fill 100, 50 to 132, 82.
  DrawScreenRect(shader, 0.0f, 0xffffffff, s.m_MouseX + zone[0], s.m_MouseY + zone[1], s.m_MouseX + zone[2],
                 s.m_MouseY + zone[3]);
}
