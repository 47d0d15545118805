#pragma once
// Identifiers of the main window's controls and commands, each allocated once at program start.
// The pop-up command numbers (2000 upward) are fixed and come from the cores.

extern const long ID_LISTCTRL1;
extern const long ID_PANEL1;
extern const long ID_BACKUPINST;
extern const long ID_PANEL9;
extern const long ID_BACKUPINV;
extern const long ID_PANEL10;
extern const long ID_SPLITTERWINDOW4;
extern const long ID_PANEL3;
extern const long ID_BACKUPMIN;
extern const long ID_PANEL11;
extern const long ID_BACKUPDAY;
extern const long ID_PANEL12;
extern const long ID_SPLITTERWINDOW5;
extern const long ID_PANEL5;
extern const long ID_BACKUPMONTH;
extern const long ID_PANEL7;
extern const long ID_BACKUPYEAR;
extern const long ID_PANEL8;
extern const long ID_SPLITTERWINDOW3;
extern const long ID_PANEL6;
extern const long ID_SPLITTERWINDOW2;
extern const long ID_PANEL4;
extern const long ID_SPLITTERWINDOW1;
extern const long ID_PANEL2;
extern const long ID_BUTTON1;
extern const long ID_BUTTON4;
extern const long ID_CFGAUTH_LISTFILES;
extern const long ID_BUTTON2;
extern const long ID_CFGAUTH_LISTCHECK;
extern const long ID_BUTTON3;
extern const long ID_CFGAUTH_LISTMOD;
extern const long ID_PANEL13;
extern const long ID_NOTEBOOK1;
extern const long idMenuQuit;
extern const long idMenuRescan;
extern const long idMenuManual;
extern const long idMenuAbout;
extern const long idMenuExportCsv;
extern const long idMenuShowUnseen;
// File, Edit and View menus of the desktop program (beside the ones above).
extern const long idMenuOpen;
extern const long idMenuAddData;
extern const long idMenuAddFolder;
extern const long idMenuSelectAll;
extern const long idMenuGoToDate;
extern const long idMenuNextMark;
extern const long idMenuPrevMark;
extern const long idMenuDeleteRows;
extern const long idMenuContext;
extern const long idMenuShowChart;
extern const long idMenuShowJournal;
extern const long idMenuOnlyMarked[4];  // minutes, days, months, years
extern const long ID_STATUSBAR1;
extern const long ID_TOOLBARITEM_RESCAN;
extern const long ID_TOOLBARITEM_LOAD;
extern const long ID_TOOLBARITEM_QUIT;
extern const long ID_TOOLBAR1;

// Device pop-up and firmware commands.
enum DeviceCommand : int {
  CMD_CONFIGURE_IP = 2000,
  CMD_RESCAN = 2001,
  CMD_OPEN_BROWSER = 2002,
  CMD_FIRMWARE_UPDATE = 2003,
  CMD_DEVICE_HISTORY = 2004,  // "History..." of the clicked logger
};
