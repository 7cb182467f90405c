#include "startup/command_line.h"

namespace {

enum OptionKind { optionQuiet, optionSilent, optionSuppress, optionNoRestart, optionHelp, optionFolder,
                  optionFolderLast, optionLog };

struct Option {
  const char* name;  // upper case
  int kind;
};

const Option options[] = {
    {"S", optionQuiet},       {"VERYSILENT", optionQuiet},    {"SILENT", optionSilent},
    {"SUPPRESSMSGBOXES", optionSuppress}, {"NORESTART", optionNoRestart}, {"?", optionHelp},
    {"HELP", optionHelp},     {"DIR", optionFolder},          {"D", optionFolderLast},
    {"LOG", optionLog},
};

int isBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

int isNameCharacter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || c == L'?'; }

wchar_t upper(wchar_t c) { return c >= L'a' && c <= L'z' ? (wchar_t)(c - L'a' + L'A') : c; }

// The table's entry for text[0..length), letter case ignored; null when there is none.
const Option* findOption(const wchar_t* text, unsigned length) {
  for (const Option& option : options) {
    unsigned i = 0;
    while (i < length && option.name[i] != '\0' && upper(text[i]) == (wchar_t)option.name[i]) ++i;
    if (i == length && option.name[i] == '\0') return &option;
  }
  return nullptr;
}

// A value that ends at the next blank outside quotes, from text[*at], into out
// without its quotes; quoted says whether a quoted run is open already. *at moves
// past it. Returns a CommandError.
int readValue(const wchar_t* text, unsigned* at, int quoted, wchar_t* out) {
  unsigned i = *at, n = 0;
  for (; text[i] != 0 && (quoted || !isBlank(text[i])); ++i) {
    if (text[i] == L'"') {
      quoted = !quoted;
      continue;
    }
    if (n + 1 >= commandPathSize) return commandValueTooLong;
    out[n++] = text[i];
  }
  out[n] = 0;
  *at = i;
  if (quoted) return commandUnclosedQuote;
  return n == 0 ? commandMissingValue : commandOk;
}

// The value of /D=: the rest of the line without its trailing blanks, without the
// quotes around all of it (or, when the option itself began with a quote, without
// that quote's closing one at the end). *at moves to the line's end.
int readRest(const wchar_t* text, unsigned* at, int quoted, wchar_t* out) {
  unsigned begin = *at, end = begin;
  while (text[end] != 0) ++end;
  *at = end;
  while (end > begin && isBlank(text[end - 1])) --end;
  if (quoted) {
    if (end == begin || text[end - 1] != L'"') return commandUnclosedQuote;
    --end;
  } else if (end - begin >= 2 && text[begin] == L'"' && text[end - 1] == L'"') {
    ++begin;
    --end;
  }
  if (begin == end) return commandMissingValue;
  for (unsigned i = begin; i < end; ++i)
    if (text[i] == L'"') return commandQuoteInFolder;
  if (end - begin >= commandPathSize) return commandValueTooLong;
  for (unsigned i = begin; i < end; ++i) out[i - begin] = text[i];
  out[end - begin] = 0;
  return commandOk;
}

int refuse(CommandLine* line, int error, unsigned at) {
  line->error = error;
  line->errorAt = at;
  return 0;
}

}  // namespace

int parseCommandLine(const wchar_t* text, CommandLine* line) {
  line->display = displayFull;
  line->suppressMessageBoxes = 0;
  line->noRestart = 0;
  line->help = 0;
  line->folder[0] = 0;
  line->log[0] = 0;
  line->error = commandOk;
  line->errorAt = 0;
  if (text == nullptr) return 1;
  unsigned i = 0;
  for (;;) {
    while (isBlank(text[i])) ++i;
    if (text[i] == 0) return 1;
    const unsigned start = i;
    // "/DIR=C:\My Apps" in quotes as a whole is one option, as a shell writes it.
    int quoted = text[i] == L'"';
    if (quoted) ++i;
    if (text[i] != L'/' && text[i] != L'-') return refuse(line, commandUnknownOption, start);
    const unsigned nameAt = ++i;
    while (isNameCharacter(text[i])) ++i;
    const Option* option = findOption(text + nameAt, i - nameAt);
    if (option == nullptr) return refuse(line, commandUnknownOption, start);
    const int takesValue = option->kind == optionFolder || option->kind == optionFolderLast ||
                           option->kind == optionLog;
    if (text[i] == L'=') {
      ++i;
      if (!takesValue) return refuse(line, commandUnexpectedValue, start);
      wchar_t* out = option->kind == optionLog ? line->log : line->folder;
      if (out[0] != 0) return refuse(line, commandRepeatedValue, start);
      const int error = option->kind == optionFolderLast ? readRest(text, &i, quoted, out)
                                                         : readValue(text, &i, quoted, out);
      if (error != commandOk) {
        out[0] = 0;
        return refuse(line, error, start);
      }
      continue;
    }
    if (quoted && text[i] == L'"') ++i;
    else if (quoted) return refuse(line, text[i] == 0 ? commandUnclosedQuote : commandUnknownOption, start);
    if (text[i] != 0 && !isBlank(text[i])) return refuse(line, commandUnknownOption, start);
    switch (option->kind) {
      case optionQuiet: line->display = displayNone; break;
      case optionSilent:
        if (line->display < displayProgress) line->display = displayProgress;
        break;
      case optionSuppress: line->suppressMessageBoxes = 1; break;
      case optionNoRestart: line->noRestart = 1; break;
      case optionHelp: line->help = 1; break;
      default: return refuse(line, commandMissingValue, start);
    }
  }
}

const wchar_t* commandArguments(const wchar_t* fullLine) {
  if (fullLine == nullptr) return L"";
  if (*fullLine == L'"') {
    ++fullLine;
    while (*fullLine != 0 && *fullLine != L'"') ++fullLine;
    if (*fullLine == L'"') ++fullLine;
  } else {
    while (*fullLine != 0 && !isBlank(*fullLine)) ++fullLine;
  }
  while (isBlank(*fullLine)) ++fullLine;
  return fullLine;
}
