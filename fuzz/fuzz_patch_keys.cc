// fuzz_patch with its patch arguments in the TOML key language.
#define CORVEL_FUZZ_KEYS_TOML
#include "fuzz_patch.cc"
