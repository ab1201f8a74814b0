// Whether the text that `config get` prints for a value means what the suite's expected data
// says. Strings must match byte for byte; every other value is printed as the file spells it,
// so it is read back as TOML and compared with the suite's normalised spelling by value.
#pragma once

#include <string_view>

namespace corvel::conformance {

/// True when `printed` (without its final newline) means the leaf of type `type` ("string",
/// "integer", "float", "bool", "datetime", "datetime-local", "date-local", "time-local")
/// whose suite spelling is `expected`. A comment after a non-string value is ignored.
bool same_value(std::string_view type, std::string_view expected, std::string_view printed);

}  // namespace corvel::conformance
