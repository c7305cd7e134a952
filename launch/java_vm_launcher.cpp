/*
 * Creates a Java VM through the loaded JVM's JNI_CreateJavaVM, calls the runtime launcher class's
 * main with the launch arguments, then destroys the VM. createVm assembles the options in order:
 * property options first, then the failure options, then the user's VM options, then the class
 * path option last. It keeps them in static storage that the VM points into. The VM and its JNIEnv
 * live in one static Vm, so invokeMain and DestroyJavaVM depend on createVm having succeeded
 * first.
 */
#include "launch/java_vm_launcher.h"


#include <jni.h>

#include "diag/log.h"
#include "launch/class_path.h"
#include "launch/failure_options.h"
#include "launch/launch_rules.h"
#include "launch/vm_options.h"
#include "payload/config_keys.h"
#include "payload/environment.h"
#include "payload/expand.h"
#include "payload/extraction_names.h"
#include "util/paths.h"
#include "util/unique_handle.h"
#include "util/win_text.h"

namespace runvo {

namespace {
constexpr char kMainSignature[] = "([Ljava/lang/String;)V";

// There is one instance per process. createVm fills it, and invokeMain and launchJavaApplication
// read it.
struct Vm {
  JavaVM* vm = nullptr;
  JNIEnv* env = nullptr;
};

Vm& vm() {
  static Vm instance;
  return instance;
}

// Answers the class path builder's questions from the real file system and environment. It holds
// references to the settings and values, so it must not outlive them; createVm uses it only as a
// temporary during buildClassPathOption.
class MachineClassPathSources final : public ClassPathSources {
 public:
  MachineClassPathSources(const LaunchSettings& settings, const ProcessValues& values)
      : settings_(settings), values_(values.launcher), extractedPaths_(values.extractedPaths) {}

  bool exists(const std::string& path) const override { return pathExists(path); }

  std::optional<std::vector<std::string>> directoryNames(const std::string& directory) const override {
    // What this run has just extracted needs no listing (a costly one under Wine).
    const std::string& extraction = values_.extractionDirectory;
    // Only the extraction folder and its "user" subfolder are answered from the extracted-path
    // list. Any other folder, including deeper ones under these, is listed on disk.
    if (!extraction.empty() && directory == extraction) return extractedFolderListing(extractedPaths_, "");
    if (!extraction.empty() && directory == extraction + "\\user") return extractedFolderListing(extractedPaths_, "user");
    std::vector<std::string> names;
    WIN32_FIND_DATAA entry;
    UniqueFindHandle search(FindFirstFileA((directory + "\\*").c_str(), &entry));
    // A listing that fails is an empty one where the path exists (a file, a drive's empty root).
    if (!search) return pathExists(directory) ? std::optional(names) : std::nullopt;
    do {
      const std::string_view name = entry.cFileName;
      // The "." and ".." entries are skipped so that only real names reach the builder.
      if (name != "." && name != "..") names.emplace_back(name);
    } while (FindNextFileA(search.get(), &entry));
    return names;
  }

  std::string absolute(std::string_view path) const override { return absoluteAgainstLauncher(path); }

  std::optional<std::string> variable(const std::string& name) const override {
    std::string value = environmentVariable(name.c_str());
    // An empty value alone cannot tell an unset variable from an empty one. The variable counts as
    // absent only when GetEnvironmentVariableA also reports ERROR_ENVVAR_NOT_FOUND; a variable
    // that is set but empty yields an empty string.
    if (value.empty() && GetEnvironmentVariableA(name.c_str(), nullptr, 0) == 0 &&
        GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
      return std::nullopt;
    }
    return value;
  }

  std::string expanded(std::string text) const override {
    expandVariablesInPlace(text, values_);
    return text;
  }

  std::string applicationDirectory() const override {
    return fullPath(settings_.applicationDirectory, /*keepCase=*/true);
  }

 private:
  const LaunchSettings& settings_;
  const LauncherValues& values_;
  const std::vector<std::string>& extractedPaths_;
};

// The options for the JVM's own failures go before the user's, which the
// JVM reads later: an option the user gives in any form wins.
void addFailureOptions(const LaunchSettings& settings, const ProcessValues& values, std::vector<std::string>& options,
                       std::size_t usersFrom) {
  // Example: with three property options (usersFrom 3) and user options at positions 3 to 5, the
  // failure options are inserted at 3 and the user's options shift after them.
  const std::vector<std::string> users(options.begin() + static_cast<std::ptrdiff_t>(usersFrom), options.end());
  const std::vector<std::string> added = failureOptions(settings.onOutOfMemory, values.serviceLogFolder, users);
  options.insert(options.begin() + static_cast<std::ptrdiff_t>(usersFrom), added.begin(), added.end());
}

Status createVm(const LaunchSettings& settings, const ProcessValues& values, const LoadedJvm& jvm,
                const ArgumentVector& arguments, const LaunchHooks& hooks) {
  std::vector<std::string> options = propertyOptions(settings, values);
  // usersFrom marks where collectVmOptions starts appending. This lets addFailureOptions slot its
  // options exactly between the property options and the user's options.
  const std::size_t usersFrom = options.size();
  auto directives = collectVmOptions(settings, values, arguments, options);
  if (!directives) return directives.takeError();
  addFailureOptions(settings, values, options, usersFrom);
  auto classPath = buildClassPathOption(*directives, settings, values.launcher.extractionDirectory,
                                        MachineClassPathSources(settings, values));
  if (!classPath) return classPath.takeError();
  // The class path option goes after every user option, so the JVM reads it last.
  options.push_back(std::move(*classPath));

  writeLog("vmoption count %d", static_cast<int>(options.size()));
  // The VM keeps pointers into these for its whole life.
  static std::vector<std::string> kept;
  static std::vector<JavaVMOption> vmOptions;
  kept = std::move(options);
  // Each call replaces both vectors. vmOptions is rebuilt only after the move, so its pointers
  // refer to the strings now held in kept.
  vmOptions.clear();
  for (std::size_t i = 0; i < kept.size(); ++i) {
    writeLog("vmoption %d: %s", static_cast<int>(i), kept[i].c_str());
    vmOptions.push_back({kept[i].data(), nullptr});
  }
  static char exitHookName[] = "exit";
  // The "exit" option carries the hook as its extraInfo, which the VM calls when it exits. It is
  // appended after all the text options, so it is not logged with them.
  if (hooks.onVmExit != nullptr) vmOptions.push_back({exitHookName, reinterpret_cast<void*>(hooks.onVmExit)});
  JavaVMInitArgs initArgs{};
  initArgs.version = JNI_VERSION_1_2;
  initArgs.nOptions = static_cast<jint>(vmOptions.size());
  initArgs.options = vmOptions.data();
  // With ignoreUnrecognized, the VM skips non-standard options it does not know instead of
  // refusing to start.
  initArgs.ignoreUnrecognized = JNI_TRUE;

  writeLog("Creating JVM");
  Vm& v = vm();
  // A missing entry point becomes -1 and takes the same failure path as a nonzero return from
  // JNI_CreateJavaVM.
  const long created = jvm.createJavaVm == nullptr
                           ? -1
                           : jvm.createJavaVm(reinterpret_cast<void**>(&v.vm), reinterpret_cast<void**>(&v.env),
                                              &initArgs);
  if (created != 0) {
    writeErrorLog("could not initialize JVM");
    Failure failure = silentFailure("creating the Java VM");
    // The VM has usually said why on standard error already (an unknown option).
    failure.notes.push_back("The Java VM could not be created (JNI_CreateJavaVM returned " + std::to_string(created) +
                            ").");
    return failure;
  }
  return done();
}

WideString wideRedirectionFile(const OutputRedirection& redirection, const LauncherValues& values) {
  return WideString(asPortable(toWide(redirectionFile(redirection, values), fileCodePage())));
}

LaunchTexts launchTexts(const LaunchSettings& settings, const LauncherValues& values) {
  std::string configured = settings.arguments;
  // Only the configured arguments are expanded. The main class text is converted as written.
  expandVariablesInPlace(configured, values);
  return {
      .mainClass = WideString(asPortable(toWide(settings.mainClass, CP_ACP))),
      .standardErrorFile = wideRedirectionFile(settings.standardError, values),
      .standardOutputFile = wideRedirectionFile(settings.standardOutput, values),
      .configuredArguments = WideString(asPortable(toWide(configured, CP_ACP))),
  };
}

// The installer flavour's first-run hook, when its marker exists.
// Whether the launch goes on.
Outcome<bool> checkFirstRun(JNIEnv* env, const LaunchSettings& settings) {
  const std::string marker =
      fullPath(settings.applicationDirectory, /*keepCase=*/true) + "\\.kestrelix\\firstrun";
  // Without the marker, the launch goes on and no Java code is called.
  if (!pathExists(marker)) return true;
  jclass firstRun = env->FindClass("com/kestrelix/runtime/launcher/FirstRun");
  if (firstRun == nullptr) return keyedFailure(kMsgInternalError, "14", "finding the first-run class");
  jmethodID method = env->GetStaticMethodID(firstRun, "firstRun", "()Z");
  if (method == nullptr) return keyedFailure(kMsgInternalError, "15", "finding the first-run method");
  const jboolean goOn = env->CallStaticBooleanMethod(firstRun, method);
  // An exception from the hook is described on standard error and stops the launch with false,
  // which invokeMain then reports as done rather than as a failure.
  if (env->ExceptionOccurred() != nullptr) {
    env->ExceptionDescribe();
    return false;
  }
  return goOn != JNI_FALSE;
}

Outcome<jobjectArray> javaStringArray(JNIEnv* env, const ArgumentVector& launch) {
  writeLog("param count: %d", static_cast<int>(launch.size()));
  jclass stringClass = env->FindClass("java/lang/String");
  // Elements start as null and are filled in order. The first string that cannot be created stops
  // the loop with an abort failure.
  jobjectArray array = env->NewObjectArray(static_cast<jsize>(launch.size()), stringClass, nullptr);
  if (array == nullptr) {
    writeErrorLog("paramArray could not be created");
    return abortFailure("creating the argument array");
  }
  for (std::size_t i = 0; i < launch.size(); ++i) {
    writeLog("param %d: %s", static_cast<int>(i), toNarrow(asWin(launch[i])).c_str());
    // The UTF-16 text goes to Java as the process received it.
    jstring text = env->NewString(reinterpret_cast<const jchar*>(launch[i].data()), static_cast<jsize>(launch[i].size()));
    if (text == nullptr) {
      writeErrorLog("jstr could not be created");
      return abortFailure("creating an argument string");
    }
    env->SetObjectArrayElement(array, static_cast<jsize>(i), text);
  }
  return array;
}

// Done when main returned without an exception or the first-run check
// stopped the launch; an exception from main is a silent failure.
Status invokeMain(const LaunchSettings& settings, const ProcessValues& values, const ArgumentVector& arguments,
                  const LaunchHooks& hooks) {
  JNIEnv* env = vm().env;
  // The installer flavour picks both the first-run check and a different launcher class.
  if (settings.installerFlavour()) {
    auto goOn = checkFirstRun(env, settings);
    if (!goOn) return goOn.takeError();
    if (!*goOn) {
      writeLog("checkFirstRun stopped further execution");
      return done();
    }
  }
  const char* className = settings.installerFlavour() ? "com/kestrelix/runtime/launcher/WinLauncher"
                                                      : "com/runvo/runtime/WinLauncher";
  writeLog("main class: %s", className);
  jclass launcherClass = env->FindClass(className);
  if (launcherClass == nullptr) {
    writeErrorLog("could not find main class");
    return keyedFailure(kMsgMainClassMissing, std::nullopt, "finding the runtime launcher class");
  }
  jmethodID mainMethod = env->GetStaticMethodID(launcherClass, "main", kMainSignature);
  if (mainMethod == nullptr) {
    writeErrorLog("could not find main method");
    return keyedFailure(kMsgMainMethodMissing, std::nullopt, "finding the runtime launcher's main");
  }
  // The launch arguments are built only after the class and main are found, so a missing class
  // fails before any argument work.
  auto launch = launchArguments(settings, launchTexts(settings, values.launcher), arguments);
  if (!launch) return launch.takeError();
  auto array = javaStringArray(env, *launch);
  if (!array) return array.takeError();
  writeLog("calling main");
  // onMainCalled runs after every step here that can fail, just before main itself.
  if (hooks.onMainCalled != nullptr) hooks.onMainCalled();
  env->CallStaticVoidMethod(launcherClass, mainMethod, *array);
  writeLog("main returned");
  if (env->ExceptionOccurred() != nullptr) {
    writeErrorLog("an exception occured");
    env->ExceptionDescribe();
    writeErrorLog("could not call main");
    // launchJavaApplication returns this failure before it reaches DestroyJavaVM.
    return silentFailure("calling main");
  }
  return done();
}
}  // namespace

std::string redirectionFile(const OutputRedirection& redirection, const LauncherValues& values) {
  if (!redirection.enabled) return {};
  std::string file = redirection.file;
  expandVariablesInPlace(file, values);
  // A name starting with '$' is kept as it is; any other name is resolved to a full path with its
  // case kept. For example, "$stdout" stays unchanged.
  return file.starts_with('$') ? file : fullPath(file, /*keepCase=*/true);
}

Status launchJavaApplication(const LaunchSettings& settings, const ProcessValues& values, const LoadedJvm& jvm,
                             const ArgumentVector& arguments, const LaunchHooks& hooks) {
  // Each step's failure is returned unchanged. DestroyJavaVM is reached only after main returned
  // without an exception or the first-run check stopped the launch, and it waits until the VM's
  // non-daemon threads have ended.
  if (auto created = createVm(settings, values, jvm, arguments, hooks); !created) return created;
  writeLog("JVM created");
  if (auto called = invokeMain(settings, values, arguments, hooks); !called) return called;
  writeLog("dest JVM");
  vm().vm->DestroyJavaVM();
  writeLog("launch done");
  return done();
}

}  // namespace runvo
