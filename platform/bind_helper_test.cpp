// ws_bind of the product's ports below 1024 by a process without the
// privilege: a child process that has dropped to user nobody binds port 34
// or 80 of the test's own loopback address through a copy of the build's
// bind helper, in the test's own folder, given the capability as the
// installation gives it. Runs as root (setcap), skipped elsewhere.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/testing/loopback.h"
#include "platform/testing/machine_setting.h"
#include "platform/testing/temp_machine.h"
#include "platform/testing/unprivileged.h"
#include "platform/winsock.h"

namespace plat {
namespace {

namespace fs = std::filesystem;

// What the unprivileged child saw.
struct report {
  int bind_error = -1;         // 0, or the Winsock error of ws_bind
  bool where_asked = false;    // ws_getsockname gives the address asked for
  bool nonblocking = false;    // the socket kept the mode and options set
  bool close_on_exec = false;  // before the bind
  bool reuse_address = false;
  bool no_delay = false;
  bool served = false;  // it listened, and a connection to it carried a byte
};

int int_option(SOCKET s, int level, int name) {
  int value = 0;
  socklen_t size = sizeof value;
  return ::getsockopt(s, level, name, &value, &size) == 0 ? value : -1;
}

// Whether listening socket `s` at `address` takes a connection that
// carries a byte.
bool serves(SOCKET s, const sockaddr_in& address) {
  if (ws_listen(s, 1) != 0) return false;
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  pollfd ready{s, POLLIN, 0};
  const bool connected = ::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                         ::poll(&ready, 1, -1) == 1;
  const SOCKET accepted = connected ? ws_accept(s, nullptr, nullptr) : INVALID_SOCKET;
  char byte = 0;
  const bool carried = accepted != INVALID_SOCKET && ::send(client, "x", 1, MSG_NOSIGNAL) == 1 &&
                       ws_ioctl_nonblocking(accepted, false) == 0 && ws_recv(accepted, &byte, 1, 0) == 1 &&
                       byte == 'x';
  if (accepted != INVALID_SOCKET) ws_closesocket(accepted);
  ::close(client);
  return carried;
}

// The child's part, as user nobody: a non-blocking socket with address
// reuse and no delay, bound to `address`.
report bind_as_program_does(const sockaddr_in& address) {
  report seen;
  if (wsa_startup(make_version(1, 1), nullptr) != 0) return seen;
  const SOCKET s = ws_socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  if (s == INVALID_SOCKET || ws_ioctl_nonblocking(s, true) != 0 ||
      ws_setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ws_setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
    return seen;
  }
  seen.bind_error = ws_bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : wsa_get_last_error();
  sockaddr_in local{};
  int length = sizeof local;
  seen.where_asked = ws_getsockname(s, reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
                     local.sin_addr.s_addr == address.sin_addr.s_addr && local.sin_port == address.sin_port;
  seen.nonblocking = (::fcntl(s, F_GETFL) & O_NONBLOCK) != 0;
  seen.close_on_exec = (::fcntl(s, F_GETFD) & FD_CLOEXEC) != 0;
  seen.reuse_address = int_option(s, SOL_SOCKET, SO_REUSEADDR) == 1;
  seen.no_delay = int_option(s, IPPROTO_TCP, TCP_NODELAY) == 1;
  seen.served = seen.bind_error == 0 && serves(s, address);
  ws_closesocket(s);
  wsa_cleanup();
  return seen;
}

class PrivilegedPortBind : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!capable_.ready()) GTEST_SKIP() << capable_.message();
    fs::copy_file(testing::bin_dir() + "/quillon-portbind", uncapable_);
  }

  // ws_bind of `address` in a child process as user nobody, without
  // supplementary groups, the machine's "Bind Helper" setting `helper`.
  report bind_as_nobody(const std::string& helper, const sockaddr_in& address) {
    testing::set_machine_setting("Bind Helper", helper);
    EXPECT_TRUE(testing::give_machine_to_nobody(machine_, helpers_));
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
      const uid_t nobody = testing::NOBODY;
      const bool dropped = ::setgroups(0, nullptr) == 0 && ::setresgid(nobody, nobody, nobody) == 0 &&
                           ::setresuid(nobody, nobody, nobody) == 0;
      const report seen = dropped ? bind_as_program_does(address) : report{};
      ::_exit(::write(channel[1], &seen, sizeof seen) == static_cast<ssize_t>(sizeof seen) ? 0 : 1);
    }
    ::close(channel[1]);
    report seen;
    const bool read_whole = ::read(channel[0], &seen, sizeof seen) == static_cast<ssize_t>(sizeof seen);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(read_whole && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child did not report";
    return seen;
  }

  static sockaddr_in own_loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = ::inet_addr(plat::testing::own_loopback_address().c_str());
    return address;
  }

  testing::temp_machine machine_;
  const std::string helpers_ = machine_.root() + "/helpers";
  const testing::capable_bind_helper capable_{helpers_};
  const std::string uncapable_ = helpers_ + "/quillon-portbind-uncapable";
};

TEST_F(PrivilegedPortBind, TheHelperWithItsCapabilityBindsTheProductsPorts) {
  for (const int port : {34, 80}) {
    const report seen = bind_as_nobody(capable_.path(), own_loopback(static_cast<std::uint16_t>(port)));
    EXPECT_EQ(seen.bind_error, 0) << port;
    EXPECT_TRUE(seen.where_asked) << port;
    EXPECT_TRUE(seen.nonblocking) << port;
    EXPECT_TRUE(seen.close_on_exec) << port;
    EXPECT_TRUE(seen.reuse_address) << port;
    EXPECT_TRUE(seen.no_delay) << port;
    EXPECT_TRUE(seen.served) << port;
  }
}

// Every bind the helper does not make fails as the kernel's refusal does,
// with WSAEACCES; a bind it makes but the kernel refuses fails with the
// kernel's error.
TEST_F(PrivilegedPortBind, BindsWithoutTheHelperFailAsTheKernelRefusesThem) {
  const int taker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in taken = own_loopback(80);
  ASSERT_EQ(::bind(taker, reinterpret_cast<const sockaddr*>(&taken), sizeof taken), 0);
  ASSERT_EQ(::listen(taker, 1), 0);
  struct row {
    const char* name;
    std::string helper;
    std::uint16_t port;
    int error;
  };
  const row rows[] = {
      {"no helper", helpers_ + "/missing", 34, WSAEACCES},
      {"a helper without the capability", uncapable_, 34, WSAEACCES},
      {"a program that is no helper", "/bin/cat", 34, WSAEACCES},
      {"a port the product does not serve", capable_.path(), 35, WSAEACCES},
      {"a port another socket holds", capable_.path(), 80, WSAEADDRINUSE},
  };
  for (const row& r : rows) {
    const report seen = bind_as_nobody(r.helper, own_loopback(r.port));
    EXPECT_EQ(seen.bind_error, r.error) << r.name;
    EXPECT_FALSE(seen.where_asked) << r.name;
  }
  ::close(taker);
}

}  // namespace
}  // namespace plat
