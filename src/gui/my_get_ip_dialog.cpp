/*
 * Lets the user enter a logger's address settings by hand or pick a free address found by a
 * search. The constructor builds the controls and binds the handlers; OnSearch() fills the choice,
 * and OnFreeAddressChosen() copies a pick into the address field. OnOK() moves the fields into ip,
 * netmask, gateway and useDhcp, and closes only if the checks pass. Callers should use those
 * members only after a return code of wxID_OK.
 */
#include "gui/my_get_ip_dialog.h"

#include <algorithm>

#include <wx/busyinfo.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/msgdlg.h>
#include <wx/progdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "gui/wx_log_forwarder.h"
#include "gui/wx_prompts.h"
#include "net/ip_config.h"

myGetIPDialog::myGetIPDialog(wxWindow* parent, const wxString& message, const wxString& /*label*/,
                             const wxString& title, const wxPoint& pos)
    : wxDialog(parent, wxID_ANY, title, pos, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, "dialog") {
  wxBusyCursor busy;
  const int width = FromDIP(150);
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(new wxStaticText(this, wxID_ANY, message), 0, wxALL, 10);

  auto* searchRow = new wxBoxSizer(wxHORIZONTAL);
  searchButton = new wxButton(this, wxID_ANY, "Search for free addresses", wxDefaultPosition, wxSize(width, -1));
  // At least 150 wide, and as wide as its whole label needs.
  searchButton->SetMinSize(wxSize(std::max(width, searchButton->GetBestSize().x), -1));
  freeAddresses = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxSize(width, -1), 0, nullptr, 0,
                               wxDefaultValidator, "choice");
  searchRow->Add(searchButton, 0, wxALL, 10);
  searchRow->Add(freeAddresses, 0, wxALL, 10);
  top->Add(searchRow, 0, wxLEFT | wxRIGHT, 10);
  top->AddSpacer(5);

  // Takes the member pointer by reference and stores the new control in it. The stretch spacer
  // pushes each field to the right edge, so the three fields line up whatever the length of their
  // labels.
  auto addRow = [&](const char* label, wxTextCtrl*& field) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(this, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, 0, "staticText"), 0,
             wxALL | wxALIGN_CENTER_VERTICAL, 10);
    row->AddStretchSpacer(1);
    field = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(width, -1));
    row->Add(field, 0, wxALL, 10);
    top->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
  };
  addRow("IP-Address", ipText);
  addRow("Netmask", netmaskText);
  addRow("Gateway", gatewayText);
  top->AddSpacer(5);
  auto* dhcpRow = new wxBoxSizer(wxHORIZONTAL);
  dhcpRow->Add(new wxStaticText(this, wxID_ANY, "Use DHCP", wxDefaultPosition, wxDefaultSize, 0, "staticText"), 0,
               wxALL | wxALIGN_CENTER_VERTICAL, 10);
  dhcpRow->AddStretchSpacer(1);
  dhcpCheck = new wxCheckBox(this, wxID_ANY, wxEmptyString);
  dhcpRow->Add(dhcpCheck, 0, wxALL | wxALIGN_CENTER_VERTICAL, 10);
  top->Add(dhcpRow, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
  // wx returns null where a platform shows no such buttons, and then nothing is added.
  if (wxSizer* buttons = CreateSeparatedButtonSizer(wxOK | wxCANCEL)) top->Add(buttons, 0, wxEXPAND | wxALL, 10);
  SetSizerAndFit(top);

  // These handlers run before wxDialog's own and do not call Skip(), so the default OK handling
  // cannot close the dialog past a failed check.
  Bind(wxEVT_BUTTON, &myGetIPDialog::OnOK, this, wxID_OK);
  Bind(wxEVT_BUTTON, &myGetIPDialog::OnCancel, this, wxID_CANCEL);
  searchButton->Bind(wxEVT_BUTTON, &myGetIPDialog::OnSearch, this);
  freeAddresses->Bind(wxEVT_CHOICE, &myGetIPDialog::OnFreeAddressChosen, this);

  searchFreeAddresses = [](const kv::SearchProgress& progress) { return kv::searchFreeAddressesOnLan(progress); };
}

myGetIPDialog::~myGetIPDialog() = default;

// The texts are copied before they are checked, so after a refused OK the members hold the
// rejected input while useDhcp keeps its old value. The address checks also run when DHCP is
// ticked.
void myGetIPDialog::OnOK(wxCommandEvent&) {
  ip = ipText->GetValue();
  netmask = netmaskText->GetValue();
  gateway = gatewayText->GetValue();
  // Every check runs, so each wrong field gets its own box.
  WxPrompts boxes(this);
  if (!kv::checkIpSettings(fromWx(ip), fromWx(netmask), fromWx(gateway), boxes)) return;
  useDhcp = dhcpCheck->GetValue();
  finish(wxID_OK);
}

void myGetIPDialog::OnCancel(wxCommandEvent&) { finish(wxID_CANCEL); }

// EndModal() is valid only in a modal loop. A dialog shown with Show() is hidden instead, and its
// result is read from the return code.
void myGetIPDialog::finish(int code) {
  SetReturnCode(code);
  if (IsModal())
    EndModal(code);
  else
    Hide();
}

void myGetIPDialog::OnSearch(wxCommandEvent&) {
  wxProgressDialog progress("Scanning", toWx(kv::scanProgressText(0, kv::kFreeAddressCandidates)), 254, nullptr,
                            wxPD_APP_MODAL | wxPD_AUTO_HIDE | wxPD_CAN_ABORT);
  kv::FreeAddressSearchResult result = searchFreeAddresses([&](int done, int total) {
    // Keeps the bar within its range of 0 to 254: done 0 and 1 both give 0, 100 gives 99, 255
    // gives 254. Update() returns false after Cancel, and that goes back to the search as the
    // callback's result.
    return progress.Update(std::min(std::max(done - 1, 0), 254), toWx(kv::scanProgressText(done, total)));
  });
  if (result.cancelled) return;  // Cancel: nothing offered, the list stays as it was
  // Reaching the maximum makes wxPD_AUTO_HIDE close the progress window, so it does not stand in
  // front of the error box.
  progress.Update(254);
  if (!result.ok) {
    wxMessageBox(toWx(result.error), "ERROR", wxOK | wxICON_ERROR, this);
    return;
  }
  // The old offers go only after a successful search; a failed one returns earlier and keeps them.
  freeAddresses->Clear();
  for (const auto& a : result.freeAddresses) freeAddresses->Append(toWx(a));
}

void myGetIPDialog::OnFreeAddressChosen(wxCommandEvent&) {
  int sel = freeAddresses->GetSelection();
  if (sel != wxNOT_FOUND) ipText->SetValue(freeAddresses->GetString(static_cast<unsigned>(sel)));
}
