#pragma once
// Column widths of a report list: each column as wide as the larger of its header and its widest
// text, so that neither is cut; the room a list has for its columns; tooltips per row.
#include <wx/listctrl.h>

#include <functional>
#include <vector>

namespace kvgui {

// Fits every column to the larger of its header and its contents.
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

// The sum of the column widths.
inline int columnsWidth(const wxListCtrl* list) {
  int width = 0;
  for (int c = 0; c < list->GetColumnCount(); ++c) width += list->GetColumnWidth(c);
  return width;
}

// The width the columns can have without being scrolled out of sight: that of the rows' window
// below the header (beside a vertical scroll bar, if the list has one).
inline int columnsRoom(const wxListCtrl* list) {
  const wxWindow* rows = nullptr;
  for (const wxWindow* child : list->GetChildren())
    if (!rows || child->GetPosition().y > rows->GetPosition().y) rows = child;
  return rows ? rows->GetClientSize().x : list->GetClientSize().x;
}

// The rows the list shows selected, in order.
inline std::vector<long> selectedRowsOf(const wxListCtrl* list) {
  std::vector<long> rows;
  for (long r = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); r >= 0;
       r = list->GetNextItem(r, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
    rows.push_back(r);
  return rows;
}

// The tooltip of the row under the pointer is tipOf(row); off the rows there is none.
inline void rowTooltips(wxListCtrl* list, std::function<wxString(long row)> tipOf) {
  list->Bind(wxEVT_MOTION, [list, tipOf = std::move(tipOf)](wxMouseEvent& e) {
    e.Skip();
    int flags = 0;
    const long row = list->HitTest(e.GetPosition(), flags);
    const wxString tip = row >= 0 ? tipOf(row) : wxString();
    if (list->GetToolTipText() != tip) list->SetToolTip(tip);
  });
}

}  // namespace kvgui
