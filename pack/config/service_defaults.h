// What a new service gets where its config says nothing: the config `init`
// writes (and so the quick path) carries these fields, and the Maven plugin
// has `build --service-defaults` fill them into the config it writes. One
// table, so the three give the same service; a config file written by hand
// keeps the launcher's own defaults, which existing executables rely on.
#pragma once
#include <span>
#include <string_view>

namespace runvo::pack {

struct ServiceDefault {
  std::string_view table;  // "service"
  std::string_view field;  // "interactive"
  std::string_view value;  // as TOML writes it: false, 'on-failure'
  // Why, for the comment above the field in the config init writes; lines
  // joined by '\n', each written after "# ".
  std::string_view why;
};

// In the order init writes them, grouped by table, [service] first. A new
// default is one more row here (and a row in pack/README.md's table of them).
std::span<const ServiceDefault> serviceDefaults();

}  // namespace runvo::pack
