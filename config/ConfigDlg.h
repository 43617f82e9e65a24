// The settings dialog's logic, without any toolkit: the state of every control
// (texts, list items, selection, check marks), filled from the game's ini file
// and the label file of the chosen language, and written back on OK. The view
// (ConfigWindow) mirrors this state into widgets and reports the user's clicks.
// All texts are Windows-1252 bytes, as in the files they come from.
#pragma once

#include <string>
#include <vector>

class CKelIni;

// Control ids of the dialog; the label file names them in this order:
// 1015, 1014, 1016, 1009, 1020, 1011, 1021, 1022, 1, 2, 1007.
enum EConfigControl {
  IDC_CFG_OK = 1,
  IDC_CFG_CANCEL = 2,
  IDC_RESOLUTION = 1001,
  IDC_LANGUAGE = 1005,
  IDC_COLOR_DEPTH = 1006,
  IDC_SAFE_DEFAULT = 1007,
  IDC_RESOLUTION_LABEL = 1009,
  IDC_COLOR_DEPTH_LABEL = 1011,
  IDC_CONTROLS_GROUP = 1014,
  IDC_LANGUAGE_GROUP = 1015,
  IDC_VIDEO_GROUP = 1016,
  IDC_PLAYER1 = 1018,
  IDC_WINDOWED = 1020,
  IDC_ORIGINAL_MODE = 1021,
  IDC_ENHANCED_BACKGROUND = 1022,
};

struct SDlgControl {
  int m_Id = 0;
  std::string m_Text;                // caption of a label, group, button or check box
  std::vector<std::string> m_Items;  // entries of a drop-down list
  int m_Selected = -1;               // selected entry, -1 for none
  int m_Checked = 0;                 // check boxes: 1 ticked, 0 not
  bool m_Sorted = false;             // the list keeps its entries sorted
};

struct SResolution {
  int m_Width;
  int m_Height;
};

// The resolutions offered, in list order, ended by a 0 x 0 entry.
extern const SResolution g_Resolutions[];
const int RESOLUTION_COUNT = 8;

const int LABEL_COUNT = 11;
const int MAX_LABEL = 64;    // a label or list item: 63 characters and the NUL
const int MAX_PROFILE = 64;  // the profile name: 63 characters and the NUL

class CConfigDlg {
 public:
  CConfigDlg();
  ~CConfigDlg();  // deletes the ini and closes the game's Paks
  CConfigDlg(const CConfigDlg&) = delete;
  CConfigDlg& operator=(const CConfigDlg&) = delete;

  // Opens the game's Paks, lists the languages and loads the ini.
  int OnInitDialog();
  void LoadIni();
  void SetLanguage(const char* language);
  // Takes the labels and the two lists' items from a label file's text.
  void ApplyLabels(const char* text);
  void FillFromIni();

  // Writes the controls into the ini and saves it; 1 when the file was written.
  // The dialog closes whatever the result.
  int OnOK();
  void OnSafeDefault();
  void OnSelChangeLanguage();
  void OnSelChangeResolution();

  // The user's actions, as the view reports them.
  void UserSelect(int id, int index);  // also runs the list's change handler
  void UserCheck(int id, int checked);

  const SDlgControl& Control(int id) const;
  const std::vector<SDlgControl>& Controls() const { return m_Controls; }
  CKelIni* Ini() const { return m_Ini; }
  const char* ProfileName() const { return m_ProfileName; }
  bool ResolutionChanged() const { return m_ResolutionChanged; }

 private:
  SDlgControl& Ctl(int id);
  void AddString(int id, const std::string& text);
  // Selects the first entry that begins with the prefix (without case);
  // leaves the selection as it was when none does. Returns the index or -1.
  int SelectString(int id, const char* prefix);
  void SetCurSel(int id, int index);

  std::vector<SDlgControl> m_Controls;
  CKelIni* m_Ini = nullptr;
  bool m_ResolutionChanged = false;
  bool m_OpenedPaks = false;
  // Texts handed to the ini, which keeps the pointers until it is saved.
  char m_ProfileName[MAX_PROFILE] = "";
  char m_LanguageChoice[MAX_LABEL] = "";
};

// Windows-1252 text as UTF-8, for the toolkit. The five bytes the code page
// leaves undefined map to the control characters of the same value.
std::string Cp1252ToUtf8(const std::string& text);
