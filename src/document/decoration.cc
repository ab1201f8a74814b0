// The decoration of an entry found again from its offsets, and the scans of value sources.
#include <string>

#include "document/document.h"
#include "document/scan.h"
#include "document/spelling.h"

namespace corvel::document {

// Recovers an entry's decoration from the few offsets it keeps by scanning the bytes again: its
// key source, the blanks around its key and dots, where its key path begins, and the three texts
// of its value. Each scan reads through doc.rest, so it stops at the end of whichever buffer
// (input or own bytes) holds the offset. A key the program made (KeyForm::Made) has no source, so
// most of these give an absent Text for it. Values are split into leading, source and trailing
// texts, and container texts are split at their first line break.
Text key_source(const Document& doc, const Entry& entry) {
  if (entry.key_form == KeyForm::Made) {
    return {};
  }
  return {entry.key_begin,
          entry.key_begin + static_cast<std::uint32_t>(scan::key(doc.rest(entry.key_begin), 0))};
}

// A made key is decoded and then spelled into `scratch`, so the view returned is only good while
// `scratch` is unchanged.
std::string_view key_spelling(const Document& doc, const Entry& entry, std::string& scratch) {
  if (const Text source = key_source(doc, entry); source.present()) {
    return doc.view(source);
  }
  std::string decoded_scratch;
  const std::string_view decoded = doc.decoded_key(entry, decoded_scratch);
  scratch.clear();
  spell_key(decoded, scratch);
  return scratch;
}

// Runs from lead_begin up to the first key of the path, as scan::to_key finds it.
Text leaf_leading(const Document& doc, const Entry& entry) {
  if (entry.lead_begin == kNone) {
    return {};
  }
  return {entry.lead_begin, entry.lead_begin + static_cast<std::uint32_t>(
                                                   scan::to_key(doc.rest(entry.lead_begin), 0))};
}

// Only a leaf key has a lead_begin, so only a leaf has this text: the blanks after its key, up to
// "=" or "]".
Text leaf_trailing(const Document& doc, const Entry& entry) {
  if (entry.lead_begin == kNone) {
    return {};
  }
  const std::uint32_t end = key_source(doc, entry).end;
  return {end, end + static_cast<std::uint32_t>(scan::blanks(doc.rest(end), 0))};
}

Text dot_trailing(const Document& doc, const Entry& entry) {
  if (entry.key_form == KeyForm::Made) {
    return {};
  }
  const std::uint32_t end = key_source(doc, entry).end;
  const auto after = end + static_cast<std::uint32_t>(scan::blanks(doc.rest(end), 0));
  // This is absent unless a "." follows those blanks.
  return doc.byte_at(after) == '.' ? Text{end, after} : Text{};
}

Text dot_leading(const Document& doc, const Entry& entry) {
  if (entry.key_form == KeyForm::Made) {
    return {};
  }
  // Back over the blanks in front of the key, without leaving the buffer that holds it.
  const auto floor =
      static_cast<std::uint32_t>(entry.key_begin >= doc.input().size() ? doc.input().size() : 0);
  std::uint32_t at = entry.key_begin;
  // The floor is the input's size when the key lies in the own bytes, so the backward walk never
  // crosses into the input.
  while (at > floor && scan::is_blank(static_cast<char>(doc.byte_at(at - 1)))) {
    --at;
  }
  return at > floor && doc.byte_at(at - 1) == '.' ? Text{at, entry.key_begin} : Text{};
}

SpelledPath spelled_path(const Document& doc, const Entry& entry) {
  const std::uint32_t begin = leaf_leading(doc, entry).end;
  const std::string_view text = doc.rest(begin);
  std::size_t at = 0;
  std::uint32_t keys = 1;
  // Each pass steps over one key, its blanks, the "." and the blanks after it. For `port.http`
  // with begin 47 and key_begin 52, one pass reaches 52, so keys is 2.
  while (begin + at != entry.key_begin) {
    at = scan::key(text, at);
    at = scan::blanks(text, at) + 1;  // the "."
    at = scan::blanks(text, at);
    ++keys;
  }
  return {begin, keys};
}

ValueTexts value_texts(const Document& doc, const Entry& entry) {
  const std::string_view text = doc.rest(entry.value_begin);
  const std::size_t source = scan::blanks(text, 0);
  std::size_t source_end;
  // A long array read into elements knows where it ends.
  if (const std::uint32_t end = entry.kind == Kind::Array && entry.ref != kNone
                                    ? doc.element_list(entry.ref.list()).source_end
                                    : kNone;
      end != kNone && end > entry.value_begin + source && end <= entry.value_end &&
      doc.byte_at(end - 1) == ']') {
    // An array with a kept element list takes its recorded end, checked to lie inside the value
    // text just past a "]", so a long source is not rescanned.
    source_end = end - entry.value_begin;
  } else {
    source_end = scan::value(text, source);
  }
  const auto at = [&](std::size_t local) {
    return entry.value_begin + static_cast<std::uint32_t>(local);
  };
  // For `host = "a"  # name` this gives leading [34, 35), source [35, 38) and trailing [38, 46).
  return {{entry.value_begin, at(source)},
          {at(source), at(source_end)},
          {at(source_end), entry.value_end}};
}

SplitText split_at_line_break(const Document& doc, Text text) {
  if (!text.present()) {
    return {text, text};
  }
  const std::string_view bytes = doc.view(text);
  const std::size_t lf = bytes.find('\n');
  if (lf == std::string_view::npos) {
    // A text with no LF is all `rest`, and `before` is empty at its start.
    return {{text.begin, text.begin}, text};
  }
  // A CR LF line break begins at its CR.
  const std::size_t at = lf > 0 && bytes[lf - 1] == '\r' ? lf - 1 : lf;
  const std::uint32_t split = text.begin + static_cast<std::uint32_t>(at);
  return {{text.begin, split}, {split, text.end}};
}

std::uint32_t value_source_end(const Document& doc, std::uint32_t at) {
  return at + static_cast<std::uint32_t>(scan::value(doc.rest(at), 0));
}

}  // namespace corvel::document
