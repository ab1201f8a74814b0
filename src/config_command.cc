#include "config_command.h"
namespace corvel::cli {
int config_command(const std::vector<std::string>&) { return 2; }
}  // namespace corvel::cli
