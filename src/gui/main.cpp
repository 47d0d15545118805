// Entry of the desktop program: the program's own options, then the toolkit.
#include <wx/app.h>

#include "core/base/file_writer.h"
#include "core/model/calendar.h"
#include "gui/gui_options.h"
#include "gui/kalmovik_toolkit_app.h"

wxIMPLEMENT_APP_NO_MAIN(KalmoVikToolkitApp);

int main(int argc, char** argv) {
  kv::pinLocalTimeZone();  // before the toolkit starts its threads
  kv::installHardStopHandlers();  // no temporary file outlives SIGINT or SIGTERM
  int rc = parseGuiOptions(argc, argv, KalmoVikToolkitApp::options());
  if (rc == 1) return 0;
  if (rc == 2) return 2;
  return wxEntry(argc, argv);
}
