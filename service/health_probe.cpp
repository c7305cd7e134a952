/*
 * Runs one loopback check, with Winsock functions resolved from ws2_32.dll at first use.
 * probeServes opens a socket and connects without blocking. For http it then sends the request and
 * reads the answer's first line, which httpAnswerServes judges. All waits share one deadline taken
 * at the start and run in slices of kWaitSliceMs, calling `meanwhile` after each idle slice. A Tcp
 * check succeeds as soon as the connection is made.
 */
#include "service/health_probe.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

#include "util/win_text.h"

namespace runvo {

namespace {
// The few Winsock functions a check needs, from ws2_32.dll loaded on first use.
struct Winsock {
  decltype(&::WSAStartup) startup = nullptr;
  decltype(&::socket) socket = nullptr;
  decltype(&::connect) connect = nullptr;
  decltype(&::ioctlsocket) ioctl = nullptr;
  decltype(&::select) select = nullptr;
  decltype(&::getsockopt) getOption = nullptr;
  decltype(&::send) send = nullptr;
  decltype(&::recv) receive = nullptr;
  decltype(&::closesocket) close = nullptr;
  bool ready = false;
};

template <typename Function>
void find(HMODULE library, const char* name, Function& into) {
  // GetProcAddress yields a generic function pointer; passing it through void* converts it to the
  // exact type.
  into = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

const Winsock& winsock() {
  // Runs once, with thread-safe static initialisation. If the library, any function or WSAStartup
  // is missing or fails, `ready` stays false and every check reports Winsock unavailable.
  static const Winsock loaded = [] {
    Winsock w;
    const HMODULE library = LoadLibraryW(L"ws2_32.dll");
    if (!library) return w;
    find(library, "WSAStartup", w.startup);
    find(library, "socket", w.socket);
    find(library, "connect", w.connect);
    find(library, "ioctlsocket", w.ioctl);
    find(library, "select", w.select);
    find(library, "getsockopt", w.getOption);
    find(library, "send", w.send);
    find(library, "recv", w.receive);
    find(library, "closesocket", w.close);
    WSADATA data{};
    w.ready = w.startup && w.socket && w.connect && w.ioctl && w.select && w.getOption && w.send && w.receive &&
              w.close && w.startup(MAKEWORD(2, 2), &data) == 0;
    return w;
  }();
  return loaded;
}

class Connection {
 public:
  explicit Connection(SOCKET s) : socket_(s) {}
  ~Connection() {
    if (socket_ != INVALID_SOCKET) winsock().close(socket_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  SOCKET get() const { return socket_; }

 private:
  SOCKET socket_;
};

constexpr LONG kWaitSliceMs = 50;

// Waits until the socket can be written (connected) or read, in slices with
// `meanwhile` between them; false on time-out.
bool waitFor(SOCKET socket, bool forWriting, DWORD untilTick, const std::function<void()>& meanwhile) {
  for (;;) {
    // Unsigned subtraction keeps the time left correct across the tick counter's wrap: untilTick
    // 100 at tick 4294967290 leaves 106 ms.
    const LONG left = static_cast<LONG>(untilTick - GetTickCount());
    if (left <= 0) return false;
    const LONG slice = left < kWaitSliceMs ? left : kWaitSliceMs;
    fd_set ready{};
    fd_set failed{};
    ready.fd_count = 1;
    ready.fd_array[0] = socket;
    failed.fd_count = 1;
    failed.fd_array[0] = socket;
    timeval wait{0, slice * 1000};
    const int count = winsock().select(0, forWriting ? nullptr : &ready, forWriting ? &ready : nullptr, &failed, &wait);
    // The socket is also in the error set, so a refused connect wakes the wait. The ready set then
    // comes back empty and the result is false, as it is for a select error.
    if (count != 0) return count > 0 && ready.fd_count == 1;
    meanwhile();
  }
}

// Connected to the check's address, or the reason why not.
bool connectTo(const HealthCheck& check, Connection& connection, DWORD untilTick, std::string& detail,
               const std::function<void()>& meanwhile) {
  const Winsock& w = winsock();
  sockaddr_storage address{};
  int length = 0;
  if (check.host == "::1") {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    v6->sin6_family = AF_INET6;
    // The port is put in network byte order by hand: 8080 (0x1F90) is stored as 0x901F.
    v6->sin6_port = static_cast<USHORT>((check.port >> 8) | ((check.port & 0xFF) << 8));
    v6->sin6_addr.s6_addr[15] = 1;
    length = sizeof *v6;
  } else {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    v4->sin_family = AF_INET;
    v4->sin_port = static_cast<USHORT>((check.port >> 8) | ((check.port & 0xFF) << 8));
    const unsigned char loopback[4] = {127, 0, 0, 1};
    std::memcpy(&v4->sin_addr, loopback, sizeof loopback);
    length = sizeof *v4;
  }
  u_long nonBlocking = 1;
  w.ioctl(connection.get(), FIONBIO, &nonBlocking);
  // A non-blocking connect seldom completes at once; any other return is settled by waiting for
  // the socket to become writable.
  if (w.connect(connection.get(), reinterpret_cast<sockaddr*>(&address), length) == 0) return true;
  if (!waitFor(connection.get(), true, untilTick, meanwhile)) {
    int error = 0;
    int size = sizeof error;
    // SO_ERROR separates a refused connection from one that ran out of time, which reads 0.
    w.getOption(connection.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size);
    detail = error != 0 ? "no connection to port " + std::to_string(check.port) + ": " + systemErrorText(error)
                        : "no connection to port " + std::to_string(check.port) + " in time";
    return false;
  }
  return true;
}

// The answer's first line, as far as it came in time.
std::string firstLine(const Connection& connection, DWORD untilTick, const std::function<void()>& meanwhile) {
  std::string answer;
  char buffer[512];
  // Reading stops at the first line end, at 4096 bytes, at the deadline, or when the peer closes
  // or fails.
  while (answer.find('\n') == std::string::npos && answer.size() < 4096) {
    if (!waitFor(connection.get(), false, untilTick, meanwhile)) break;
    const int got = winsock().receive(connection.get(), buffer, sizeof buffer, 0);
    if (got <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  const std::size_t end = answer.find_first_of("\r\n");
  return end == std::string::npos ? answer : answer.substr(0, end);
}
}  // namespace

ProbeResult probeServes(const HealthCheck& check, std::uint32_t timeoutMs, const std::function<void()>& meanwhile) {
  const Winsock& w = winsock();
  if (!w.ready) return {false, "Winsock is not available"};
  // One deadline covers connect, send and read, so the whole check ends within about timeoutMs.
  const DWORD untilTick = GetTickCount() + timeoutMs;
  Connection connection(w.socket(check.host == "::1" ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP));
  if (connection.get() == INVALID_SOCKET) return {false, "no socket"};
  ProbeResult result;
  if (!connectTo(check, connection, untilTick, result.detail, meanwhile)) return result;
  if (check.kind == HealthCheck::Kind::Tcp) return {true, "port " + std::to_string(check.port) + " accepts"};
  const std::string request = httpRequest(check);
  const int length = static_cast<int>(request.size());
  // A send that takes only part of the request counts as failed.
  if (w.send(connection.get(), request.data(), length, 0) != length) {
    return {false, "the request could not be sent"};
  }
  const std::string line = firstLine(connection, untilTick, meanwhile);
  if (line.empty()) return {false, "no answer to GET " + check.path + " in time"};
  return {httpAnswerServes(line), line};
}

}  // namespace runvo
