// The three COM calls the program makes, from ole32 in the system folder, loaded at
// the first use rather than imported (every start would pay for loading it).
#pragma once

#include <objbase.h>

typedef HRESULT(WINAPI* CoInitializeProc)(LPVOID);
typedef HRESULT(WINAPI* CoCreateInstanceProc)(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID*);
typedef void(WINAPI* CoUninitializeProc)(void);
struct ComApi {
  CoInitializeProc initialize;
  CoCreateInstanceProc createInstance;
  CoUninitializeProc uninitialize;
};

// The calls, or null when ole32 cannot be had.
const ComApi* comApi(void);
