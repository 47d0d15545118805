#pragma once
// What the command line of the desktop program asks for.
#include <cstdio>
#include <string>
#include <vector>

struct GuiOptions {
  bool workbench = false;  // keep the Backup and ConfigAuth pages and the "Load" tool
  bool demo = false;       // start simulated loggers on loopback and point discovery at them
  int firstTimerMs = 2000;  // first run of the device list's refresh timer
  std::vector<std::string> files;  // --workbench: files to open at start
  // Where the window's size, position and sash positions are kept between runs; empty: the
  // layout is not kept (the program sets it to layout.conf in the settings folder).
  std::string layoutFile;
};

// Reads the program's own options; wx/GTK options are left alone. Returns 0 to go on, 1 when
// --help was printed (exit 0), 2 on an unknown option (usage printed to stderr, exit 2).
int parseGuiOptions(int argc, char** argv, GuiOptions& options);
void printGuiUsage(std::FILE* out);
