// The product's uninstall entry: the key that "Apps & features" lists and that
// deployment tools read to find, judge and remove an installation.
//
// Key: HKEY_LOCAL_MACHINE SOFTWARE\Microsoft\Windows\CurrentVersion\UnInstall\<AppId>
// (desktop/installation.h), in the program's own registry view: a 32-bit program's
// entry lies in the 32-bit view, where the system lists 32-bit programs. The name
// is the same from version to version, so that a new version updates the entry.
//
//   value                 type       content
//   --------------------  ---------  -------------------------------------------
//   DisplayName           REG_SZ     the product's name
//   DisplayVersion        REG_SZ     its version (absent when it has none)
//   Publisher             REG_SZ     the maker   (absent unless given)
//   DisplayIcon           REG_SZ     "main program path",0 (the uninstaller when the
//                                    main program is not an .exe)
//   EstimatedSize         REG_DWORD  the product's size in KiB, rounded up
//   InstallLocation       REG_SZ     the installation folder
//   InstallDate           REG_SZ     YYYYMMDD, the local date of this installation
//   URLInfoAbout          REG_SZ     the product's web page (absent unless given)
//   HelpLink              REG_SZ     its help page          (absent unless given)
//   NoModify, NoRepair    REG_DWORD  1: there is nothing to modify or repair
//   UninstallString       REG_SZ     "...\uninst.exe" (quoted)
//   QuietUninstallString  REG_SZ     "...\uninst.exe" /S
//
// A value that is absent is deleted, so an older version's value does not outlive
// it. The journal (installer/install_journal.h) keeps every value of this table as
// it was, and its roll-back puts them all back.
#pragma once

#include <windows.h>

const int uninstallValueCount = 13;
extern const char* const uninstallValueNames[uninstallValueCount];

// Writes every value of the table. Returns 1 when all were written, else 0 with the
// reason in GetLastError. The payload archive must be open (for the size).
int writeUninstallEntry(void);

// Sets a value under HKEY_LOCAL_MACHINE, making the key: REG_SZ text, or with text
// null the REG_DWORD number. Returns 1, or 0 with the reason in GetLastError.
int writeMachineValue(const char* subKey, const char* valueName, const char* text, DWORD number);

// The product text for key (productPublisher, productUrl, productHelpUrl of
// startup/product_text.h): "" when the product gives none.
const char* productExtraText(int key);
