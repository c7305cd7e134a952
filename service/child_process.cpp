/*
 * Starts the application's child and the administrator's helper programs, and later talks to the
 * child. Each process is created suspended, put into a job that ends it and everything it starts
 * once the job's last handle closes, given its priority and affinity, and only then resumed. The
 * child's standard input is an anonymous pipe. The host keeps that pipe's write end for the stop
 * line and thread dump requests. The ready event reaches the child as a handle value in an
 * environment variable, set only around its CreateProcessW call, which the child then takes out
 * with takeReadyEvent.
 */
#include "service/child_process.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "diag/log.h"
#include "service/output_pump.h"
#include "util/win_text.h"

namespace runvo {

namespace {
// Every priority class bit. Masking the creation flags with it picks out the class the caller
// asked for: flags holding CREATE_NO_WINDOW and BELOW_NORMAL_PRIORITY_CLASS give
// BELOW_NORMAL_PRIORITY_CLASS.
constexpr DWORD kPriorityClassFlags = IDLE_PRIORITY_CLASS | BELOW_NORMAL_PRIORITY_CLASS | NORMAL_PRIORITY_CLASS |
                                      ABOVE_NORMAL_PRIORITY_CLASS | HIGH_PRIORITY_CLASS | REALTIME_PRIORITY_CLASS;

// The input pipe of a child or a hook, anonymous, with only the end that it
// reads inheritable.
Status createInputPipe(UniqueHandle& readEnd, UniqueHandle& writeEnd, const char* createFailure,
                       const char* flagFailure) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  if (!CreatePipe(readEnd.put(), writeEnd.put(), &inheritable, 0)) {
    const DWORD error = GetLastError();
    writeLog(createFailure, static_cast<int>(error));
    return textFailure("", "creating a pipe for the child", error);
  }
  // Both ends came out inheritable. The write end loses the flag because a child holding its own
  // copy of it would never read the end of input after the host closes its copy.
  if (!SetHandleInformation(writeEnd.get(), HANDLE_FLAG_INHERIT, 0)) {
    const DWORD error = GetLastError();
    writeLog(flagFailure, static_cast<int>(error));
    return textFailure("", "creating a pipe for the child", error);
  }
  return done();
}

// A job whose processes end when its last handle closes: the host holds the
// only one, so the child's tree ends with the host, even one killed from outside.
UniqueHandle createKillOnCloseJob() {
  // An empty handle comes back when the job cannot be made; joinJob and endJobAndProcess then deal
  // with the process alone.
  UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
  if (!job) {
    writeLog("CreateJobObject failed with error %d", static_cast<int>(GetLastError()));
    return job;
  }
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  // A failure here is only logged, and the job is still returned and joined.
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    writeLog("SetInformationJobObject failed with error %d", static_cast<int>(GetLastError()));
  }
  return job;
}

// In the job before it runs, so that nothing it starts escapes it; without
// the job (it could not be made or joined) only the process is tracked.
void joinJob(UniqueHandle& job, HANDLE process) {
  if (job && !AssignProcessToJobObject(job.get(), process)) {
    writeLog("AssignProcessToJobObject failed with error %d", static_cast<int>(GetLastError()));
    // Dropping the job makes endJobAndProcess skip it and makes treeHasEnded fall back to the
    // process handle.
    job.reset();
  }
}

void endJobAndProcess(const UniqueHandle& job, const UniqueHandle& process) {
  // The process is ended as well as the job, so a child that never joined a job still ends; both
  // get exit code 1.
  if (job) TerminateJobObject(job.get(), 1);
  TerminateProcess(process.get(), 1);
}
}  // namespace

void endProcessTree(const ChildProcess& child) { endJobAndProcess(child.job, child.process); }

bool treeHasEnded(const ChildProcess& child) {
  if (child.job) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    // ActiveProcesses counts every process still in the job, grandchildren included. If the query
    // fails, the answer comes from the process alone.
    if (QueryInformationJobObject(child.job.get(), JobObjectBasicAccountingInformation, &accounting,
                                  sizeof accounting, nullptr)) {
      return accounting.ActiveProcesses == 0;
    }
  }
  return WaitForSingleObject(child.process.get(), 0) == WAIT_OBJECT_0;
}

Outcome<ChildProcess> startChild(std::wstring commandLine, DWORD creationFlags, ChildOutput output,
                                 std::uint64_t affinityMask) {
  ChildProcess child;
  UniqueHandle outputWrite, stopLineRead;
  // With Console output no pipe is made and outputReadEnd stays empty; the child gets the host's
  // own standard handles.
  if (output == ChildOutput::Pipe) {
    if (auto made = createOutputPipe(child.outputReadEnd, outputWrite); !made) return made.takeError();
  }
  if (auto made = createInputPipe(stopLineRead, child.stopLineWriteEnd, "CreatePipe error 2 (%d)",
                                  "SetHandleInformation error 2 (%d)");
      !made) {
    return made.takeError();
  }
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  // Manual reset and initially unset, so once the child sets it, it stays set for every later
  // wait. It is inheritable so that the same handle value is valid in the child.
  child.readyEvent.reset(CreateEventW(&inheritable, TRUE, FALSE, nullptr));
  if (!child.readyEvent) return textFailure("", "creating the child's ready event", GetLastError());

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = stopLineRead.get();
  startup.hStdOutput = output == ChildOutput::Pipe ? outputWrite.get() : GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = output == ChildOutput::Pipe ? outputWrite.get() : GetStdHandle(STD_ERROR_HANDLE);
  // The child finds the event's handle value in its environment.
  const std::string eventValue = std::to_string(reinterpret_cast<std::uintptr_t>(child.readyEvent.get()));
  SetEnvironmentVariableA(kReadyEventVariable, eventValue.c_str());
  child.job = createKillOnCloseJob();
  PROCESS_INFORMATION started{};
  // CREATE_SUSPENDED stops the process from running any code before it is in the job and has its
  // priority and affinity.
  const BOOL created = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                                      creationFlags | CREATE_SUSPENDED, nullptr, nullptr, &startup, &started);
  // Read before SetEnvironmentVariableA can overwrite the last error.
  const DWORD error = GetLastError();
  // Removed right after creation, so children started later do not inherit the variable.
  SetEnvironmentVariableA(kReadyEventVariable, nullptr);
  if (!created) {
    writeLog("could not start process %S (%d)", commandLine.c_str(), static_cast<int>(error));
    return textFailure("", "starting the child", error);
  }
  joinJob(child.job, started.hProcess);
  // Also set on its own: Wine takes no priority class from the creation flags.
  if (const DWORD priority = creationFlags & kPriorityClassFlags; priority != 0) {
    SetPriorityClass(started.hProcess, priority);
  }
  if (affinityMask != 0 && !SetProcessAffinityMask(started.hProcess, static_cast<DWORD_PTR>(affinityMask))) {
    writeLog("SetProcessAffinityMask failed with error %d", static_cast<int>(GetLastError()));
  }
  ResumeThread(started.hThread);
  CloseHandle(started.hThread);
  child.process.reset(started.hProcess);
  child.processId = started.dwProcessId;
  return child;
}

Outcome<HelperProcess> startHelperProgram(std::wstring commandLine, const std::wstring& directory) {
  HelperProcess helper;
  UniqueHandle outputWrite, inputRead, inputWrite;
  if (auto made = createOutputPipe(helper.outputReadEnd, outputWrite); !made) return made.takeError();
  // Its input ends at once: a program that asks a question gets no answer
  // instead of waiting for one until its time-out.
  if (auto made = createInputPipe(inputRead, inputWrite, "CreatePipe error 4 (%d)",
                                  "SetHandleInformation error 4 (%d)");
      !made) {
    return made.takeError();
  }
  // Closing the host's write end at once means the helper's first read already meets the end of
  // input.
  inputWrite.reset();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inputRead.get();
  startup.hStdOutput = outputWrite.get();
  startup.hStdError = outputWrite.get();
  helper.job = createKillOnCloseJob();
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW | CREATE_SUSPENDED,
                      nullptr, directory.c_str(), &startup, &started)) {
    return textFailure("", "starting " + toNarrow(commandLine), GetLastError());
  }
  joinJob(helper.job, started.hProcess);
  ResumeThread(started.hThread);
  CloseHandle(started.hThread);
  helper.process.reset(started.hProcess);
  return helper;
}

void endProcessTree(const HelperProcess& helper) { endJobAndProcess(helper.job, helper.process); }

void sendStopLine(UniqueHandle& stopLineWriteEnd) {
  if (!stopLineWriteEnd) return;
  // Two bytes are written; the array's terminating zero is left out.
  const char line[] = "0\n";
  DWORD written = 0;
  WriteFile(stopLineWriteEnd.get(), line, sizeof line - 1, &written, nullptr);
  // Closing it lets the child read the end of input after the line.
  stopLineWriteEnd.reset();
}

void sendThreadDumpRequest(const UniqueHandle& stopLineWriteEnd) {
  if (!stopLineWriteEnd) return;
  const std::string line = std::string(kThreadDumpLine) + "\n";
  DWORD written = 0;
  WriteFile(stopLineWriteEnd.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

UniqueHandle takeReadyEvent() {
  char value[32];
  // The call returns 0 for a missing variable and the needed size, terminator included, for a too
  // small buffer. Both cases fail the length check below.
  const DWORD length = GetEnvironmentVariableA(kReadyEventVariable, value, sizeof value);
  // Cleared before the value is checked, so even a bad value is not passed on to the application's
  // children.
  SetEnvironmentVariableA(kReadyEventVariable, nullptr);
  if (length == 0 || length >= sizeof value) return {};
  char* end = nullptr;
  const unsigned long long handle = std::strtoull(value, &end, 10);
  // "420" gives handle 420, while "42x", an empty number or "0" give an empty handle.
  if (end == value || *end != '\0' || handle == 0) return {};
  return UniqueHandle(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(handle)));
}

std::string takeServiceLogFolder() {
  char value[MAX_PATH * 2];
  const DWORD length = GetEnvironmentVariableA(kServiceLogFolderVariable, value, sizeof value);
  SetEnvironmentVariableA(kServiceLogFolderVariable, nullptr);
  // As for the event: up to 519 characters fit the 520-byte buffer, and a missing or longer value
  // gives an empty string.
  if (length == 0 || length >= sizeof value) return {};
  return std::string(value, length);
}

}  // namespace runvo
