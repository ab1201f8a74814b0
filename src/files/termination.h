// What a signal that ends the process leaves behind. The patch command catches the signals
// that end a run from outside (SIGHUP, SIGINT, SIGTERM) and the one its own writes can raise
// (SIGXFSZ, past a file-size limit), so that a temporary file goes with the process; and the
// edit holds them back over the steps that must not be cut in two.
#pragma once

#include <signal.h>

#include <string_view>

namespace corvel::files {

/// Catches the termination signals: the handler removes the file filed with
/// remove_on_termination, if any, and then ends the process by the same signal with its
/// default action, so that the exit status says which signal it was. A signal the process
/// ignores (as under nohup) stays ignored.
void clean_up_on_termination();

/// Holds the termination signals back on this thread while it lives; one that arrives
/// meanwhile takes effect when it is dropped.
class TerminationHeld {
 public:
  TerminationHeld();
  TerminationHeld(const TerminationHeld&) = delete;
  TerminationHeld& operator=(const TerminationHeld&) = delete;
  ~TerminationHeld();

 private:
  sigset_t before_;
};

/// Files `name` (at most 255 bytes) in the directory open as `directory` for removal by a
/// termination signal, in place of any file filed before. Call while the signals are held, so
/// that no signal finds the file made but not filed. Does nothing unless
/// clean_up_on_termination has run, so that edits in a process whose signals are not ours
/// (the Python module's threads) share no state.
void remove_on_termination(int directory, std::string_view name);

/// Forgets the file filed for removal: it has been renamed or removed. Call while the signals
/// are held.
void keep_on_termination();

}  // namespace corvel::files
