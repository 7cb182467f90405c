/*
 * Turns the --sign-command text into an argument list and runs it: signCommandWords splits the
 * text with shell-like quoting and only then replaces {in} and {out}, and runSignCommand forks and
 * execs the words with no shell. runSignCommand reads words[0], so it needs a non-empty list,
 * which signCommandWords returns whenever it sets no error.
 */
#include "tools/mksetup/publish/sign_command.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace mksetup {

namespace {

// The search resumes after the inserted value, so a path that itself holds the token is not
// expanded again: "{in}.p7s" with in "a {in}" becomes "a {in}.p7s".
void replaceAll(std::string& word, const std::string& token, const std::string& value) {
  for (size_t at = word.find(token); at != std::string::npos; at = word.find(token, at + value.size()))
    word.replace(at, token.size(), value);
}

}  // namespace

std::vector<std::string> signCommandWords(const std::string& command, const std::string& in,
                                          const std::string& out, std::string* error) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (quote == '\'') {
      if (c == '\'') quote = 0;
      else word += c;
    } else if (c == '\\' && i + 1 < command.size() && (quote == 0 || strchr("\"\\$`", command[i + 1]))) {
      // Outside quotes a backslash escapes any character. Inside double quotes it escapes only a
      // double quote, backslash, dollar or backquote, so "a\b" keeps its backslash.
      word += command[++i];
      inWord = true;
    } else if (quote == '"') {
      if (c == '"') quote = 0;
      else word += c;
    } else if (c == '\'' || c == '"') {
      // Setting inWord here lets an empty pair such as '' give an empty word.
      quote = c;
      inWord = true;
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  // The comma operator sets *error, which must not be null, and returns an empty list.
  if (quote != 0) return *error = "the sign command has an unclosed quote", std::vector<std::string>();
  if (inWord) words.push_back(word);
  if (words.empty()) return *error = "the sign command is empty", words;
  bool haveIn = false, haveOut = false;
  // The tokens are replaced only after the split, so a path's blanks and quotes
  // stay inside its word.
  for (std::string& w : words) {
    haveIn = haveIn || w.find("{in}") != std::string::npos;
    haveOut = haveOut || w.find("{out}") != std::string::npos;
    replaceAll(w, "{in}", in);
    replaceAll(w, "{out}", out);
  }
  if (!haveIn || !haveOut)
    return *error = "the sign command must name the file to sign as {in} and the signed copy as {out}",
           std::vector<std::string>();
  return words;
}

std::string runSignCommand(const std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return std::string("cannot start the sign command: ") + strerror(errno);
  if (child == 0) {
    dup2(STDERR_FILENO, STDOUT_FILENO);
    execvp(argv[0], argv.data());
    // Only write and _exit follow a failed exec, so no stdio buffer or exit handler copied from
    // the parent runs in the child. 127 is the status shells give a command they cannot run.
    const std::string message = "mksetup: cannot run " + words[0] + ": " + strerror(errno) + "\n";
    ssize_t ignored = write(STDERR_FILENO, message.data(), message.size());
    (void)ignored;
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return std::string("cannot wait for the sign command: ") + strerror(errno);
  if (WIFSIGNALED(status)) return "the sign command " + words[0] + " ended by signal " + std::to_string(WTERMSIG(status));
  if (WEXITSTATUS(status) != 0)
    return "the sign command " + words[0] + " failed with exit status " + std::to_string(WEXITSTATUS(status));
  return "";
}

}  // namespace mksetup
