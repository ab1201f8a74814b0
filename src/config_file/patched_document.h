// patch_toml in two steps, for a caller that writes the new text straight to a file: apply
// every patch first, then write, so that a failed patch list writes nothing.
#pragma once

#include <span>
#include <string_view>

#include "corvel/config_file.hpp"
#include "document/document.h"
#include "document/writer.h"

namespace corvel::config_file {

/// A config document with a patch list applied to it.
class PatchedDocument {
 public:
  /// Parses `text`, which must outlive the result, and applies `patches` in order. Fails with
  /// the one message that patch_toml gives.
  static Result<PatchedDocument> patch(std::string_view text, std::span<const KeyedPatch> patches);

  /// Gives the new whole text to `sink`, in pieces. Cannot fail.
  void write(document::OutputSink& sink) const { document::write_document(doc_, sink); }

 private:
  explicit PatchedDocument(document::Document doc) : doc_(std::move(doc)) {}

  document::Document doc_;
};

}  // namespace corvel::config_file
