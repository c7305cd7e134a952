// The reference that the launcher's start with a real JVM is measured
// against: the least any JNI launcher does to run a Java program. It loads
// jvm.dll, creates the VM with the options it is given, finds the main class
// and calls its main with no arguments, then destroys the VM:
//
//   bench_reference JVM_DLL MAIN_CLASS [VM_OPTION]...
//
// Exit code 0 when main returned, 1 when any step failed (said on standard
// error), 2 on a wrong command line.
#include <windows.h>

#include <jni.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using CreateJavaVm = jint(JNICALL*)(JavaVM**, void**, void*);

std::string narrow(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string result(size > 0 ? size - 1 : 0, '\0');
  if (size > 1) WideCharToMultiByte(CP_ACP, 0, text, -1, result.data(), size, nullptr, nullptr);
  return result;
}

int fail(const char* step) {
  std::fprintf(stderr, "bench_reference: %s failed\n", step);
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_reference JVM_DLL MAIN_CLASS [VM_OPTION]...\n");
    return 2;
  }
  HMODULE jvm = LoadLibraryW(argv[1]);
  if (jvm == nullptr) return fail("loading jvm.dll");
  const auto create = reinterpret_cast<CreateJavaVm>(reinterpret_cast<void*>(GetProcAddress(jvm, "JNI_CreateJavaVM")));
  if (create == nullptr) return fail("finding JNI_CreateJavaVM");

  std::vector<std::string> texts;
  for (int i = 3; i < argc; ++i) texts.push_back(narrow(argv[i]));
  std::vector<JavaVMOption> options;
  for (std::string& text : texts) options.push_back({text.data(), nullptr});
  JavaVMInitArgs initArgs{};
  initArgs.version = JNI_VERSION_1_2;
  initArgs.nOptions = static_cast<jint>(options.size());
  initArgs.options = options.data();
  initArgs.ignoreUnrecognized = JNI_TRUE;
  JavaVM* vm = nullptr;
  JNIEnv* env = nullptr;
  if (create(&vm, reinterpret_cast<void**>(&env), &initArgs) != JNI_OK) return fail("JNI_CreateJavaVM");

  std::string className = narrow(argv[2]);
  for (char& c : className) c = c == '.' ? '/' : c;
  jclass mainClass = env->FindClass(className.c_str());
  if (mainClass == nullptr) return fail("finding the main class");
  jmethodID main = env->GetStaticMethodID(mainClass, "main", "([Ljava/lang/String;)V");
  if (main == nullptr) return fail("finding main");
  jobjectArray arguments = env->NewObjectArray(0, env->FindClass("java/lang/String"), nullptr);
  if (arguments == nullptr) return fail("making the argument array");
  env->CallStaticVoidMethod(mainClass, main, arguments);
  const bool threw = env->ExceptionOccurred() != nullptr;
  if (threw) env->ExceptionDescribe();
  vm->DestroyJavaVM();
  return threw ? fail("main") : 0;
}
