/*
 * Draws the window and command ids from wxNewId() while the program's static objects are
 * initialised, top to bottom in this file. The order between source files is not fixed, so a
 * static initialiser elsewhere must not read these ids: it could still find 0.
 */
#include "gui/gui_ids.h"

#include <wx/defs.h>
#include <wx/utils.h>

// The header has to be included above: its extern declarations give these constants external
// linkage, which a const at namespace scope lacks by default.
const long ID_LISTCTRL1 = wxNewId();
const long ID_PANEL1 = wxNewId();
const long ID_BACKUPINST = wxNewId();
const long ID_PANEL9 = wxNewId();
const long ID_BACKUPINV = wxNewId();
const long ID_PANEL10 = wxNewId();
const long ID_SPLITTERWINDOW4 = wxNewId();
const long ID_PANEL3 = wxNewId();
const long ID_BACKUPMIN = wxNewId();
const long ID_PANEL11 = wxNewId();
const long ID_BACKUPDAY = wxNewId();
const long ID_PANEL12 = wxNewId();
const long ID_SPLITTERWINDOW5 = wxNewId();
const long ID_PANEL5 = wxNewId();
const long ID_BACKUPMONTH = wxNewId();
const long ID_PANEL7 = wxNewId();
const long ID_BACKUPYEAR = wxNewId();
const long ID_PANEL8 = wxNewId();
const long ID_SPLITTERWINDOW3 = wxNewId();
const long ID_PANEL6 = wxNewId();
const long ID_SPLITTERWINDOW2 = wxNewId();
const long ID_PANEL4 = wxNewId();
const long ID_SPLITTERWINDOW1 = wxNewId();
const long ID_PANEL2 = wxNewId();
const long ID_BUTTON1 = wxNewId();
const long ID_BUTTON4 = wxNewId();
const long ID_CFGAUTH_LISTFILES = wxNewId();
const long ID_BUTTON2 = wxNewId();
const long ID_CFGAUTH_LISTCHECK = wxNewId();
const long ID_BUTTON3 = wxNewId();
const long ID_CFGAUTH_LISTMOD = wxNewId();
const long ID_PANEL13 = wxNewId();
const long ID_NOTEBOOK1 = wxNewId();
// Values known only at run time cannot be case labels, unlike the DeviceCommand numbers; handlers
// have to be bound or compared by id.
const long idMenuQuit = wxNewId();
const long idMenuRescan = wxNewId();
const long idMenuManual = wxNewId();
const long idMenuAbout = wxNewId();
const long idMenuExportCsv = wxNewId();
const long idMenuShowUnseen = wxNewId();
const long ID_STATUSBAR1 = wxNewId();
const long ID_TOOLBARITEM_RESCAN = wxNewId();
const long ID_TOOLBARITEM_LOAD = wxNewId();
const long ID_TOOLBARITEM_QUIT = wxNewId();
const long ID_TOOLBAR1 = wxNewId();
