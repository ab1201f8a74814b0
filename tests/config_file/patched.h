// The tests' way to patch a text with command-line patch arguments.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvel/config_file.hpp"
#include "corvel/result.hpp"

namespace corvel::config_file {

/// `text` with the patch arguments `args` applied, read in the key language of `options`.
inline Result<std::string, Error> patched(std::string_view text,
                                          const std::vector<std::string>& args,
                                          const Options& options = {.keys = KeyLanguage::Toml}) {
  std::vector<KeyedPatch> patches;
  for (const std::string& arg : args) {
    Result<KeyedPatch, Error> patch = patch_argument(arg, options);
    if (!patch.ok()) {
      return Result<std::string, Error>::failure(patch.error());
    }
    patches.push_back(std::move(patch.value()));
  }
  return patch_toml(text, patches, options);
}

}  // namespace corvel::config_file
