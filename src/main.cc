#include "config_command.h"
int main() { return 2; }
