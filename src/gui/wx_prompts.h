#pragma once
// Prompts answered by real dialogs. Callable from any thread: a worker's question is shown on the
// GUI thread (CallAfter) while the worker waits for the answer.
#include <wx/dialog.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <string>

#include "core/base/prompts.h"

class WxPrompts : public kv::Prompts {
 public:
  // parent: the window the dialogs belong to (centred on it); nullptr, or a parent that is gone
  // by the time a worker asks, gives dialogs without parent.
  explicit WxPrompts(wxWindow* parent = nullptr) : parent_(parent) {}

  void message(const std::string& caption, const std::string& text, kv::PromptIcon icon) override;
  bool confirm(const std::string& caption, const std::string& text) override;
  std::optional<int> choose(const std::string& caption, const std::string& text,
                            const std::vector<std::string>& choices, kv::PromptParent parent) override;
  std::optional<long> askNumber(const std::string& caption, const std::string& prompt, const std::string& text,
                                long initial, long min, long max) override;
  std::optional<std::string> askText(const std::string& caption, const std::string& text,
                                     const std::string& initial) override;
  std::optional<std::vector<std::string>> chooseFiles(const std::string& caption, bool multiple,
                                                      const std::string& wildcard) override;
  std::optional<std::string> chooseSaveFile(const std::string& caption, const std::string& defaultName) override;
  std::optional<std::string> chooseDirectory(const std::string& caption) override;

  // The next chooseFiles() returns these paths without showing a dialog (GUI thread only).
  void queueFiles(std::vector<std::string> paths) { queuedFiles_ = std::move(paths); }

 private:
  // Without a parent window the boxes stay without one (not the application's top window).
  long noParent() const { return parent_ ? 0 : wxDIALOG_NO_PARENT; }

  wxWeakRef<wxWindow> parent_;  // read on the GUI thread only
  wxString lastDirectory_;                // GUI thread only
  std::vector<std::string> queuedFiles_;  // GUI thread only
};
