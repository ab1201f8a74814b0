// Running a program as a child process and collecting what it prints, for the tests that run
// the built binary.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvel::test {

/// How a child ended, and what it printed.
struct ChildOutcome {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  int signal = 0;   // the signal that ended it, or 0
  std::string out;
  std::string err;
};

/// What to arrange for a child before it runs its program.
struct ChildSetup {
  bool null_stdin = false;  // standard input on the null device
  // Standard input is a pipe that is given these bytes and then closed, when set.
  std::optional<std::string> input;
  bool out_gone = false;  // standard output is a pipe whose reader has gone
  bool err_gone = false;  // standard error is a pipe whose reader has gone
  std::string dir;        // the working directory, when not empty
  // Runs in the child after its streams are in place, before the program: for limits,
  // signals, user ids. A child whose setup fails should _exit with a status of its own.
  std::function<void()> in_child;
};

/// A started child with the read ends of its stdout and stderr pipes.
class Child {
 public:
  /// Starts `argv[0]` with the arguments `argv` (the program's name first). A child that
  /// cannot run its program ends with status 127.
  Child(const std::vector<std::string>& argv, const ChildSetup& setup = {});
  Child(Child&& other) noexcept;
  Child& operator=(Child&&) = delete;
  Child(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }
  /// True while the child has not ended (its status is left for finish).
  bool running() const;
  /// Writes the input, reads both pipes to their end and waits for the child.
  ChildOutcome finish();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  int in_ = -1;        // the write end of the child's standard input, while input is left
  std::string input_;  // what is left to write there
};

}  // namespace corvel::test
