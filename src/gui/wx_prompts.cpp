/*
 * Turns the core's questions into wx dialogs and hands the answers back as plain values. Each
 * public call wraps its dialog in a lambda and gives it to onGuiThread, which runs it directly or
 * queues it and waits. A cancelled dialog and a program without an application object give the
 * same result: false or an empty optional. The file and directory dialogs share lastDirectory_, so
 * one opens where the previous one ended. The lambdas use the members on the GUI thread, which is
 * why there is no lock.
 */
#include "gui/wx_prompts.h"

#include "core/formats/file_type.h"

#include <wx/app.h>
#include <wx/choicdlg.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/numdlg.h>
#include <wx/textdlg.h>
#include <wx/thread.h>

#include <algorithm>
#include <future>
#include <memory>

#include "gui/wx_log_forwarder.h"

namespace {

// Runs fn on the GUI thread and returns its result. From a worker the call is queued to the GUI
// thread and the worker waits; without an application the question cannot be asked (fallback).
template <typename T, typename Fn>
T onGuiThread(Fn fn, T fallback) {
  // On the GUI thread the call must run directly: queued, it would wait for an event loop that
  // this very wait is blocking.
  if (wxThread::IsMain()) return fn();
  if (!wxTheApp) return fallback;
  // The promise is held through a shared pointer because a promise cannot be copied, and the
  // queued lambda may have to be; it also keeps the promise alive until the answer is set.
  auto promise = std::make_shared<std::promise<T>>();
  std::future<T> answer = promise->get_future();
  wxTheApp->CallAfter([promise, fn]() mutable { promise->set_value(fn()); });
  // Waits without a time limit, so a worker must not ask while it holds a lock that the GUI thread
  // may want.
  return answer.get();
}

long iconStyle(kv::PromptIcon icon) {
  switch (icon) {
    case kv::PromptIcon::Information: return wxICON_INFORMATION;
    case kv::PromptIcon::Warning: return wxICON_WARNING;
    case kv::PromptIcon::Error: return wxICON_ERROR;
    case kv::PromptIcon::Question: return wxICON_QUESTION;
  }
  // Reached only by a value outside the enumeration.
  return wxICON_INFORMATION;
}

// wxMessageBox, except that the caption is the title also when it is "Message": GTK's message
// dialog leaves wx's default caption out of its title bar, so it is put there once the dialog is
// up (the call dies with the dialog if it never comes up).
int messageBox(const wxString& text, const wxString& caption, long style, wxWindow* parent) {
  wxMessageDialog dlg(parent, text, caption, style);
  if (caption == wxASCII_STR(wxMessageBoxCaptionStr))
    dlg.CallAfter([&dlg, caption] { dlg.wxTopLevelWindow::SetTitle(caption); });
  switch (dlg.ShowModal()) {
    case wxID_OK: return wxOK;
    case wxID_YES: return wxYES;
    case wxID_NO: return wxNO;
    case wxID_HELP: return wxHELP;
    // Any other way of closing the box counts as cancel, so confirm() takes nothing but an
    // explicit OK as consent.
    default: return wxCANCEL;
  }
}

}  // namespace

// The lambda returns a bool only because onGuiThread needs a value to pass back; the caller still
// waits until the box is closed.
void WxPrompts::message(const std::string& caption, const std::string& text, kv::PromptIcon icon) {
  onGuiThread<bool>(
      [=] {
        messageBox(toWx(text), toWx(caption), wxOK | iconStyle(icon) | noParent(), parent_);
        return true;
      },
      false);
}

bool WxPrompts::confirm(const std::string& caption, const std::string& text) {
  return onGuiThread<bool>(
      [=] { return messageBox(toWx(text), toWx(caption), wxOK | wxCANCEL | wxICON_WARNING | noParent(), parent_) == wxOK; },
      false);
}

namespace {
// A choice dialog shows every choice (up to 12) in full, without scrolling: its list as high as
// its rows and as wide as its longest text.
void fitChoices(wxDialog& dlg, size_t count) {
  for (wxWindow* child : dlg.GetChildren()) {
    // The list is found by its type among the dialog's children, as the dialog creates it itself;
    // other children keep their size.
    auto* list = dynamic_cast<wxListBox*>(child);
    if (!list) continue;
    int widest = 0;
    for (unsigned i = 0; i < list->GetCount(); ++i) widest = std::max(widest, list->GetTextExtent(list->GetString(i)).x);
    // Between 1 and 12 rows: 0 choices give 1, 5 give 5, and 20 give 12, with the rest reached by
    // scrolling.
    const int rows = static_cast<int>(std::min<size_t>(std::max<size_t>(count, 1), 12));
    const int rowHeight = list->GetTextExtent("Ag").y + list->FromDIP(10);
    list->SetMinSize(wxSize(widest + list->FromDIP(40), rows * rowHeight + list->FromDIP(8)));
  }
  // The new minimum size takes effect only through a new layout and fit; until then the dialog
  // keeps the size it was built with.
  dlg.Layout();
  dlg.Fit();
}
}  // namespace

std::optional<int> WxPrompts::choose(const std::string& caption, const std::string& text,
                                     const std::vector<std::string>& choices, kv::PromptParent parent) {
  return onGuiThread<std::optional<int>>(
      [=]() -> std::optional<int> {
        wxArrayString items;
        for (const auto& c : choices) items.Add(toWx(c));
        // parent_ is a weak reference and is tested here, on the GUI thread, so a window that
        // closed while the question was queued counts as no parent.
        const bool own = parent == kv::PromptParent::Window && parent_;
        wxSingleChoiceDialog dlg(own ? parent_ : nullptr, toWx(text), toWx(caption), items, nullptr,
                                 wxCHOICEDLG_STYLE | (own ? 0 : wxDIALOG_NO_PARENT));
        fitChoices(dlg, items.size());
        // The items were added in the order of `choices`, so the selection is directly an index
        // into that vector.
        if (dlg.ShowModal() != wxID_OK || dlg.GetSelection() < 0) return std::nullopt;
        return dlg.GetSelection();
      },
      std::nullopt);
}

std::optional<long> WxPrompts::askNumber(const std::string& caption, const std::string& prompt,
                                         const std::string& text, long initial, long min, long max) {
  return onGuiThread<std::optional<long>>(
      [=]() -> std::optional<long> {
        // The dialog takes its text in another order than this method: first the message, then the
        // prompt beside the field, then the caption.
        wxNumberEntryDialog dlg(parent_, toWx(text), toWx(prompt), toWx(caption), initial, min, max);
        if (dlg.ShowModal() != wxID_OK) return std::nullopt;
        return dlg.GetValue();
      },
      std::nullopt);
}

std::optional<std::string> WxPrompts::askText(const std::string& caption, const std::string& text,
                                              const std::string& initial) {
  return onGuiThread<std::optional<std::string>>(
      [=]() -> std::optional<std::string> {
        wxTextEntryDialog dlg(parent_, toWx(text), toWx(caption), toWx(initial));
        // An empty text confirmed with OK comes back as an empty string, distinct from the empty
        // optional of a cancelled dialog.
        if (dlg.ShowModal() != wxID_OK) return std::nullopt;
        return fromWx(dlg.GetValue());
      },
      std::nullopt);
}

std::optional<std::vector<std::string>> WxPrompts::chooseFiles(const std::string& caption, bool multiple,
                                                               const std::string& wildcard) {
  return onGuiThread<std::optional<std::vector<std::string>>>(
      [=]() -> std::optional<std::vector<std::string>> {
        // Swapping empties the queue, so queued paths answer one call and the next shows the
        // dialog again. They are returned as they are, whatever `multiple` says, and leave
        // lastDirectory_ alone.
        if (!queuedFiles_.empty()) {
          std::vector<std::string> queued;
          queued.swap(queuedFiles_);
          return queued;
        }
        long style = wxFD_OPEN | wxFD_FILE_MUST_EXIST | (multiple ? wxFD_MULTIPLE : 0);
        wxFileDialog dlg(parent_, toWx(caption), lastDirectory_, wxEmptyString, toWx(wildcard), style,
                         wxDefaultPosition, wxDefaultSize, "wxFileDialog");
        if (dlg.ShowModal() != wxID_OK) return std::nullopt;
        wxArrayString paths;
        if (multiple)
          dlg.GetPaths(paths);
        else
          paths.Add(dlg.GetPath());
        std::vector<std::string> out;
        for (const auto& p : paths)
          if (!p.empty()) out.push_back(pathFromWx(p));
        // If no usable path is left, the caller sees the same result as after a cancel, so a
        // returned vector from the dialog holds at least one path.
        if (out.empty()) return std::nullopt;
        lastDirectory_ = wxFileName(paths[0]).GetPath();
        return out;
      },
      std::nullopt);
}

std::optional<std::string> WxPrompts::chooseSaveFile(const std::string& caption, const std::string& defaultName) {
  return onGuiThread<std::optional<std::string>>(
      [=]() -> std::optional<std::string> {
        // Asks before an existing file is replaced.
        wxFileDialog dlg(parent_, toWx(caption), lastDirectory_, toWx(defaultName), "*.*",
                         wxFD_SAVE | wxFD_OVERWRITE_PROMPT, wxDefaultPosition, wxDefaultSize, "wxFileDialog");
        // The same dialog object is shown again after a refused name, so the user goes on choosing
        // instead of starting over.
        for (;;) {
          if (dlg.ShowModal() != wxID_OK || dlg.GetPath().empty()) return std::nullopt;
          // Remembered before the name is checked, so the directory is kept even if the user then
          // cancels.
          lastDirectory_ = wxFileName(dlg.GetPath()).GetPath();
          const std::string path = pathFromWx(dlg.GetPath());
          // The kind of a file is read from its name: a name of another kind than the suggested
          // one would not be opened as this file again.
          const int wanted = defaultName.empty() ? kv::FileTypeUnknown : kv::DetermineFileType(defaultName);
          // A suggestion that is empty or of unknown type sets no demand, and the first chosen
          // name is returned.
          if (wanted == kv::FileTypeUnknown || kv::DetermineFileType(path) == wanted) return path;
          wxMessageDialog warn(dlg.GetParent(),
                               toWx("The name \"" + std::string(kv::fileNameOf(path)) +
                                    "\" would not be recognised when the file is opened again (a name like \"" +
                                    defaultName + "\" would). Save under this name all the same?"),
                               "WARNING", wxYES_NO | wxNO_DEFAULT | wxICON_WARNING);
          if (warn.ShowModal() == wxID_YES) return path;
          // After No the suggested name is put back, so confirming the next round unchanged passes
          // the type check.
          dlg.SetFilename(toWx(defaultName));
        }
      },
      std::nullopt);
}

std::optional<std::string> WxPrompts::chooseDirectory(const std::string& caption) {
  return onGuiThread<std::optional<std::string>>(
      [=]() -> std::optional<std::string> {
        wxDirDialog dlg(parent_, toWx(caption), lastDirectory_);
        if (dlg.ShowModal() != wxID_OK || dlg.GetPath().empty()) return std::nullopt;
        // The chosen directory itself is remembered, whereas the file dialogs remember the
        // directory that holds the file.
        lastDirectory_ = dlg.GetPath();
        return pathFromWx(dlg.GetPath());
      },
      std::nullopt);
}
