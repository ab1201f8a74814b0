/*
 * Runs a program in a forked child with its standard output and error on pipes, and optionally its
 * standard input on a pipe fed from a string. The constructor wires the pipes and forks. finish
 * then feeds the input and drains both outputs in one poll loop until both reach their end, and
 * reaps the child. The destructor calls finish when the child has not been reaped. A moved-from
 * object holds -1 everywhere, so it does nothing.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace corvel::test {

Child::Child(const std::vector<std::string>& argv, const ChildSetup& setup) {
  int out[2];
  int err[2];
  // O_CLOEXEC keeps the parent's pipe ends out of the executed program. The dup2 copies onto
  // descriptors 0 to 2 do not carry the flag, so only those stay open.
  if (pipe2(out, O_CLOEXEC) != 0) {
    return;
  }
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return;
  }
  // Closing a read end before the child exists makes its first write there fail for certain.
  if (setup.out_gone) {
    close(out[0]);
    out[0] = -1;
  }
  if (setup.err_gone) {
    close(err[0]);
    err[0] = -1;
  }
  int in[2] = {-1, -1};
  // When this pipe cannot be made, the child keeps the parent's standard input, and finish has no
  // input to write.
  if (setup.input && pipe2(in, O_CLOEXEC) != 0) {
    in[0] = in[1] = -1;
  }
  std::vector<char*> args;
  for (const std::string& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    if (in[0] >= 0 && dup2(in[0], STDIN_FILENO) < 0) {
      _exit(127);
    }
    if (setup.null_stdin) {
      const int null = open("/dev/null", O_RDONLY);
      if (null < 0 || dup2(null, STDIN_FILENO) < 0) {
        _exit(127);
      }
    }
    if (dup2(out[1], STDOUT_FILENO) < 0 || dup2(err[1], STDERR_FILENO) < 0) {
      _exit(127);
    }
    signal(SIGPIPE, SIG_DFL);
    if (setup.in_child) {
      setup.in_child();
    }
    // A failed chdir or execv both end in status 127, the value the header promises.
    if (setup.dir.empty() || chdir(setup.dir.c_str()) == 0) {
      execv(args[0], args.data());
    }
    _exit(127);
  }
  // Closing the parent's copies of the write ends lets read return 0 once the child's side closes.
  close(out[1]);
  close(err[1]);
  out_ = out[0];
  err_ = err[0];
  if (in[0] >= 0) {
    close(in[0]);
    // Written as the child takes it, between reads of its output, so that neither side waits
    // for the other; a child that ends without reading it all must not end us.
    fcntl(in[1], F_SETFL, O_NONBLOCK);
    signal(SIGPIPE, SIG_IGN);
    in_ = in[1];
    input_ = *setup.input;
  }
  // After a failed fork, every end is closed, and finish reports 127 because pid_ is negative.
  if (pid_ < 0) {
    for (int fd : {out_, err_, in_}) {
      if (fd >= 0) {
        close(fd);
      }
    }
    out_ = err_ = in_ = -1;
  }
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      out_(std::exchange(other.out_, -1)),
      err_(std::exchange(other.err_, -1)),
      in_(std::exchange(other.in_, -1)),
      input_(std::move(other.input_)) {}

Child::~Child() {
  if (pid_ > 0) {
    (void)finish();
  }
}

bool Child::running() const {
  // WNOWAIT leaves the status in place for finish's waitpid. info starts zeroed, and si_pid stays
  // 0 while the child has not exited.
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

ChildOutcome Child::finish() {
  ChildOutcome outcome;
  if (pid_ < 0) {
    outcome.status = 127;
    return outcome;
  }
  // Empty input is closed at once, so the child sees end of input straight away.
  if (in_ >= 0 && input_.empty()) {
    close(in_);
    in_ = -1;
  }
  // poll skips entries with a negative fd, so a stream drops out of the loop when its fd is set to
  // -1.
  pollfd fds[3] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}, {in_, POLLOUT, 0}};
  std::string* sinks[2] = {&outcome.out, &outcome.err};
  std::size_t written = 0;
  char buffer[65536];
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    // When the child has closed its end, revents reports an error. write then fails with EPIPE,
    // not a signal, and the pipe is closed.
    if (fds[2].fd >= 0 && fds[2].revents != 0) {
      const ssize_t n = write(in_, input_.data() + written, input_.size() - written);
      if (n > 0) {
        written += static_cast<std::size_t>(n);
      }
      if ((n < 0 && errno != EINTR && errno != EAGAIN) || written == input_.size()) {
        close(in_);
        in_ = fds[2].fd = -1;
      }
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) {
        continue;
      }
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
  }
  if (in_ >= 0) {
    close(in_);
    in_ = -1;
  }
  out_ = err_ = -1;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  // Encoded as a shell does: a child killed by signal 9 gives status 137.
  if (WIFSIGNALED(status)) {
    outcome.signal = WTERMSIG(status);
    outcome.status = 128 + outcome.signal;
  } else {
    outcome.status = WEXITSTATUS(status);
  }
  return outcome;
}

}  // namespace corvel::test
