/*
 * Drives a Winsock-style interface with real loopback sockets and checks the return values and
 * error codes that Windows callers expect. A test starts the stack, usually through started_stack,
 * then connects a client to a peer; the peer uses plain BSD calls, so that end does not depend on
 * the code under test. Start-ups are counted across tests, so a test must undo its own, or the
 * not-initialised checks fail. Objects that close stack sockets are declared after started_stack
 * and so are destroyed while the stack is still up. The last error is a thread's own state and is
 * often cleared first, so that an old code cannot pass for a new one.
 */
#include "platform/winsock.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/last_error.h"
#include "platform/machine_settings.h"
#include "platform/registry.h"
#include "platform/testing/machine_setting.h"
#include "platform/testing/temp_machine.h"

namespace plat {
namespace {

constexpr WORD V1_0 = make_version(1, 0);
constexpr WORD V1_1 = make_version(1, 1);

void set_setting(const char* name, const char* text) {
  // A null text writes nothing, which leaves the setting absent and lets a table row ask for the
  // stack's default.
  if (text != nullptr) testing::set_machine_setting(name, text);
}

// One start-up of the stack for the length of a test.
class started_stack {
 public:
  // The version data is not wanted here, so null is passed for it. The result is kept rather than
  // asserted, because a constructor cannot end the test; callers check ok().
  started_stack() { ok_ = wsa_startup(V1_1, nullptr) == 0; }
  ~started_stack() {
    // A refused start-up is not counted, so undoing it would take away one that somebody else
    // holds.
    if (ok_) wsa_cleanup();
  }
  // A copy would clean up a second time for a single start-up.
  started_stack(const started_stack&) = delete;
  started_stack& operator=(const started_stack&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

// Takes the port in host order. Port 0 asks the kernel to pick a free one at bind.
sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// The result points into the caller's object and makes no copy, so the address must outlive the
// call it is passed to.
const sockaddr* as_address(const sockaddr_in& address) { return reinterpret_cast<const sockaddr*>(&address); }

// The far end of the test connections, on plain BSD sockets: bound to a free
// loopback port, listening (with room for `backlog` connections) or not.
class peer {
 public:
  explicit peer(bool listening, int receive_buffer = 0, int backlog = 4) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before listen, because an accepted connection inherits the listener's buffer size, and
    // with it the window it offers the sender.
    if (receive_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    // The steps run left to right and stop at the first failure. Binding to port 0 picks the port,
    // and getsockname writes it back into `address`, where port_ is read from. A failure is
    // recorded, but the constructor still runs on.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        (listening && ::listen(fd_, backlog) != 0)) {
      ADD_FAILURE() << "cannot set up the loopback peer: " << std::strerror(errno);
    }
    port_ = ntohs(address.sin_port);
  }
  ~peer() {
    if (accepted_ >= 0) ::close(accepted_);
    ::close(fd_);
  }
  peer(const peer&) = delete;
  peer& operator=(const peer&) = delete;

  sockaddr_in address() const { return loopback(port_); }

  // Takes the pending connection, waiting 2 s at most; -1 when none came.
  int accept() {
    pollfd ready{fd_, POLLIN, 0};
    // The listener is blocking, so a bare accept would hang the test if no connection came.
    if (::poll(&ready, 1, 2000) != 1) return -1;
    // The peer remembers one accepted connection, so reset() or close_accepted() comes before
    // another accept(). The peer keeps ownership of the returned descriptor, and the caller must
    // not close it.
    accepted_ = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    return accepted_;
  }

  // Closes the accepted connection with a reset instead of an orderly end.
  void reset() {
    // Linger switched on with a time of 0 makes close drop unsent data and send a reset.
    const linger abort{1, 0};
    ::setsockopt(accepted_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(accepted_);
    // Keeps the destructor from closing the number again, when it may already belong to another
    // socket.
    accepted_ = -1;
  }

  void close_accepted() {
    ::close(accepted_);
    accepted_ = -1;
  }

 private:
  int fd_ = -1;
  int accepted_ = -1;
  std::uint16_t port_ = 0;
};

// A client socket of the stack connected to `far`, closed with the test.
class client {
 public:
  // Connects and accepts on the same thread. That works because the kernel completes the handshake
  // from the listener's queue, so the blocking connect returns before accept() is called. `far`
  // must be listening.
  explicit client(peer& far) {
    s_ = ws_socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(s_, INVALID_SOCKET) << wsa_get_last_error();
    const sockaddr_in address = far.address();
    EXPECT_EQ(ws_connect(s_, as_address(address), sizeof address), 0) << wsa_get_last_error();
    server_ = far.accept();
    EXPECT_GE(server_, 0) << "the peer saw no connection";
  }
  ~client() {
    // Closing fails with WSANOTINITIALISED once the stack is down, so a client has to be declared
    // after the started_stack it relies on.
    if (s_ != INVALID_SOCKET) ws_closesocket(s_);
  }
  client(const client&) = delete;
  client& operator=(const client&) = delete;

  SOCKET socket() const { return s_; }
  int server_side() const { return server_; }

 private:
  SOCKET s_ = INVALID_SOCKET;
  // Borrowed from the peer, which closes it. After the peer's reset() or close_accepted() the
  // number here is stale.
  int server_ = -1;
};

TEST(Winsock, StartupGrantsTheLowerOfRequestAndStack) {
  struct row {
    const char* name;
    const char* stack;  // the machine's setting; null: default
    WORD requested;
    int result;
    WORD granted;
    WORD highest;
  } rows[] = {
      {"1.1 from the default stack", nullptr, V1_1, 0, 257, V1_1},
      {"2.2 gets 1.1", nullptr, make_version(2, 2), 0, V1_1, V1_1},
      {"1.0 from a 1.1 stack", nullptr, V1_0, 0, V1_0, V1_1},
      {"1.1 from a 1.0 stack", "1.0", V1_1, 0, V1_0, V1_0},
      {"explicit 1.1 stack", "1.1", V1_1, 0, V1_1, V1_1},
      {"a 2.0 stack grants 1.1", "2.0", V1_1, 0, V1_1, make_version(2, 0)},
      {"0.9 is too old", nullptr, make_version(0, 9), WSAVERNOTSUPPORTED, 0, 0},
      {"0.0 is too old", nullptr, 0, WSAVERNOTSUPPORTED, 0, 0},
      {"unusable stack setting", "one", V1_1, WSAVERNOTSUPPORTED, 0, 0},
      {"stack setting out of range", "1.300", V1_1, WSAVERNOTSUPPORTED, 0, 0},
  };
  for (const row& r : rows) {
    // Made inside the loop, so a row's setting goes to a machine object of its own.
    testing::temp_machine machine;
    set_setting("Winsock Version", r.stack);
    wsa_data data{};
    ASSERT_EQ(wsa_startup(r.requested, &data), r.result) << r.name;
    // For a refused request the version fields are not compared, so the zeros in those rows are
    // fillers. Cleanup must fail here, which shows that the count stayed at zero.
    if (r.result != 0) {
      EXPECT_EQ(wsa_cleanup(), SOCKET_ERROR) << r.name << ": a refused start-up must not count";
      continue;
    }
    EXPECT_EQ(data.version, r.granted) << r.name;
    EXPECT_EQ(data.high_version, r.highest) << r.name;
    EXPECT_GT(std::strlen(data.description), 0u) << r.name;
    EXPECT_GT(std::strlen(data.system_status), 0u) << r.name;
    // Brings the count back to zero, which the refused rows after this one rely on.
    EXPECT_EQ(wsa_cleanup(), 0) << r.name;
  }
}

TEST(Winsock, CallsBeforeStartupAreNotInitialised) {
  testing::temp_machine machine;
  set_last_error(0);
  // Cleanup doubles as the check that the count is zero. Had a start-up been left over, it would
  // succeed and the test would stop here, before the calls below run against a live stack.
  ASSERT_EQ(wsa_cleanup(), SOCKET_ERROR) << "a start-up of an earlier test was left over";
  EXPECT_EQ(wsa_get_last_error(), WSANOTINITIALISED);

  char data[4] = {};
  const sockaddr_in address = loopback(9);
  const int on = 1;
  fd_set readable;
  FD_ZERO(&readable);
  const timeval no_wait{0, 0};
  struct row {
    const char* name;
    // One signature serves all rows: the INVALID_SOCKET from ws_socket passes through int and has
    // to equal SOCKET_ERROR. The other calls name descriptor 0, normally the process's standard
    // input, so the start-up check must come before the descriptor is touched.
    std::function<int()> call;
  } rows[] = {
      {"socket", [] { return ws_socket(AF_INET, SOCK_STREAM, 0); }},
      {"closesocket", [] { return ws_closesocket(0); }},
      {"connect", [&] { return ws_connect(0, as_address(address), sizeof address); }},
      {"send", [&] { return ws_send(0, data, sizeof data, 0); }},
      {"recv", [&] { return ws_recv(0, data, sizeof data, 0); }},
      {"setsockopt", [&] { return ws_setsockopt(0, SOL_SOCKET, SO_DEBUG, &on, sizeof on); }},
      {"ioctl", [] { return ws_ioctl_nonblocking(0, true); }},
      {"select", [&] { return ws_select(1, &readable, nullptr, nullptr, &no_wait); }},
  };
  for (const row& r : rows) {
    // Without this the code left by the row before would satisfy the check even if this call set
    // none.
    set_last_error(0);
    EXPECT_EQ(r.call(), SOCKET_ERROR) << r.name;
    EXPECT_EQ(wsa_get_last_error(), WSANOTINITIALISED) << r.name;
  }
}

TEST(Winsock, CleanupUndoesOneStartupAtATime) {
  testing::temp_machine machine;
  // Two start-ups need two cleanups: the count goes 2, 1, 0, and sockets can be made until it
  // reaches 0. The third cleanup must fail instead of taking the count below zero.
  ASSERT_EQ(wsa_startup(V1_1, nullptr), 0);
  ASSERT_EQ(wsa_startup(V1_1, nullptr), 0);
  EXPECT_EQ(wsa_cleanup(), 0);

  // Still started once: sockets can be made.
  const SOCKET s = ws_socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_NE(s, INVALID_SOCKET);
  EXPECT_EQ(ws_closesocket(s), 0);

  EXPECT_EQ(wsa_cleanup(), 0);
  set_last_error(0);
  EXPECT_EQ(wsa_cleanup(), SOCKET_ERROR);
  EXPECT_EQ(wsa_get_last_error(), WSANOTINITIALISED);
  EXPECT_EQ(ws_socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
  EXPECT_EQ(wsa_get_last_error(), WSANOTINITIALISED);
}

// The codes are written as numbers, so a wrong constant in the header cannot hide behind its own
// name. Several errno values share a code: EPIPE joins ECONNRESET at 10054, and EBADF joins
// ENOTSOCK at 10038. An errno without a row of its own falls back to 10022, the code for EINVAL.
TEST(Winsock, ErrnoValuesMapToSocketsCodes) {
  struct row {
    const char* name;
    int error;
    int code;
  } rows[] = {
      {"EAGAIN", EAGAIN, 10035},
      {"EWOULDBLOCK", EWOULDBLOCK, 10035},
      {"ECONNRESET", ECONNRESET, 10054},
      {"EPIPE", EPIPE, 10054},
      {"ECONNREFUSED", ECONNREFUSED, 10061},
      {"ENOBUFS", ENOBUFS, 10055},
      {"ENOMEM", ENOMEM, 10055},
      {"EINTR", EINTR, 10004},
      {"EBADF", EBADF, 10038},
      {"ENOTSOCK", ENOTSOCK, 10038},
      {"EACCES", EACCES, 10013},
      {"EPERM", EPERM, 10013},
      {"EFAULT", EFAULT, 10014},
      {"EINVAL", EINVAL, 10022},
      {"EMFILE", EMFILE, 10024},
      {"ENFILE", ENFILE, 10024},
      {"EINPROGRESS", EINPROGRESS, 10036},
      {"EALREADY", EALREADY, 10037},
      {"EDESTADDRREQ", EDESTADDRREQ, 10039},
      {"EMSGSIZE", EMSGSIZE, 10040},
      {"EPROTOTYPE", EPROTOTYPE, 10041},
      {"ENOPROTOOPT", ENOPROTOOPT, 10042},
      {"EPROTONOSUPPORT", EPROTONOSUPPORT, 10043},
      {"EOPNOTSUPP", EOPNOTSUPP, 10045},
      {"EAFNOSUPPORT", EAFNOSUPPORT, 10047},
      {"EADDRINUSE", EADDRINUSE, 10048},
      {"EADDRNOTAVAIL", EADDRNOTAVAIL, 10049},
      {"ENETDOWN", ENETDOWN, 10050},
      {"ENETUNREACH", ENETUNREACH, 10051},
      {"ECONNABORTED", ECONNABORTED, 10053},
      {"EISCONN", EISCONN, 10056},
      {"ENOTCONN", ENOTCONN, 10057},
      {"ESHUTDOWN", ESHUTDOWN, 10058},
      {"ETIMEDOUT", ETIMEDOUT, 10060},
      {"EHOSTDOWN", EHOSTDOWN, 10064},
      {"EHOSTUNREACH", EHOSTUNREACH, 10065},
      {"anything else (EDOM)", EDOM, 10022},
  };
  for (const row& r : rows) EXPECT_EQ(wsa_error_from_errno(r.error), r.code) << r.name;
}

TEST(Winsock, FailedCallsReportSocketsCodes) {
  testing::temp_machine machine;
  started_stack stack;
  ASSERT_TRUE(stack.ok());
  // The live socket first, so that it cannot take the closed one's number.
  const SOCKET live = ws_socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_NE(live, INVALID_SOCKET);
  const SOCKET closed = ws_socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_NE(closed, INVALID_SOCKET);
  ASSERT_EQ(ws_closesocket(closed), 0);
  const int value = 1;
  struct row {
    const char* name;
    // The lambdas capture by reference and run in the loop below, after `closed` has been closed.
    // The kernel then reports EBADF for its number, which callers see as WSAENOTSOCK.
    std::function<int()> call;
    int code;
  } rows[] = {
      {"closing a closed socket", [&] { return ws_closesocket(closed); }, WSAENOTSOCK},
      {"option on a closed socket", [&] { return ws_setsockopt(closed, SOL_SOCKET, SO_DEBUG, &value, sizeof value); },
       WSAENOTSOCK},
      {"unknown option", [&] { return ws_setsockopt(live, SOL_SOCKET, 9999, &value, sizeof value); },
       WSAENOPROTOOPT},
      {"protocol of another type", [] { return ws_socket(AF_INET, SOCK_STREAM, IPPROTO_UDP); }, WSAEPROTONOSUPPORT},
  };
  for (const row& r : rows) {
    set_last_error(0);
    EXPECT_EQ(r.call(), SOCKET_ERROR) << r.name;
    EXPECT_EQ(wsa_get_last_error(), r.code) << r.name;
  }
  EXPECT_EQ(ws_closesocket(live), 0);
}

TEST(Winsock, LastErrorBelongsToTheCallingThread) {
  testing::temp_machine machine;
  started_stack stack;
  ASSERT_TRUE(stack.ok());
  set_last_error(0);
  int other = 0;
  // The failure happens on the second thread, where its code must be found, while the 0 set on
  // this thread must stay. The join comes before `other` is read, so the two threads do not race
  // on it.
  std::thread([&other] {
    ws_closesocket(-1);
    other = wsa_get_last_error();
  }).join();
  EXPECT_EQ(other, WSAENOTSOCK);
  EXPECT_EQ(wsa_get_last_error(), 0);
}

TEST(Winsock, TheHostNameIsTheMachinesWhereItHasOne) {
  testing::temp_machine machine;
  started_stack stack;
  ASSERT_TRUE(stack.ok());
  char own[256] = {};
  ASSERT_EQ(::gethostname(own, sizeof own), 0);
  char name[256] = {};
  ASSERT_EQ(ws_gethostname(name, sizeof name), 0);
  EXPECT_STREQ(name, own);

  testing::set_machine_setting("Host Name", "127.31.7.9");
  ASSERT_EQ(ws_gethostname(name, sizeof name), 0);
  EXPECT_STREQ(name, "127.31.7.9");
  std::uint32_t address = 0;
  ASSERT_TRUE(ws_resolve_name(name, &address));
  // The address comes back in network order. In host order the first part is the highest byte: 127
  // is 0x7F and 31 is 0x1F.
  EXPECT_EQ(ntohl(address), 0x7F1F0709u);
  // The name has ten characters and needs an eleventh byte for the terminator, so a buffer of 10
  // is too short by exactly one.
  EXPECT_EQ(ws_gethostname(name, 10), SOCKET_ERROR) << "a name that does not fit";
  EXPECT_EQ(wsa_get_last_error(), WSAEFAULT);
}

// A new socket of the stack whose connect to `to` failed, the error it set
// left for wsa_get_last_error().
SOCKET failed_connect(const sockaddr_in& to) {
  const SOCKET s = ws_socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_NE(s, INVALID_SOCKET);
  // Cleared after the socket is made, so the code the caller reads comes from the connect.
  set_last_error(0);
  EXPECT_EQ(ws_connect(s, as_address(to), sizeof to), SOCKET_ERROR);
  // The caller owns the socket and closes it, but reads the error first, as a later stack call may
  // replace it.
  return s;
}

TEST(Winsock, ConnectToAPortNobodyListensOnIsRefused) {
  testing::temp_machine machine;
  started_stack stack;
  ASSERT_TRUE(stack.ok());
  peer closed(false);  // bound, so the port stays ours, but not listening
  const SOCKET s = failed_connect(closed.address());
  EXPECT_EQ(wsa_get_last_error(), WSAECONNREFUSED);
  EXPECT_EQ(ws_closesocket(s), 0);
}

// A loopback listener that never accepts, its queue full: the kernel drops
// further connection requests to it, so they go unanswered as they do to a
// unit that is switched off.
class full_listener {
 public:
  full_listener() {
    // A backlog of 0 holds one connection; the second makes sure of it.
    const sockaddr_in to = listener_.address();
    for (int& filler : fillers_) {
      // Non-blocking, because a connect that finds the queue full would otherwise hold up the
      // constructor. The connect results are not looked at: an attempt still in progress is
      // expected here.
      filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      ::connect(filler, as_address(to), sizeof to);
    }
  }
  ~full_listener() {
    // This body runs before listener_ is destroyed, so the fillers go first and the listener after
    // them.
    for (const int filler : fillers_) ::close(filler);
  }
  full_listener(const full_listener&) = delete;
  full_listener& operator=(const full_listener&) = delete;

  sockaddr_in address() const { return listener_.address(); }

 private:
  // Listening, with the system's receive buffer size and a backlog of 0. As a member it is set up
  // before the constructor's body connects to it.
  peer listener_{true, 0, 0};
  int fillers_[2] = {-1, -1};
};

TEST(Winsock, ABlockingConnectWithoutAnswerTimesOutAfterTheConnectTimeout) {
  testing::temp_machine machine;
  // Written before the start-up, so it is in place well before the connect it limits.
  set_setting("Connect Timeout", "300");
  started_stack stack;
  ASSERT_TRUE(stack.ok());
  full_listener silent;
  const SOCKET s = failed_connect(silent.address());
  EXPECT_EQ(wsa_get_last_error(), WSAETIMEDOUT);
  // A caller that never asked for non-blocking mode must not be left in it by a timed connect, or
  // its next receive would fail with WSAEWOULDBLOCK instead of waiting. fcntl can look because a
  // SOCKET here is the descriptor itself.
  EXPECT_EQ(::fcntl(s, F_GETFL) & O_NONBLOCK, 0) << "the socket is blocking again";
  EXPECT_EQ(ws_closesocket(s), 0);

  // An answering peer is reached as before, on a blocking socket.
  peer far(true);
  client near(far);
  EXPECT_EQ(::fcntl(near.socket(), F_GETFL) & O_NONBLOCK, 0);
}

TEST(Winsock, NonBlockingSendIntoAFullConnectionWouldBlock) {
  testing::temp_machine machine;
  started_stack stack;
  ASSERT_TRUE(stack.ok());
  // Small buffers at both ends make the connection fill after little data.
  peer far(true, 4096);
  client near(far);
  const int small = 4096;
  ASSERT_EQ(ws_setsockopt(near.socket(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  // Switched after the client has connected, since a non-blocking connect would return before the
  // connection stands.
  ASSERT_EQ(ws_ioctl_nonblocking(near.socket(), true), 0);

  // The peer never reads: the buffers on both sides fill up.
  const std::vector<char> piece(16 * 1024, 'x');
  long total = 0;
  int result = 0;
  // The bound keeps a send that never refuses from looping for ever: 4096 pieces of 16 KiB make 64
  // MiB.
  for (int i = 0; i < 4096; ++i) {
    result = ws_send(near.socket(), piece.data(), static_cast<int>(piece.size()), 0);
    if (result == SOCKET_ERROR) break;
    // A non-blocking send may take part of a piece, so the bytes taken are added up, not the
    // piece's size.
    total += result;
  }
  ASSERT_EQ(result, SOCKET_ERROR) << "64 MiB went into a peer that never reads";
  EXPECT_EQ(wsa_get_last_error(), WSAEWOULDBLOCK);
  EXPECT_GT(total, 0);
}

TEST(Winsock, SendToAPeerThatResetIsAConnectionReset) {
  testing::temp_machine machine;
  started_stack stack;
  ASSERT_TRUE(stack.ok());
  peer far(true);
  client near(far);
  ASSERT_GE(near.server_side(), 0);
  far.reset();

  // The reset may take a moment to arrive; no SIGPIPE may end the process.
  int result = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < give_up) {
    result = ws_send(near.socket(), "data", 4, 0);
    // Sends made before the reset arrives can still succeed, so the loop goes on until one fails
    // or the 5 s are over.
    if (result == SOCKET_ERROR) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(result, SOCKET_ERROR);
  EXPECT_EQ(wsa_get_last_error(), WSAECONNRESET);
  // Once more, now that the reset has been reported (EPIPE underneath).
  EXPECT_EQ(ws_send(near.socket(), "data", 4, 0), SOCKET_ERROR);
  EXPECT_EQ(wsa_get_last_error(), WSAECONNRESET);
}

// As on Windows, an accepted socket is in the listener's mode: a
// non-blocking listener gives non-blocking connections, a blocking one
// blocking connections.
TEST(Winsock, AcceptedSocketsTakeTheListenersMode) {
  testing::temp_machine machine;
  started_stack stack;
  ASSERT_TRUE(stack.ok());
  // Both modes are tried because on Linux an accepted socket does not inherit O_NONBLOCK. The
  // stack has to carry the mode over itself, and without that the non-blocking round fails.
  for (const bool non_blocking : {true, false}) {
    SCOPED_TRACE(non_blocking ? "non-blocking listener" : "blocking listener");
    const SOCKET listener = ws_socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(0);
    int length = sizeof address;
    ASSERT_EQ(ws_bind(listener, as_address(address), sizeof address), 0);
    // Replaces port 0 in `address` by the port the kernel chose, which the plain socket then
    // connects to.
    ASSERT_EQ(ws_getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ASSERT_EQ(ws_listen(listener, 1), 0);
    ASSERT_EQ(ws_ioctl_nonblocking(listener, non_blocking), 0);
    const int far = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(far, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    pollfd ready{listener, POLLIN, 0};
    // Waits until the connection is queued; otherwise the non-blocking listener could answer
    // WSAEWOULDBLOCK.
    ASSERT_EQ(::poll(&ready, 1, 2000), 1);
    const SOCKET accepted = ws_accept(listener, nullptr, nullptr);
    ASSERT_NE(accepted, INVALID_SOCKET) << wsa_get_last_error();
    EXPECT_EQ((::fcntl(accepted, F_GETFL) & O_NONBLOCK) != 0, non_blocking);
    ws_closesocket(accepted);
    ::close(far);
    ws_closesocket(listener);
  }
}

TEST(Winsock, ReceiveWaitsSelectsAndSeesTheEnd) {
  testing::temp_machine machine;
  started_stack stack;
  ASSERT_TRUE(stack.ok());
  peer far(true);
  client near(far);
  ASSERT_GE(near.server_side(), 0);
  ASSERT_EQ(ws_ioctl_nonblocking(near.socket(), true), 0);

  char buffer[16] = {};
  set_last_error(0);
  EXPECT_EQ(ws_recv(near.socket(), buffer, sizeof buffer, 0), SOCKET_ERROR);
  EXPECT_EQ(wsa_get_last_error(), WSAEWOULDBLOCK);

  ASSERT_EQ(::send(near.server_side(), "hello", 5, 0), 5);
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(near.socket(), &readable);
  const timeval wait{2, 0};
  // The first argument is the highest descriptor plus one, and it must be right because the kernel
  // looks no further.
  ASSERT_EQ(ws_select(near.socket() + 1, &readable, nullptr, nullptr, &wait), 1);
  EXPECT_TRUE(FD_ISSET(near.socket(), &readable));
  EXPECT_EQ(ws_recv(near.socket(), buffer, sizeof buffer, 0), 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");

  far.close_accepted();
  // Select overwrites the set with its result, so it is filled afresh before the next call.
  FD_ZERO(&readable);
  FD_SET(near.socket(), &readable);
  ASSERT_EQ(ws_select(near.socket() + 1, &readable, nullptr, nullptr, &wait), 1);
  EXPECT_EQ(ws_recv(near.socket(), buffer, sizeof buffer, 0), 0) << "an orderly end reads as 0 bytes";
}

// What a sender can know of its bytes: queued ones count as unacknowledged
// until the peer's stack has them, whether or not the peer has read them;
// the end-of-data mark of a shutdown is not counted.
TEST(Winsock, UnacknowledgedBytesUntilThePeerHasThemAndTheEndAfterAShutdown) {
  testing::temp_machine machine;
  started_stack stack;
  ASSERT_TRUE(stack.ok());
  peer far(true, 4096);
  client near(far);
  ASSERT_GE(near.server_side(), 0);
  ASSERT_EQ(ws_ioctl_nonblocking(near.socket(), true), 0);
  // Starts at a value the call must replace, so a call that succeeds without writing does not pass
  // as 0.
  DWORD unacknowledged = 99;
  ASSERT_EQ(ws_ioctl_unacknowledged(near.socket(), &unacknowledged), 0);
  EXPECT_EQ(unacknowledged, 0u);

  // More than the peer's small receive buffer: part of it waits on our side.
  const std::vector<char> job(256 * 1024, 'j');
  int queued = 0;
  while (queued < static_cast<int>(job.size())) {
    const int sent = ws_send(near.socket(), job.data() + queued, static_cast<int>(job.size()) - queued, 0);
    // The socket is non-blocking, so the first full buffer ends the loop. `queued` may stay below
    // 256 KiB, and the checks below use it rather than the job's size.
    if (sent == SOCKET_ERROR) break;
    queued += sent;
  }
  ASSERT_GT(queued, 0);
  // Shuts down while data is still queued. The bytes must go out before the end mark, as the
  // peer's total shows further down.
  ASSERT_EQ(ws_shutdown(near.socket(), SD_SEND), 0);
  ASSERT_EQ(ws_ioctl_unacknowledged(near.socket(), &unacknowledged), 0);
  EXPECT_GT(unacknowledged, 0u);
  // The end mark takes a place in TCP's sequence. Were it counted, the figure could reach queued +
  // 1 when nothing had been acknowledged yet.
  EXPECT_LE(unacknowledged, static_cast<DWORD>(queued));

  // The peer reads everything and sees the end; then every byte is ours no more.
  std::vector<char> buffer(64 * 1024);
  long read = 0;
  for (;;) {
    const ssize_t got = ::recv(near.server_side(), buffer.data(), buffer.size(), 0);
    ASSERT_GE(got, 0) << std::strerror(errno);
    if (got == 0) break;
    read += got;
  }
  EXPECT_EQ(read, queued);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    ASSERT_EQ(ws_ioctl_unacknowledged(near.socket(), &unacknowledged), 0);
    // The peer can have read everything before its last acknowledgement is back here, so the count
    // is polled, for 10 s at most.
    if (unacknowledged == 0 || std::chrono::steady_clock::now() > give_up) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(unacknowledged, 0u);

  // Sending is over; receiving is not.
  ASSERT_EQ(::send(near.server_side(), "ok", 2, 0), 2);
  char reply[2] = {};
  const auto reply_by = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int got = SOCKET_ERROR;
  // The socket is still non-blocking, so an error may just mean that the reply is under way. A
  // return of 0, the end of the connection, would leave the loop too and fail the check for 2.
  while (got == SOCKET_ERROR && std::chrono::steady_clock::now() < reply_by) {
    got = ws_recv(near.socket(), reply, sizeof reply, 0);
    if (got == SOCKET_ERROR) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(got, 2);
}

TEST(Winsock, ShutdownAndUnacknowledgedBytesFailWithSocketsCodes) {
  testing::temp_machine machine;
  started_stack stack;
  ASSERT_TRUE(stack.ok());
  peer far(true);
  const SOCKET unconnected = ws_socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_NE(unconnected, INVALID_SOCKET);
  client near(far);
  ASSERT_GE(near.server_side(), 0);
  // Reset before the table runs, so the rows must hold whether or not the reset has arrived. The
  // unknown direction in particular has to give WSAEINVAL on a connection that may already be
  // gone.
  far.reset();
  DWORD bytes = 0;
  struct row {
    const char* name;
    std::function<int()> call;
    int code;
  } rows[] = {
      {"shutdown of an unconnected socket", [&] { return ws_shutdown(unconnected, SD_SEND); }, WSAENOTCONN},
      {"shutdown of no socket", [] { return ws_shutdown(-1, SD_BOTH); }, WSAENOTSOCK},
      {"shutdown of an unknown direction", [&] { return ws_shutdown(near.socket(), 7); }, WSAEINVAL},
      {"unacknowledged bytes of no socket", [&] { return ws_ioctl_unacknowledged(-1, &bytes); }, WSAENOTSOCK},
  };
  for (const row& r : rows) {
    set_last_error(0);
    EXPECT_EQ(r.call(), SOCKET_ERROR) << r.name;
    EXPECT_EQ(wsa_get_last_error(), r.code) << r.name;
  }
  // A connection the peer reset: the shutdown finds it gone.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int result = 0;
  // Until the reset arrives, a shutdown succeeds, also when repeated, so it is tried again until
  // it fails. The code is then WSAENOTCONN, not the WSAECONNRESET that a send reports.
  while (result == 0 && std::chrono::steady_clock::now() < give_up) {
    result = ws_shutdown(near.socket(), SD_SEND);
    if (result == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(result, SOCKET_ERROR);
  EXPECT_EQ(wsa_get_last_error(), WSAENOTCONN);
  EXPECT_EQ(ws_closesocket(unconnected), 0);
}

TEST(Winsock, SelectTimesOutWithNothingReady) {
  testing::temp_machine machine;
  started_stack stack;
  ASSERT_TRUE(stack.ok());
  peer far(true);
  client near(far);
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(near.socket(), &readable);
  const timeval wait{0, 100 * 1000};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ws_select(near.socket() + 1, &readable, nullptr, nullptr, &wait), 0);
  const auto waited = std::chrono::steady_clock::now() - start;
  // The wait is 100 ms; the check allows 10 ms less, so that timer rounding does not fail it.
  EXPECT_GE(waited, std::chrono::milliseconds(90));
  EXPECT_FALSE(FD_ISSET(near.socket(), &readable));
  // The caller's time-out is left as it was.
  EXPECT_EQ(wait.tv_sec, 0);
  // Linux's own select writes the time left into its time-out argument, so a stack handing on the
  // caller's structure would change it.
  EXPECT_EQ(wait.tv_usec, 100 * 1000);
}

// A datagram socket's receive buffer holds its size in bytes of datagrams, as
// on Windows: a burst of 800 small answers fits 131072 bytes.
TEST(Winsock, DatagramReceiveBufferCountsTheDatagramsBytes) {
  if (::geteuid() != 0) GTEST_SKIP() << "the kernel's limit can only be passed with privileges";
  started_stack stack;
  ASSERT_TRUE(stack.ok());
  const SOCKET receiver = ws_socket(AF_INET, SOCK_DGRAM, 0);
  const int size = 131072;
  // The data comes to 800 * 48 = 38400 bytes, well under 131072. Linux also charges its
  // bookkeeping for each datagram to the buffer, so the plain size need not hold the burst.
  ASSERT_EQ(ws_setsockopt(receiver, SOL_SOCKET, SO_RCVBUF, &size, sizeof size), 0);
  sockaddr_in address = loopback(0);
  ASSERT_EQ(ws_bind(receiver, as_address(address), sizeof address), 0);
  socklen_t length = sizeof address;
  ::getsockname(receiver, reinterpret_cast<sockaddr*>(&address), &length);
  const SOCKET sender = ws_socket(AF_INET, SOCK_DGRAM, 0);
  const char answer[48] = {};
  for (int i = 0; i < 800; ++i) {
    // A datagram dropped at a full receive buffer still counts as sent, so a loss shows up only in
    // the count of those received.
    ASSERT_EQ(ws_sendto(sender, answer, sizeof answer, 0, as_address(address), sizeof address), 48) << i;
  }
  // Lets the draining loop end with an error when the queue is empty, instead of waiting for one
  // datagram more.
  ASSERT_EQ(ws_ioctl_nonblocking(receiver, true), 0);
  int received = 0;
  char buffer[200];
  while (ws_recvfrom(receiver, buffer, sizeof buffer, 0, nullptr, nullptr) == 48) ++received;
  EXPECT_EQ(received, 800);
  ws_closesocket(sender);
  ws_closesocket(receiver);
}

// A datagram longer than the buffer fails with WSAEMSGSIZE, as on Windows.
TEST(Winsock, ALongDatagramDoesNotFitAShortBuffer) {
  started_stack stack;
  ASSERT_TRUE(stack.ok());
  const SOCKET receiver = ws_socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address = loopback(0);
  ASSERT_EQ(ws_bind(receiver, as_address(address), sizeof address), 0);
  socklen_t length = sizeof address;
  ::getsockname(receiver, reinterpret_cast<sockaddr*>(&address), &length);
  const SOCKET sender = ws_socket(AF_INET, SOCK_DGRAM, 0);
  const char datagram[300] = {};
  ASSERT_EQ(ws_sendto(sender, datagram, sizeof datagram, 0, as_address(address), sizeof address), 300);
  char buffer[200];
  // The datagram has 300 bytes and the buffer 200. A plain recvfrom on Linux would cut it short
  // and return 200, so the stack must notice the cut and turn it into an error.
  EXPECT_EQ(ws_recvfrom(receiver, buffer, sizeof buffer, 0, nullptr, nullptr), SOCKET_ERROR);
  EXPECT_EQ(wsa_get_last_error(), WSAEMSGSIZE);
  ws_closesocket(sender);
  ws_closesocket(receiver);
}

}  // namespace
}  // namespace plat
