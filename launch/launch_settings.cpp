/*
 * Reads the configuration table once into a LaunchSettings value. Each field takes its key's text
 * or number, and each flag is a nonzero number. The output rolling limits stay unset when their
 * keys are absent, so the Java side keeps its defaults.
 */
#include "launch/launch_settings.h"

#include "payload/config_keys.h"

namespace runvo {

namespace {
// Tells an absent key from one set to zero: only a key found in the narrow table gives a number,
// so a missing rolling limit stays nullopt rather than 0.
std::optional<int> numberIfSet(const ConfigTable& table, std::int32_t key) {
  if (!table.narrow().contains(key)) return std::nullopt;
  return table.getInt(key);
}
}  // namespace

LaunchSettings readLaunchSettings(const ConfigTable& table) {
  // Only the first character of the flavour is kept; an empty flavour gives '\0', so
  // installerFlavour() is then false.
  const std::string flavour = table.getString(kKeyFlavour, 2);
  return {
      .flavour = flavour.empty() ? '\0' : flavour[0],
      .windowed = table.getInt(kKeyApplicationType) == kAppTypeWindowed,
      .mainClass = table.getString(kKeyMainClass),
      .vmOptions = table.getString(kKeyVmOptions),
      .arguments = table.getString(kKeyArguments),
      .jOptionsToVm = table.getInt(kKeyJOptionsToVm) != 0,
      .classPath = table.getString(kKeyClassPath),
      .applicationDirectory = table.getString(kKeyApplicationDirectory),
      .nativeLibraryPath = table.getString(kKeyNativeLibraryPath),
      .processCommFile = table.getInt(kKeyProcessCommFile) != 0,
      .standardError = {table.getInt(kKeyRedirectStderr) != 0, table.getString(kKeyStderrFile)},
      .standardOutput = {table.getInt(kKeyRedirectStdout) != 0, table.getString(kKeyStdoutFile)},
      .appendOutput = table.getInt(kKeyAppendOutput) != 0,
      .outputRolling = {.rollBytes = numberIfSet(table, kKeyOutputRollBytes),
                        .daily = table.getInt(kKeyOutputRollDaily) != 0,
                        .keptFiles = numberIfSet(table, kKeyOutputKeptFiles),
                        .keptDays = numberIfSet(table, kKeyOutputKeptDays)},
      .onOutOfMemory = parseOutOfMemoryAction(table.getString(kKeyOnOutOfMemory)),
  };
}

}  // namespace runvo
