#include "gui/gui_options.h"

#include <cstring>

void printGuiUsage(std::FILE* out) {
  std::fprintf(out,
               "usage: kalmovik-toolkit [--workbench [FILE...]] [--demo] [--help]\n\n"
               "The KalmoVik Toolkit desktop program. Without options it shows the Devices page.\n\n"
               "options:\n"
               "  --workbench  also show the Backup and ConfigAuth pages and the \"Load\" tool\n"
               "               (the service technician's workbench for logger files);\n"
               "               FILEs: configuration files (config.dat, base_vars.js) are loaded\n"
               "               as installations, data files (backup, days_hist.js, days.csv,\n"
               "               minute files) are added to the last one\n"
               "  --demo       start simulated loggers on this machine (127.0.0.x) and let\n"
               "               the Devices page find them instead of real hardware\n"
               "  --help       this text\n\n"
               "keys: F2 rescan, Ctrl+U firmware update of the selected loggers, Ctrl+O open,\n"
               "      Ctrl+Z/Ctrl+Y undo/redo, Ctrl+A select all, Ctrl+G go to date,\n"
               "      F3/Shift+F3 next/previous marked row, Delete, Shift+F10 pop-up menu,\n"
               "      F1 about, Alt+F4 quit (all keys: man kalmovik-toolkit)\n");
}

// Fields are set as arguments are read, so after a non-zero return the options may be partly
// filled.
int parseGuiOptions(int argc, char** argv, GuiOptions& options) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "--workbench") == 0) {
      options.workbench = true;
    } else if (std::strcmp(a, "--demo") == 0) {
      options.demo = true;
    } else if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
      printGuiUsage(stdout);
      // Returns at once: arguments after --help are not looked at, but an unknown option before it
      // has already ended the pass with 2.
      return 1;
    } else if (std::strncmp(a, "--display", 9) == 0 || std::strncmp(a, "--g-fatal", 9) == 0 ||
               std::strncmp(a, "--class", 7) == 0 || std::strncmp(a, "--name", 6) == 0 ||
               std::strncmp(a, "--gtk", 5) == 0 || std::strncmp(a, "--gdk", 5) == 0) {
      // Toolkit options; GTK reads them itself. A separate value ("--display :1") is skipped too.
      if (std::strchr(a, '=') == nullptr && i + 1 < argc && argv[i + 1][0] != '-') ++i;
    } else if (a[0] != '-') {
      // An empty argument also lands here, while a lone "-" counts as an unknown option.
      options.files.push_back(a);
    } else {
      std::fprintf(stderr, "kalmovik-toolkit: unknown option '%s'\n", a);
      printGuiUsage(stderr);
      return 2;
    }
  }
  // Checked after the loop so that order does not matter: "config.dat --workbench" passes,
  // "config.dat" alone gives 2.
  if (!options.files.empty() && !options.workbench) {
    std::fprintf(stderr, "kalmovik-toolkit: files can only be opened with --workbench\n");
    printGuiUsage(stderr);
    return 2;
  }
  return 0;
}
