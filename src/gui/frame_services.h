#pragma once
// What a page of the main window may ask of the frame: the window its dialogs belong to, the
// prompts, the status bar, the pop-up menu and the browser. The pages know this interface and
// nothing of each other; the frame builds them and routes its menu, tool and pop-up commands.
#include <wx/string.h>

#include <vector>

class WxPrompts;
class myGetIPDialog;
class wxWindow;

namespace kvgui {

// One entry of a pop-up menu (id, label, enabled); its command comes back through the frame.
struct PopupEntry {
  int id;
  wxString label;
  bool enabled;
};

class FrameServices {
 public:
  // The parent of the pages' own dialogs.
  virtual wxWindow* window() = 0;
  // Where the questions and messages of commands go.
  virtual WxPrompts& prompts() = 0;
  virtual void setStatusText(const wxString& text) = 0;
  virtual wxString statusText() const = 0;
  // A progress line of long work on the GUI thread: shown in the status bar at once (repainted
  // while the work goes on, not when it ends).
  virtual void showProgress(const wxString& line) = 0;
  // Shows a pop-up menu; the chosen entry reaches the frame's command dispatcher.
  virtual void popupMenu(const std::vector<PopupEntry>& entries) = 0;
  // Opens a URL in the user's web browser; false when no browser could be started.
  virtual bool launchBrowser(const wxString& url) = 0;
  // Called with the IP dialog before it is shown modally.
  virtual void prepareIpDialog(myGetIPDialog& dialog) = 0;

 protected:
  ~FrameServices() = default;
};

}  // namespace kvgui
