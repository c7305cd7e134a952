// The one place where the launcher ends the process early: a failure that
// travelled up from any layer is logged, its message shown, and the process
// ends with the defined code.
#pragma once
#include <string_view>

#include "util/outcome.h"

namespace runvo {

[[noreturn]] void endWithFailure(const Failure& failure);

// In a child of the service host: from now on each end of the process is
// announced to the host first (on standard error, which the host reads), so
// that an end without it is known for a kill or a crash.
void announceEndsToHost();
// Announces the end with `exitCode` (and, for a failure, its message) when
// the host listens; once, whichever end comes first.
void announceEnd(int exitCode, std::string_view reason = {});

// For the service host, once its child has ended: no clean-up of this
// process's statics while the dispatcher's threads may still use them.
[[noreturn]] void endHostProcess(int exitCode);

}  // namespace runvo
