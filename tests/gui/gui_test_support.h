#pragma once
// Helpers of the GUI tests: waiting on the event loop with a deadline, and a modal-dialog hook
// that reports unexpected dialogs as test failures.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/listctrl.h>
#include <wx/string.h>

#include <functional>
#include <string>
#include <vector>

namespace guitest {

// Runs the event loop (pending events, timers, idle) until cond holds or ms pass.
bool waitFor(const std::function<bool()>& cond, int ms);
// Runs the event loop for a while without a condition (lets timers fire).
void pump(int ms);

// Texts of one column, top to bottom.
std::vector<std::string> columnTexts(wxListCtrl* list, int column);
std::string cellText(wxListCtrl* list, long row, int column);

// The first row whose cell in `column` reads `text`; -1 when none does.
inline long rowWith(wxListCtrl* list, int column, const std::string& text) {
  for (long r = 0; r < list->GetItemCount(); ++r)
    if (cellText(list, r, column) == text) return r;
  return -1;
}

// Whether a cell shows `path`: whole, or its end after "..." (a column too narrow for all of it).
inline bool showsPath(const std::string& shown, const std::string& path) {
  if (shown == path) return true;
  if (shown.rfind("...", 0) != 0 || shown.size() <= 3 || shown.size() - 3 >= path.size()) return false;
  return path.compare(path.size() - (shown.size() - 3), std::string::npos, shown, 3) == 0;
}

// A user's selection of one row: the control's state and its event.
// The rows a list shows selected, in order.
inline std::vector<long> selectedRows(wxListCtrl* list) {
  std::vector<long> rows;
  for (long r = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); r >= 0;
       r = list->GetNextItem(r, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
    rows.push_back(r);
  return rows;
}

inline void selectRow(wxListCtrl* list, long row) {
  for (long r = 0; r < list->GetItemCount(); ++r) list->SetItemState(r, 0, wxLIST_STATE_SELECTED);
  list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  wxListEvent e(wxEVT_LIST_ITEM_SELECTED, list->GetId());
  e.SetEventObject(list);
  e.m_itemIndex = row;
  list->GetEventHandler()->ProcessEvent(e);
}

#ifdef KV_GUI_TEST_DATA_DIR
// Path of a fixture under tests/gui/data.
inline std::string guiFixture(const std::string& name) { return std::string(KV_GUI_TEST_DATA_DIR) + "/" + name; }
#endif


}  // namespace guitest

// Unexpected or missing dialogs fail the running test instead of asserting.
#include <wx/testing.h>
class GuiTestModalHook : public wxTestingModalHook {
 public:
  GuiTestModalHook(const char* file, int line, const char* func) : wxTestingModalHook(file, line, func) {}
  void ReportFailure(const wxString& msg) override { ADD_FAILURE() << msg.utf8_string(); }
};
#undef wxTEST_DIALOG_HOOK_CLASS
#define wxTEST_DIALOG_HOOK_CLASS GuiTestModalHook

// The directory dialog answered with a path (or cancelled).
#include <wx/dirdlg.h>
template <>
class wxExpectModal<wxDirDialog> : public wxExpectModalBase<wxDirDialog> {
 public:
  explicit wxExpectModal(const wxString& path, int id = wxID_OK) : m_path(path), m_id(id) {}

 protected:
  int OnInvoked(wxDirDialog* dlg) const override {
    dlg->SetPath(m_path);
    dlg->wxDirDialogBase::SetPath(m_path);  // GTK's dialog reports only what was chosen on screen
    return m_id;
  }

 private:
  wxString m_path;
  int m_id;
};

// The file dialog answered with one path. GTK's chooser takes the path in only after its folder
// has been read, so the hook waits for that (with a deadline) before answering.
#include <wx/filedlg.h>
class ExpectFile : public wxExpectModalBase<wxFileDialog, ExpectFile> {
 public:
  explicit ExpectFile(const wxString& path, int id = wxID_OK) : m_path(path), m_id(id) {}

 protected:
  int OnInvoked(wxFileDialog* dlg) const override {
    dlg->SetPath(m_path);
    guitest::waitFor(
        [&] {
          wxArrayString paths;
          if (dlg->HasFlag(wxFD_MULTIPLE))
            dlg->GetPaths(paths);
          else
            paths.Add(dlg->GetPath());
          return !paths.empty() && !paths[0].empty();
        },
        3000);
    return m_id;
  }

 private:
  wxString m_path;
  int m_id;
};

// A message box answered with OK; its caption and text are kept ("CAPTION: TEXT") when asked for.
// The summary a load shows after reading files with skipped or set-aside lines is such a box.
#include <wx/msgdlg.h>
class ExpectMessage : public wxExpectModalBase<wxMessageDialog, ExpectMessage> {
 public:
  explicit ExpectMessage(wxString* text = nullptr) : m_text(text) {}

 protected:
  int OnInvoked(wxMessageDialog* dlg) const override {
    if (m_text) *m_text = dlg->GetCaption() + ": " + dlg->GetMessage();
    return wxID_OK;
  }

 private:
  wxString* m_text;
};

// A text question answered with `text` and OK.
#include <wx/textdlg.h>
struct EnterText : wxExpectModalBase<wxTextEntryDialog, EnterText> {
  explicit EnterText(const char* text) : text_(text) {}
  int OnInvoked(wxTextEntryDialog* dlg) const override {
    dlg->SetValue(text_);
    return wxID_OK;
  }
  const char* text_;
};
