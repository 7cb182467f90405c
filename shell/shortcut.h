// Start Menu and Startup shortcuts (.lnk files), made through the shell's link
// object and removed by the same names. An installation into Program Files is one
// for the whole machine: its links go into the all-users Programs group and Startup
// folder, which only administrators may change (the running user's own folders on
// the Windows 95 family, which has no accounts). The removal also takes them from
// the running user's own folders, where earlier versions put them.
#pragma once

#include <windows.h>

// Set just before the uninstaller's shortcut: that link takes icon 1 of its target.
// Cleared by createShortcut after every shortcut.
extern int useTargetIcon;

// Makes the link named `nameFormat` formatted with productName, starting target with
// arguments (null or empty: none), in the Programs group (installFolder, then
// menuSubfolder when set) or in the Startup folder. Returns 1 when the link was saved.
int createShortcut(const char* target, const char* productName, const char* nameFormat,
                   const char* arguments, int toStartup);

// Deletes the link createShortcut makes for the same names, and the group folders
// when they are left empty; then the same in the user's own folders, unless a
// junction or symbolic link lies on the way there below the shell folder. Returns 1.
int removeShortcut(const char* productName, const char* nameFormat, int toStartup);

// Starts a thread that makes one link object and lets it go, so that the process has
// COM and the shell's link code loaded before the first shortcut is made (the first
// use costs some hundred milliseconds). Nothing depends on it; returns at once.
void warmUpShellLinks(void);

HRESULT saveShellLink(const char* target, const char* linkPath, const char* description,
                      const char* arguments);
HRESULT loadShellLink(const char* linkPath, char* text);

// The link file path that createShortcut and removeShortcut use, with the ends of the
// group folder and of the sub-folder within it (0 when there is none). Returns 0 when
// the shell folder is unknown or the path would not fit.
// place: linksOfAllUsers (where links are made) or linksOfUser (the user's own
// folders as the registry's Shell Folders key names them, only removed from).
// *folderEnd, when given, gets the length of the shell folder's own path.
enum LinkPlace { linksOfAllUsers = 0, linksOfUser = 1 };
int shortcutPath(const char* productName, const char* nameFormat, int toStartup,
                 char* path, unsigned size, unsigned* groupEnd, unsigned* subEnd,
                 int place = linksOfAllUsers, unsigned* folderEnd = nullptr);

// How the removal reads a path's attributes before it deletes in the user's own
// folders: attributesOfFile (GetFileAttributesA) unless a test stands in for it.
extern unsigned long (*attributesOf)(const char* path);
unsigned long attributesOfFile(const char* path);
