// Starts programs in turn, round after round, and tells for each run how long
// it took from CreateProcessW to the moment the program noted
// (tests/fixtures/entry_stamp.h), and the peak working set it had then:
//
//   bench_driver ROUNDS LABEL COMMAND_LINE [LABEL COMMAND_LINE]...
//
// prints one line "LABEL MILLISECONDS PEAK_BYTES" per run. A first round that
// is not printed warms what a start finds warm in practice: the file cache,
// the launcher's Java version cache, the wineserver. The programs' own output
// goes to NUL. Exit code 1 when a run noted nothing (its exit code is said on
// standard error), 2 on a wrong command line.
//
//   bench_driver --first-line ROUNDS LABEL COMMAND_LINE [LABEL COMMAND_LINE]...
//
// measures instead up to the first line that the program writes on its
// standard output (a pipe; its standard input is one too, open until that
// line came, so that a program that stops at the end of its input does not
// stop before), and prints 0 as the peak.
//
//   bench_driver --service-peak SERVICE_NAME [--start]
//
// prints the peak working set in bytes of the process that runs the service.
// With --start it first starts the service and gives it 2 s of running, and
// stops it afterwards: while the driver runs, Wine keeps the service's
// process (a service that starts no program of its own) from being ended as
// the prefix's last one.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr DWORD kRunTimeoutMs = 10 * 60 * 1000;
// A process's end goes on after its handle is signalled (Wine tears down the
// Unix process and its server state): a start right after it would pay for
// that, and a program would be measured against the one before it.
constexpr DWORD kSettleMs = 100;

struct Program {
  std::wstring label;
  std::wstring commandLine;
};

struct Stamp {
  long long counter = 0;
  unsigned long long peakBytes = 0;
};

std::wstring stampPath() {
  wchar_t folder[MAX_PATH];
  const DWORD length = GetTempPathW(MAX_PATH, folder);
  return std::wstring(folder, length > 0 && length < MAX_PATH ? length : 0) + L"runvo-bench.stamp";
}

bool readStamp(const std::wstring& path, Stamp& stamp) {
  FILE* file = _wfopen(path.c_str(), L"rb");
  if (file == nullptr) return false;
  const bool read = std::fscanf(file, "%lld %llu", &stamp.counter, &stamp.peakBytes) == 2;
  std::fclose(file);
  return read;
}

HANDLE nulHandle() {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  return CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                     OPEN_EXISTING, 0, nullptr);
}

// The run's time in milliseconds up to its stamp; false when it noted nothing.
bool timeRun(const Program& program, const std::wstring& stampFile, HANDLE nul, double& milliseconds,
             Stamp& stamp) {
  DeleteFileW(stampFile.c_str());
  Sleep(kSettleMs);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = startup.hStdOutput = startup.hStdError = nul;
  PROCESS_INFORMATION process{};
  std::wstring commandLine = program.commandLine;  // CreateProcessW may write into it
  LARGE_INTEGER start;
  QueryPerformanceCounter(&start);
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    std::fprintf(stderr, "bench_driver: cannot start %ls (error %lu)\n", program.commandLine.c_str(),
                 GetLastError());
    return false;
  }
  CloseHandle(process.hThread);
  if (WaitForSingleObject(process.hProcess, kRunTimeoutMs) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
  DWORD exitCode = 0;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hProcess);
  if (!readStamp(stampFile, stamp)) {
    std::fprintf(stderr, "bench_driver: %ls noted nothing (exit code %lu): %ls\n", program.label.c_str(),
                 exitCode, program.commandLine.c_str());
    return false;
  }
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  milliseconds = 1000.0 * static_cast<double>(stamp.counter - start.QuadPart) / static_cast<double>(frequency.QuadPart);
  return true;
}

// An anonymous pipe whose end for this program is not inherited.
bool childPipe(HANDLE& read, HANDLE& write, bool childReads) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  if (!CreatePipe(&read, &write, &inheritable, 0)) return false;
  SetHandleInformation(childReads ? write : read, HANDLE_FLAG_INHERIT, 0);
  return true;
}

// The run's time in milliseconds up to the first line on its standard output.
bool timeFirstLine(const Program& program, HANDLE nul, double& milliseconds) {
  Sleep(kSettleMs);
  HANDLE outputRead, outputWrite, inputRead, inputWrite;
  if (!childPipe(outputRead, outputWrite, false)) {
    std::fprintf(stderr, "bench_driver: cannot create a pipe (error %lu)\n", GetLastError());
    return false;
  }
  if (!childPipe(inputRead, inputWrite, true)) {
    std::fprintf(stderr, "bench_driver: cannot create a pipe (error %lu)\n", GetLastError());
    CloseHandle(outputRead);
    CloseHandle(outputWrite);
    return false;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inputRead;
  startup.hStdOutput = outputWrite;
  startup.hStdError = nul;
  PROCESS_INFORMATION process{};
  std::wstring commandLine = program.commandLine;
  LARGE_INTEGER start, lineSeen{};
  QueryPerformanceCounter(&start);
  const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                      &startup, &process);
  CloseHandle(outputWrite);
  CloseHandle(inputRead);
  if (!started) {
    std::fprintf(stderr, "bench_driver: cannot start %ls (error %lu)\n", program.commandLine.c_str(), GetLastError());
    CloseHandle(outputRead);
    CloseHandle(inputWrite);
    return false;
  }
  CloseHandle(process.hThread);
  char buffer[4096];
  DWORD got = 0;
  bool lineCame = false;
  while (ReadFile(outputRead, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    if (!lineCame && std::memchr(buffer, '\n', got) != nullptr) {
      QueryPerformanceCounter(&lineSeen);
      lineCame = true;
      CloseHandle(inputWrite);
      inputWrite = nullptr;
    }
  }
  if (inputWrite != nullptr) CloseHandle(inputWrite);
  CloseHandle(outputRead);
  if (WaitForSingleObject(process.hProcess, kRunTimeoutMs) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
  DWORD exitCode = 0;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hProcess);
  if (!lineCame) {
    std::fprintf(stderr, "bench_driver: %ls wrote no line (exit code %lu): %ls\n", program.label.c_str(), exitCode,
                 program.commandLine.c_str());
    return false;
  }
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  milliseconds = 1000.0 * static_cast<double>(lineSeen.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
  return true;
}

bool queryProcess(SC_HANDLE service, SERVICE_STATUS_PROCESS& status) {
  DWORD needed = 0;
  return service && QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                         sizeof status, &needed);
}

// Starts the service and waits until it has run for a while; false when it
// did not reach running within 30 s.
bool startAndSettle(SC_HANDLE service) {
  constexpr DWORD kRunningMs = 2000;
  if (!service || !StartServiceW(service, 0, nullptr)) return false;
  SERVICE_STATUS_PROCESS status{};
  for (int polls = 0; polls < 300; ++polls) {
    if (!queryProcess(service, status)) return false;
    if (status.dwCurrentState == SERVICE_RUNNING) {
      Sleep(kRunningMs);
      return true;
    }
    Sleep(100);
  }
  return false;
}

int printServicePeak(const wchar_t* name, bool start) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE service =
      manager ? OpenServiceW(manager, name, SERVICE_QUERY_STATUS | (start ? SERVICE_START | SERVICE_STOP : 0))
              : nullptr;
  SERVICE_STATUS_PROCESS status{};
  const bool queried = (!start || startAndSettle(service)) && queryProcess(service, status);
  HANDLE process = queried && status.dwProcessId != 0
                       ? OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, status.dwProcessId)
                       : nullptr;
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  const bool measured = process && K32GetProcessMemoryInfo(process, &memory, sizeof memory);
  if (process) CloseHandle(process);
  if (start && service) {
    SERVICE_STATUS stopped{};
    ControlService(service, SERVICE_CONTROL_STOP, &stopped);
  }
  if (service) CloseServiceHandle(service);
  if (manager) CloseServiceHandle(manager);
  if (!measured) {
    std::fprintf(stderr, "bench_driver: no running process of service %ls (error %lu)\n", name, GetLastError());
    return 1;
  }
  std::printf("%llu\n", static_cast<unsigned long long>(memory.PeakWorkingSetSize));
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if ((argc == 3 || (argc == 4 && std::wcscmp(argv[3], L"--start") == 0)) &&
      std::wcscmp(argv[1], L"--service-peak") == 0) {
    return printServicePeak(argv[2], argc == 4);
  }
  const bool firstLine = argc > 1 && std::wcscmp(argv[1], L"--first-line") == 0;
  if (firstLine) {
    --argc;
    ++argv;
  }
  const int rounds = argc > 1 ? _wtoi(argv[1]) : 0;
  if (rounds < 1 || argc < 4 || argc % 2 != 0) {
    std::fprintf(stderr, "usage: bench_driver [--first-line] ROUNDS LABEL COMMAND_LINE [LABEL COMMAND_LINE]...\n"
                         "       bench_driver --service-peak SERVICE_NAME [--start]\n");
    return 2;
  }
  std::vector<Program> programs;
  for (int i = 2; i + 1 < argc; i += 2) programs.push_back({argv[i], argv[i + 1]});
  const std::wstring stampFile = stampPath();
  SetEnvironmentVariableW(L"RUNVO_BENCH_STAMP", stampFile.c_str());
  HANDLE nul = nulHandle();
  for (int round = 0; round <= rounds; ++round) {
    for (const Program& program : programs) {
      double milliseconds = 0;
      Stamp stamp;
      const bool timed = firstLine ? timeFirstLine(program, nul, milliseconds)
                                   : timeRun(program, stampFile, nul, milliseconds, stamp);
      if (!timed) return 1;
      if (round > 0) std::printf("%ls %.2f %llu\n", program.label.c_str(), milliseconds, stamp.peakBytes);
    }
    std::fflush(stdout);
  }
  DeleteFileW(stampFile.c_str());
  return 0;
}
