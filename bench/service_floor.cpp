// The floor that the service host's memory is measured against: the least
// a Windows service process does. It registers its control handler, reports
// running and waits for the stop. Its one argument is the service's name,
// which the dispatcher matches against the one it starts.
#include <windows.h>

namespace {
SERVICE_STATUS_HANDLE statusHandle = nullptr;
HANDLE stopEvent = nullptr;

void report(DWORD state) {
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
  SetServiceStatus(statusHandle, &status);
}

DWORD WINAPI control(DWORD code, DWORD, LPVOID, LPVOID) {
  if (code == SERVICE_CONTROL_STOP) SetEvent(stopEvent);
  return NO_ERROR;
}

void WINAPI serviceMain(DWORD, LPWSTR* argv) {
  stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  statusHandle = RegisterServiceCtrlHandlerExW(argv[0], control, nullptr);
  if (statusHandle == nullptr) return;
  report(SERVICE_RUNNING);
  WaitForSingleObject(stopEvent, INFINITE);
  report(SERVICE_STOPPED);
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  const SERVICE_TABLE_ENTRYW table[] = {{argv[1], serviceMain}, {nullptr, nullptr}};
  return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
