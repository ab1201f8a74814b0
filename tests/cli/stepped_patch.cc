// `corvel-core config patch` with a stop at one step of the file's replacement, so that a test
// can send a signal at exactly that moment:
//
//   stepped_patch STEP FILE KEY=LITERAL ...
//
// STEP is created, written, named or room-reserved. Each time the replacement reaches it, the
// program writes the step's name and a newline to fd 3 and then waits until fd 4 reaches its
// end (the test closes its end once it has sent the signal).
#include <unistd.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "command/config_command.h"
#include "command/console.h"
#include "files/file_rewrite.h"
#include "files/platform.h"

namespace {

using corvel::files::ReplaceStep;

std::string_view step_name(ReplaceStep step) {
  switch (step) {
    case ReplaceStep::Created:
      return "created";
    case ReplaceStep::Written:
      return "written";
    case ReplaceStep::Named:
      return "named";
    case ReplaceStep::RoomReserved:
      return "room-reserved";
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  corvel::command::start_up();
  if (argc < 3) {
    return 2;
  }
  const std::string stop_at = argv[1];
  const std::vector<std::string> arguments(argv + 3, argv + argc);
  return corvel::command::patch_command(argv[2], arguments, [&](ReplaceStep step) {
    if (step_name(step) != stop_at) {
      return;
    }
    const std::string line = stop_at + "\n";
    (void)corvel::files::write_all(3, line);
    char byte;
    while (read(4, &byte, 1) > 0) {
    }
  });
}
