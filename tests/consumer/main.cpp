// Reads a value and patches a text through the installed corvel library; exits 0 only when
// every result is the one corvel-core itself gives.
#include <corvel/config_file.hpp>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace config_file = corvel::config_file;

namespace {

// The trailing comment on port shows how a comment after a value is handled when reading and
// patching.
constexpr std::string_view kText = "# The service.\n[server]\nport = 8080 # web\n";

// Reports a wrong result on standard error and passes `good` through, so main can combine the
// checks.
bool check(bool good, const char* what) {
  if (!good) {
    std::fprintf(stderr, "consumer: wrong result from %s\n", what);
  }
  return good;
}

}  // namespace

int main() {
  bool ok = true;

  const auto port = config_file::read_value(kText, config_file::Key("server.port"));
  // The value is returned together with its trailing comment, "8080 # web".
  ok &= check(port.ok() && port.value() == "8080 # web", "read_value(server.port)");
  const auto host = config_file::read_value(kText, config_file::Key("server.host"));
  // A missing key is not an error; it gives an empty optional.
  ok &= check(host.ok() && !host.value().has_value(), "read_value(server.host)");

  const std::vector<config_file::KeyedPatch> patches = {
      {config_file::Key("server.port"), {config_file::Patch::Set{"9090"}}},
      {config_file::Key("server.tls.enabled"), {config_file::Patch::Set{"true"}}},
  };
  const auto patched = config_file::patch_toml(kText, patches);
  // Setting port drops its comment. The new key lands in a [server.tls] table added after a blank
  // line.
  ok &= check(patched.ok() && patched.value() ==
                                  "# The service.\n[server]\nport = 9090\n\n"
                                  "[server.tls]\nenabled = true\n",
              "patch_toml");

  const std::vector<config_file::KeyedPatch> bad = {
      {config_file::Key("server.port.x"), {config_file::Patch::Set{"1"}}},
  };
  const auto refused = config_file::patch_toml(kText, bad);
  // Setting below server.port is refused, because port holds a value and not a table.
  ok &=
      check(!refused.ok() && refused.error().message == "'port' is not a table", "patch_toml(bad)");

  return ok ? 0 : 1;
}
