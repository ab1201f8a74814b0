#include "command/console.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "files/platform.h"
#include "support/memory.h"

namespace corvel::command {
namespace {

// Lines up to this size go out in one write together with their newline.
constexpr std::size_t kOneWriteLine = 4096;

int print_failed(Stream stream, const files::SystemError& failure) {
  std::string report =
      stream == Stream::Out ? "failed printing to stdout: " : "failed printing to stderr: ";
  report.append(files::describe(failure));
  report.push_back('\n');
  // When stderr itself failed there is nowhere left to report to.
  (void)files::write_all(STDERR_FILENO, report);
  return 101;
}

int descriptor(Stream stream) {
  return stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO;
}

}  // namespace

void start_up() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      // The lowest free descriptor is `fd` itself, since the ones below it are open by now.
      const int null = open("/dev/null", O_RDWR);
      if (null >= 0 && null != fd) {
        dup2(null, fd);
        ::close(null);
      }
    }
  }
  signal(SIGPIPE, SIG_IGN);
  // One call and then the exit: a freed block kept for the next call would only stay resident.
  support::keep_freed_blocks(false);
}

int print_line(Stream stream, std::string_view text, int status) {
  const int fd = descriptor(stream);
  Result<void, files::SystemError> failed;
  if (text.size() < kOneWriteLine) {
    char line[kOneWriteLine];
    if (!text.empty()) {
      std::memcpy(line, text.data(), text.size());
    }
    line[text.size()] = '\n';
    failed = files::write_all(fd, std::string_view(line, text.size() + 1));
  } else {
    failed = files::write_all(fd, text);
    if (failed.ok()) {
      failed = files::write_all(fd, "\n");
    }
  }
  return failed.ok() ? status : print_failed(stream, failed.error());
}

int print_text(Stream stream, std::string_view text, int status) {
  const Result<void, files::SystemError> failed = files::write_all(descriptor(stream), text);
  return failed.ok() ? status : print_failed(stream, failed.error());
}

}  // namespace corvel::command
