// The settings dialog on GTK 3: widgets for the controls of CConfigDlg, kept in
// step with it. The model decides everything; this only shows and forwards.
#pragma once

#include "ConfigDlg.h"

#include <gtk/gtk.h>

#include <map>

class CConfigWindow {
 public:
  explicit CConfigWindow(CConfigDlg& dlg);
  ~CConfigWindow();
  CConfigWindow(const CConfigWindow&) = delete;
  CConfigWindow& operator=(const CConfigWindow&) = delete;

  // Shows the dialog and runs until OK, Cancel or the close button ends it.
  // Returns 1 for OK, 2 for Cancel (the dialog results of the buttons).
  int DoModal();

 private:
  void Build();
  GtkWidget* MakeList(int id);
  GtkWidget* MakeCheck(int id, bool pushLike);
  GtkWidget* MakeButton(int id);
  void Refresh();
  void End(int result);
  void OnAbout();

  static void OnListChanged(GtkComboBox* combo, gpointer self);
  static void OnToggled(GtkToggleButton* button, gpointer self);
  static void OnClicked(GtkButton* button, gpointer self);
  static void OnAboutClicked(GtkButton* button, gpointer self);
  static gboolean OnKeyPress(GtkWidget* widget, GdkEventKey* event, gpointer self);
  static gboolean OnDelete(GtkWidget* widget, GdkEvent* event, gpointer self);

  CConfigDlg& m_Dlg;
  GtkWidget* m_Window = nullptr;
  std::map<int, GtkWidget*> m_Widgets;  // by control id
  bool m_Refreshing = false;            // widget changes made by Refresh are not the user's
  int m_Result = 0;
  GMainLoop* m_Loop = nullptr;
};

// The About box, run modally over its parent.
void RunAboutDlg(GtkWindow* parent);
