#pragma once
// The IP configuration dialog of a logger: address, netmask, gateway or DHCP, with a search for
// free addresses in the PC's own subnet.
#include <wx/dialog.h>

#include <functional>
#include <string>
#include <vector>

#include "net/free_address_search.h"

class wxTextCtrl;
class wxCheckBox;
class wxChoice;
class wxButton;

class myGetIPDialog : public wxDialog {
 public:
  myGetIPDialog(wxWindow* parent, const wxString& message, const wxString& label, const wxString& title,
                const wxPoint& pos = wxDefaultPosition);
  ~myGetIPDialog() override;

  wxTextCtrl* ipText = nullptr;
  wxTextCtrl* netmaskText = nullptr;
  wxTextCtrl* gatewayText = nullptr;
  wxCheckBox* dhcpCheck = nullptr;
  wxChoice* freeAddresses = nullptr;
  wxButton* searchButton = nullptr;

  wxString ip, netmask, gateway;
  bool useDhcp = false;

  void OnOK(wxCommandEvent& event);
  void OnCancel(wxCommandEvent& event);
  void OnSearch(wxCommandEvent& event);
  void OnFreeAddressChosen(wxCommandEvent& event);

  // The free-address search (the PC's own /24); tests replace it.
  std::function<kv::FreeAddressSearchResult(const kv::SearchProgress& progress)> searchFreeAddresses;

 private:
  // Ends the dialog with `code` (hides it when it was not shown modally).
  void finish(int code);
};
