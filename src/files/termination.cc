#include "files/termination.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cstring>

namespace corvel::files {
namespace {

constexpr int kTerminationSignals[] = {SIGHUP, SIGINT, SIGTERM, SIGXFSZ};

// The file a termination signal removes. A signal handler can reach nothing but static
// state, so this is the process's one global; it is changed only while the signals are held,
// and the handler reads it only while they are not, so the two never meet.
struct Filed {
  volatile sig_atomic_t armed = 0;
  int directory = -1;
  char name[256] = {};
};
Filed filed;

// Whether clean_up_on_termination has run. Without its handlers nothing reads what is filed,
// and a program that edits files from several threads at once (through the Python module)
// must not have them all write to the one global.
std::atomic<bool> handlers_installed{false};

sigset_t termination_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kTerminationSignals) {
    sigaddset(&set, sig);
  }
  return set;
}

// Only async-signal-safe calls: unlinkat, sigaction and raise, made straight to the kernel
// whatever SystemCalls the edit goes through, since a handler can reach nothing but this file's
// static state.
void on_termination(int sig) {
  if (filed.armed != 0) {
    unlinkat(filed.directory, filed.name, 0);
    filed.armed = 0;
  }
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(sig, &default_action, nullptr);
  // The signal stays blocked until the handler returns; then its default action ends us.
  raise(sig);
}

}  // namespace

void clean_up_on_termination() {
  handlers_installed.store(true, std::memory_order_relaxed);
  struct sigaction action {};
  action.sa_handler = on_termination;
  action.sa_mask = termination_set();
  action.sa_flags = SA_RESTART;
  for (int sig : kTerminationSignals) {
    struct sigaction before;
    if (sigaction(sig, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) {
      sigaction(sig, &action, nullptr);
    }
  }
}

TerminationHeld::TerminationHeld() {
  const sigset_t set = termination_set();
  pthread_sigmask(SIG_BLOCK, &set, &before_);
}

TerminationHeld::~TerminationHeld() {
  pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

void remove_on_termination(int directory, std::string_view name) {
  if (!handlers_installed.load(std::memory_order_relaxed)) {
    return;
  }
  assert(name.size() < sizeof filed.name);
  std::memcpy(filed.name, name.data(), name.size());
  filed.name[name.size()] = '\0';
  filed.directory = directory;
  filed.armed = 1;
}

void keep_on_termination() {
  if (!handlers_installed.load(std::memory_order_relaxed)) {
    return;
  }
  filed.armed = 0;
}

}  // namespace corvel::files
