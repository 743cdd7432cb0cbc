// quillon-portbind as its caller meets it: the build's helper started with
// a socketpair as its standard input, given raw requests. It refuses every
// request it does not serve before it binds anything, so its refusals hold
// whoever runs it; the bind itself is seen where the test runs as root.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "platform/portbind/portbind_protocol.h"
#include "platform/testing/loopback.h"
#include "platform/testing/temp_machine.h"

namespace {

// What the helper did with one request.
struct answer {
  // Stays -1 when the helper could not be started or a signal ended it, so neither case passes for
  // an exit code of 0 or 1.
  int exit_code = -1;
  bool replied = false;  // a whole reply came
  int error = -1;        // the reply's
  // The caller of ask_helper owns it and closes it when it is not -1.
  int socket = -1;       // attached to the reply
};

// Sends `request` (with standard error attached when `attach`) to
// the build's helper and takes its reply.
answer ask_helper(const std::string& request, bool attach = false) {
  answer result;
  int ends[2];
  // SOCK_SEQPACKET keeps message borders, so one sendmsg is one whole request. Close-on-exec keeps
  // both ends out of the helper, apart from the copy that dup2 makes as its standard input.
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return result;
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
  std::string helper = plat::testing::bin_dir() + "/quillon-portbind";
  char* argv[] = {helper.data(), nullptr};
  char* no_environment[] = {nullptr};
  pid_t pid = -1;
  // The parent closes its copy of ends[1] right after this. The helper then holds the only one, so
  // a helper that ends without replying also ends the wait in recvmsg below.
  const int spawned = ::posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv, no_environment);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  if (spawned != 0) {
    ::close(ends[0]);
    return result;
  }

  std::string data = request;
  // For an empty request the helper receives 0 bytes, whether from the message or from the
  // shutdown after it, and 0 is not the 28 it wants.
  iovec part{data.data(), data.size()};
  // Room for exactly one descriptor, used first to send and then to receive. The alignment lets
  // the buffer be read and written as a cmsghdr.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  if (attach) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    // Which descriptor is sent does not matter, only that one is there. The kernel passes a
    // duplicate, so standard error stays open here.
    const int attached = STDERR_FILENO;
    std::memcpy(CMSG_DATA(header), &attached, sizeof attached);
  }
  ::sendmsg(ends[0], &message, MSG_NOSIGNAL);
  ::shutdown(ends[0], SHUT_WR);

  portbind::reply reply{};
  iovec reply_part{&reply, sizeof reply};
  msghdr reply_message{};
  reply_message.msg_iov = &reply_part;
  reply_message.msg_iovlen = 1;
  reply_message.msg_control = control;
  reply_message.msg_controllen = sizeof control;
  // A received socket is close-on-exec, so helpers started later do not inherit it and keep its
  // port bound.
  const ssize_t got = ::recvmsg(ends[0], &reply_message, MSG_CMSG_CLOEXEC);
  if (got == static_cast<ssize_t>(sizeof reply)) {
    result.replied = true;
    result.error = reply.error;
    // A refusal carries no control message, so the header is null and result.socket keeps its -1.
    if (const cmsghdr* header = CMSG_FIRSTHDR(&reply_message); header != nullptr && header->cmsg_type == SCM_RIGHTS) {
      std::memcpy(&result.socket, CMSG_DATA(header), sizeof(int));
    }
  }
  ::close(ends[0]);
  int status = 0;
  if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

// A request the helper serves: port 34 of the test's own loopback address.
portbind::request good_request() {
  // The values follow the field order of portbind::request. inet_addr already gives network byte
  // order, while the port stays in host byte order.
  return {portbind::REQUEST_MAGIC, AF_INET,  SOCK_STREAM, IPPROTO_TCP,
          ::inet_addr(plat::testing::own_loopback_address().c_str()), 34, portbind::REUSE_ADDRESS};
}

std::string bytes_of(const portbind::request& request) {
  // The struct is seven 4-byte fields without padding (28 bytes), so its memory is exactly the
  // message the helper expects.
  return std::string(reinterpret_cast<const char*>(&request), sizeof request);
}

// Starts from a request the helper serves and changes it in one respect, so a refusal can only
// come from that change.
std::string good_but(const std::function<void(portbind::request&)>& change) {
  portbind::request request = good_request();
  change(request);
  return bytes_of(request);
}

TEST(PortBindHelper, RefusesEveryRequestItDoesNotServe) {
  struct row {
    const char* name;
    std::string request;
    bool attach;
    int error;
  };
  const std::string good = bytes_of(good_request());
  // EINVAL marks a malformed request (size, attached descriptor, magic, options), EACCES a
  // well-formed one that is not served. Port 0x10000 + 34 is 65570, which a cast to 16 bits would
  // turn into 34, so the check must see all 32 bits. The one-byte-longer request is 29 bytes and
  // just fits the helper's buffer, so its length alone gives it away.
  const row rows[] = {
      {"a port off the list", good_but([](auto& r) { r.port = 35; }), false, EACCES},
      {"port 0", good_but([](auto& r) { r.port = 0; }), false, EACCES},
      {"a port that is 34 in its low 16 bits", good_but([](auto& r) { r.port = 0x10000 + 34; }), false, EACCES},
      {"UDP", good_but([](auto& r) { r.type = SOCK_DGRAM, r.protocol = IPPROTO_UDP; }), false, EACCES},
      {"a stream of another protocol", good_but([](auto& r) { r.protocol = IPPROTO_UDP; }), false, EACCES},
      {"a raw socket", good_but([](auto& r) { r.type = SOCK_RAW; }), false, EACCES},
      {"a stream with flags in its type", good_but([](auto& r) { r.type = SOCK_STREAM | SOCK_NONBLOCK; }), false,
       EACCES},
      {"IPv6", good_but([](auto& r) { r.family = AF_INET6; }), false, EACCES},
      {"a Unix socket", good_but([](auto& r) { r.family = AF_UNIX; }), false, EACCES},
      {"the IPX family of Windows Sockets", good_but([](auto& r) { r.family = 6; }), false, EACCES},
      {"another magic number", good_but([](auto& r) { r.magic ^= 1; }), false, EINVAL},
      {"an option it does not know", good_but([](auto& r) { r.options |= 2; }), false, EINVAL},
      {"one byte short", good.substr(0, good.size() - 1), false, EINVAL},
      {"one byte too many", good + "x", false, EINVAL},
      {"an empty request", "", false, EINVAL},
      {"a descriptor attached", good, true, EINVAL},
  };
  for (const row& r : rows) {
    const answer got = ask_helper(r.request, r.attach);
    EXPECT_TRUE(got.replied) << r.name;
    EXPECT_EQ(got.error, r.error) << r.name;
    EXPECT_EQ(got.socket, -1) << r.name;
    EXPECT_EQ(got.exit_code, 1) << r.name;
    // Reached only when the expectation above has failed; closing the socket keeps it from holding
    // a port during the later rows.
    if (got.socket >= 0) ::close(got.socket);
  }
}

// Where the test runs without the privilege the helper's own bind is
// refused: that is what a helper without its capability answers.
TEST(PortBindHelper, BindsAnAllowedPortAsAskedWhereItMay) {
  const portbind::request request = good_request();
  const answer got = ask_helper(bytes_of(request));
  ASSERT_TRUE(got.replied);
  // Here the request passes the helper's own checks, and the EACCES comes from bind, since 34 is
  // below 1024.
  if (::geteuid() != 0) {
    EXPECT_EQ(got.error, EACCES);
    EXPECT_EQ(got.socket, -1);
    EXPECT_EQ(got.exit_code, 1);
    return;
  }
  EXPECT_EQ(got.error, 0);
  EXPECT_EQ(got.exit_code, 0);
  ASSERT_GE(got.socket, 0);
  sockaddr_in local{};
  socklen_t size = sizeof local;
  ASSERT_EQ(::getsockname(got.socket, reinterpret_cast<sockaddr*>(&local), &size), 0);
  EXPECT_EQ(local.sin_addr.s_addr, request.address);
  EXPECT_EQ(ntohs(local.sin_port), 34);
  int value = 0;
  // getsockname has overwritten size with the length of the address, so it is set again for the
  // int.
  size = sizeof value;
  ASSERT_EQ(::getsockopt(got.socket, SOL_SOCKET, SO_TYPE, &value, &size), 0);
  EXPECT_EQ(value, SOCK_STREAM);
  ASSERT_EQ(::getsockopt(got.socket, SOL_SOCKET, SO_REUSEADDR, &value, &size), 0);
  EXPECT_EQ(value, 1);
  ::close(got.socket);
}

}  // namespace
