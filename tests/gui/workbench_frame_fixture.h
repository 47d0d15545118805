#pragma once
// The program's frame for one test: its exit recorded instead of ending the test process, shown
// (at a place of its own when given), destroyed with its holder; and a fixture holding one with
// the Backup workbench.
#include <gtest/gtest.h>

#include <optional>

#include "gui/gui_options.h"
#include "gui/kalmovik_toolkit_frame.h"
#include "gui_test_support.h"

struct FrameHolder {
  explicit FrameHolder(GuiOptions o = GuiOptions(), const wxRect& place = wxRect()) {
    frame = new KalmoVikToolkitFrame(nullptr, wxID_ANY, o);
    frame->exitProcess = [this](int status) { exitStatus = status; };
    if (!place.IsEmpty()) frame->SetSize(place);
    frame->Show();
  }
  ~FrameHolder() {
    frame->Destroy();
    guitest::pump(20);
  }
  FrameHolder(const FrameHolder&) = delete;
  FrameHolder& operator=(const FrameHolder&) = delete;
  KalmoVikToolkitFrame* frame;
  int exitStatus = -1;
};

// Options of a frame with the Backup and ConfigAuth pages (--workbench), opening `files`.
inline GuiOptions workbenchOptions(std::vector<std::string> files = {}) {
  GuiOptions o;
  o.workbench = true;
  o.files = std::move(files);
  return o;
}

class WorkbenchFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    holder_.emplace(workbenchOptions());
    frame = holder_->frame;
  }
  void TearDown() override { holder_.reset(); }

  KalmoVikToolkitFrame* frame = nullptr;

 private:
  std::optional<FrameHolder> holder_;
};
