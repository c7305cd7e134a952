// The JVM options that make the JVM's own failures heal and leave their
// traces where the operator looks: an OutOfMemoryError ends the JVM (so the
// host's restart policy brings it back), perhaps after a heap dump, and a
// crash writes its error file into the service's log folder.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runvo {

enum class OutOfMemoryAction { Keep, Restart, Dump };

// "restart", "dump" or "keep" (any case); none for another text.
std::optional<OutOfMemoryAction> parseOutOfMemoryAction(std::string_view text);

// The JVM's error file in a folder: "%p" is the JVM's process id.
inline constexpr std::string_view kErrorFilePattern = "hs_err_pid%p.log";

// The options to add for `action` (none: the configuration does not say,
// nothing is added for out of memory) and the error file, in `logFolder`
// (empty: no folder known, neither the error file nor the dump's place is
// given). An option the user's own options already name, in either sign or
// with any value, is left out: the user's choice wins.
std::vector<std::string> failureOptions(std::optional<OutOfMemoryAction> action, std::string_view logFolder,
                                        const std::vector<std::string>& userOptions);

}  // namespace runvo
