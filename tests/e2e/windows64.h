// Where Windows puts what a 32-bit installer writes. In a 32-bit prefix that is
// "C:\Program Files" and the registry as it is. In a 64-bit prefix (run-e2e with
// E2E_WINEARCH=win64) the installer runs under WOW64: it is given
// "C:\Program Files (x86)", and its HKEY_LOCAL_MACHINE\SOFTWARE keys land under
// SOFTWARE\WOW6432Node, which a 32-bit program sees under the usual names.
#pragma once

#include <string>

#include "e2e/product.h"

namespace e2e {

// True when the run is in the 64-bit prefix; the test fails when the system the
// driver finds says otherwise.
bool windows64();

// The folder the installer must have chosen: "C:\Program Files (x86)" on 64-bit
// Windows, "C:\Program Files" on 32-bit.
std::string expectedProgramFiles();

// Checks that the product's uninstall entry is where the system keeps the entries of
// 32-bit programs, seen from the 64-bit view of the registry, and nowhere else, and
// that the system's own list of installed programs ("uninstaller --list") names it;
// or, with present false, that neither has it.
void expectUninstallEntry(const Product& product, bool present);

}  // namespace e2e
