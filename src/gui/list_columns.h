#pragma once
// Column widths of a report list: each column as wide as the larger of its header and its widest
// text, so that neither is cut.
#include <wx/listctrl.h>

namespace kvgui {

inline void fitColumns(wxListCtrl* list) {
  for (int c = 0; c < list->GetColumnCount(); ++c) {
    list->SetColumnWidth(c, wxLIST_AUTOSIZE_USEHEADER);
    const int header = list->GetColumnWidth(c);
    if (list->GetItemCount() > 0) {
      list->SetColumnWidth(c, wxLIST_AUTOSIZE);
      if (list->GetColumnWidth(c) < header) list->SetColumnWidth(c, header);
    }
  }
  list->Refresh();  // the header too: it follows new widths only when repainted
}

}  // namespace kvgui
