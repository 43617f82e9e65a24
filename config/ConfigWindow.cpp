/*
 * Shows the dialog's control state as GTK widgets and hands the user's clicks and keys back to it.
 * Build makes the widgets once and files them by control id, and Refresh copies the state into
 * them. The signal handlers pass a change on to m_Dlg and call Refresh again where it can affect
 * other controls. DoModal runs a main loop until End stores a result, and only the OK result
 * writes the settings. The constructor already copies the state, so GTK must be initialised and
 * the dialog loaded before it runs.
 */
#include "ConfigWindow.h"

#include <string>

namespace {

// Serves as the window title and as the first line of the About box.
const char* const k_Title = "Orvale - Config 1.0";
const char* const k_AboutTitle = "About Config";
const char* const k_AboutButton = "_About Config...";
const char* const k_IconName = "applications-games-symbolic";

// The dialog's look: its own font, with fallbacks for machines without it.
const char* const k_Css =
    "#orvale-config, #orvale-config * { font-family: \"Comic Sans MS\", \"Comic Neue\", sans-serif; "
    "font-size: 10pt; }\n"
    "#orvale-about, #orvale-about * { font-family: \"MS Sans Serif\", sans-serif; font-size: 8pt; }\n";

// A caption with Windows mnemonics ("&OK", "&&") in the toolkit's form ("_OK", "&").
std::string Mnemonic(const std::string& text) {
  // "&Save_As" becomes "_Save__As", and "R && D" becomes "R & D". Underscores are doubled because
  // GTK would otherwise take them for mnemonic marks. A single "&" at the very end stays as it is.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) {
      out += text[i + 1] == '&' ? "&" : "_";
      if (text[i + 1] == '&') ++i;
    } else if (text[i] == '_') {
      out += "__";
    } else {
      out += text[i];
    }
  }
  return out;
}

// Removes the mnemonic marks for frame titles, which are shown as plain text: "&Video" becomes
// "Video" and "&&" becomes "&". Underscores need no doubling here.
std::string Plain(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

}  // namespace

// Only a reference to the dialog is kept, so the dialog must outlive this window.
CConfigWindow::CConfigWindow(CConfigDlg& dlg) : m_Dlg(dlg) {
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, k_Css, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The screen holds its own reference to the provider, so the styles stay in force after this one
  // is dropped.
  g_object_unref(css);
  // Refresh finds its targets in m_Widgets, which Build fills, so the order cannot be swapped.
  Build();
  Refresh();
}

CConfigWindow::~CConfigWindow() {
  // Destroying the window destroys the widgets inside it too, so the pointers in m_Widgets need no
  // release of their own.
  if (m_Window) gtk_widget_destroy(m_Window);
  if (m_Loop) g_main_loop_unref(m_Loop);
}

GtkWidget* CConfigWindow::MakeList(int id) {
  GtkWidget* combo = gtk_combo_box_text_new();
  // The id travels with the widget, which lets one static handler serve all lists. The window
  // itself comes to the handler as the signal's user data.
  g_object_set_data(G_OBJECT(combo), "control-id", GINT_TO_POINTER(id));
  g_signal_connect(combo, "changed", G_CALLBACK(OnListChanged), this);
  m_Widgets[id] = combo;
  return combo;
}

GtkWidget* CConfigWindow::MakeCheck(int id, bool pushLike) {
  // A check button is a kind of toggle button in GTK, so both forms send "toggled" and take the
  // same path in Refresh.
  GtkWidget* check = pushLike ? gtk_toggle_button_new() : gtk_check_button_new();
  gtk_button_set_use_underline(GTK_BUTTON(check), TRUE);
  g_object_set_data(G_OBJECT(check), "control-id", GINT_TO_POINTER(id));
  g_signal_connect(check, "toggled", G_CALLBACK(OnToggled), this);
  m_Widgets[id] = check;
  return check;
}

// For a button that closes the dialog, the id stored here is also the result that DoModal returns.
GtkWidget* CConfigWindow::MakeButton(int id) {
  GtkWidget* button = gtk_button_new();
  gtk_button_set_use_underline(GTK_BUTTON(button), TRUE);
  g_object_set_data(G_OBJECT(button), "control-id", GINT_TO_POINTER(id));
  g_signal_connect(button, "clicked", G_CALLBACK(OnClicked), this);
  m_Widgets[id] = button;
  return button;
}

// Captions and lists start empty here and get their contents from Refresh, so a change of language
// needs no new widgets.
void CConfigWindow::Build() {
  m_Window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(m_Window, "orvale-config");
  gtk_window_set_title(GTK_WINDOW(m_Window), k_Title);
  gtk_window_set_icon_name(GTK_WINDOW(m_Window), k_IconName);
  gtk_window_set_resizable(GTK_WINDOW(m_Window), FALSE);
  gtk_window_set_position(GTK_WINDOW(m_Window), GTK_WIN_POS_CENTER);
  gtk_container_set_border_width(GTK_CONTAINER(m_Window), 10);
  // The window's handler sees a key before the focused widget does, so OnKeyPress can claim Escape
  // and Enter or let them pass.
  g_signal_connect(m_Window, "key-press-event", G_CALLBACK(OnKeyPress), this);
  g_signal_connect(m_Window, "delete-event", G_CALLBACK(OnDelete), this);

  GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
  gtk_container_add(GTK_CONTAINER(m_Window), page);
  GtkWidget* columns = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 14);
  gtk_box_pack_start(GTK_BOX(page), columns, TRUE, TRUE, 0);

  // Left: the video group.
  GtkWidget* video = gtk_frame_new("");
  m_Widgets[IDC_VIDEO_GROUP] = video;
  gtk_box_pack_start(GTK_BOX(columns), video, TRUE, TRUE, 0);
  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 4);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
  gtk_container_set_border_width(GTK_CONTAINER(grid), 8);
  gtk_container_add(GTK_CONTAINER(video), grid);

  GtkWidget* resolutionLabel = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(resolutionLabel), 0);
  m_Widgets[IDC_RESOLUTION_LABEL] = resolutionLabel;
  // The four numbers are column, row, width and height: the label spans both columns, with the
  // list and the Windowed button side by side below it.
  gtk_grid_attach(GTK_GRID(grid), resolutionLabel, 0, 0, 2, 1);
  GtkWidget* resolution = MakeList(IDC_RESOLUTION);
  gtk_grid_attach(GTK_GRID(grid), resolution, 0, 1, 1, 1);
  // The label cannot take the focus itself, so its mnemonic key moves the focus to the list.
  gtk_label_set_mnemonic_widget(GTK_LABEL(resolutionLabel), resolution);
  gtk_grid_attach(GTK_GRID(grid), MakeCheck(IDC_WINDOWED, true), 1, 1, 1, 1);

  GtkWidget* depthLabel = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(depthLabel), 0);
  m_Widgets[IDC_COLOR_DEPTH_LABEL] = depthLabel;
  gtk_grid_attach(GTK_GRID(grid), depthLabel, 0, 2, 2, 1);
  GtkWidget* depth = MakeList(IDC_COLOR_DEPTH);
  gtk_widget_set_halign(depth, GTK_ALIGN_START);
  gtk_grid_attach(GTK_GRID(grid), depth, 0, 3, 2, 1);
  gtk_label_set_mnemonic_widget(GTK_LABEL(depthLabel), depth);
  gtk_grid_attach(GTK_GRID(grid), MakeCheck(IDC_ORIGINAL_MODE, false), 0, 4, 2, 1);
  gtk_grid_attach(GTK_GRID(grid), MakeCheck(IDC_ENHANCED_BACKGROUND, false), 0, 5, 2, 1);

  // Right: language and controls.
  GtkWidget* right = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_valign(right, GTK_ALIGN_CENTER);
  gtk_box_pack_start(GTK_BOX(columns), right, TRUE, TRUE, 0);
  // Each pair is a frame and the list inside it.
  const int groups[2][2] = {{IDC_LANGUAGE_GROUP, IDC_LANGUAGE}, {IDC_CONTROLS_GROUP, IDC_PLAYER1}};
  for (const auto& group : groups) {
    GtkWidget* frame = gtk_frame_new("");
    m_Widgets[group[0]] = frame;
    GtkWidget* list = MakeList(group[1]);
    // A height of -1 keeps the list's natural height; only the width is given.
    gtk_widget_set_size_request(list, 170, -1);
    gtk_widget_set_margin_start(list, 8);
    gtk_widget_set_margin_end(list, 8);
    gtk_widget_set_margin_top(list, 4);
    gtk_widget_set_margin_bottom(list, 8);
    gtk_container_add(GTK_CONTAINER(frame), list);
    gtk_box_pack_start(GTK_BOX(right), frame, FALSE, FALSE, 0);
  }

  // Bottom: OK and Cancel on the left, Safe Default on the right.
  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_box_pack_start(GTK_BOX(page), buttons, FALSE, FALSE, 0);
  GtkWidget* ok = MakeButton(IDC_CFG_OK);
  // GTK accepts a default widget only if it carries this flag, so it is set before
  // gtk_window_set_default below.
  gtk_widget_set_can_default(ok, TRUE);
  gtk_box_pack_start(GTK_BOX(buttons), ok, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(buttons), MakeButton(IDC_CFG_CANCEL), FALSE, FALSE, 0);
  // This button has no control id and is not in m_Widgets. Refresh therefore never changes its
  // caption, and it needs its own handler.
  GtkWidget* about = gtk_button_new_with_mnemonic(k_AboutButton);
  g_signal_connect(about, "clicked", G_CALLBACK(OnAboutClicked), this);
  gtk_box_pack_start(GTK_BOX(buttons), about, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(buttons), MakeButton(IDC_SAFE_DEFAULT), FALSE, FALSE, 0);
  gtk_window_set_default(GTK_WINDOW(m_Window), ok);
}

void CConfigWindow::Refresh() {
  // GTK sends "changed" and "toggled" for changes made by code as well. Without this flag,
  // emptying a list would come back as a selection of -1, and setting the resolution would count
  // as the user's choice.
  m_Refreshing = true;
  for (const SDlgControl& ctl : m_Dlg.Controls()) {
    auto found = m_Widgets.find(ctl.m_Id);
    // A control without a widget is passed over.
    if (found == m_Widgets.end()) continue;
    GtkWidget* widget = found->second;
    const std::string text = Cp1252ToUtf8(ctl.m_Text);
    if (GTK_IS_FRAME(widget)) {
      gtk_frame_set_label(GTK_FRAME(widget), Plain(text).c_str());
    } else if (GTK_IS_LABEL(widget)) {
      gtk_label_set_text_with_mnemonic(GTK_LABEL(widget), Mnemonic(text).c_str());
    } else if (GTK_IS_COMBO_BOX_TEXT(widget)) {
      GtkComboBoxText* combo = GTK_COMBO_BOX_TEXT(widget);
      // Rebuild only a changed list, so an unchanged one keeps its state.
      auto* shown = static_cast<std::vector<std::string>*>(g_object_get_data(G_OBJECT(widget), "items"));
      // The list last shown hangs on the widget as a copy of the unconverted entries. There is
      // none on the first call, so the list is then always built.
      if (!shown || *shown != ctl.m_Items) {
        gtk_combo_box_text_remove_all(combo);
        for (const std::string& item : ctl.m_Items) gtk_combo_box_text_append_text(combo, Cp1252ToUtf8(item).c_str());
        // Storing a new copy frees the former one through the delete function, which also runs
        // when the widget is destroyed.
        g_object_set_data_full(G_OBJECT(widget), "items", new std::vector<std::string>(ctl.m_Items),
                               [](gpointer p) { delete static_cast<std::vector<std::string>*>(p); });
      }
      // Both sides use -1 for no selection, so the index passes over unchanged. A rebuilt list has
      // lost its active entry and gets it back here.
      if (gtk_combo_box_get_active(GTK_COMBO_BOX(widget)) != ctl.m_Selected)
        gtk_combo_box_set_active(GTK_COMBO_BOX(widget), ctl.m_Selected);
    } else if (GTK_IS_TOGGLE_BUTTON(widget)) {
      // This case must come before the plain button's, because a toggle button also passes the
      // GTK_IS_BUTTON test and its check mark would then be left out.
      gtk_button_set_label(GTK_BUTTON(widget), Mnemonic(text).c_str());
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget), ctl.m_Checked != 0);
    } else if (GTK_IS_BUTTON(widget)) {
      gtk_button_set_label(GTK_BUTTON(widget), Mnemonic(text).c_str());
    }
  }
  m_Refreshing = false;
}

int CConfigWindow::DoModal() {
  gtk_widget_show_all(m_Window);
  // As in a dialog, the first control of the tab order starts with the focus.
  gtk_widget_grab_focus(m_Widgets[IDC_RESOLUTION]);
  m_Loop = g_main_loop_new(nullptr, FALSE);
  // Blocks here until End quits the loop; the handlers run from inside this call.
  g_main_loop_run(m_Loop);
  return m_Result;
}

void CConfigWindow::End(int result) {
  // The first result stands. Later calls do nothing, so the settings are not saved a second time.
  if (m_Result) return;
  if (result == IDC_CFG_OK) m_Dlg.OnOK();
  m_Result = result;
  // The window is only hidden, since handlers may still be running on it; the destructor destroys
  // it.
  gtk_widget_hide(m_Window);
  if (m_Loop) g_main_loop_quit(m_Loop);
}

void CConfigWindow::OnAbout() { RunAboutDlg(GTK_WINDOW(m_Window)); }

void CConfigWindow::OnListChanged(GtkComboBox* combo, gpointer self) {
  auto* window = static_cast<CConfigWindow*>(self);
  if (window->m_Refreshing) return;
  const int id = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(combo), "control-id"));
  window->m_Dlg.UserSelect(id, gtk_combo_box_get_active(combo));
  // A new language changes captions and the entries of other lists, so every widget is brought up
  // to date.
  window->Refresh();
}

void CConfigWindow::OnToggled(GtkToggleButton* button, gpointer self) {
  auto* window = static_cast<CConfigWindow*>(self);
  if (window->m_Refreshing) return;
  const int id = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "control-id"));
  // A check mark affects no other control, so no Refresh follows.
  window->m_Dlg.UserCheck(id, gtk_toggle_button_get_active(button));
}

void CConfigWindow::OnClicked(GtkButton* button, gpointer self) {
  auto* window = static_cast<CConfigWindow*>(self);
  const int id = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "control-id"));
  // Safe Default only changes the controls and leaves the dialog open. The other buttons end it
  // with their own id.
  if (id == IDC_SAFE_DEFAULT) {
    window->m_Dlg.OnSafeDefault();
    window->Refresh();
  } else {
    window->End(id);
  }
}

void CConfigWindow::OnAboutClicked(GtkButton*, gpointer self) { static_cast<CConfigWindow*>(self)->OnAbout(); }

gboolean CConfigWindow::OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto* window = static_cast<CConfigWindow*>(self);
  switch (event->keyval) {
    case GDK_KEY_Escape: window->End(IDC_CFG_CANCEL); return TRUE;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter: {
      // A focused push button takes Enter itself; anywhere else Enter is OK.
      GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window->m_Window));
      // Returning FALSE lets GTK press the focused button, so Enter on Cancel cancels. Toggle and
      // check buttons are left out of this, so Enter on them means OK and does not flip them.
      if (focus && GTK_IS_BUTTON(focus) && !GTK_IS_TOGGLE_BUTTON(focus)) return FALSE;
      window->End(IDC_CFG_OK);
      return TRUE;
    }
    default: return FALSE;
  }
}

gboolean CConfigWindow::OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<CConfigWindow*>(self)->End(IDC_CFG_CANCEL);
  // TRUE keeps GTK from destroying the window itself, so m_Window stays valid for the destructor.
  return TRUE;
}

void RunAboutDlg(GtkWindow* parent) {
  GtkWidget* dialog = gtk_dialog_new_with_buttons(
      k_AboutTitle, parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), "OK",
      GTK_RESPONSE_OK, nullptr);
  gtk_widget_set_name(dialog, "orvale-about");
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  // Makes Enter answer with OK.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  GtkWidget* body = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 14);
  gtk_container_set_border_width(GTK_CONTAINER(body), 12);
  gtk_box_pack_start(GTK_BOX(body), gtk_image_new_from_icon_name(k_IconName, GTK_ICON_SIZE_DIALOG), FALSE, FALSE, 0);
  GtkWidget* lines = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  GtkWidget* name = gtk_label_new(k_Title);
  gtk_label_set_xalign(GTK_LABEL(name), 0);
  GtkWidget* note = gtk_label_new("Display, language and controller settings of the game.");
  gtk_label_set_xalign(GTK_LABEL(note), 0);
  gtk_box_pack_start(GTK_BOX(lines), name, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(lines), note, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(body), lines, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), body, TRUE, TRUE, 0);
  // gtk_dialog_run shows only the dialog itself, so the widgets packed into it must be shown
  // first.
  gtk_widget_show_all(dialog);
  // Runs a loop of its own inside the settings window's and returns on OK or on closing. It does
  // not destroy the dialog, so that is done next.
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}
