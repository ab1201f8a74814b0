// Runs the built corvel-core in a fresh directory per test and checks what it prints, its exit
// status, and what it leaves in the files.
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "child_process.h"
#include "gtest/gtest.h"

namespace {

namespace fs = std::filesystem;

// The user id that as_nobody runs switch to, and that the root-only tests give to directories,
// files and links so that the patching user and the owner differ.
constexpr uid_t kNobody = 65534;
// The group id paired with kNobody: the child's group in as_nobody runs and the group of the files
// and directories handed to that user.
constexpr gid_t kNogroup = 65534;

// What the engine reports for the file "a = [1,\n".
constexpr std::string_view kBrokenReport = R"(TOML parse error at line 1, column 9
  |
1 | a = [1,
  |         ^
invalid array
expected `]`
)";

// Which of the child's two output pipes has no reader by the time the child writes; Process::setup
// turns it into ChildSetup's out_gone or err_gone, and None leaves both pipes read to their end.
enum class Broken { None, Stdout, Stderr };

// A system call that the child's kernel refuses with `error`, to stand for a file system or a
// system that lacks something; with `arg`, only where that argument has one of `bits` set.
struct Refusal {
  // The system call number, as a SYS_ constant, compared with seccomp_data.nr in the filter that
  // refuse builds.
  long syscall;
  // The errno the refused call fails with; the filter keeps only its low 16 bits, which is all
  // SECCOMP_RET_ERRNO carries.
  int error;
  // Index (0 to 5) of the argument whose low 32 bits are tested; the default of -1 refuses every
  // call with this number, whatever its arguments.
  int arg = -1;
  // The call is refused only when the tested argument has at least one of these bits set (a
  // BPF_JSET test); unused when `arg` is -1.
  std::uint32_t bits = 0;
};

// O_TMPFILE less the O_DIRECTORY that it includes.
constexpr Refusal kNoUnnamedFiles = {SYS_openat, EOPNOTSUPP, 2, O_TMPFILE & ~O_DIRECTORY};
// Every linkat fails with EPERM, so an unnamed file can be made but never given a name in the
// directory.
constexpr Refusal kNoNamingOfUnnamedFiles = {SYS_linkat, EPERM};
// Every fallocate fails with EOPNOTSUPP, so a write in place cannot reserve its room before it
// starts.
constexpr Refusal kNoFallocate = {SYS_fallocate, EOPNOTSUPP};

#if defined(__x86_64__)
// The filter compares seccomp_data.arch with this value first, so the numbers in a Refusal are
// only read as this machine's own system call numbers.
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
// No architecture reports 0, so here the filter's first test sends every call to ALLOW and a
// refusal has no effect; the tests that need refusals skip when they see this value.
constexpr std::uint32_t kAuditArch = 0;  // refusals are not supported here
#endif

// Makes this process's kernel refuse the calls (a seccomp filter, which exec keeps).
bool refuse(const std::vector<Refusal>& refusals) {
  // A classic BPF program, built one instruction at a time; a jump's offsets count the
  // instructions that follow it, so each jump below depends on how many instructions its refusal
  // adds.
  std::vector<sock_filter> code;
  // Load the caller's architecture into the accumulator.
  code.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
  // On a match, jump 1 instruction over the ALLOW that follows and into the refusals; on any other
  // architecture, fall through to it.
  code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0));
  // Calls made through another architecture's interface are let through, since their numbers mean
  // other calls.
  code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  for (const Refusal& r : refusals) {
    // A refusal with an argument index needs three more instructions after its number test, one
    // without needs one; `skip` below follows from that.
    const bool by_arg = r.arg >= 0;
    // The number is loaded again for each refusal because the argument test of the refusal before
    // may have left an argument in the accumulator.
    code.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    // On a different call the jump lands on the next refusal's load: 1 skips just the RET, 3 skips
    // the argument load, the BPF_JSET test and the RET.
    const std::uint8_t skip = by_arg ? 3 : 1;  // to the next refusal
    // Matching number: fall through (offset 0) into this refusal's test or its RET; other number:
    // jump `skip` instructions on.
    code.push_back(
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(r.syscall), 0, skip));
    if (by_arg) {
      // The low half of the argument, on a little-endian machine.
      code.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                              static_cast<std::uint32_t>(offsetof(seccomp_data, args) +
                                                         8 * static_cast<std::size_t>(r.arg))));
      // BPF_JSET is true when argument & bits is not zero: then fall through to the RET that
      // refuses; otherwise jump 1 over it to the next refusal. For kNoUnnamedFiles this tests the
      // flags of openat (argument 2) against O_TMPFILE's own bit.
      code.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, r.bits, 0, 1));
    }
    // SECCOMP_RET_ERRNO makes the kernel skip the call and return -1 with `error` in errno, so the
    // program sees an ordinary failure of that call.
    code.push_back(BPF_STMT(BPF_RET | BPF_K,
                            SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(r.error) & 0xFFFF)));
  }
  // A call that matched no refusal runs as usual.
  code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  // sock_fprog counts its instructions in an unsigned short; the filter keeps pointing at `code`,
  // which lives until the prctl below has copied it in.
  const sock_fprog program{static_cast<unsigned short>(code.size()), code.data()};
  // PR_SET_NO_NEW_PRIVS lets a process without CAP_SYS_ADMIN install a filter and must come first;
  // false when either step fails, and the child then ends with status 125 before the program
  // starts.
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Everything a test may change about how the child starts; every default gives a plain run, so
// tests name only what they change with designated initializers such as {.umask = 027}.
struct RunOptions {
  Broken broken = Broken::None;  // that stream is a pipe whose reader has gone
  bool close_stdout = false;     // fd 1 is closed when the program starts
  // Bytes allowed by RLIMIT_FSIZE, set as both soft and hard limit; setting it also turns core
  // dumps off, and nullopt leaves the limits as they are.
  std::optional<rlim_t> file_size_limit = std::nullopt;
  bool size_limit_kills = false;  // SIGXFSZ keeps its default action under the limit
  // Applied in the child before the program starts, so a new file made there gets 0666 & ~umask,
  // e.g. 0640 under 027.
  mode_t umask = 022;
  bool as_nobody = false;  // run a copy of the binary as nobody:nogroup (needs root)
  // Each of these signals is set to SIG_IGN in the child; unlike a handler, an ignored disposition
  // survives exec, so the program starts with them ignored, as under nohup.
  std::vector<int> ignored_signals = {};
  // Installed last in the child, after any change of user; an empty list installs no filter at
  // all.
  std::vector<Refusal> refused = {};
  // The binary to run, the build's corvel-core unless a test names another; start_stopped replaces
  // it with stepped_patch.
  std::string_view program = CORVEL_BINARY;
  // Descriptors that the child gets as its fds 3 and 4 (for stepped_patch).
  int fd3 = -1;
  // Read only when fd3 is set, and must then be an open descriptor too.
  int fd4 = -1;
  std::optional<std::string> toml_variable = std::nullopt;  // CORVEL_TOML_VERSION, else unset
  std::optional<std::string> input = std::nullopt;  // standard input, a pipe, else inherited
};

using Outcome = corvel::test::ChildOutcome;

// A started child, set up as `options` asks.
class Process {
 public:
  // Starts the child at once: child_ is built from the argument vector and the set-up, both made
  // by static helpers so they can run inside the member initializer.
  Process(const std::string& dir, const std::string& binary, const std::vector<std::string>& args,
          const RunOptions& options)
      : child_(command(binary, args), setup(dir, options)) {}

  // The child's process id, which resume signals and waits_for_lock looks for in /proc/locks.
  pid_t pid() const { return child_.pid(); }
  // True while the child has not ended (its status is left for finish).
  bool running() const { return child_.running(); }
  // Reads both pipes to their end and waits for the child.
  Outcome finish() { return child_.finish(); }

 private:
  // argv[0] is the binary's path exactly as passed in, followed by the test's arguments unchanged.
  static std::vector<std::string> command(const std::string& binary,
                                          const std::vector<std::string>& args) {
    std::vector<std::string> argv = {binary};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }

  // Translates RunOptions into a ChildSetup; the steps that must happen inside the child go into
  // in_child, in an order that matters for the change of user and the filter.
  static corvel::test::ChildSetup setup(const std::string& dir, const RunOptions& options) {
    corvel::test::ChildSetup setup;
    setup.dir = dir;
    setup.out_gone = options.broken == Broken::Stdout;
    setup.err_gone = options.broken == Broken::Stderr;
    setup.input = options.input;
    // The lambda captures a copy of `options`, so it does not depend on the caller's RunOptions
    // still existing when the child runs it.
    setup.in_child = [options] {
      // The program then starts with no fd 1 at all, which is not the same as a pipe whose reader
      // is gone.
      if (options.close_stdout) {
        close(STDOUT_FILENO);
      }
      // fd4 is read only when fd3 is set; start_stopped sets both or neither.
      if (options.fd3 >= 0) {
        // Copies first, so that neither dup2 lands on the other's source.
        const int three = fcntl(options.fd3, F_DUPFD_CLOEXEC, 10);
        const int four = fcntl(options.fd4, F_DUPFD_CLOEXEC, 10);
        // dup2 clears close-on-exec on its target, so fds 3 and 4 are the only ends of the two
        // pipes that stay open in the program; the pipe2 ends and the copies at 10 and up all
        // close on exec.
        dup2(three, 3);
        dup2(four, 4);
      }
      // umask cannot fail; the old mask it returns is of no use in the child.
      umask(options.umask);
      // Each listed signal is ignored from the program's first instruction.
      for (int sig : options.ignored_signals) {
        signal(sig, SIG_IGN);
      }
      // Overwrites any value the child inherited, so the tester's own environment cannot choose
      // the TOML version.
      if (options.toml_variable) {
        setenv("CORVEL_TOML_VERSION", options.toml_variable->c_str(), 1);
      } else {
        // With no value asked for, an inherited CORVEL_TOML_VERSION is removed rather than passed
        // on.
        unsetenv("CORVEL_TOML_VERSION");
      }
      if (options.file_size_limit) {
        // Soft and hard limit alike, so the program cannot raise its own limit back.
        const rlimit limit{*options.file_size_limit, *options.file_size_limit};
        setrlimit(RLIMIT_FSIZE, &limit);
        // Without this the kernel kills the child instead of failing the write with EFBIG.
        if (!options.size_limit_kills) {
          signal(SIGXFSZ, SIG_IGN);
        }
        // SIGXFSZ's default action dumps core; with core dumps turned off, a run killed by the
        // limit writes no core file that names() could find in the test's directory.
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
      }
      // setgroups and setgid come before setuid, because once the process has become nobody it may
      // no longer change its groups; status 126 tells the test that the change of user failed, not
      // the program.
      if (options.as_nobody &&
          (setgroups(0, nullptr) != 0 || setgid(kNogroup) != 0 || setuid(kNobody) != 0)) {
        _exit(126);
      }
      // The filter comes after the change of user, so setgroups, setgid and setuid above are never
      // themselves refused; status 125 tells the test that the filter could not be installed.
      if (!options.refused.empty() && !refuse(options.refused)) {
        _exit(125);
      }
    };
    return setup;
  }

  // Owns the started child; finish reads its pipes and reaps it.
  corvel::test::Child child_;
};

// A run of stepped_patch stopped at one step of the file's replacement, until resumed.
class StoppedPatch {
 public:
  // `report` is the read end of the child's fd 3, `go` the write end of its fd 4.
  StoppedPatch(Process process, int report, int go)
      : process_(std::move(process)), report_(report), go_(go) {}
  // Copying is deleted since two copies would each close the same pipe ends and finish the same
  // child; start_stopped hands one out only through guaranteed copy elision of its return value.
  StoppedPatch(const StoppedPatch&) = delete;
  StoppedPatch& operator=(const StoppedPatch&) = delete;
  // A test that stops early, for example on a failed ASSERT before resume, still lets the run go
  // on and reaps it: closing go_ is what lets the stopped child continue, and go_ is -1 once
  // resume has run.
  ~StoppedPatch() {
    if (go_ >= 0) {
      close(go_);
      close(report_);
      (void)process_.finish();
    }
  }

  // Waits until the run reports its step; false when it ended without reaching it.
  bool reached() {
    // Collects whatever fd 3 yields until it holds a line break; what the line says is not looked
    // at.
    std::string line;
    while (line.find('\n') == std::string::npos) {
      char buffer[64];
      // Blocks until the child writes its report to fd 3 or every write end of the pipe is closed.
      const ssize_t n = read(report_, buffer, sizeof buffer);
      // A read interrupted by a signal read nothing, so it is tried again.
      if (n < 0 && errno == EINTR) {
        continue;
      }
      // 0 means every write end is closed: the child ended, or closed its fd 3, without reporting
      // the step. This only happens because start_stopped closed the test's own copy of that end.
      if (n <= 0) {
        return false;
      }
      // A report may arrive in several reads, so the pieces are joined until the line break shows.
      line.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }

  // Sends `sig` (none when 0), lets the run go on from its step, and waits for its end.
  Outcome resume(int sig = 0) {
    // The signal is sent while the child is still stopped at its step, so it is pending when the
    // child carries on.
    if (sig != 0) {
      kill(process_.pid(), sig);
    }
    // The run sees the end of its fd 4 only after the signal is pending.
    close(go_);
    // Nothing more is read from the report pipe after the step.
    close(report_);
    // Marks the run as resumed, so the destructor neither closes the ends again nor finishes the
    // child a second time.
    go_ = -1;
    // Waits for the child; for a signal that ends it, the tests expect the status 128 + that
    // signal.
    return process_.finish();
  }

 private:
  // The stopped child; finished by resume or, failing that, by the destructor.
  Process process_;
  // The test's read end of the pipe that is the child's fd 3.
  int report_;
  // The test's write end of the pipe that is the child's fd 4; closing it is what lets the child
  // continue, and -1 marks that it has been closed.
  int go_;
};

// Each test gets a fresh directory of its own from mkdtemp under gtest's temporary directory, and
// every helper takes names relative to it; TearDown removes it whatever the test left behind.
class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X in place, which is why the pattern is a modifiable std::string
    // rather than a literal.
    std::string pattern = fs::path(::testing::TempDir()) / "corvel-cli-XXXXXX";
    // On failure the test does not run at all, and errno tells why.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << strerror(errno);
    dir_ = pattern;
  }
  void TearDown() override {
    // A test may leave a directory read-only.
    std::error_code ignored;
    // The error_code forms keep any failure from throwing out of TearDown. A directory is visited
    // before the iterator descends into it, so one left at mode 0555 or 0333 gets its owner bits
    // back before it is listed.
    for (const auto& entry : fs::recursive_directory_iterator(dir_, ignored)) {
      // is_directory follows symbolic links; skipping links keeps permissions from being added to
      // what a link points at.
      if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
      }
    }
    // Removes everything below, including files made by a run as nobody, which the test's user may
    // still remove once the directories are writable again.
    fs::remove_all(dir_, ignored);
  }

  // Joins with a single slash; an empty name gives the directory itself with a trailing slash,
  // which is how names() lists the top level.
  std::string path(std::string_view name) const { return dir_ + "/" + std::string(name); }

  // Creates or truncates the file and writes the bytes unchanged (binary mode, no line ending
  // conversion); the new file's mode follows the test process's own umask.
  void write(std::string_view name, std::string_view content) const {
    std::ofstream(path(name), std::ios::binary) << content;
  }

  // nullopt when the file cannot be opened, which the tests use to mean that it is missing; an
  // empty file gives an empty string, not nullopt.
  std::optional<std::string> read(std::string_view name) const {
    std::ifstream in(path(name), std::ios::binary);
    if (!in) {
      return std::nullopt;
    }
    // Reads every byte to the end of the file, in binary mode.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The names in a directory below the test's own, to catch temporary files left behind.
  std::set<std::string> names(std::string_view sub = "") const {
    // Only the file names, without descending into subdirectories; std::set keeps them sorted, so
    // two listings compare regardless of order.
    std::set<std::string> out;
    // Throws if the directory does not exist; the tests list only directories they made.
    for (const auto& entry : fs::directory_iterator(path(sub))) {
      // Every kind of entry counts, links and stray temporary files alike.
      out.insert(entry.path().filename());
    }
    return out;
  }

  // Starts a run without waiting for it; used directly where a test must act while the run is
  // still going, and by run and start_stopped otherwise.
  Process start(const std::vector<std::string>& args, const RunOptions& options = {}) {
    std::string binary(options.program);
    // A nobody run starts from a copy of the binary inside the test's directory.
    if (options.as_nobody) {
      // A copy in our directory, which nobody can reach wherever the build tree lies.
      binary = path(fs::path(options.program).filename().string());
      // The copy is made once per test directory; later nobody runs in the same test reuse it.
      if (!fs::exists(binary)) {
        fs::copy_file(options.program, binary);
        // 0755 on the copy lets nobody read and run it, and 0755 on the test directory, which
        // mkdtemp made 0700, lets nobody pass through to it and to the files below.
        fs::permissions(binary, fs::perms(0755));
        fs::permissions(dir_, fs::perms(0755));
      }
    }
    // The Process is returned by value; its child is already running.
    return Process(dir_, binary, args, options);
  }

  // Starts the run and waits for its end, for the tests that need nothing in between.
  Outcome run(const std::vector<std::string>& args, const RunOptions& options = {}) {
    return start(args, options).finish();
  }

  // Starts stepped_patch on `args` (FILE KEY=LITERAL ...) to stop at `step`.
  StoppedPatch start_stopped(std::string_view step, const std::vector<std::string>& args,
                             RunOptions options = {}) {
    // report: the child writes its step to report[1] as its fd 3. go: the child waits on go[0] as
    // its fd 4 until the test closes go[1].
    int report[2];
    int go[2];
    // O_CLOEXEC keeps these ends out of any other child started meanwhile; EXPECT rather than
    // ASSERT, because an ASSERT can only return from a function that returns void.
    EXPECT_EQ(pipe2(report, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(go, O_CLOEXEC), 0);
    // The stepped binary takes the step's name as its first argument, ahead of the usual FILE
    // KEY=LITERAL operands.
    options.program = CORVEL_STEPPED_PATCH;
    options.fd3 = report[1];
    options.fd4 = go[0];
    // The step's name comes first, then the operands exactly as a patch takes them.
    std::vector<std::string> full = {std::string(step)};
    full.insert(full.end(), args.begin(), args.end());
    Process process = start(full, options);
    // Only the child keeps these ends, so that its fd 3 reads as ended once it is gone.
    close(report[1]);
    // The child's fd 4 is the only read end left, so it alone sees the end of the pipe once go[1]
    // is closed.
    close(go[0]);
    // The test keeps only the ends it uses: report[0] to read the step, go[1] to let the run go
    // on.
    return StoppedPatch(std::move(process), report[0], go[1]);
  }

  // The test's directory, made by SetUp; a few tests delete it and make it again to start each
  // case empty.
  std::string dir_;
};

// One run of corvel-core: its arguments and what it must print to stdout and stderr, and its exit
// status.
struct DispatchCase {
  std::string_view name;
  std::vector<std::string> args;
  std::string_view out;
  std::string err;
  int status;
  bool err_is_prefix = false;  // the wording after it is free
};

// Covers every way a command line can end: the usage errors exit with 2, the failures to read or
// parse and a key that is not found exit with 1, and a found value exits with 0.
TEST_F(Cli, DispatchesAndReportsEveryOutcome) {
  write("config.toml", "[server]\nport = 8080\nname = \"al\\u0070ha\"\n");
  // A lone byte E9 is not valid UTF-8, so the file cannot be read as text.
  write("latin1.toml", "name = \"caf\xE9\"\n");
  // This text gives exactly kBrokenReport.
  write("broken.toml", "a = [1,\n");
  // The cases, each run on the same three files, which no run changes.
  const DispatchCase cases[] = {
      {"no command group", {}, "", "usage: corvel-core ", 2, true},
      {"command group differs in case", {"Config"}, "", "unknown command Config\n", 2},
      {"empty command group", {""}, "", "unknown command \n", 2},
      {"option not known", {"--verbose", "config"}, "", "unknown command --verbose\n", 2},
      {"option in another case", {"-v"}, "", "unknown command -v\n", 2},
      {"help after the command group is an operation", {"config", "--help"}, "", "", 2},
      {"config alone", {"config"}, "", "usage: corvel-core config patch|get <file> ...\n", 2},
      {"unknown operation", {"config", "set", "config.toml", "a=1"}, "", "", 2},
      {"get alone", {"config", "get"}, "", "", 2},
      {"get with a file only", {"config", "get", "config.toml"}, "", "", 2},
      {"patch alone", {"config", "patch"}, "", "", 2},
      {"get on a missing file",
       {"config", "get", "missing.toml", "a"},
       "",
       "No such file or directory (os error 2)\n",
       1},
      {"get on a directory", {"config", "get", ".", "a"}, "", "Is a directory (os error 21)\n", 1},
      {"patch on a directory",
       {"config", "patch", ".", "a=1"},
       "",
       "Is a directory (os error 21)\n",
       1},
      {"get on a file that is not UTF-8",
       {"config", "get", "latin1.toml", "name"},
       "",
       "stream did not contain valid UTF-8\n",
       1},
      {"value found", {"config", "get", "config.toml", "server.port"}, "8080\n", "", 0},
      {"string decoded", {"config", "get", "config.toml", "server.name"}, "alpha\n", "", 0},
      {"nothing found", {"config", "get", "config.toml", "server.host"}, "", "", 1},
      {"message from the engine",
       {"config", "get", "broken.toml", "a"},
       "",
       std::string(kBrokenReport) + "\n",
       1},
      {"operands after the key ignored",
       {"config", "get", "config.toml", "server.port", "extra", "x=1"},
       "8080\n",
       "",
       0},
      {"argument not UTF-8",
       {"config", "get", "config.toml", "a\xFF\"b"},
       "",
       "argument is not valid UTF-8: \"a\\xff\\\"b\"\n",
       2},
  };
  // Each case runs on its own, with the default options.
  for (const DispatchCase& c : cases) {
    // Puts the case's name on every failure reported within this loop body.
    SCOPED_TRACE(c.name);
    const Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, c.out);
    if (c.err_is_prefix) {
      // Only the message's start is fixed; its rest may be worded freely.
      EXPECT_EQ(outcome.err.substr(0, c.err.size()), c.err);
      // Even then the message must end with a line break.
      EXPECT_EQ(outcome.err.back(), '\n');
    } else {
      EXPECT_EQ(outcome.err, c.err);
    }
  }
}

// Help and version are answered before anything else is looked at: what follows them, even a byte
// that is not UTF-8, does not change the answer.
TEST_F(Cli, AnswersHelpAndVersion) {
  // A list of help calls; the last of them, -h --version, shows that whichever of the two options
  // comes first is the one answered.
  const std::vector<std::vector<std::string>> help = {
      {"--help"}, {"-h"}, {"--help", "config", "get"}, {"-h", "\xFF"}, {"-h", "--version"}};
  for (const auto& args : help) {
    // A case shows in the trace as, e.g., "-h then 1 more".
    SCOPED_TRACE(args[0] + " then " + std::to_string(args.size() - 1) + " more");
    const Outcome outcome = run(args);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    // Help goes to stdout and opens with the get form.
    EXPECT_TRUE(outcome.out.starts_with("usage: corvel-core config get FILE KEY\n")) << outcome.out;
    EXPECT_NE(outcome.out.find("corvel-core config patch FILE KEY=LITERAL ...\n"),
              std::string::npos);
    EXPECT_TRUE(outcome.out.ends_with("man corvel-core\n")) << outcome.out;
    // It names every option.
    for (const char* option :
         {"--json", "--diff", "--check", "--existing", "--toml VERSION", "--keys LANGUAGE"}) {
      // Each option stands in the option list indented by two spaces and followed by a space.
      EXPECT_NE(outcome.out.find(std::string("  ") + option + " "), std::string::npos) << option;
    }
    // It fits a terminal of 80 columns.
    std::istringstream lines(outcome.out);
    for (std::string line; std::getline(lines, line);) {
      // size() counts bytes, so the limit of fewer than 80 holds only for a text in ASCII.
      EXPECT_LT(line.size(), 80U) << line;
    }
  }
  // Version is answered first in the same way; -V --help prints the version, not help.
  const std::vector<std::vector<std::string>> version = {
      {"--version"}, {"-V"}, {"-V", "--help"}, {"--version", "config", "get", "\xFF"}};
  for (const auto& args : version) {
    SCOPED_TRACE(args[0] + " then " + std::to_string(args.size() - 1) + " more");
    const Outcome outcome = run(args);
    EXPECT_EQ(outcome.status, 0);
    // CORVEL_VERSION is a string literal from the build, joined at compile time to the text around
    // it.
    EXPECT_EQ(outcome.out, "corvel-core " CORVEL_VERSION "\n");
    EXPECT_EQ(outcome.err, "");
  }
}

// A failure to print ends a run with status 101, whichever stream failed and whatever the command
// was.
TEST_F(Cli, FailedPrintEndsWithStatus101) {
  write("config.toml", "port = 8080\n");
  // A found value whose print to stdout hits EPIPE.
  const Outcome on_stdout =
      run({"config", "get", "config.toml", "port"}, {.broken = Broken::Stdout});
  EXPECT_EQ(on_stdout.status, 101);
  EXPECT_NE(on_stdout.err.find("failed printing to stdout: Broken pipe (os error 32)\n"),
            std::string::npos)
      << on_stdout.err;
  // The report is lost with stderr, but the status still says what happened.
  const Outcome on_stderr =
      run({"config", "get", "missing.toml", "port"}, {.broken = Broken::Stderr});
  // The run fails on the missing file and its report goes to a stderr without a reader; 101, not
  // 1, is what tells the test so.
  EXPECT_EQ(on_stderr.status, 101);
  EXPECT_EQ(on_stderr.out, "");
  // Help and version answered into a stdout that cannot be written fail the same way.
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    const Outcome outcome = run({option}, {.broken = Broken::Stdout});
    EXPECT_EQ(outcome.status, 101);
    EXPECT_NE(outcome.err.find("failed printing to stdout: Broken pipe (os error 32)\n"),
              std::string::npos)
        << outcome.err;
  }
}

// With fd 1 closed from the start the run succeeds; only a print that fails turns into 101.
TEST_F(Cli, ClosedStdoutAtStartIsNotAFailure) {
  write("config.toml", "port = 8080\n");
  const Outcome outcome = run({"config", "get", "config.toml", "port"}, {.close_stdout = true});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
}

// One patch of config.toml: its text before and after, and what the run reports.
struct PatchCase {
  std::string_view name;
  std::optional<std::string_view> before;  // nullopt: the file is missing
  std::vector<std::string> args;
  // nullopt: the file must not exist after the run either.
  std::optional<std::string_view> after;
  std::string err;
  int status;
  bool err_is_prefix = false;  // the parse-error report that follows is the engine's
};

// Every case patches config.toml in the same directory, starting from `before`.
TEST_F(Cli, PatchReportsEveryOutcome) {
  const PatchCase cases[] = {
      {"adds a key", "a = 1\n", {"b=2"}, "a = 1\nb = 2\n", "", 0},
      {"makes a table", "", {"server.port=8080"}, "[server]\nport = 8080\n", "", 0},
      {"creates a missing file", {}, {"server.port=8080"}, "[server]\nport = 8080\n", "", 0},
      {"creates an empty file without arguments", {}, {}, "", "", 0},
      {"rewrites without arguments", "a = 1\n", {}, "a = 1\n", "", 0},
      {"splits at the first =", "", {R"(a="x=y")"}, "a = \"x=y\"\n", "", 0},
      {"removes with -", "a = 1\nb = 2\n", {"a=-"}, "b = 2\n", "", 0},
      {"sets the literal --",
       "a = 1\n",
       {"a=--"},
       "a = 1\n",
       R"(invalid TOML value "--": )",
       1,
       true},
      {"sets the literal \" -\"",
       "a = 1\n",
       {"a= -"},
       "a = 1\n",
       R"(invalid TOML value " -": )",
       1,
       true},
      {"sets the empty literal",
       "a = 1\n",
       {"a="},
       "a = 1\n",
       R"(invalid TOML value "": )",
       1,
       true},
      {"empty key", "a = 1\n", {"=1"}, "a = 1\n", "empty config path\n", 1},
      {"malformed after a good argument",
       "a = 1\n",
       {"b=2", "oops"},
       "a = 1\n",
       "expected key=literal, got oops\n",
       2},
      {"malformed argument creates nothing",
       {},
       {"oops"},
       {},
       "expected key=literal, got oops\n",
       2},
      {"argument not UTF-8 creates nothing",
       {},
       {"a=\xC3"},
       {},
       "argument is not valid UTF-8: \"a=\\xc3\"\n",
       2},
      {"content not UTF-8",
       "a = \"\xC3\"\n",
       {"b=2"},
       "a = \"\xC3\"\n",
       "stream did not contain valid UTF-8\n",
       1},
      {"invalid TOML", "a = [1,\n", {"b=2"}, "a = [1,\n", std::string(kBrokenReport) + "\n", 1},
  };
  // Each case begins with config.toml as `before` says, or missing.
  for (const PatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing a file that does not exist is not an error for fs::remove.
    fs::remove(path("config.toml"));
    if (c.before) {
      write("config.toml", *c.before);
    }
    std::vector<std::string> args = {"config", "patch", "config.toml"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The run has the default options: inherited stdin, umask 022.
    const Outcome outcome = run(args);
    EXPECT_EQ(outcome.status, c.status);
    // A patch prints nothing to stdout, neither on success nor on failure.
    EXPECT_EQ(outcome.out, "");
    if (c.err_is_prefix) {
      // The parse report after the prefix is left to the engine.
      EXPECT_EQ(outcome.err.substr(0, c.err.size()), c.err) << outcome.err;
    } else {
      EXPECT_EQ(outcome.err, c.err);
    }
    // Compares whole texts, or that the file is missing when `after` is nullopt.
    EXPECT_EQ(read("config.toml"), c.after);
    // Nothing but the file itself: no temporary file is left behind.
    EXPECT_EQ(names(), c.after ? std::set<std::string>{"config.toml"} : std::set<std::string>{});
  }
}

// Both get and patch refuse a file of 2 GiB with EFBIG (os error 27) before reading it.
TEST_F(Cli, RefusesFilesOf2GiB) {
  // An empty file, made larger below.
  write("config.toml", "");
  // truncate makes the file exactly 1 << 31 = 2147483648 bytes long without writing them.
  ASSERT_EQ(truncate(path("config.toml").c_str(), off_t{1} << 31), 0) << strerror(errno);
  for (const char* operation : {"get", "patch"}) {
    SCOPED_TRACE(operation);
    // For get the operand "a=1" is simply the key to look up; the refusal comes first either way.
    const Outcome outcome = run({"config", operation, "config.toml", "a=1"});
    // Refusing the file counts as a failure, status 1.
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "File too large (os error 27)\n");
  }
  // The patch left the file's length as it was, 1 << 31 bytes.
  EXPECT_EQ(fs::file_size(path("config.toml")), std::uintmax_t{1} << 31);
}

// Symbolic links in the test's directory before a patch through `arg`, and the real file that the
// patch must write.
struct LinkCase {
  std::string_view name;
  std::vector<std::string> dirs;
  std::vector<std::pair<std::string, std::string>> links;  // a target with "/" first is absolute
  std::string arg;
  std::string real;  // empty: no file is written
  // nullopt: no real file exists before the run.
  std::optional<std::string_view> before;
  std::string_view err;
  int status;
};

// A patch through symbolic links writes the file they lead to and leaves each link as it was.
TEST_F(Cli, PatchThroughLinksRewritesTheTarget) {
  const LinkCase cases[] = {
      {"link", {}, {{"link.toml", "config.toml"}}, "link.toml", "config.toml", "a = 1\n", "", 0},
      {"chain of links",
       {},
       {{"one.toml", "two.toml"}, {"two.toml", "config.toml"}},
       "one.toml",
       "config.toml",
       "a = 1\n",
       "",
       0},
      {"target relative to the link's directory",
       {"sub", "real"},
       {{"sub/link.toml", "../real/config.toml"}},
       "sub/link.toml",
       "real/config.toml",
       "a = 1\n",
       "",
       0},
      {"absolute target",
       {},
       {{"link.toml", "/config.toml"}},
       "link.toml",
       "config.toml",
       "a = 1\n",
       "",
       0},
      {"dangling link creates its target",
       {"real"},
       {{"link.toml", "real/new.toml"}},
       "link.toml",
       "real/new.toml",
       {},
       "",
       0},
      {"link to itself",
       {},
       {{"loop.toml", "loop.toml"}},
       "loop.toml",
       "",
       {},
       "Too many levels of symbolic links (os error 40)\n",
       1},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty directory, since each builds its own links and
    // subdirectories.
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    for (const std::string& dir : c.dirs) {
      fs::create_directory(path(dir));
    }
    std::vector<std::pair<std::string, std::string>> links;
    for (const auto& [link, target] : c.links) {
      // A target beginning with "/" is made absolute inside the test directory: "/config.toml"
      // becomes dir_ + "/config.toml".
      links.emplace_back(link, target[0] == '/' ? dir_ + target : target);
      // fs::create_symlink takes the target first, then the link's own path.
      fs::create_symlink(links.back().second, path(link));
    }
    if (c.before) {
      write(c.real, *c.before);
    }
    // Every case adds the same key, b = 2.
    const Outcome outcome = run({"config", "patch", c.arg, "b=2"});
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.err, c.err);
    // Each link is still a link with the same target, so the patch wrote what it leads to rather
    // than putting a file in its place.
    for (const auto& [link, target] : links) {
      ASSERT_TRUE(fs::is_symlink(path(link))) << link;
      EXPECT_EQ(fs::read_symlink(path(link)), target);
    }
    // The real file holds the old text followed by b = 2, or b = 2 alone when there was none.
    if (!c.real.empty()) {
      EXPECT_EQ(read(c.real), std::string(c.before.value_or("")) + "b = 2\n");
    }
  }
}

// The permission bits before the patch, the umask the patch runs under, and the bits expected
// after it.
struct ModeCase {
  std::string_view name;
  std::optional<mode_t> before;  // nullopt: the file is missing
  mode_t umask;
  // Compared with st_mode & 07777.
  mode_t after;
};

// An existing file keeps its bits whatever the umask; a new file gets 0666 & ~umask: 0666 & ~027 =
// 0640, and 0666 under umask 0.
TEST_F(Cli, PatchKeepsOrSetsPermissionBits) {
  const ModeCase cases[] = {
      {"kept", 0640, 022, 0640},
      {"kept whatever the umask", 0604, 0, 0604},
      {"new file under umask 027", {}, 027, 0640},
      {"new file under umask 0", {}, 0, 0666},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(path("config.toml"));
    if (c.before) {
      write("config.toml", "a = 1\n");
      // chmod sets the bits exactly, whatever the test process's own umask.
      ASSERT_EQ(chmod(path("config.toml").c_str(), *c.before), 0);
    }
    const Outcome outcome = run({"config", "patch", "config.toml", "b=2"}, {.umask = c.umask});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    struct stat info;
    ASSERT_EQ(stat(path("config.toml").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.after);
  }
}

// A file with a second hard link is written in place: both names show the new text and the inode
// stays the same.
TEST_F(Cli, PatchWritesHardLinkedFileInPlace) {
  write("config.toml", "a = 1\n");
  // other.toml is a second name of the same inode; replacing config.toml by rename would leave
  // other.toml with the old text.
  ASSERT_EQ(link(path("config.toml").c_str(), path("other.toml").c_str()), 0);
  struct stat before;
  ASSERT_EQ(stat(path("config.toml").c_str(), &before), 0);
  const Outcome outcome = run({"config", "patch", "config.toml", "b=2"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(read("config.toml"), "a = 1\nb = 2\n");
  EXPECT_EQ(read("other.toml"), "a = 1\nb = 2\n");
  struct stat after;
  ASSERT_EQ(stat(path("config.toml").c_str(), &after), 0);
  // The same inode, so no new file took config.toml's place.
  EXPECT_EQ(after.st_ino, before.st_ino);
}

// A single file bind-mounted over another, as Docker's -v and a Kubernetes subPath mount a
// config file, cannot be renamed over: it is written in place, through the mount.
TEST_F(Cli, PatchWritesABindMountedFileInPlace) {
  // host/config.toml is mounted over app/config.toml.
  fs::create_directory(path("host"));
  fs::create_directory(path("app"));
  write("host/config.toml", "a = 1\n");
  write("app/config.toml", "");
  // A bind mount needs CAP_SYS_ADMIN, so the test skips where it may not make one.
  if (mount(path("host/config.toml").c_str(), path("app/config.toml").c_str(), nullptr, MS_BIND,
            nullptr) != 0) {
    GTEST_SKIP() << "cannot bind-mount a file here (needs root): " << strerror(errno);
  }
  // Unmounts when the test's body ends, also after a failed ASSERT, and before TearDown deletes
  // the directories; MNT_DETACH lets the unmount go through even while something still uses the
  // mount.
  struct Unmount {
    std::string at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{path("app/config.toml")};
  struct stat before;
  ASSERT_EQ(stat(path("host/config.toml").c_str(), &before), 0);
  const Outcome outcome = run({"config", "patch", "app/config.toml", "b=2"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(read("app/config.toml"), "a = 1\nb = 2\n");
  // The host's file, seen through the mount, holds the new text.
  EXPECT_EQ(read("host/config.toml"), "a = 1\nb = 2\n");
  struct stat after;
  ASSERT_EQ(stat(path("app/config.toml").c_str(), &after), 0);
  // The inode read through the mount is still the host file's.
  EXPECT_EQ(after.st_ino, before.st_ino);
  // No temporary file is left beside the mount point.
  EXPECT_EQ(names("app"), std::set<std::string>{"config.toml"});
}

// Root may write anywhere, so the child gives up root and runs as nobody to meet the
// permissions; an unprivileged run meets them as itself.
TEST_F(Cli, PatchWritesInPlaceWhereTheDirectoryIsReadOnly) {
  // As root the run becomes nobody so that mode 0555 really keeps it from making a file in the
  // directory.
  const bool root = geteuid() == 0;
  fs::create_directory(path("locked"));
  write("locked/config.toml", "a = 1\n");
  ASSERT_EQ(chmod(path("locked/config.toml").c_str(), 0666), 0);
  ASSERT_EQ(chmod(path("locked").c_str(), 0555), 0);  // TearDown gives the write bit back
  // A user who is not root but may still write to a 0555 directory cannot test this.
  if (!root && access(path("locked").c_str(), W_OK) == 0) {
    GTEST_SKIP() << "this user may write to a directory of mode 0555";
  }
  struct stat before;
  ASSERT_EQ(stat(path("locked/config.toml").c_str(), &before), 0);
  // Only a root test needs the change of user; otherwise the test's own user meets the
  // permissions.
  const Outcome outcome =
      run({"config", "patch", "locked/config.toml", "b=2"}, {.as_nobody = root});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(read("locked/config.toml"), "a = 1\nb = 2\n");
  struct stat after;
  ASSERT_EQ(stat(path("locked/config.toml").c_str(), &after), 0);
  // Written in place, since no new file could be made in the directory.
  EXPECT_EQ(after.st_ino, before.st_ino);
}

// A directory that takes new files but cannot be listed (mode 0333) still gets the rename;
// only its sync is left out, and the patch succeeds, for a file there and for a new one.
TEST_F(Cli, PatchRenamesInADirectoryItMayNotRead) {
  // Only root can give nobody a directory that nobody may write to and search but not list.
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to make a directory that nobody may write to but not read";
  }
  fs::create_directory(path("blind"));
  // nobody owns the directory, so the bits of mode 0333 are the ones that apply to nobody.
  ASSERT_EQ(chown(path("blind").c_str(), kNobody, kNogroup), 0);
  write("blind/config.toml", "a = 1\n");
  // nobody owns the file too, so nobody may replace it by rename.
  ASSERT_EQ(chown(path("blind/config.toml").c_str(), kNobody, kNogroup), 0);
  ASSERT_EQ(chmod(path("blind").c_str(), 0333), 0);  // TearDown gives the bits back
  struct stat before;
  ASSERT_EQ(stat(path("blind/config.toml").c_str(), &before), 0);
  // One patch of the existing file and one that makes a new file in the same directory.
  for (const char* file : {"blind/config.toml", "blind/new.toml"}) {
    SCOPED_TRACE(file);
    // A sync of the directory cannot happen here, yet the run must succeed and print nothing.
    const Outcome outcome = run({"config", "patch", file, "b=2"}, {.as_nobody = true});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
  }
  EXPECT_EQ(read("blind/config.toml"), "a = 1\nb = 2\n");
  // The new file holds only the one key.
  EXPECT_EQ(read("blind/new.toml"), "b = 2\n");
  struct stat after;
  ASSERT_EQ(stat(path("blind/config.toml").c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);  // renamed, not written in place
  // The listing runs as root, which may read the directory; it shows that no temporary file was
  // left.
  EXPECT_EQ(names("blind"), (std::set<std::string>{"config.toml", "new.toml"}));
}

// A rename would get past the file's own mode; a read-only file stays as it is.
TEST_F(Cli, PatchRefusesAReadOnlyFile) {
  // The directory allows a rename, but the file's own mode of 0444 must still stop the patch.
  const bool root = geteuid() == 0;
  fs::create_directory(path("open"));
  // 0777: anyone may make files in the directory, so nothing but the file's mode stands in the
  // way.
  ASSERT_EQ(chmod(path("open").c_str(), 0777), 0);
  write("open/config.toml", "a = 1\n");
  ASSERT_EQ(chmod(path("open/config.toml").c_str(), 0444), 0);
  // A user that may still write a 0444 file cannot test this.
  if (!root && access(path("open/config.toml").c_str(), W_OK) == 0) {
    GTEST_SKIP() << "this user may write to a file of mode 0444";
  }
  // As root the run becomes nobody, so the bits 0444 apply to it.
  const Outcome outcome = run({"config", "patch", "open/config.toml", "b=2"}, {.as_nobody = root});
  EXPECT_EQ(outcome.status, 1);
  // EACCES, with status 1.
  EXPECT_EQ(outcome.err, "Permission denied (os error 13)\n");
  // The file keeps its old text.
  EXPECT_EQ(read("open/config.toml"), "a = 1\n");
  EXPECT_EQ(names("open"), std::set<std::string>{"config.toml"});
}

// nobody owns the directory, root the file, which anyone may write: a rename would hand the file
// to nobody, so the patch writes it in place and its owner stays root.
TEST_F(Cli, PatchWritesInPlaceRatherThanTakeTheFileFromItsOwner) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to give the directory and the file different owners";
  }
  fs::create_directory(path("shared"));
  ASSERT_EQ(chown(path("shared").c_str(), kNobody, kNogroup), 0);
  write("shared/config.toml", "a = 1\n");
  // 0666 lets nobody write the file's content without owning it.
  ASSERT_EQ(chmod(path("shared/config.toml").c_str(), 0666), 0);
  struct stat before;
  ASSERT_EQ(stat(path("shared/config.toml").c_str(), &before), 0);
  const Outcome outcome =
      run({"config", "patch", "shared/config.toml", "b=2"}, {.as_nobody = true});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(read("shared/config.toml"), "a = 1\nb = 2\n");
  struct stat after;
  ASSERT_EQ(stat(path("shared/config.toml").c_str(), &after), 0);
  // The same inode, and below the same owner and group, which a rename by nobody could not give.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(names("shared"), std::set<std::string>{"config.toml"});
}

// In a sticky directory the patch does not follow a symbolic link that another user owns, even
// when root runs it.
TEST_F(Cli, PatchFollowsNoStrangersLinkInAStickyDirectory) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to own a link as another user";
  }
  // Like /tmp: anyone may plant a link there, so only the owner's links are followed.
  fs::create_directory(path("tmp"));
  // 01777: anyone may make names here, and the sticky bit is set.
  ASSERT_EQ(chmod(path("tmp").c_str(), 01777), 0);
  write("secret.toml", "a = 1\n");
  // Both links point up to ../secret.toml outside the sticky directory.
  fs::create_symlink("../secret.toml", path("tmp/planted"));
  // lchown changes the owner of the link itself, not of secret.toml.
  ASSERT_EQ(lchown(path("tmp/planted").c_str(), kNobody, kNogroup), 0);
  // This link is owned by the test's own user, root.
  fs::create_symlink("../secret.toml", path("tmp/own"));

  // The run is root's and is not given up, yet the link of nobody is refused with EACCES and
  // secret.toml keeps its text.
  const Outcome planted = run({"config", "patch", "tmp/planted", "a=2"});
  EXPECT_EQ(planted.status, 1);
  EXPECT_EQ(planted.err, "Permission denied (os error 13)\n");
  EXPECT_EQ(read("secret.toml"), "a = 1\n");
  // The link that the running user owns is followed as usual.
  const Outcome own = run({"config", "patch", "tmp/own", "a=2"});
  EXPECT_EQ(own.status, 0) << own.err;
  EXPECT_EQ(read("secret.toml"), "a = 2\n");
}

// Where a file stands, which decides how a patch writes it.
enum class Place {
  Alone,        // renamed into place
  HardLinked,   // in place: it has a second link, other.toml
  ReadOnlyDir,  // in place: its directory takes no new file (nobody runs the patch as root)
  OtherOwner,   // in place: root owns it, nobody patches it in nobody's directory
};

// One patch that must fail with `err` and `status` and leave the file's old text whole;
// expect_old_text_kept gives each case its own directory.
struct FailedWriteCase {
  std::string name;
  Place place;
  std::string before;
  std::string arg;
  // What makes the write fail, a size limit or a refusal; expect_old_text_kept may add as_nobody
  // to it.
  RunOptions options;
  std::string err;
  // A failed write exits with 1 unless the case says otherwise.
  int status = 1;
};

// Old text of 18 bytes: three lines of 6 bytes each.
const std::string kSmallText = "a = 1\n# one\n# two\n";
// The patch argument b="x...x" whose string holds 64 << 10 = 65536 bytes, far past both the
// 4096-byte size limit and the 16 KiB device below.
const std::string kLargeSet = "b=\"" + std::string(64 << 10, 'x') + "\"";

// Runs each failing-write case in every place a file can stand, so each kind of write is shown to
// put the old text back or never touch it.
class FailedWrite : public Cli {
 protected:
  // Runs each case in a directory of its own below `base`, and checks that the patch failed
  // as it should and left the old text whole, in every link, and no temporary file.
  void expect_old_text_kept(std::string_view base, std::vector<FailedWriteCase> cases) {
    // Decides, per case, whether a place can be made here and who must run the patch.
    const bool root = geteuid() == 0;
    // An index rather than a range loop, since the index names the case's directory.
    for (std::size_t i = 0; i < cases.size(); ++i) {
      // A reference to the local copy of the cases, so as_nobody can be set for this case without
      // touching the caller's list.
      FailedWriteCase& c = cases[i];
      SCOPED_TRACE(c.name);
      // For example "sub/case0" for the first case below "sub".
      const std::string sub = std::string(base) + "/case" + std::to_string(i);
      fs::create_directory(path(sub));
      const std::string file = sub + "/config.toml";
      write(file, c.before);
      std::set<std::string> expected_names = {"config.toml"};
      switch (c.place) {
        case Place::Alone:
          break;
        case Place::HardLinked:
          // A second hard link, which makes the patch write in place.
          ASSERT_EQ(link(path(file).c_str(), path(sub + "/other.toml").c_str()), 0);
          expected_names.insert("other.toml");
          break;
        case Place::ReadOnlyDir:
          // 0666 lets nobody write the file; 0555 on the directory keeps anyone but root from
          // adding a file there.
          ASSERT_EQ(chmod(path(file).c_str(), 0666), 0);
          ASSERT_EQ(chmod(path(sub).c_str(), 0555), 0);
          if (!root && access(path(sub).c_str(), W_OK) == 0) {
            // The case is passed over; TearDown gives the directory's bits back.
            continue;  // this user may write to a directory of mode 0555
          }
          // As root the run becomes nobody so that mode 0555 applies to it.
          c.options.as_nobody = root;
          break;
        case Place::OtherOwner:
          if (!root) {
            continue;  // needs root to give the directory and the file different owners
          }
          // The directory is nobody's while the file stays root's and writable by anyone.
          ASSERT_EQ(chmod(path(file).c_str(), 0666), 0);
          ASSERT_EQ(chown(path(sub).c_str(), kNobody, kNogroup), 0);
          // Only nobody, not root, runs into the owner it cannot keep.
          c.options.as_nobody = true;
          break;
      }
      // The patch adds the argument to the file by its path from the test directory.
      const Outcome outcome = run({"config", "patch", file, c.arg}, c.options);
      EXPECT_EQ(outcome.status, c.status);
      EXPECT_EQ(outcome.err, c.err);
      const std::optional<std::string> after = read(file);
      // Whole text, or the first 80 bytes of what is there now when it differs.
      EXPECT_TRUE(after == c.before) << "the old text is not whole; the file begins "
                                     << after.value_or("(missing)").substr(0, 80);
      if (c.place == Place::HardLinked) {
        // The second name must show the same bytes as the first.
        EXPECT_TRUE(read(sub + "/other.toml") == after);
      }
      // Only the file and any second link: no temporary is left.
      EXPECT_EQ(names(sub), expected_names);
      // Room for the next case on a small device.
      ASSERT_EQ(chmod(path(sub).c_str(), 0755), 0);
      // The case's files go at once, not at TearDown.
      fs::remove_all(path(sub));
    }
  }

  // The cases of every place, the failing write given by `options`.
  static std::vector<FailedWriteCase> every_place(const RunOptions& options,
                                                  const std::string& err) {
    // One case for each of the four places, named as the trace shows it.
    const std::pair<std::string_view, Place> places[] = {
        {"renamed", Place::Alone},
        {"hard-linked, in place", Place::HardLinked},
        {"read-only directory, in place", Place::ReadOnlyDir},
        {"owner not ours, in place", Place::OtherOwner},
    };
    std::vector<FailedWriteCase> cases;
    for (const auto& [name, place] : places) {
      // Each case sets kLargeSet on kSmallText with the same failing write and the same message,
      // and expects status 1.
      cases.push_back({std::string(name), place, kSmallText, kLargeSet, options, err});
    }
    return cases;
  }
};

// RLIMIT_FSIZE makes the write fail with EFBIG, or kills the run with SIGXFSZ, and the old text
// must survive either way in every place.
TEST_F(FailedWrite, FileSizeLimit) {
  fs::create_directory(path("sub"));
  // 4096 bytes, less than the new text of some 64 KiB.
  const RunOptions limited = {.file_size_limit = 4096};
  // EFBIG, os error 27.
  const std::string too_large = "File too large (os error 27)\n";
  std::vector<FailedWriteCase> cases = every_place(limited, too_large);
  // A shorter text needs no room; its write stops at the limit, and what it overwrote goes
  // back.
  cases.push_back({"in place, old text past the limit, new text shorter", Place::HardLinked,
                   "a = 1\nb = 2\n# " + std::string(8000, 'x') + "\n", "b=-", limited, too_large});
  // SIGXFSZ ends the process at the limit, once the file is whole again.
  const RunOptions killing = {.file_size_limit = 4096, .size_limit_kills = true};
  // SIGXFSZ keeps its default action, so the run ends by that signal with status 128 + SIGXFSZ and
  // prints no message.
  cases.push_back({"renamed, killed by the limit", Place::Alone, kSmallText, kLargeSet, killing, "",
                   128 + SIGXFSZ});
  // The same kill during a write in place, where the old text has to be whole again before the
  // signal ends the run.
  cases.push_back({"in place, killed by the limit", Place::HardLinked, kSmallText, kLargeSet,
                   killing, "", 128 + SIGXFSZ});
  // All cases run below "sub", each in a directory of its own.
  expect_old_text_kept("sub", cases);
}

// A tmpfs of 16 KiB cannot hold the 64 KiB text, so each write runs out of room.
TEST_F(FailedWrite, FullDevice) {
  fs::create_directory(path("small"));
  // Mounting a tmpfs needs privilege; where it fails the test is skipped.
  if (mount("tmpfs", path("small").c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16k") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here: " << strerror(errno);
  }
  // Unmounts when the test's body ends, also after a failed ASSERT, before TearDown removes the
  // mount point.
  struct Unmount {
    std::string at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{path("small")};
  // ENOSPC, os error 28.
  const std::string full = "No space left on device (os error 28)\n";
  // No extra options: the small device alone makes the write fail.
  std::vector<FailedWriteCase> cases = every_place({}, full);
  // Without a way to reserve the room, the write fails part-way and the old text goes back.
  cases.push_back({"in place, no fallocate",
                   Place::HardLinked,
                   kSmallText,
                   kLargeSet,
                   {.refused = {kNoFallocate}},
                   full});
  // Every case runs on the small device, each in a directory of its own that is removed before the
  // next.
  expect_old_text_kept("small", cases);
}

// How config.toml stands before an interrupted patch: absent, with one name, or with other.toml as
// a second name.
enum class Start { Missing, Alone, HardLinked };

// One interrupted patch: where the run stops, which signal it gets there, and what it must leave
// behind.
struct InterruptCase {
  std::string_view name;
  Start start;
  // The name of the step at which stepped_patch stops and waits.
  std::string_view step;
  // Sent while the run is stopped; SIGKILL cannot be caught or delayed.
  int sig;
  bool done;                // the new text is in place
  std::size_t temporaries;  // names beside the file at the step
  // O_TMPFILE is refused, so the temporary text gets a name beside the file from the start.
  bool no_unnamed_files = false;
  bool ignored = false;  // the signal is ignored from the start, as under nohup
};

// A signal at each step of a patch leaves the old or the new text and no temporary file, and
// the process ends by that signal. Where the text is about to change whole (a rename, or a
// write in place) the signal waits until it has.
TEST_F(Cli, InterruptedPatchLeavesOldOrNewTextAndNoTemporary) {
  // The cases without unnamed files need the refusals.
  if (kAuditArch == 0) {
    GTEST_SKIP() << "the refusals of system calls are not built for this machine";
  }
  // Where `done` is true the signal arrives just before the text changes whole, and the run
  // completes that change before the signal ends it.
  const InterruptCase cases[] = {
      {"unnamed file, empty", Start::Alone, "created", SIGINT, false, 0},
      {"unnamed file, written", Start::Alone, "written", SIGTERM, false, 0},
      {"unnamed file, written, SIGKILL", Start::Alone, "written", SIGKILL, false, 0},
      {"named, about to be renamed", Start::Alone, "named", SIGHUP, true, 1},
      {"temporary, empty", Start::Alone, "created", SIGHUP, false, 1, true},
      {"temporary, written", Start::Alone, "written", SIGINT, false, 1, true},
      {"temporary, about to be renamed", Start::Alone, "named", SIGTERM, true, 1, true},
      {"new file, written", Start::Missing, "written", SIGTERM, false, 0},
      {"new file, temporary written", Start::Missing, "written", SIGINT, false, 1, true},
      {"in place, about to overwrite", Start::HardLinked, "room-reserved", SIGINT, true, 0},
      {"in place, SIGHUP", Start::HardLinked, "room-reserved", SIGHUP, true, 0},
      {"ignored signal stays ignored", Start::Alone, "written", SIGHUP, true, 0, false, true},
  };
  // The text before the patch.
  const std::string old_text = "a = 1\n";
  // The text after it, with b = 2 added.
  const std::string new_text = "a = 1\nb = 2\n";
  for (const InterruptCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case begins in an empty directory.
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    std::set<std::string> expected_names;
    if (c.start != Start::Missing) {
      write("config.toml", old_text);
      expected_names.insert("config.toml");
    }
    if (c.start == Start::HardLinked) {
      // With a second name, the patch writes in place, which the "room-reserved" step belongs to.
      ASSERT_EQ(link(path("config.toml").c_str(), path("other.toml").c_str()), 0);
      expected_names.insert("other.toml");
    }
    RunOptions options;
    if (c.no_unnamed_files) {
      // A named temporary then stands beside the file at each step, which `temporaries` counts.
      options.refused = {kNoUnnamedFiles};
    }
    if (c.ignored) {
      // The signal is ignored from the start, so sending it at the step does nothing and the patch
      // completes.
      options.ignored_signals = {c.sig};
    }
    // The run stops at the named step, before the test sends anything.
    StoppedPatch run = start_stopped(c.step, {"config.toml", "b=2"}, options);
    // Fails when the run ended without reaching the step.
    ASSERT_TRUE(run.reached());
    // At the step the directory holds the files the case began with plus the temporaries it
    // expects.
    EXPECT_EQ(names().size(), expected_names.size() + c.temporaries);
    // Sends the signal, lets the run go on and waits for it to end.
    const Outcome outcome = run.resume(c.sig);
    // A run ended by a signal has the status 128 + that signal; an ignored signal lets it end with
    // 0.
    EXPECT_EQ(outcome.status, c.ignored ? 0 : 128 + c.sig) << outcome.err;
    if (c.done) {
      EXPECT_EQ(read("config.toml"), new_text);
      // The file exists now even when the case began with none.
      expected_names.insert("config.toml");
    } else {
      // The old text, or no file where there was none.
      EXPECT_EQ(read("config.toml"),
                c.start == Start::Missing ? std::nullopt : std::optional(old_text));
    }
    if (c.start == Start::HardLinked) {
      // Both names show the same text, old or new.
      EXPECT_EQ(read("other.toml"), read("config.toml"));
    }
    // No temporary is left, whatever the step and the signal.
    EXPECT_EQ(names(), expected_names);
  }
}

// Patches still work, and leave nothing behind, where the system lacks what they use first.
TEST_F(Cli, PatchWorksWithoutUnnamedFilesOrFallocate) {
  // These cases need the refusals, which are only built for some machines.
  if (kAuditArch == 0) {
    GTEST_SKIP() << "the refusals of system calls are not built for this machine";
  }
  // Each case takes away one thing the patch tries first and expects it to succeed by another way.
  const struct {
    std::string_view name;
    Refusal refused;
    bool hard_linked;
  } cases[] = {
      {"no unnamed files", kNoUnnamedFiles, false},
      {"unnamed files cannot be named", kNoNamingOfUnnamedFiles, false},
      {"no fallocate, in place", kNoFallocate, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    write("config.toml", "a = 1\n");
    // A mode other than the default of 0644 shows that the other way keeps the file's mode.
    ASSERT_EQ(chmod(path("config.toml").c_str(), 0640), 0);
    std::set<std::string> expected_names = {"config.toml"};
    if (c.hard_linked) {
      // A second name, so the patch writes in place, where fallocate would reserve the room first.
      ASSERT_EQ(link(path("config.toml").c_str(), path("other.toml").c_str()), 0);
      expected_names.insert("other.toml");
    }
    // The large text, so the write is far more than a single small block.
    const Outcome outcome =
        run({"config", "patch", "config.toml", kLargeSet}, {.refused = {c.refused}});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // The argument b="x..." becomes the line b = "x...": substr(0, 1) is "b", and substr(2) is the
    // quoted string that follows "b=".
    EXPECT_EQ(read("config.toml"),
              "a = 1\n" + kLargeSet.substr(0, 1) + " = " + kLargeSet.substr(2) + "\n");
    struct stat info;
    ASSERT_EQ(stat(path("config.toml").c_str(), &info), 0);
    // The bits are kept, 0640.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // No temporary is left.
    EXPECT_EQ(names(), expected_names);
  }
}

// The extended attributes of a file, by name.
std::map<std::string, std::string> attributes(const std::string& file) {
  // Maps each extended attribute's name to its value; an empty map when the file has none.
  std::map<std::string, std::string> out;
  // listxattr fills the buffer with the names, each ended by a NUL; a list longer than 4096 bytes
  // fails, and the loop then reads no name.
  std::string names(4096, '\0');
  const ssize_t size = listxattr(file.c_str(), names.data(), names.size());
  // Each step moves past the next NUL to the next name; the loop stops at the list's length.
  for (std::size_t at = 0; size > 0 && at < static_cast<std::size_t>(size);
       at = names.find('\0', at) + 1) {
    const char* name = names.c_str() + at;
    // A value longer than 4096 bytes fails to read and is stored as empty.
    std::string value(4096, '\0');
    const ssize_t n = getxattr(file.c_str(), name, value.data(), value.size());
    // The string is cut to the value's real length, so a value with NULs or high bytes compares
    // whole.
    value.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    // Keyed by the name's text up to its NUL.
    out[name] = value;
  }
  return out;
}

// A POSIX ACL as the kernel stores it in system.posix_acl_access or _default: owner rw-,
// nobody rw-, group r--, mask rw-, others r--.
std::string acl_granting_nobody() {
  // One entry of 8 bytes: tag in 2 bytes, permissions in 2, id in 4, each copied in this machine's
  // byte order.
  const auto entry = [](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
    std::string bytes(8, '\0');
    std::memcpy(bytes.data(), &tag, 2);
    std::memcpy(bytes.data() + 2, &perm, 2);
    std::memcpy(bytes.data() + 4, &id, 4);
    return bytes;
  };
  // The id of an entry that names no particular user or group.
  constexpr std::uint32_t kUndefined = 0xFFFFFFFF;
  // The header that opens the attribute, 4 bytes.
  const std::uint32_t version = 2;
  // The whole value is 4 + 5 × 8 = 44 bytes; permission 6 is read and write, 4 read only.
  std::string acl(reinterpret_cast<const char*>(&version), 4);
  acl += entry(0x01, 6, kUndefined);  // the owner
  acl += entry(0x02, 6, kNobody);     // a named user
  acl += entry(0x04, 4, kUndefined);  // the owning group
  acl += entry(0x10, 6, kUndefined);  // the mask
  acl += entry(0x20, 4, kUndefined);  // others
  // The entries stand in order of their tags, 0x01 up to 0x20.
  return acl;
}

// A patch that renames a new file into place carries over its extended attributes and ACLs, so the
// new file shows exactly those of the old one.
TEST_F(Cli, PatchKeepsExtendedAttributes) {
  // A probe file to learn what this file system keeps.
  write("probe", "");
  // Without user attributes no case can run.
  if (setxattr(path("probe").c_str(), "user.probe", "1", 1, 0) != 0) {
    GTEST_SKIP() << "the file system under " << dir_ << " refuses user xattrs: " << strerror(errno);
  }
  const std::string acl = acl_granting_nobody();
  // Whether an access ACL can be set; the cases with ACLs are passed over where it cannot.
  const bool acls =
      setxattr(path("probe").c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
  // The probe goes before any case runs.
  fs::remove(path("probe"));
  const struct {
    std::string_view name;
    std::vector<std::pair<std::string, std::string>> attributes;
    bool inheriting_directory;  // its default ACL grants nobody access to new files
    // Such a case is passed over where the file system keeps no ACLs.
    bool needs_acls;
  } cases[] = {
      {"user attributes",
       {{"user.origin", "ops"}, {"user.binary", std::string("\0\xff\n", 3)}},
       false,
       false},
      {"an access ACL", {{"system.posix_acl_access", acl}}, false, true},
      {"none, where new files inherit an ACL", {}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_acls && !acls) {
      continue;  // the file system keeps no ACLs
    }
    // Each case gets a fresh sub directory, so no default ACL remains from the case before.
    fs::remove_all(path("sub"));
    fs::create_directory(path("sub"));
    if (c.inheriting_directory) {
      // A default ACL on the directory, which files made in it inherit.
      ASSERT_EQ(
          setxattr(path("sub").c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0), 0)
          << strerror(errno);
    }
    write("sub/config.toml", "a = 1\n");
    const std::string file = path("sub/config.toml");
    // A file written into such a directory inherits the ACL; the old file has none.
    (void)removexattr(file.c_str(), "system.posix_acl_access");
    // 0640 before the attributes are set, so an access ACL set after it fixes the final group
    // bits.
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    for (const auto& [name, value] : c.attributes) {
      ASSERT_EQ(setxattr(file.c_str(), name.c_str(), value.data(), value.size(), 0), 0)
          << name << ": " << strerror(errno);
    }
    // The attributes the old file has, to compare with the new file's.
    const std::map<std::string, std::string> before = attributes(file);
    struct stat old_info;
    ASSERT_EQ(stat(file.c_str(), &old_info), 0);
    const Outcome outcome = run({"config", "patch", "sub/config.toml", "b=2"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(read("sub/config.toml"), "a = 1\nb = 2\n");
    struct stat new_info;
    ASSERT_EQ(stat(file.c_str(), &new_info), 0);
    EXPECT_NE(new_info.st_ino, old_info.st_ino);  // renamed into place
    // The whole mode, type and permission bits alike.
    EXPECT_EQ(new_info.st_mode, old_info.st_mode);
    // The same names and values: nothing lost, and nothing inherited from the directory's default
    // ACL.
    EXPECT_EQ(attributes(file), before);
    // No temporary is left in sub.
    EXPECT_EQ(names("sub"), std::set<std::string>{"config.toml"});
  }
}

// nobody may write and rename here, but a new file it made could not carry a security attribute,
// so the patch writes in place and keeps the attribute.
TEST_F(Cli, PatchWritesInPlaceRatherThanDropAnAttribute) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to set an attribute that the patching user cannot";
  }
  fs::create_directory(path("shared"));
  // nobody owns the directory, so a rename by nobody would be allowed.
  ASSERT_EQ(chown(path("shared").c_str(), kNobody, kNogroup), 0);
  write("shared/config.toml", "a = 1\n");
  const std::string file = path("shared/config.toml");
  // nobody owns the file and may write it.
  ASSERT_EQ(chown(file.c_str(), kNobody, kNogroup), 0);
  // Anyone may read a security attribute; only root may set one.
  if (setxattr(file.c_str(), "security.corvel_test", "label", 5, 0) != 0) {
    // Some file systems or security modules refuse such a name, and the test is skipped there.
    GTEST_SKIP() << "cannot set a security attribute here: " << strerror(errno);
  }
  struct stat before;
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  const Outcome outcome =
      run({"config", "patch", "shared/config.toml", "b=2"}, {.as_nobody = true});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(read("shared/config.toml"), "a = 1\nb = 2\n");
  struct stat after;
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  // The same inode, so the file was written in place.
  EXPECT_EQ(after.st_ino, before.st_ino);
  // at throws if the attribute is gone, which fails the test.
  EXPECT_EQ(attributes(file).at("security.corvel_test"), "label");
  EXPECT_EQ(names("shared"), std::set<std::string>{"config.toml"});
}

// True once process `pid` waits for a lock of /proc/locks ("N: -> FLOCK ... PID ...").
bool waits_for_lock(pid_t pid) {
  // Each line of /proc/locks is one lock, held or waited for.
  std::ifstream locks("/proc/locks");
  // Spaces on both sides, so pid 12 does not match 123 or 412.
  const std::string needle = " " + std::to_string(pid) + " ";
  for (std::string line; std::getline(locks, line);) {
    // A waiting entry carries "->"; a held lock with the same pid does not count.
    if (line.find("->") != std::string::npos && line.find(needle) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// A get that starts while a patch writes the file in place waits for it and reads the new
// text whole.
TEST_F(Cli, GetWaitsForAPatchInProgress) {
  // Without /proc/locks there is no way to see that a get waits.
  if (!fs::exists("/proc/locks")) {
    GTEST_SKIP() << "needs /proc/locks to see that the get waits";
  }
  write("config.toml", "a = 1\n");
  // A second name makes the patch write in place, where "room-reserved" is a step.
  ASSERT_EQ(link(path("config.toml").c_str(), path("other.toml").c_str()), 0);
  // The patch stops at the step before it overwrites the file.
  StoppedPatch patch = start_stopped("room-reserved", {"config.toml", "a=2"});
  ASSERT_TRUE(patch.reached());
  // Starts while the patch is stopped at its step.
  Process get = start({"config", "get", "config.toml", "a"});
  // A get that took no lock would end without ever waiting.
  while (!waits_for_lock(get.pid())) {
    // A get that ended already did so without waiting, and the test fails.
    ASSERT_TRUE(get.running()) << "the get ended without waiting for the patch's lock";
    // Gives the get time to reach its lock before looking again.
    sched_yield();
  }
  // Lets the patch finish its write, which releases the lock the get waits for.
  EXPECT_EQ(patch.resume().status, 0);
  const Outcome outcome = get.finish();
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  // The get reads the new value 2, never the old 1 or a part of the text.
  EXPECT_EQ(outcome.out, "2\n");
}

// A get needs only to read: a file of mode 0444 is enough.
TEST_F(Cli, GetReadsAReadOnlyFile) {
  const bool root = geteuid() == 0;
  write("config.toml", "a = 1\n");
  ASSERT_EQ(chmod(path("config.toml").c_str(), 0444), 0);
  // As root the run becomes nobody, so the 0444 bits are what it meets.
  const Outcome outcome = run({"config", "get", "config.toml", "a"}, {.as_nobody = root});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "1\n");
}

// Twenty edits started together, first on a missing file (they meet at the directory's lock)
// and then on an existing one (at the file's lock): each must see the others' keys.
TEST_F(Cli, ConcurrentPatchesLoseNoEdit) {
  // Twenty patches at a time, each adding its own key k0 to k19.
  constexpr int kProcesses = 20;
  // Ten rounds: the even ones begin without the file, the odd ones with x = 0 in it.
  constexpr int kRounds = 10;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Odd rounds start from a file that exists.
    const bool existing = round % 2 == 1;
    fs::remove(path("f.toml"));
    std::vector<std::string> expected;
    if (existing) {
      write("f.toml", "x = 0\n");
      // The key that was there stays among the lines.
      expected.push_back("x = 0");
    }
    // Every patch is started before any is waited for, so they run at the same time.
    std::vector<Process> processes;
    for (int i = 0; i < kProcesses; ++i) {
      const std::string key = "k" + std::to_string(i);
      processes.push_back(start({"config", "patch", "f.toml", key + "=" + std::to_string(i)}));
      // The line that each patch's key must give in the listing.
      expected.push_back(key + " = " + std::to_string(i));
    }
    for (Process& process : processes) {
      const Outcome outcome = process.finish();
      // No patch may fail.
      EXPECT_EQ(outcome.status, 0) << outcome.err;
    }
    // The root listing parses the whole file and gives one line per key.
    const Outcome listing = run({"config", "get", "f.toml", ""});
    ASSERT_EQ(listing.status, 0) << listing.err;
    std::vector<std::string> lines;
    std::istringstream in(listing.out);
    for (std::string line; std::getline(in, line);) {
      // Blank lines in the listing are left out.
      if (!line.empty()) {
        lines.push_back(line);
      }
    }
    // The patches end in any order, so both lists are sorted before they are compared.
    std::sort(lines.begin(), lines.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
    // No temporary is left in the directory.
    EXPECT_EQ(names(), std::set<std::string>{"f.toml"});
  }
}

// One run: the command line, the CORVEL_TOML_VERSION value or none, and what it prints and exits
// with.
struct VersionCase {
  std::string_view name;
  std::vector<std::string> args;
  std::optional<std::string> variable;
  std::string_view out;
  std::string_view err;
  int status;
};

// TOML 1.0 is the default; --toml or CORVEL_TOML_VERSION chooses 1.1, and the option, whether
// --toml V or --toml=V, wins over the variable.
TEST_F(Cli, ChoosesTheTomlVersion) {
  // An inline table over three lines, with a trailing comma and a comment: 1.1 accepts it, 1.0
  // does not.
  write("new.toml", "deps = {\n  a = 1, # one\n}\n");
  const std::string refused =
      "TOML parse error at line 1, column 9\n  |\n1 | deps = {\n  |         ^\n"
      "invalid inline table\nexpected `}`\n\n";
  // What get prints for deps under 1.1: the inline table's text as the file has it.
  const std::string_view value = "{\n  a = 1, # one\n}\n";
  // An unsupported version is refused with status 2, naming the supported ones, before any file is
  // read.
  const std::string_view unsupported = "unsupported TOML version \"1.2\" (supported: 1.0, 1.1)\n";
  // An empty variable counts as no variable, giving the default 1.0; with several options the last
  // one counts.
  const VersionCase cases[] = {
      {"1.0 by default", {"config", "get", "new.toml", "deps"}, {}, "", refused, 1},
      {"option", {"--toml", "1.1", "config", "get", "new.toml", "deps"}, {}, value, "", 0},
      {"option with =", {"--toml=1.1", "config", "get", "new.toml", "deps"}, {}, value, "", 0},
      {"option naming 1.0",
       {"--toml", "1.0", "config", "get", "new.toml", "deps"},
       {},
       "",
       refused,
       1},
      {"variable", {"config", "get", "new.toml", "deps"}, "1.1", value, "", 0},
      {"empty variable", {"config", "get", "new.toml", "deps"}, "", "", refused, 1},
      {"option wins", {"--toml=1.0", "config", "get", "new.toml", "deps"}, "1.1", "", refused, 1},
      {"option wins over a bad variable",
       {"--toml", "1.1", "config", "get", "new.toml", "deps"},
       "x",
       value,
       "",
       0},
      {"last option wins",
       {"--toml", "1.0", "--toml", "1.1", "config", "get", "new.toml", "deps"},
       {},
       value,
       "",
       0},
      {"unsupported version, before the file is read",
       {"--toml", "1.2", "config", "get", "missing.toml", "a"},
       {},
       "",
       unsupported,
       2},
      {"unsupported version with =",
       {"--toml=1.2", "config", "get", "new.toml", "a"},
       {},
       "",
       unsupported,
       2},
      {"empty version",
       {"--toml=", "config", "get", "new.toml", "a"},
       {},
       "",
       "unsupported TOML version \"\" (supported: 1.0, 1.1)\n",
       2},
      {"version left out",
       {"--toml"},
       {},
       "",
       "option --toml needs a TOML version (supported: 1.0, 1.1)\n",
       2},
      {"version not UTF-8",
       {"--toml", "1.\xFF"},
       {},
       "",
       "unsupported TOML version \"1.\\xff\" (supported: 1.0, 1.1)\n",
       2},
      {"unsupported variable",
       {"config", "get", "missing.toml", "a"},
       "1.1.0",
       "",
       "unsupported TOML version \"1.1.0\" in CORVEL_TOML_VERSION (supported: 1.0, 1.1)\n",
       2},
      {"variable not looked at for help", {"--help"}, "2", "", "", 0},
  };
  // Each case runs with the variable set to its value, or removed.
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = run(c.args, {.toml_variable = c.variable});
    EXPECT_EQ(outcome.status, c.status);
    // Help's text is checked elsewhere; here only that it ignores the variable.
    if (c.args[0] != "--help") {
      EXPECT_EQ(outcome.out, c.out);
    }
    // The messages are compared whole.
    EXPECT_EQ(outcome.err, c.err);
  }
}

TEST_F(Cli, PatchesIn11ModeAndLeavesTheFileAloneOnAVersionFault) {
  const std::string text = "deps = {\n  a = 1, # one\n}\nname = 'x'\n";
  write("new.toml", text);
  // Version 2 is not supported: status 2.
  const Outcome bad = run({"--toml", "2", "config", "patch", "new.toml", "name='y'"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(read("new.toml"), text);
  // The inline table with its trailing comma and the time 07:30 go into the file exactly as
  // written.
  const Outcome patched =
      run({"--toml", "1.1", "config", "patch", "new.toml", "name='y'", "t={ b = 07:30, }"});
  ASSERT_EQ(patched.status, 0) << patched.err;
  EXPECT_EQ(read("new.toml"), "deps = {\n  a = 1, # one\n}\nname = 'y'\nt = { b = 07:30, }\n");
}

struct OptionFaultCase {
  std::string_view name;
  std::vector<std::string> args;
  std::string_view err;
};

// Each fault ends the run before the file is read: a read would fail with status 1.
TEST_F(Cli, RefusesMisplacedOrRepeatedOptionsBeforeReading) {
  // Repeated options, excluded pairs and an option that does not apply to its operation, found
  // before or after config.
  const OptionFaultCase cases[] = {
      {"--json twice",
       {"--json", "--json", "config", "get", "missing.toml", "a"},
       "option --json given twice\n"},
      {"--json with patch",
       {"--json", "config", "patch", "missing.toml", "a=1"},
       "option --json applies to get only\n"},
      {"--diff twice",
       {"--diff", "--diff", "config", "patch", "missing.toml"},
       "option --diff given twice\n"},
      {"--check twice",
       {"--check", "--toml", "1.1", "--check", "config", "patch", "missing.toml"},
       "option --check given twice\n"},
      {"--existing twice",
       {"--existing", "--existing", "config", "patch", "missing.toml"},
       "option --existing given twice\n"},
      {"--diff with --check",
       {"--diff", "--check", "config", "patch", "missing.toml"},
       "options --diff and --check exclude each other\n"},
      {"--check with --diff",
       {"--check", "--diff", "config", "get", "missing.toml", "a"},
       "options --diff and --check exclude each other\n"},
      {"--diff with get",
       {"--diff", "config", "get", "missing.toml", "a"},
       "option --diff applies to patch only\n"},
      {"--check with get",
       {"--check", "config", "get", "missing.toml", "a"},
       "option --check applies to patch only\n"},
      {"--existing with get",
       {"--existing", "config", "get", "missing.toml", "a"},
       "option --existing applies to patch only\n"},
      {"--existing with get from standard input",
       {"--existing", "config", "get", "-", "a"},
       "option --existing applies to patch only\n"},
      {"--json before config and after the operation",
       {"--json", "config", "get", "missing.toml", "a", "--json"},
       "option --json given twice\n"},
      {"--existing twice after the operation",
       {"config", "patch", "--existing", "missing.toml", "a=1", "--existing"},
       "option --existing given twice\n"},
      {"--diff before config with --check after the operation",
       {"--diff", "config", "patch", "missing.toml", "--check"},
       "options --diff and --check exclude each other\n"},
      {"--json after patch",
       {"config", "patch", "missing.toml", "a=1", "--json"},
       "option --json applies to get only\n"},
      {"--check after get",
       {"config", "get", "missing.toml", "--check", "a"},
       "option --check applies to patch only\n"},
      {"--toml without a version at the end",
       {"config", "patch", "missing.toml", "a=1", "--toml"},
       "option --toml needs a TOML version (supported: 1.0, 1.1)\n"},
      {"--toml= with an unsupported version after the operation",
       {"config", "get", "missing.toml", "a", "--toml=2"},
       "unsupported TOML version \"2\" (supported: 1.0, 1.1)\n"},
      {"--keys with an unsupported language after the operation",
       {"config", "patch", "missing.toml", "--keys", "json", "a=1"},
       "unsupported key language \"json\" (supported: plain, toml)\n"},
  };
  for (const OptionFaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    // This standard input is not valid TOML, so a run that read it would fail with status 1, not
    // 2.
    const Outcome outcome = run(c.args, {.input = "a = [\n"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, c.err);
  }
  // No run made a file.
  EXPECT_EQ(names(), std::set<std::string>{});
}

// One run with the options in some place: what it prints, and the files it must leave.
struct PositionCase {
  std::string_view name;
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
  // The files that the run makes or changes, with their texts; f.toml stays as it was unless
  // it is named here.
  std::map<std::string, std::string> made = {};
  std::string input = {};
};

// The options may stand before config and anywhere among the operands after the operation,
// up to a "--"; every other operand, however much it looks like an option, stays an operand.
TEST_F(Cli, ReadsOptionsAmongTheOperandsUpToDoubleDash) {
  // The text f.toml holds before each case.
  const std::string text = "[t]\nk = 1  # one\n";
  // An option after the operation counts as if given before config, and one after "--", or after
  // an unknown operation, is an operand.
  const PositionCase cases[] = {
      {"--json after the key", {"config", "get", "f.toml", "t.k", "--json"}, "1\n", "", 0},
      {"--json between the file and the key",
       {"config", "get", "f.toml", "--json", "t.k"},
       "1\n",
       "",
       0},
      {"--json after the operation",
       {"config", "get", "--json", "f.toml", "t"},
       "{\"k\":1}\n",
       "",
       0},
      {"--diff after the patch arguments",
       {"config", "patch", "f.toml", "t.k=2", "--diff"},
       "--- f.toml\n+++ f.toml\n@@ -1,2 +1,2 @@\n [t]\n-k = 1  # one\n+k = 2\n",
       "",
       0},
      {"--check before the file", {"config", "patch", "--check", "f.toml", "t.k=2"}, "", "", 1},
      {"--existing between the patch arguments",
       {"config", "patch", "f.toml", "t.k=2", "--existing", "t.j=3"},
       "",
       "'j' does not exist\n",
       1},
      {"--toml after the operation wins over --toml before config",
       {"--toml", "1.0", "config", "patch", "f.toml", "--toml=1.1", "t.m={ a = 1, }"},
       "",
       "",
       0,
       {{"f.toml", text + "m = { a = 1, }\n"}}},
      {"--keys=toml after the key",
       {"config", "get", "f.toml", "'t'.k", "--keys=toml"},
       "1  # one\n",
       "",
       0},
      {"--keys toml among the patch arguments",
       {"config", "patch", "f.toml", "--keys", "toml", "t.\"k\"=3"},
       "",
       "",
       0,
       {{"f.toml", "[t]\nk = 3  # one\n"}}},
      {"-- before a file named like an option",
       {"config", "patch", "--", "--diff", "x=1"},
       "",
       "",
       0,
       {{"--diff", "x = 1\n"}}},
      {"-- before a key named like an option",
       {"config", "get", "f.toml", "--", "--json"},
       "",
       "",
       1},
      {"-- before a patch argument named like an option",
       {"config", "patch", "f.toml", "--", "t.--toml=1.1"},
       "",
       "",
       0,
       {{"f.toml", text + "--toml = 1.1\n"}}},
      {"a second -- is an operand",
       {"config", "patch", "f.toml", "--", "--"},
       "",
       "expected key=literal, got --\n",
       2},
      {"operands that begin with - or hold an option's name",
       {"config", "patch", "f.toml", "t.-x=1", "t.-1=2", "t.--diff=3", "t.--verbose=4"},
       "",
       "",
       0,
       {{"f.toml", text + "-x = 1\n-1 = 2\n--diff = 3\n--verbose = 4\n"}}},
      {"keys of get that begin with -", {"config", "get", "-", "-1"}, "5\n", "", 0, {}, "-1 = 5\n"},
      {"- alone is a FILE after the options",
       {"config", "patch", "--diff", "-", "a=2"},
       "--- -\n+++ -\n@@ -1 +1 @@\n-a = 1\n+a = 2\n",
       "",
       0,
       {},
       "a = 1\n"},
      {"-x=1 is a patch argument of the key -x",
       {"config", "patch", "-", "-x=1"},
       "a = 1\n-x = 1\n",
       "",
       0,
       {},
       "a = 1\n"},
      {"help after the operation is an operand",
       {"config", "get", "f.toml", "t.k", "--help"},
       "1  # one\n",
       "",
       0},
      {"version after patch is a malformed patch argument",
       {"config", "patch", "f.toml", "--version"},
       "",
       "expected key=literal, got --version\n",
       2},
      {"no options after an unknown operation",
       {"config", "set", "f.toml", "--json", "--json"},
       "",
       "",
       2},
      {"no options between config and the operation",
       {"config", "--json", "get", "f.toml", "t.k"},
       "",
       "",
       2},
  };
  // Each case starts from f.toml alone.
  for (const PositionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes files made by earlier cases, such as one named "--diff".
    for (const std::string& name : names()) {
      fs::remove(path(name));
    }
    write("f.toml", text);
    // Standard input is the case's input, empty when it names none.
    const Outcome outcome = run(c.args, {.input = c.input});
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
    // f.toml as it was, unless the case names its new text; any other file must be named too.
    std::map<std::string, std::string> want = {{"f.toml", text}};
    for (const auto& [name, made] : c.made) {
      want[name] = made;
    }
    std::map<std::string, std::string> got;
    for (const std::string& name : names()) {
      got[name] = read(name).value_or("");
    }
    // Every name in the directory, with its text, so a stray file fails the test.
    EXPECT_EQ(got, want);
  }
}

// The operands after "--check config patch", and what the check must print and exit with.
struct CheckCase {
  std::string_view name;
  std::vector<std::string> args;  // after "--check config patch"
  std::string err;
  int status;
  bool err_is_prefix = false;  // the parse report after it is free
};

// With --check the status tells a CI job what diff(1) would: 0 up to date, 1 out of date, 2
// that it cannot tell, whatever kept it from telling; the message is the one a patch gives.
TEST_F(Cli, CheckTellsUpToDateOutOfDateOrCannotTell) {
  // f.toml already holds a = 1, and t has no key c.
  write("f.toml", "a = 1\n[t]\nb = [1]\n");
  write("broken.toml", "a = [1,\n");
  write("latin1.toml", "a = \"caf\xE9\"\n");
  // Every case that cannot tell exits 2, whatever stood in the way.
  const CheckCase cases[] = {
      {"up to date", {"f.toml", "a=1", "t.c=-"}, "", 0},
      {"out of date", {"f.toml", "a=2"}, "", 1},
      {"a missing file, which the patch would make", {"missing.toml", "a=1"}, "", 1},
      {"the option after the operands",
       {"f.toml", "a=2", "--check"},
       "option --check given twice\n",
       2},
      {"an argument without =", {"f.toml", "a"}, "expected key=literal, got a\n", 2},
      {"an option of get", {"f.toml", "--json", "a=1"}, "option --json applies to get only\n", 2},
      {"a literal that does not parse", {"f.toml", "a=["}, "invalid TOML value \"[\": ", 2, true},
      {"a TOML key path that does not parse",
       {"--keys=toml", "f.toml", "a..b=1"},
       "invalid key path \"a..b\": expected a key at column 3\n",
       2},
      {"a file that cannot be read", {".", "a=1"}, "Is a directory (os error 21)\n", 2},
      {"a file that is not UTF-8",
       {"latin1.toml", "a=1"},
       "stream did not contain valid UTF-8\n",
       2},
      {"a file that is not TOML", {"broken.toml", "a=1"}, std::string(kBrokenReport) + "\n", 2},
      {"an edit that cannot apply", {"f.toml", "a.b=1"}, "'a' is not a table\n", 2},
      {"an element past the end",
       {"--keys=toml", "f.toml", "t.b[5]=1"},
       "index 5 is past the end of 'b', which has 1 element\n",
       2,
       true},
      {"a key that --existing finds missing",
       {"--existing", "f.toml", "c=1"},
       "'c' does not exist\n",
       2},
      {"a file that --existing finds missing",
       {"--existing", "missing.toml", "a=1"},
       "No such file or directory (os error 2)\n",
       2},
      {"standard input that is not TOML", {"-", "a=1"}, std::string(kBrokenReport) + "\n", 2},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--check", "config", "patch"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Standard input is not TOML, which only the case naming "-" reads.
    const Outcome outcome = run(args, {.input = "a = [1,\n"});
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, "");
    if (c.err_is_prefix) {
      EXPECT_EQ(outcome.err.substr(0, c.err.size()), c.err);
    } else {
      EXPECT_EQ(outcome.err, c.err);
    }
  }
  // The check left f.toml as it was.
  EXPECT_EQ(read("f.toml"), "a = 1\n[t]\nb = [1]\n");
  // No file was made, not even missing.toml.
  EXPECT_EQ(names(), (std::set<std::string>{"broken.toml", "f.toml", "latin1.toml"}));
  // Without --check, the same faults keep their statuses.
  const Outcome failed = run({"config", "patch", "f.toml", "a.b=1"});
  // The same failing edit without --check exits 1.
  EXPECT_EQ(failed.status, 1);
  // A diff of a file that does not parse also exits 1.
  const Outcome diffed = run({"--diff", "config", "patch", "broken.toml", "a=1"});
  EXPECT_EQ(diffed.status, 1);
}

// One run reading standard input: what it prints and its status.
struct StreamCase {
  std::string_view name;
  std::vector<std::string> args;
  std::string input;
  std::string out;
  std::string err;
  int status;
};

// A FILE of "-" is standard input, and the new text of a patch goes to standard output: no
// file is read, made or written.
TEST_F(Cli, ReadsStandardInputAndPatchesToStandardOutput) {
  // With "-" as FILE the new text of a patch goes to stdout, and a diff or check works on standard
  // input the same way.
  const StreamCase cases[] = {
      {"get", {"config", "get", "-", "t.a"}, "[t]\na = 'x' # c\n", "x\n", "", 0},
      {"get finds nothing", {"config", "get", "-", "b"}, "a = 1\n", "", "", 1},
      {"get of invalid TOML",
       {"config", "get", "-", "a"},
       "a = [1,\n",
       std::string(),
       std::string(kBrokenReport) + "\n",
       1},
      {"get of bytes that are not UTF-8",
       {"config", "get", "-", "a"},
       "a = \"\xC3\"\n",
       "",
       "stream did not contain valid UTF-8\n",
       1},
      {"patch", {"config", "patch", "-", "b=2", "a=-"}, "a = 1\nc = 3\n", "c = 3\nb = 2\n", "", 0},
      {"patch of empty input", {"config", "patch", "-"}, "", "", "", 0},
      {"patch with an invalid literal",
       {"config", "patch", "-", "a=["},
       "a = 1\n",
       "",
       "invalid TOML value \"[\": TOML parse error at line 1, column 11\n  |\n1 | value = [\n"
       "  |           ^\ninvalid array\nexpected `]`\n\n",
       1},
      {"patch with a malformed argument",
       {"config", "patch", "-", "b"},
       "a = 1\n",
       "",
       "expected key=literal, got b\n",
       2},
      {"patch that would make a key",
       {"--existing", "config", "patch", "-", "b=2"},
       "a = 1\n",
       "",
       "'b' does not exist\n",
       1},
      {"patch of a key that is there",
       {"--existing", "config", "patch", "-", "a=2"},
       "a = 1\n",
       "a = 2\n",
       "",
       0},
      {"diff",
       {"--diff", "config", "patch", "-", "a=2"},
       "a = 1\n",
       "--- -\n+++ -\n@@ -1 +1 @@\n-a = 1\n+a = 2\n",
       "",
       0},
      {"check finds it up to date",
       {"--check", "config", "patch", "-", "a=1"},
       "a = 1\n",
       "",
       "",
       0},
      {"check finds a change", {"--check", "config", "patch", "-", "a=2"}, "a = 1\n", "", "", 1},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = run(c.args, {.input = c.input});
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
    // No file was made in the test directory.
    EXPECT_EQ(names(), std::set<std::string>{});
  }
  // A text larger than a pipe holds goes through whole.
  std::string large;
  // 20000 lines: far more than a pipe holds.
  for (int i = 0; i < 20000; ++i) {
    large += "k" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  }
  // Removes the line "k5 = 5\n".
  const Outcome patched = run({"config", "patch", "-", "k5=-"}, {.input = large});
  EXPECT_EQ(patched.status, 0);
  // Exactly that line's 7 bytes fewer: k, 5, space, =, space, 5 and a line break.
  EXPECT_EQ(patched.out.size(), large.size() - 7);
  const Outcome broken =
      run({"config", "patch", "-", "a=2"}, {.broken = Broken::Stdout, .input = "a = 1\n"});
  EXPECT_EQ(broken.status, 101);
  // The failed print gives status 101, as any failed print does.
  EXPECT_EQ(broken.err, "failed printing to stdout: Broken pipe (os error 32)\n");
}

// "-" alone means standard input, so a file of that name is reached as ./-.
TEST_F(Cli, ReachesAFileNamedDashAsDotSlashDash) {
  // A file literally named "-".
  write("-", "a = 1\n");
  // Stdin holds a different value, so output 1 shows that the file was read.
  const Outcome got = run({"config", "get", "./-", "a"}, {.input = "a = 'input'\n"});
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.out, "1\n");
  const Outcome patched = run({"config", "patch", "./-", "a=2"}, {.input = "a = 'input'\n"});
  EXPECT_EQ(patched.status, 0) << patched.err;
  // A patch of ./- writes the file and prints nothing.
  EXPECT_EQ(patched.out, "");
  EXPECT_EQ(read("-"), "a = 2\n");
}

// The text before, the options with the patch arguments, and what the run prints and exits with.
struct PreviewCase {
  std::string_view name;
  std::optional<std::string_view> before;  // nullopt: the file is missing
  std::vector<std::string> args;           // the options, then the patch arguments
  std::string out;
  std::string err;
  int status;
};

// --diff and --check write nothing: the file keeps its bytes, inode and times, and a missing
// file stays missing.
TEST_F(Cli, DiffAndCheckShowWhatAPatchWouldChange) {
  // Lines 2 and 9 are 6 lines apart, which share a hunk; lines 9 and 17 are 7 apart.
  const std::string_view spaced =
      "[a]\nx = 1\n#3\n#4\n#5\n#6\n#7\n#8\ny = 2\n#10\n#11\n#12\n#13\n#14\n#15\n#16\nz = 3\n";
  const PreviewCase cases[] = {
      {"diff of one line",
       "[a]\nx = 1  # one\ny = 2\n",
       {"--diff", "a.x=5"},
       "--- f.toml\n+++ f.toml\n@@ -1,3 +1,3 @@\n [a]\n-x = 1  # one\n+x = 5\n y = 2\n",
       "",
       0},
      {"diff of changes that share a hunk and one that does not",
       spaced,
       {"--diff", "a.x=0", "a.y=0", "a.z=0"},
       "--- f.toml\n+++ f.toml\n@@ -1,12 +1,12 @@\n [a]\n-x = 1\n+x = 0\n #3\n #4\n #5\n #6\n"
       " #7\n #8\n-y = 2\n+y = 0\n #10\n #11\n #12\n@@ -14,4 +14,4 @@\n #14\n #15\n #16\n-z = 3\n"
       "+z = 0\n",
       "",
       0},
      {"diff of a text without a final line break",
       "a = 1",
       {"--diff", "b=2"},
       "--- f.toml\n+++ f.toml\n@@ -1 +1,2 @@\n-a = 1\n\\ No newline at end of file\n+a = 1\n"
       "+b = 2\n",
       "",
       0},
      {"diff of a missing file",
       {},
       {"--diff", "t.k='v'"},
       "--- f.toml\n+++ f.toml\n@@ -0,0 +1,2 @@\n+[t]\n+k = 'v'\n",
       "",
       0},
      {"diff of no change", "a = 1 # one\n", {"--diff", "a=1 # one"}, "", "", 0},
      {"diff of a failing patch", "a = 1\n", {"--diff", "a.b=1"}, "", "'a' is not a table\n", 1},
      {"diff of a malformed argument",
       "a = 1\n",
       {"--diff", "b"},
       "",
       "expected key=literal, got b\n",
       2},
      {"diff with --existing",
       "a = 1\n",
       {"--existing", "--diff", "a=2", "b=3"},
       "",
       "'b' does not exist\n",
       1},
      {"check of no change", "a = 1\n", {"--check", "a=1", "b=-"}, "", "", 0},
      {"check of a change", "a = 1\n", {"--check", "a=2"}, "", "", 1},
      {"check of a missing file, which the patch would make", {}, {"--check"}, "", "", 1},
      {"check of a failing patch", "a = 1\n", {"--check", "a.b=1"}, "", "'a' is not a table\n", 2},
      {"check of a file that is not valid TOML",
       "a = [1,\n",
       {"--check"},
       "",
       std::string(kBrokenReport) + "\n",
       2},
      {"check with --existing of a missing file",
       {},
       {"--check", "--existing", "a=1"},
       "",
       "No such file or directory (os error 2)\n",
       2},
  };
  // Each case begins with f.toml as `before` says, dated in the past.
  for (const PreviewCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(path("f.toml"));
    // Zeroed, so nothing unset is compared.
    struct stat before {};
    if (c.before) {
      write("f.toml", *c.before);
      // Both times at 1000000000 seconds, so any rewrite would show a new time.
      const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
      // Flags 0: the times are those of the file itself.
      ASSERT_EQ(utimensat(AT_FDCWD, path("f.toml").c_str(), past, 0), 0);
      ASSERT_EQ(stat(path("f.toml").c_str(), &before), 0);
    }
    std::vector<std::string> args;
    std::size_t option = 0;
    // The leading arguments that begin with "--" are the options; they go before config.
    for (; option < c.args.size() && c.args[option].starts_with("--"); ++option) {
      args.push_back(c.args[option]);
    }
    // The fixed file comes after the operation, then the patch arguments.
    args.insert(args.end(), {"config", "patch", "f.toml"});
    args.insert(args.end(), c.args.begin() + static_cast<std::ptrdiff_t>(option), c.args.end());
    const Outcome outcome = run(args);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
    // The same bytes, or still missing.
    EXPECT_EQ(read("f.toml"), c.before);
    // Nothing was made beside it.
    EXPECT_EQ(names(), c.before ? std::set<std::string>{"f.toml"} : std::set<std::string>{});
    if (c.before) {
      struct stat after {};
      ASSERT_EQ(stat(path("f.toml").c_str(), &after), 0);
      // The same inode: the file was not replaced.
      EXPECT_EQ(after.st_ino, before.st_ino);
      // No write: the modification time stays in the past.
      EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
      // The nanoseconds of the change time, so even a change within the same second shows.
      EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
    }
  }
}

// --json prints one line of JSON, or nothing where nothing is there.
TEST_F(Cli, GetPrintsJson) {
  // 0x1F90 = 1×4096 + 15×256 + 9×16 = 8080; 'a"b' is a literal string; the one [[server.alias]]
  // adds a single empty table.
  write("f.toml", "[server]\nport = 0x1F90  # web\nname = 'a\"b'\n[[server.alias]]\n");
  // The JSON of a table keeps its keys in the file's order, and a value prints on its own.
  const StreamCase cases[] = {
      {"a table",
       {"--json", "config", "get", "f.toml", "server"},
       "",
       "{\"port\":8080,\"name\":\"a\\\"b\",\"alias\":[{}]}\n",
       "",
       0},
      {"a value", {"--json", "config", "get", "f.toml", "server.port"}, "", "8080\n", "", 0},
      {"nothing there", {"--json", "config", "get", "f.toml", "server.host"}, "", "", "", 1},
      {"standard input",
       {"--toml", "1.1", "--json", "config", "get", "-", ""},
       "t = {\n  a = 1,\n}\n",
       "{\"t\":{\"a\":1}}\n",
       "",
       0},
      {"invalid TOML",
       {"--json", "config", "get", "-", "x"},
       "a = [1,\n",
       "",
       std::string(kBrokenReport) + "\n",
       1},
  };
  // Each case runs with its own standard input.
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = run(c.args, {.input = c.input});
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
  }
  // Far more JSON than a pipe holds, to a reader that has gone.
  std::string large;
  for (int i = 0; i < 20000; ++i) {
    large += "k" + std::to_string(i) + " = 'value " + std::to_string(i) + "'\n";
  }
  // The root listing goes to a stdout without a reader.
  const Outcome broken =
      run({"--json", "config", "get", "-", ""}, {.broken = Broken::Stdout, .input = large});
  // A failed print gives status 101, however much remained to write.
  EXPECT_EQ(broken.status, 101);
  EXPECT_EQ(broken.err, "failed printing to stdout: Broken pipe (os error 32)\n");
}

// --diff and --check take the shared lock of a reading get: they wait for a patch that
// writes the file in place, and share the file with another reader.
TEST_F(Cli, DiffAndCheckTakeTheReadersLock) {
  // Without /proc/locks there is no way to see that a run waits.
  if (!fs::exists("/proc/locks")) {
    GTEST_SKIP() << "needs /proc/locks to see that a run waits";
  }
  // a = 1, with a second name so the patch writes in place.
  write("config.toml", "a = 1\n");
  ASSERT_EQ(link(path("config.toml").c_str(), path("other.toml").c_str()), 0);
  {
    // The patch stops before it overwrites the file.
    StoppedPatch patch = start_stopped("room-reserved", {"config.toml", "a=2"});
    ASSERT_TRUE(patch.reached());
    // Its diff must wait for the patch to finish.
    Process diff = start({"--diff", "config", "patch", "config.toml", "a=3"});
    while (!waits_for_lock(diff.pid())) {
      // A diff that ended already did not wait.
      ASSERT_TRUE(diff.running()) << "the diff ended without waiting for the patch's lock";
      sched_yield();
    }
    // Lets the patch finish its write, which releases its lock.
    EXPECT_EQ(patch.resume().status, 0);
    const Outcome outcome = diff.finish();
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // The diff compares with the patched text a = 2, not with a = 1.
    EXPECT_EQ(outcome.out, "--- config.toml\n+++ config.toml\n@@ -1 +1 @@\n-a = 2\n+a = 3\n");
  }
  // The test itself holds the file open as a reader.
  const int reader = open(path("config.toml").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  // A shared lock, as a reading get holds.
  ASSERT_EQ(flock(reader, LOCK_SH), 0);
  for (const char* option : {"--diff", "--check"}) {
    SCOPED_TRACE(option);
    // The file now holds a = 2, so --check finds it up to date and both runs exit 0.
    Process preview = start({option, "config", "patch", "config.toml", "a=2"});
    // Checked again for as long as the run lasts.
    while (preview.running()) {
      // A shared lock never makes it wait.
      ASSERT_FALSE(waits_for_lock(preview.pid())) << "it waits for a reader";
      sched_yield();
    }
    EXPECT_EQ(preview.finish().status, 0);
  }
  // Releases the shared lock with the file.
  close(reader);
}

// One patch with --existing: the text before and after, and what it reports.
struct ExistingCase {
  std::string_view name;
  std::optional<std::string_view> before;  // nullopt: the file is missing
  std::vector<std::string> args;
  std::optional<std::string_view> after;
  std::string_view err;
  int status;
  bool toml_keys = false;  // with --keys toml
};

// --existing lets a patch replace or remove only what is there; any edit that would make a key, a
// table or a file leaves the file untouched.
TEST_F(Cli, ExistingMakesNothing) {
  // Has a value, an inline table, a table and a table implied by [b.c].
  const std::string_view text = "a = 1\nt = { x = 1 }\n[pkg]\nversion = '0.4'\n[b.c]\nd = 1\n";
  // Has an array of two elements, an inline table, and an array of tables with two members.
  const std::string_view elements =
      "arr = [1, 2]\nt = { x = 1 }\n[[bin]]\nname = 'a'\n[[bin]]\nname = 'b'\n";
  // A mistyped name or a key made by an earlier edit in the same run is refused, since each edit
  // meets only what exists.
  const ExistingCase cases[] = {
      {"replaces an entry",
       text,
       {"pkg.version='0.5'", "a=2"},
       "a = 2\nt = { x = 1 }\n[pkg]\nversion = '0.5'\n[b.c]\nd = 1\n",
       "",
       0},
      {"replaces a table with a value",
       text,
       {"b=1"},
       "a = 1\nt = { x = 1 }\nb = 1\n[pkg]\n"
       "version = '0.4'\n",
       "",
       0},
      {"removes, and removes nothing",
       text,
       {"a=-", "zz=-"},
       "t = { x = 1 }\n[pkg]\nversion = '0.4'\n[b.c]\nd = 1\n",
       "",
       0},
      {"a mistyped table",
       text,
       {"a=2", "pakage.version='0.5'"},
       text,
       "'pakage' does not exist\n",
       1},
      {"a mistyped key", text, {"pkg.verison='0.5'"}, text, "'verison' does not exist\n", 1},
      {"a key of an implied table", text, {"b.e=1"}, text, "'e' does not exist\n", 1},
      {"a key of a table to be made", text, {"new.k=1"}, text, "'new' does not exist\n", 1},
      {"a key made by an earlier edit", text, {"a=-", "a=1"}, text, "'a' does not exist\n", 1},
      {"through a value", text, {"a.b=1"}, text, "'a' is not a table\n", 1},
      {"into an inline table, which patch does not walk",
       text,
       {"t.x=2"},
       text,
       "'t' is not a table\n",
       1},
      {"a missing file", {}, {"a=1"}, {}, "No such file or directory (os error 2)\n", 1},
      {"a missing file, even with no edits",
       {},
       {},
       {},
       "No such file or directory (os error 2)\n",
       1},
      // The TOML key language reaches elements, members and inline tables; an append adds to
      // an array that is there, and a selector or an index must find what it names.
      {"a key of a member",
       elements,
       {"bin[1].name='c'", "t.x=2"},
       "arr = [1, 2]\nt = { x = 2 }\n[[bin]]\nname = 'a'\n[[bin]]\nname = 'c'\n",
       "",
       0,
       true},
      {"an append to an array that is there",
       elements,
       {"arr+=3"},
       "arr = [1, 2, 3]\nt = { x = 1 }\n[[bin]]\nname = 'a'\n[[bin]]\nname = 'b'\n",
       "",
       0,
       true},
      {"a mistyped key of a member",
       elements,
       {"bin[0].nmae='x'"},
       elements,
       "'nmae' does not exist\n",
       1,
       true},
      {"a key of an inline table", elements, {"t.y=2"}, elements, "'y' does not exist\n", 1, true},
      {"a key below a value", elements, {"t.x.y+=1"}, elements, "'x' is not a table\n", 1, true},
      {"a key below a value removed first",
       text,
       {"a=-", "a.b=1"},
       text,
       "'a' does not exist\n",
       1,
       true},
      {"a value nested deeper than the tool reads",
       elements,
       {"t.x=" + std::string(79, '[') + std::string(79, ']')},
       elements,
       "value is nested too deeply: 'x' would need 80 levels of arrays and inline tables, at most "
       "79\n",
       1,
       true},
      {"an append to a missing array",
       elements,
       {"deps+=1"},
       elements,
       "'deps' does not exist\n",
       1,
       true},
      {"an element past the end",
       elements,
       {"arr[2]=3"},
       elements,
       "index 2 is past the end of 'arr', which has 2 elements\n",
       1,
       true},
  };
  // Each case starts from its own `before`, or without f.toml.
  for (const ExistingCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(path("f.toml"));
    if (c.before) {
      write("f.toml", *c.before);
    }
    std::vector<std::string> args = {"--existing", "config", "patch", "f.toml"};
    if (c.toml_keys) {
      // Inserted at the front, so "--keys toml" stands before --existing.
      args.insert(args.begin(), {"--keys", "toml"});
    }
    // The case's own patch arguments come last.
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome outcome = run(args);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, c.err);
    // Whole text, or still missing.
    EXPECT_EQ(read("f.toml"), c.after);
    // No temporary, and no file made where there was none.
    EXPECT_EQ(names(), c.after ? std::set<std::string>{"f.toml"} : std::set<std::string>{});
  }
}

// A patch whose text comes out as it was does not rewrite the file: a build tool that
// watches its times sees nothing new.
TEST_F(Cli, PatchThatChangesNothingLeavesTheFileAlone) {
  // A comment and spaces that a rewrite could change.
  const std::string text = "# c\na = 1   # one\n[t]\nb = 'x'\n";
  // No edits, a line set to what it already is, removal of keys that are absent, and a change
  // undone by a later edit: each ends with the same text.
  const std::vector<std::vector<std::string>> patches = {
      {}, {"a=1   # one"}, {"zz=-", "t.zz=-"}, {"a=2", "a=1   # one"}};
  fs::create_directory(path("d"));
  write("d/f.toml", text);
  // A second name: a rewrite would change the link count or the inode.
  ASSERT_EQ(link(path("d/f.toml").c_str(), path("d/hard.toml").c_str()), 0);
  // A relative target, which resolves inside d.
  ASSERT_EQ(symlink("f.toml", path("d/link.toml").c_str()), 0);
  // Times in the past, so any write would change them.
  const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path("d/f.toml").c_str(), past, 0), 0);
  struct stat before {};
  ASSERT_EQ(stat(path("d/f.toml").c_str(), &before), 0);
  // Both the file and the symbolic link to it.
  for (const std::string file : {"d/f.toml", "d/link.toml"}) {
    for (const auto& patch : patches) {
      SCOPED_TRACE(file + " with " + std::to_string(patch.size()) + " edits");
      std::vector<std::string> args = {"config", "patch", file};
      args.insert(args.end(), patch.begin(), patch.end());
      const Outcome outcome = run(args);
      EXPECT_EQ(outcome.status, 0) << outcome.err;
      struct stat after {};
      ASSERT_EQ(stat(path("d/f.toml").c_str(), &after), 0);
      // The same inode, so nothing replaced the file.
      EXPECT_EQ(after.st_ino, before.st_ino);
      // Still two names for the inode.
      EXPECT_EQ(after.st_nlink, 2U);
      EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
      // Even the change time is unchanged, so not even the metadata was touched.
      EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
      EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
      EXPECT_EQ(read("d/f.toml"), text);
      EXPECT_TRUE(fs::is_symlink(path("d/link.toml")));
    }
  }
  // No temporary in d.
  EXPECT_EQ(names("d"), (std::set<std::string>{"f.toml", "hard.toml", "link.toml"}));
  // Nothing to write, so a file that may not be written is no fault.
  ASSERT_EQ(chmod(path("d/f.toml").c_str(), 0444), 0);
  // As root the run becomes nobody, so the 0444 bits apply.
  const Outcome read_only =
      run({"config", "patch", "d/f.toml", "a=1   # one"}, {.as_nobody = geteuid() == 0});
  // Nothing to write: status 0.
  EXPECT_EQ(read_only.status, 0) << read_only.err;
  // A changed text is written, with a new time.
  ASSERT_EQ(chmod(path("d/f.toml").c_str(), 0644), 0);
  // A real change.
  const Outcome changed = run({"config", "patch", "d/f.toml", "a=2"});
  EXPECT_EQ(changed.status, 0) << changed.err;
  struct stat after {};
  ASSERT_EQ(stat(path("d/f.toml").c_str(), &after), 0);
  // The modification time has moved on from 1000000000.
  EXPECT_NE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

}  // namespace
