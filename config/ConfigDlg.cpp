// The settings dialog's logic. The dialog edits "Orvale.ini" in the working
// folder, or in the root of drive C when the working folder cannot be written,
// or the active profile's file "Profiles\<name>.ini" when the main ini names one
// that exists. Labels come from "Menu\lang_<Language>.cfg" (disk or Pak).
#include "ConfigDlg.h"

#include "KelFile.h"
#include "KelIni.h"
#include "KelPak.h"
#include "KelString.h"
#include "KelToken.h"

#include <crtstring.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

// The 0 x 0 entry stops the search in FillFromIni, while the constructor counts with
// RESOLUTION_COUNT, so a new size must go before the last entry and raise that count too. The
// order matters as well: OnOK indexes this table with the list selection, and OnSafeDefault picks
// entry 2.
const SResolution g_Resolutions[] = {
    {400, 300}, {512, 384}, {640, 480}, {800, 600}, {1024, 768}, {1280, 960}, {1600, 1200}, {2048, 1536}, {0, 0},
};

namespace {

const char* const k_MainIni = "Orvale.ini";
const char* const k_DefaultProfile = "Default";
const char* const k_DefaultLanguage = "French";
const char* const k_FallbackLabels = "Menu\\Lang_English.cfg";

// Label file order of the captioned controls.
const int k_LabelIds[LABEL_COUNT] = {
    IDC_LANGUAGE_GROUP, IDC_CONTROLS_GROUP,    IDC_VIDEO_GROUP,   IDC_RESOLUTION_LABEL,
    IDC_WINDOWED,       IDC_COLOR_DEPTH_LABEL, IDC_ORIGINAL_MODE, IDC_ENHANCED_BACKGROUND,
    IDC_CFG_OK,         IDC_CFG_CANCEL,        IDC_SAFE_DEFAULT,
};

// A label file larger than this is no label file; reading stops there.
const long long k_MaxLabelFile = 1 << 20;

// The constructor turns each of these into one SDlgControl. An id that has no entry here has no
// state of its own, and Ctl would answer with the first control instead.
struct SControlResource {
  int m_Id;
  const char* m_Text;
};

// The texts the dialog shows before (or without) a label file.
const SControlResource k_Resource[] = {
    {IDC_VIDEO_GROUP, "Video"},
    {IDC_RESOLUTION_LABEL, "Resolution:"},
    {IDC_RESOLUTION, ""},
    {IDC_WINDOWED, "Windowed"},
    {IDC_COLOR_DEPTH_LABEL, "Color Depth:"},
    {IDC_COLOR_DEPTH, ""},
    {IDC_ORIGINAL_MODE, "Original Mode"},
    {IDC_ENHANCED_BACKGROUND, "Enhanced Background"},
    {IDC_LANGUAGE_GROUP, "Language"},
    {IDC_LANGUAGE, ""},
    {IDC_CONTROLS_GROUP, "Controls"},
    {IDC_PLAYER1, ""},
    {IDC_SAFE_DEFAULT, "Safe Default"},
    {IDC_CFG_OK, "OK"},
    {IDC_CFG_CANCEL, "Cancel"},
};

// The position in this list is the number stored as Player1 in the ini, so entries cannot be
// reordered without changing what existing files mean. A label file replaces the words, not the
// positions.
const char* const k_ControllerItems[] = {"Mouse",      "Keyboard 1", "Keyboard 2", "Joystick 1",
                                         "Joystick 2", "Joystick 3", "Joystick 4"};
// The texts begin with the prefixes that FillFromIni and OnSafeDefault search for. OnOK goes by
// position instead: index 1 writes 32, anything else 16.
const char* const k_ColorDepthItems[] = {"16 bits (65'536)", "32 bits (16 millions)"};

// An empty prefix matches every text, because zero characters are compared.
bool BeginsWithNoCase(const std::string& text, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return text.size() >= n && _strnicmp(text.c_str(), prefix, n) == 0;
}

// Reads a whole file opened by name and closes it; the text ends with a NUL.
void ReadWholeFile(CKelFile* file, std::vector<char>& text) {
  long long length = file->GetLength();
  if (length < 0) length = 0;
  // The limit is applied before the buffer is sized, so a huge file costs at most 1 MiB and one
  // byte.
  if (length > k_MaxLabelFile) length = k_MaxLabelFile;
  text.assign(static_cast<size_t>(length) + 1, 0);
  const int read = length ? file->Read(text.data(), static_cast<int>(length)) : 0;
  // The text ends where the read ended, not at the file's length: 10 bytes read out of 50 give 10
  // characters, and a failed read gives an empty text.
  text[read > 0 ? static_cast<size_t>(read) : 0] = 0;
  file->Close();
}

}  // namespace

CConfigDlg::CConfigDlg() {
  for (const SControlResource& res : k_Resource) {
    SDlgControl ctl;
    ctl.m_Id = res.m_Id;
    ctl.m_Text = res.m_Text;
    m_Controls.push_back(ctl);
  }
  // This reference is taken only after the loop above has added all controls, since a later
  // push_back could move them in memory.
  SDlgControl& resolution = Ctl(IDC_RESOLUTION);
  for (int i = 0; i < RESOLUTION_COUNT; ++i) {
    char item[32];
    std::snprintf(item, sizeof(item), "%dx%d", g_Resolutions[i].m_Width, g_Resolutions[i].m_Height);
    resolution.m_Items.push_back(item);
  }
  for (const char* item : k_ControllerItems) Ctl(IDC_PLAYER1).m_Items.push_back(item);
  for (const char* item : k_ColorDepthItems) Ctl(IDC_COLOR_DEPTH).m_Items.push_back(item);
  // Only the language list is sorted. In the other lists the index itself has a meaning, so their
  // entries stay in the order they were added.
  Ctl(IDC_LANGUAGE).m_Sorted = true;
}

CConfigDlg::~CConfigDlg() {
  // m_Ini is still null when LoadIni never ran, which delete accepts.
  delete m_Ini;
  if (m_OpenedPaks) CloseAllPaks();
}

SDlgControl& CConfigDlg::Ctl(int id) {
  for (SDlgControl& ctl : m_Controls)
    if (ctl.m_Id == id) return ctl;
  return m_Controls.front();  // ids are the dialog's own; never reached
}

// The cast lets both versions share one search. Ctl changes nothing itself, and the result is
// const again for the caller.
const SDlgControl& CConfigDlg::Control(int id) const { return const_cast<CConfigDlg*>(this)->Ctl(id); }

void CConfigDlg::AddString(int id, const std::string& text) {
  SDlgControl& ctl = Ctl(id);
  if (!ctl.m_Sorted) {
    ctl.m_Items.push_back(text);
    return;
  }
  // The search relies on the list already being in this same caseless order. A text equal to an
  // existing one goes after it.
  auto at =
      std::upper_bound(ctl.m_Items.begin(), ctl.m_Items.end(), text,
                       [](const std::string& a, const std::string& b) { return _stricmp(a.c_str(), b.c_str()) < 0; });
  const int index = static_cast<int>(at - ctl.m_Items.begin());
  ctl.m_Items.insert(at, text);
  // An entry inserted at or before the selected one pushes it down, so the selection follows its
  // text: with 1 selected, an insert at 0 makes it 2. A selection of -1 is below every index and
  // stays.
  if (ctl.m_Selected >= index) ++ctl.m_Selected;
}

int CConfigDlg::SelectString(int id, const char* prefix) {
  SDlgControl& ctl = Ctl(id);
  for (size_t i = 0; i < ctl.m_Items.size(); ++i) {
    if (BeginsWithNoCase(ctl.m_Items[i], prefix)) {
      ctl.m_Selected = static_cast<int>(i);
      return ctl.m_Selected;
    }
  }
  return -1;
}

// An index outside the list clears the selection, so callers may pass -1 or an old index that a
// shorter list no longer has.
void CConfigDlg::SetCurSel(int id, int index) {
  SDlgControl& ctl = Ctl(id);
  ctl.m_Selected = (index >= 0 && index < static_cast<int>(ctl.m_Items.size())) ? index : -1;
}

int CConfigDlg::OnInitDialog() {
  m_OpenedPaks = true;
  OpenPak("Data\\Pak01.Pak", 0, 1);

  // Every menu language ("Menu\lang_<name>.txt") is offered, from disk and Paks.
  SDlgControl& languages = Ctl(IDC_LANGUAGE);
  _finddata64i32_t found;
  // A cursor of 0 starts the search, and each result is handed back to get the next match until 0
  // comes back.
  for (int cursor = FindFile("Menu\\lang_*.txt", &found, 0); cursor != 0;
       cursor = FindFile("Menu\\lang_*.txt", &found, cursor)) {
    if (found.attrib & _A_SUBDIR) continue;
    std::string name = found.name;
    if (name.size() <= 5) continue;
    // Cuts "lang_" off the front, then the extension: "lang_german.txt" becomes "german.txt",
    // "german" and at last "German".
    name.erase(0, 5);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    // "lang_.txt" passes the length test above but has no name left here.
    if (name.empty()) continue;
    if (name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 'a' + 'A');
    // The same language on disk and in a Pak, or in two Paks, is listed once.
    const bool listed = std::any_of(languages.m_Items.begin(), languages.m_Items.end(),
                                    [&](const std::string& item) { return _stricmp(item.c_str(), name.c_str()) == 0; });
    if (!listed) AddString(IDC_LANGUAGE, name);
  }

  // The languages must be listed by now, because LoadIni ends in FillFromIni, which selects the
  // current one among them.
  LoadIni();
  return 1;
}

// The main ini is opened first because it names the profile. If that profile's file exists it
// takes the main ini's place, and from then on all reads and writes through m_Ini go to the
// profile.
void CConfigDlg::LoadIni() {
  delete m_Ini;
  m_Ini = nullptr;

  // Use the working folder's ini when the folder can be written, else the one in
  // the root of drive C when that exists, else the working folder's all the same.
  char path[256];
  char testPath[256];
  Strncpy(path, k_MainIni, sizeof(path), 0);
  std::snprintf(testPath, sizeof(testPath), "%s.test", k_MainIni);
  // Write access is tested by creating "Orvale.ini.test" and deleting it again, so the real ini is
  // not touched. Drive C is looked at only when this fails.
  if (CKelFile* test = CreateDiskFile(testPath, 0x8002, nullptr)) {
    test->Close();
    _unlink(testPath);
  } else {
    char rootPath[256];
    std::snprintf(rootPath, sizeof(rootPath), "c:\\%s", k_MainIni);
    if (CKelFile* root = OpenDiskFile(rootPath, 0x8002, 0, nullptr)) {
      root->Close();
      Strncpy(path, rootPath, sizeof(path), 0);
    }
  }
  m_Ini = new CKelIni(path);

  char profile[256];
  // The path is built in place: the name is read in right behind the nine characters of
  // "Profiles\", and ".ini" is added later. A profile "Expert" gives "Profiles\Expert" and then
  // "Profiles\Expert.ini".
  Strncpy(profile, "Profiles\\", sizeof(profile), 0);
  const size_t prefix = std::strlen(profile);
  m_Ini->GetString("Game", "Profile", k_DefaultProfile, profile + prefix, static_cast<int>(sizeof(profile) - prefix));
  bool resetProfile = false;
  bool mainIni = true;
  // The default profile, in upper or lower case, stands for the main ini itself and has no file
  // under "Profiles".
  if (_stricmp(GetFileNamePart(profile), k_DefaultProfile) != 0) {
    const size_t length = std::strlen(profile);
    Strncpy(profile + length, ".ini", static_cast<int>(sizeof(profile) - length), 0);
    if (DiskFileExists(profile)) {
      delete m_Ini;
      m_Ini = new CKelIni(profile);
      mainIni = false;
    } else {
      // A named profile without a file leaves the main ini in use, and its Profile entry goes back
      // to the default.
      resetProfile = true;
    }
  }
  m_Ini->Reserve(8, 32);
  if (resetProfile) m_Ini->SetString("Game", "Profile", k_DefaultProfile);

  if (mainIni) {
    Strncpy(m_ProfileName, k_DefaultProfile, sizeof(m_ProfileName), 0);
  } else {
    // The path has its extension by now, so it is cut off again at the last dot: "Expert.ini"
    // gives "Expert".
    Strncpy(m_ProfileName, GetFileNamePart(profile), sizeof(m_ProfileName), 0);
    if (char* dot = std::strrchr(m_ProfileName, '.')) *dot = 0;
  }
  // The member is passed, not the local buffer, which is gone when this method returns.
  m_Ini->SetString("Game", "Profile", m_ProfileName);

  char language[MAX_LABEL];
  m_Ini->GetString("Game", "Language", k_DefaultLanguage, language, sizeof(language));
  // The labels come before the values: SetLanguage replaces the entries of two lists, and
  // FillFromIni then selects among the new ones.
  SetLanguage(language);
  FillFromIni();
}

void CConfigDlg::SetLanguage(const char* language) {
  char path[256];
  // The limit of 251 leaves at most 250 characters, so ".cfg" and the NUL still fit into the 256
  // bytes.
  std::snprintf(path, 251, "Menu\\lang_%s", language);
  ReplaceExtension(path, ".cfg");
  CKelFile* file = OpenFile(path, 4);
  if (!file) file = OpenFile(k_FallbackLabels, 4);
  // With neither file the dialog keeps the texts it has, which are the built-in ones or those of
  // the language shown before.
  if (!file) return;
  std::vector<char> text;
  ReadWholeFile(file, text);
  ApplyLabels(text.data());
}

// The text holds one caption per line in the order of k_LabelIds, then two lists in braces, the
// controllers before the color depths. Tokens are copied into the controls, so the caller may free
// the text afterwards.
void CConfigDlg::ApplyLabels(const char* text) {
  const char* pos = text;
  char token[MAX_LABEL];
  for (int id : k_LabelIds) {
    pos = ReadToken(pos, token, sizeof(token), 1);
    Ctl(id).m_Text = token;
    pos = NextLine(pos);
  }

  for (int id : {IDC_PLAYER1, IDC_COLOR_DEPTH}) {
    SDlgControl& list = Ctl(id);
    // The selection is kept as an index because the words change with the language while the
    // positions keep their meaning.
    const int selected = list.m_Selected;
    list.m_Items.clear();
    list.m_Selected = -1;
    pos = FindOpenBrace(pos);
    // Without a brace this list stays empty and unselected, and a list still to come keeps its
    // former entries.
    if (!pos) break;
    for (;;) {
      // Moving on first skips the rest of the line with the brace, so entries start on the line
      // below it.
      pos = NextLine(pos);
      if (!*pos) break;
      pos = ReadToken(pos, token, sizeof(token), 1);
      if (!std::strcmp(token, "}") || !*pos) break;
      if (*token) AddString(id, token);
    }
    SetCurSel(id, selected);
  }
}

void CConfigDlg::FillFromIni() {
  const long long width = m_Ini->GetInt("Display", "Width", 512);
  const long long height = m_Ini->GetInt("Display", "Height", 384);
  // The list shows the size nearest in area, as the ini may hold one that is not offered. For 720
  // x 576, 414720 pixels, 640 x 480 is 107520 away and 800 x 600 only 65280, so 800 x 600 is
  // selected. The wide type keeps large products from overflowing.
  const long long area = width * height;
  int nearest = 0;
  long long nearestDistance = -1;
  for (int i = 0; g_Resolutions[i].m_Width; ++i) {
    const long long entry = static_cast<long long>(g_Resolutions[i].m_Width) * g_Resolutions[i].m_Height;
    const long long distance = entry > area ? entry - area : area - entry;
    // A distance of -1 means nothing has been compared yet. On a tie the earlier entry stays.
    if (nearestDistance < 0 || distance < nearestDistance) {
      nearest = i;
      nearestDistance = distance;
    }
  }
  SetCurSel(IDC_RESOLUTION, nearest);

  Ctl(IDC_WINDOWED).m_Checked = m_Ini->GetInt("Display", "Window", 1) != 0;
  Ctl(IDC_ORIGINAL_MODE).m_Checked = m_Ini->GetInt("Display", "OV_W", -1) == 320;
  // Any depth other than 32 shows as 16 bits, so a stored 24 becomes 16 on OK.
  SelectString(IDC_COLOR_DEPTH, m_Ini->GetInt("Display", "Bits", 16) == 32 ? "32 bits" : "16 bits");
  Ctl(IDC_ENHANCED_BACKGROUND).m_Checked = m_Ini->GetInt("Game", "UseDeluxe", 1) != 0;

  char language[MAX_LABEL];
  m_Ini->GetString("Game", "Language", k_DefaultLanguage, language, sizeof(language));
  SelectString(IDC_LANGUAGE, language);

  // A number outside the list is pulled to its nearest end, so 9 selects the last entry, 6.
  const int player1 = std::clamp(m_Ini->GetInt("Controller", "Player1", 1), 0, 6);
  SetCurSel(IDC_PLAYER1, player1);
}

int CConfigDlg::OnOK() {
  if (!m_Ini) return 0;
  const int resolution = Control(IDC_RESOLUTION).m_Selected;
  // The size is written only after OnSelChangeResolution has run. Otherwise an ini size that is
  // not in the list, shown only as its nearest entry, would be overwritten by every OK.
  if (m_ResolutionChanged && resolution >= 0) {
    m_Ini->SetNumber("Display", "Width", g_Resolutions[resolution].m_Width);
    m_Ini->SetNumber("Display", "Height", g_Resolutions[resolution].m_Height);
  }
  m_Ini->SetNumber("Display", "Window", Control(IDC_WINDOWED).m_Checked ? 1 : 0);
  const bool original = Control(IDC_ORIGINAL_MODE).m_Checked != 0;
  // FillFromIni ticks the box only for a width of 320, so this pair must stay in step with it.
  m_Ini->SetNumber("Display", "OV_W", original ? 320 : -1);
  m_Ini->SetNumber("Display", "OV_H", original ? 200 : -1);
  m_Ini->SetNumber("Game", "UseDeluxe", Control(IDC_ENHANCED_BACKGROUND).m_Checked ? 1 : 0);
  m_Ini->SetNumber("Display", "Bits", Control(IDC_COLOR_DEPTH).m_Selected == 1 ? 32 : 16);
  // With no language or controller chosen the ini keeps what it had.
  const SDlgControl& language = Control(IDC_LANGUAGE);
  if (language.m_Selected >= 0) {
    Strncpy(m_LanguageChoice, language.m_Items[language.m_Selected].c_str(), sizeof(m_LanguageChoice), 0);
    m_Ini->SetString("Game", "Language", m_LanguageChoice);
  }
  const int player1 = Control(IDC_PLAYER1).m_Selected;
  if (player1 >= 0) m_Ini->SetNumber("Controller", "Player1", player1);
  m_Ini->SetNumber("3dEngine", "1stTime", 0);
  return m_Ini->Save(nullptr);
}

void CConfigDlg::OnSafeDefault() {
  SetCurSel(IDC_RESOLUTION, 2);  // 640 x 480
  Ctl(IDC_WINDOWED).m_Checked = 0;
  SelectString(IDC_COLOR_DEPTH, "16 bits");
  // No control holds the refresh rate, so it goes straight into the ini object.
  if (m_Ini) m_Ini->SetNumber("Display", "RefreshRate", 75);
}

// Only the texts change at once. The ini's Language entry waits for OnOK, so Cancel leaves it
// alone.
void CConfigDlg::OnSelChangeLanguage() {
  const SDlgControl& list = Control(IDC_LANGUAGE);
  if (list.m_Selected < 0) return;
  const std::string language = list.m_Items[list.m_Selected];
  SetLanguage(language.c_str());
}

void CConfigDlg::OnSelChangeResolution() { m_ResolutionChanged = true; }

void CConfigDlg::UserSelect(int id, int index) {
  // The selection is stored first because OnSelChangeLanguage reads it from the control.
  SetCurSel(id, index);
  if (id == IDC_LANGUAGE) OnSelChangeLanguage();
  if (id == IDC_RESOLUTION) OnSelChangeResolution();
}

void CConfigDlg::UserCheck(int id, int checked) { Ctl(id).m_Checked = checked ? 1 : 0; }

std::string Cp1252ToUtf8(const std::string& text) {
  // Code points of 0x80 to 0x9f; 0 marks the undefined bytes.
  static const unsigned short k_High[32] = {
      0x20ac, 0,      0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160,
      0x2039, 0x0152, 0,      0x017d, 0,      0,      0x2018, 0x2019, 0x201c, 0x201d, 0x2022,
      0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0,      0x017e, 0x0178,
  };
  std::string out;
  out.reserve(text.size());
  // The unsigned type matters: as a negative char, a byte from 0x80 up would fail the range tests
  // below.
  for (unsigned char c : text) {
    unsigned code = c;
    // Bytes from 0xa0 up already equal their Unicode code points, so only the 32 below them need
    // the table.
    if (c >= 0x80 && c < 0xa0 && k_High[c - 0x80]) code = k_High[c - 0x80];
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      // Two bytes carry 5 and 6 bits: 0xe9 becomes 0xc3 0xa9.
      out += static_cast<char>(0xc0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
      // Three bytes carry 4, 6 and 6 bits: 0x80 maps to 0x20ac and becomes 0xe2 0x82 0xac.
      out += static_cast<char>(0xe0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (code & 0x3f));
    }
  }
  return out;
}
