// The program entry: start-up, the help text and the version line, and the run of what the
// command line asks for.
#include <cstddef>
#include <span>
#include <string_view>

#include "command/command_line.h"
#include "command/config_command.h"
#include "command/console.h"

namespace {

using corvel::command::print_line;
using corvel::command::Stream;

// CORVEL_VERSION is the CMake project's version, set by the build.
constexpr std::string_view kVersionLine = "corvel-core " CORVEL_VERSION;

// The help text, as a raw string so that its quotes and backslashes (the \e and \xHH it names)
// print exactly as written. It ends without a newline because print_line adds the final one. The
// options, exit statuses and the CORVEL_TOML_VERSION variable it lists must match what
// read_command_line and config_command actually do.
constexpr std::string_view kHelp = R"help(usage: corvel-core config get FILE KEY
       corvel-core config patch FILE KEY=LITERAL ...
       corvel-core [OPTION ...] config get|patch [OPTION | OPERAND ...]
       corvel-core --help | --version

Reads and edits TOML config files in place.

  config get FILE KEY  print the value at KEY in FILE
  config patch FILE KEY=LITERAL ...
                       set each KEY to LITERAL (remove it where LITERAL is -)
                       and rewrite FILE, keeping the rest of it as it was; a
                       file that would come out the same is left untouched

KEY is a dotted key path such as server.port: each piece is a key's text.
LITERAL is a TOML value, written into the file as given: 8080, true, [1, 2],
or "text" with its quotes, which the shell must keep: 'name="web"'.
A FILE of - is standard input, and patch then prints the new text on
standard output; a file named - is ./-.

With --keys toml, KEY is a TOML key path, 'target."cfg(unix)".dependencies',
and a key in it may take selectors: [N] element or member N (-1 the last),
[KEY = LITERAL] the members whose KEY holds that value, [= LITERAL] the
elements equal to it: 'bin[0].name', 'package[name = "serde"].version'.
patch then edits elements and members too, and KEY+=LITERAL appends LITERAL
to the array at KEY (KEY[N]+=LITERAL inserts it as element N). What it makes
it writes in the file's own style: where sorted keys or its relatives put it,
quoted, indented and spaced as its siblings, with the blank lines, array
layout and line breaks (CR LF too) that the file has; a set keeps the old
value's comment and a removal a group's comment.

Options go before config or anywhere after the operation, each of --json,
--diff, --check and --existing at most once; -- ends them, so that
'config patch -- --diff x=1' edits a file named --diff:
  --json               get prints what it finds as one line of JSON
  --diff               patch writes nothing and prints a unified diff of what
                       it would change
  --check              patch writes and prints nothing, and exits with 0 when
                       FILE is up to date, 1 when the patch would change it,
                       2 when it cannot tell
  --existing           patch creates nothing: each KEY must name an entry that
                       is there, and FILE must exist
  --toml VERSION       read FILE and the literals as TOML 1.0 (the default) or
                       1.1, which allows inline tables over several lines with
                       comments and a trailing comma, \e and \xHH escapes and
                       times without seconds; also --toml=VERSION
  --keys LANGUAGE      read each KEY as a plain dotted path (the default) or,
                       with toml, as a TOML key path; also --keys=LANGUAGE
  -h, --help           print this help and exit (before config only)
  -V, --version        print the version and exit (before config only)

Environment:
  CORVEL_TOML_VERSION  the TOML version where no --toml option is given

Exit status: 0 success; 1 the file could not be read or written, it or a
literal is not valid TOML, or get found nothing; 2 a usage fault; 101
printing failed. With --check, as diff(1) gives them: 0 FILE is up to date,
1 the patch would change it, 2 it cannot tell (a usage fault, a KEY or
LITERAL that does not parse, a FILE that cannot be read or is not TOML, an
edit that cannot apply), with the message on standard error.

The manual page tells the rest: man corvel-core)help";

}  // namespace

int main(int argc, char** argv) {
  // Runs before anything can print. Standard streams that are closed get /dev/null in their place,
  // and SIGPIPE is ignored, so a failed print comes back as status 101 instead of killing the
  // process.
  corvel::command::start_up();
  // The span covers argc entries: the program name and the arguments, but not the null pointer
  // after them. read_command_line checks that the program name is valid UTF-8 but reads options
  // only from the second entry on.
  const corvel::command::CommandLine line = corvel::command::read_command_line(
      std::span<char* const>(argv, static_cast<std::size_t>(argc)));
  // Every case except Command prints and returns at once. Help and the version line go to standard
  // output with status 0, and a usage fault goes to standard error with status 2. If that print
  // fails, print_line reports it on stderr and returns 101 instead.
  switch (line.request) {
    case corvel::command::Request::Help:
      return print_line(Stream::Out, kHelp, 0);
    case corvel::command::Request::Version:
      return print_line(Stream::Out, kVersionLine, 0);
    case corvel::command::Request::Fault:
      return print_line(Stream::Err, line.fault, 2);
    case corvel::command::Request::Command:
      break;
  }
  // The operands start with the operation, and the options and any "--" have already been taken
  // out. The returned status becomes the exit status: 0, 1, 2 or 101, or with --check 0, 1 or 2 as
  // the help text describes.
  return corvel::command::config_command(line.operands, line.options);
}
