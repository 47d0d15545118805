#pragma once
// For the benchmarks of the real frame: every modal dialog is answered at once with OK, as by a
// user who only clicks them away; `answered` counts them.
#include <wx/defs.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>

class ClickAway : public wxModalDialogHook {
 public:
  int answered = 0;

 protected:
  int Enter(wxDialog*) override {
    ++answered;
    return wxID_OK;
  }
  void Exit(wxDialog*) override {}
};
