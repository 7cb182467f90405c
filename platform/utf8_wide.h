// Inside platform/: a UTF-8 argument in the form the wide API takes, and room for
// a wide result. Not part of the program's contract (platform/utf8_api.h is).
#pragma once

#include <windows.h>

// The most units the system takes in a path or text we hand it.
const int wideMaxUnits = 32767;

// A UTF-8 text as UTF-16, on the stack when short, else on the process heap. ok()
// is 0 when the text could not be converted (the last error says why); a null text
// stays null and is ok. A path (asPath) that is too long for the plain wide API
// gets the "\\?\" prefix (platform/utf8_api.h).
class WideText {
 public:
  explicit WideText(const char* text, int asPath = 0);
  ~WideText();
  WideText(const WideText&) = delete;
  WideText& operator=(const WideText&) = delete;
  int ok() const { return ok_; }
  // The converted text; null for a null text or a failed conversion.
  wchar_t* get() const { return text_; }

 private:
  wchar_t local_[288];
  wchar_t* text_;
  int ok_;
};

// Room for a wide result of up to units units, on the process heap; get() is null
// (ERROR_NOT_ENOUGH_MEMORY) when there is none.
class WideRoom {
 public:
  explicit WideRoom(int units);
  ~WideRoom();
  WideRoom(const WideRoom&) = delete;
  WideRoom& operator=(const WideRoom&) = delete;
  wchar_t* get() const { return room_; }

 private:
  wchar_t* room_;
};

// Writes a wide result as UTF-8 into out (platform/utf8_api.h's rules for text out):
// returns its length, or -1 (ERROR_INSUFFICIENT_BUFFER when it does not fit,
// ERROR_NO_UNICODE_TRANSLATION for an unpaired surrogate) with out emptied.
int wideResult(const wchar_t* text, int units, char* out, int outBytes);
