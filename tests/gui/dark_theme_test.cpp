// Marked rows read in any theme: a screenshot of a marked row of the day list, its text pixels
// against its mark's background, contrast at least 4.5 (WCAG's ratio for normal text). ctest runs
// this once more under GTK's dark theme (GTK_THEME=Adwaita:dark, KV_EXPECT_DARK_THEME=1), whose
// near-white list text would vanish on the light marks. The screen is shared: these run alone.
#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/settings.h>

#include <cstdlib>
#include <map>

#include "core/workbench/workbench.h"
#include "gui/colour_contrast.h"
#include "gui/kalmovik_toolkit_frame.h"
#include "gui/wx_prompts.h"
#include "gui_test_support.h"
#include "workbench_frame_fixture.h"

namespace {

// The row's pixels from the screen: the commonest one is the background, the one that contrasts
// most with it is the core of the text's glyphs. Their ratio.
double shownContrast(wxListCtrl* list, long row, int column) {
  wxRect rect;
  EXPECT_TRUE(list->GetSubItemRect(row, column, rect));
  rect.Deflate(2, 1);
  const wxPoint origin = list->ClientToScreen(rect.GetPosition());
  wxBitmap shot(rect.GetSize(), 24);
  {
    wxScreenDC screen;
    wxMemoryDC memory(shot);
    memory.Blit(0, 0, rect.width, rect.height, &screen, origin.x, origin.y);
  }
  const wxImage image = shot.ConvertToImage();
  std::map<unsigned long, int> counts;
  for (int y = 0; y < image.GetHeight(); ++y)
    for (int x = 0; x < image.GetWidth(); ++x)
      ++counts[(unsigned long)image.GetRed(x, y) << 16 | image.GetGreen(x, y) << 8 | image.GetBlue(x, y)];
  auto commonest = counts.begin();
  for (auto it = counts.begin(); it != counts.end(); ++it)
    if (it->second > commonest->second) commonest = it;
  const wxColour background(commonest->first >> 16, (commonest->first >> 8) & 0xff, commonest->first & 0xff);
  double best = 1.0;
  for (const auto& [rgb, n] : counts)
    best = std::max(best, kvgui::contrastRatio(background, wxColour(rgb >> 16, (rgb >> 8) & 0xff, rgb & 0xff)));
  EXPECT_EQ(background, list->GetItemBackgroundColour(row)) << "the picture is not the row";
  return best;
}

}  // namespace

TEST(DarkTheme, MarkedRowsShowTextThatContrastsWithTheirMark) {
  if (const char* dark = std::getenv("KV_EXPECT_DARK_THEME"); dark && *dark == '1') {
    // Under the dark theme the list's own text is light: the case this test is about.
    ASSERT_GT(kvgui::relativeLuminance(wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOXTEXT)), 0.5)
        << "GTK_THEME did not give the dark theme";
  }
  FrameHolder holder(workbenchOptions(), wxRect(0, 0, 1260, 760));
  KalmoVikToolkitFrame* frame = holder.frame;
  frame->Raise();
  wxTEST_DIALOG(frame->openRecent({guitest::guiFixture("config.dat"), guitest::guiFixture("backup_data_marks.dat")}),
                ExpectMessage());
  ASSERT_TRUE(guitest::waitFor([&] { return frame->IsShownOnScreen(); }, 5000));
  guitest::pump(500);  // painted
  // The light marks: pale red ("Manuelle Datenkorrektur?") and magenta, where light text vanishes.
  int checked = 0;
  for (const char* day : {"02.06.2017", "31.12.2016"}) {
    const long row = guitest::rowWith(frame->dayList, 1, day);
    ASSERT_GE(row, 0) << day;
    frame->dayList->EnsureVisible(row);
    guitest::pump(200);
    SCOPED_TRACE(day);
    EXPECT_GE(shownContrast(frame->dayList, row, 3), 4.5);
    ++checked;
  }
  EXPECT_EQ(checked, 2);
}
