/*
 * Builds the JVM options that handle the JVM's own failures, and parses the out-of-memory action
 * they depend on from text. Each generated option is compared with the user's options by its bare
 * "-XX:" name. If the user gives the same name, with either sign or any value, the generated
 * option is dropped.
 */
#include "launch/failure_options.h"

#include <algorithm>
#include <array>

#include "util/text.h"

namespace runvo {

namespace {
// The name of a "-XX:" option: "-XX:+Name", "-XX:-Name" and "-XX:Name=value" give "Name".
std::string_view advancedOptionName(std::string_view option) {
  constexpr std::string_view kPrefix = "-XX:";
  // An option without the "-XX:" prefix yields an empty name, which equals none of the names
  // looked up here.
  if (!option.starts_with(kPrefix)) return {};
  std::string_view name = option.substr(kPrefix.size());
  if (!name.empty() && (name.front() == '+' || name.front() == '-')) name.remove_prefix(1);
  // Examples: "-XX:+HeapDumpOnOutOfMemoryError" yields "HeapDumpOnOutOfMemoryError", and
  // "-XX:HeapDumpPath=C:\logs" yields "HeapDumpPath".
  return name.substr(0, name.find('='));
}

bool userNames(const std::vector<std::string>& userOptions, std::string_view name) {
  return std::ranges::any_of(userOptions,
                             [&](const std::string& option) { return advancedOptionName(option) == name; });
}

// Any of these in the user's options is their own answer to an OutOfMemoryError.
constexpr std::array<std::string_view, 3> kOutOfMemoryChoices = {"ExitOnOutOfMemoryError", "CrashOnOutOfMemoryError",
                                                                  "OnOutOfMemoryError"};

std::string inFolder(std::string_view folder, std::string_view name) {
  std::string path(folder);
  // A folder "C:\logs" gets a backslash, giving "C:\logs\hs_err_pid%p.log". A folder already
  // ending in either separator is used as it is.
  if (!path.ends_with('\\') && !path.ends_with('/')) path += '\\';
  return path + std::string(name);
}
}  // namespace

std::optional<OutOfMemoryAction> parseOutOfMemoryAction(std::string_view text) {
  if (equalsIgnoringAsciiCase(text, "restart")) return OutOfMemoryAction::Restart;
  if (equalsIgnoringAsciiCase(text, "dump")) return OutOfMemoryAction::Dump;
  if (equalsIgnoringAsciiCase(text, "keep")) return OutOfMemoryAction::Keep;
  return std::nullopt;
}

std::vector<std::string> failureOptions(std::optional<OutOfMemoryAction> action, std::string_view logFolder,
                                        const std::vector<std::string>& userOptions) {
  std::vector<std::string> options;
  auto add = [&](std::string_view name, std::string option) {
    if (!userNames(userOptions, name)) options.push_back(std::move(option));
  };
  const bool userChoseOutOfMemoryEnd = std::ranges::any_of(
      kOutOfMemoryChoices, [&](std::string_view name) { return userNames(userOptions, name); });
  if ((action == OutOfMemoryAction::Restart || action == OutOfMemoryAction::Dump) && !userChoseOutOfMemoryEnd) {
    // This option is pushed directly rather than through add. It is left out when the user named
    // any of the three out-of-memory choices, not only this one. Keep or no action adds nothing
    // here.
    options.push_back("-XX:+ExitOnOutOfMemoryError");
  }
  if (action == OutOfMemoryAction::Dump) {
    add("HeapDumpOnOutOfMemoryError", "-XX:+HeapDumpOnOutOfMemoryError");
    // The dump's place is the folder itself, while the error file below is a file pattern inside
    // it.
    if (!logFolder.empty()) add("HeapDumpPath", "-XX:HeapDumpPath=" + std::string(logFolder));
  }
  if (!logFolder.empty()) add("ErrorFile", "-XX:ErrorFile=" + inFolder(logFolder, kErrorFilePattern));
  return options;
}

}  // namespace runvo
