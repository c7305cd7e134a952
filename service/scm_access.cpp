/*
 * Opens handles to the Service Control Manager and to a service, reads a service's registered
 * program and account, and checks whether that program is this executable. ownRegistration
 * combines reading and checking, and prints a refusal on standard output when either step fails.
 * printFailure and printReason write a line on standard output, then the system's text for an
 * error code on standard error.
 */
#include "service/scm_access.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "util/paths.h"

#include "util/win_text.h"

namespace runvo {

UniqueServiceHandle openManager(DWORD access) { return UniqueServiceHandle(OpenSCManagerA(nullptr, nullptr, access)); }

UniqueServiceHandle openService(const UniqueServiceHandle& manager, const std::string& name, DWORD access) {
  return UniqueServiceHandle(OpenServiceW(manager.get(), fromUtf8(name).c_str(), access));
}

bool isThisExecutable(const char* registeredPath) {
  // A null path is read as empty.
  std::string_view registered = registeredPath ? registeredPath : "";
  const bool quoted = !registered.empty() && registered.front() == '"';
  if (quoted) registered.remove_prefix(1);
  const std::string& own = modulePath();
  // The registered path must begin with the module path, compared without regard to case.
  if (registered.size() < own.size() || _strnicmp(registered.data(), own.c_str(), own.size()) != 0) return false;
  // The program ends where its path does: "svc.exe.old" is another file.
  const std::string_view rest = registered.substr(own.size());
  // With an own path of C:\svc.exe, the registered "C:\svc.exe" -k leaves `" -k`, which matches,
  // while C:\svc.exe.old leaves .old, which does not.
  return rest.empty() || rest.front() == (quoted ? '"' : ' ');
}

std::optional<Registered> registeredConfig(SC_HANDLE service) {
  DWORD needed = 0;
  // This first call, with no buffer, only learns the size in bytes the configuration needs.
  QueryServiceConfigW(service, nullptr, 0, &needed);
  // A uint64_t buffer keeps the structure aligned, and the extra element covers the rounding down:
  // a need of 100 bytes gives 13 elements, which is 104 bytes.
  std::vector<std::uint64_t> buffer(needed / sizeof(std::uint64_t) + 1);
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  if (needed == 0 || !QueryServiceConfigW(service, config, static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t)),
                                          &needed)) {
    return std::nullopt;
  }
  // Missing path or account fields become empty strings rather than failures.
  return Registered{config->lpBinaryPathName ? toNarrow(config->lpBinaryPathName) : std::string(),
                    config->lpServiceStartName ? config->lpServiceStartName : L""};
}

std::optional<Registered> ownRegistration(SC_HANDLE service, const std::string& name, std::string_view verb,
                                          std::string_view advice) {
  std::optional<Registered> registered = registeredConfig(service);
  if (!registered) {
    // The error printed is whatever the failed query left behind.
    printFailure("Could not read the registration of service.", GetLastError());
    return std::nullopt;
  }
  if (isThisExecutable(registered->program.c_str())) return registered;
  std::printf("Could not %.*s service: '%s' is registered to %s, not to this executable %s; nothing was changed. %.*s\n",
              static_cast<int>(verb.size()), verb.data(), utf8InAnsi(name).c_str(), registered->program.c_str(),
              modulePath().c_str(), static_cast<int>(advice.size()), advice.data());
  return std::nullopt;
}

void printReason(DWORD error) {
  // Standard output is flushed first so that the line already printed appears before its reason
  // when both streams share a console.
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", systemErrorText(error).c_str());
  std::fflush(stderr);
}

void printFailure(std::string_view line, DWORD error) {
  std::printf("%.*s\n", static_cast<int>(line.size()), line.data());
  printReason(error);
}

}  // namespace runvo
