#include "platform/bind_helper.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/machine_settings.h"
#include "platform/portbind/portbind_protocol.h"
#include "platform/unique_descriptor.h"

namespace plat::bind_helper {
namespace {

// The installed helper: where this build installs it, and where the Debian
// package made from it puts it.
constexpr const char* INSTALLED_HELPERS[] = {QUILLON_BIND_HELPER, QUILLON_PACKAGE_BIND_HELPER};

std::string helper_path() {
  const std::string set = machine_setting("Bind Helper", "");
  if (!set.empty()) return set;
  for (const char* path : INSTALLED_HELPERS) {
    if (::access(path, X_OK) == 0) return path;
  }
  return {};
}

int socket_option(SOCKET s, int name) {
  int value = 0;
  socklen_t size = sizeof value;
  return ::getsockopt(s, SOL_SOCKET, name, &value, &size) == 0 ? value : -1;
}

// The request for `address` of `s`, when the helper serves them.
bool make_request(SOCKET s, const sockaddr* address, int length, portbind::request& request) {
  if (length < static_cast<int>(sizeof(sockaddr_in)) || address->sa_family != AF_INET) return false;
  if (socket_option(s, SO_DOMAIN) != AF_INET || socket_option(s, SO_TYPE) != SOCK_STREAM ||
      socket_option(s, SO_PROTOCOL) != IPPROTO_TCP) {
    return false;
  }
  sockaddr_in inet{};
  std::memcpy(&inet, address, sizeof inet);
  request = {portbind::REQUEST_MAGIC, AF_INET, SOCK_STREAM, IPPROTO_TCP, inet.sin_addr.s_addr, ntohs(inet.sin_port),
             socket_option(s, SO_REUSEADDR) > 0 ? portbind::REUSE_ADDRESS : 0};
  return portbind::port_allowed(request.port);
}

// Sends the request on `end` and reads the reply: 0 with the helper's
// socket in `bound`, the helper's errno, or EACCES when no proper reply
// came.
int exchange(int end, const portbind::request& request, unique_fd& bound) {
  if (::send(end, &request, sizeof request, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof request)) return EACCES;
  ::shutdown(end, SHUT_WR);
  portbind::reply answer{};
  iovec part{&answer, sizeof answer};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t got = 0;
  do {
    got = ::recvmsg(end, &message, MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  unique_fd received;
  if (got > 0) {
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
      if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS &&
          header->cmsg_len == CMSG_LEN(sizeof(int))) {
        int descriptor = -1;
        std::memcpy(&descriptor, CMSG_DATA(header), sizeof descriptor);
        received.reset(descriptor);
      }
    }
  }
  const bool whole = got == static_cast<ssize_t>(sizeof answer) && (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0;
  if (whole && answer.error == 0 && received) {
    bound = std::move(received);
    return 0;
  }
  return whole && answer.error > 0 ? answer.error : EACCES;
}

// Starts the helper with `end` as its standard input, with no arguments and
// no environment: its process id, or -1.
pid_t start_helper(const std::string& helper, int end) {
  posix_spawn_file_actions_t actions;
  if (::posix_spawn_file_actions_init(&actions) != 0) return -1;
  std::string program = helper;
  char* argv[] = {program.data(), nullptr};
  char* no_environment[] = {nullptr};
  pid_t pid = -1;
  const bool started = ::posix_spawn_file_actions_adddup2(&actions, end, STDIN_FILENO) == 0 &&
                       ::posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv, no_environment) == 0;
  ::posix_spawn_file_actions_destroy(&actions);
  return started ? pid : -1;
}

// Runs the helper on `request` over a socketpair; as exchange().
int ask(const std::string& helper, const portbind::request& request, unique_fd& bound) {
  int ends[2];
  if (helper.empty() || ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return EACCES;
  const unique_fd ours(ends[0]);
  unique_fd helpers(ends[1]);
  const pid_t pid = start_helper(helper, helpers.get());
  // Only the helper holds its end, so that the reply wait ends when it does.
  helpers.reset();
  int error = EACCES;
  if (pid > 0) {
    error = exchange(ours.get(), request, bound);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  return error;
}

bool bound_where_asked(int s, const portbind::request& request) {
  sockaddr_in local{};
  socklen_t size = sizeof local;
  return ::getsockname(s, reinterpret_cast<sockaddr*>(&local), &size) == 0 && size == sizeof local &&
         local.sin_family == AF_INET && local.sin_addr.s_addr == request.address && ntohs(local.sin_port) == request.port;
}

// Options a program sets on a socket before it binds or listens that take
// effect after the bind too (the address reuse, which does not, goes with
// the request).
struct option {
  int level;
  int name;
};
constexpr option COPIED_OPTIONS[] = {
    {SOL_SOCKET, SO_KEEPALIVE}, {SOL_SOCKET, SO_LINGER}, {SOL_SOCKET, SO_OOBINLINE}, {IPPROTO_TCP, TCP_NODELAY}};

// Gives `bound` the file status flags (non-blocking mode among them),
// close-on-exec flag and COPIED_OPTIONS of `s`, then puts it in the place
// of `s`: 0 or the errno of the failure.
int adopt(SOCKET s, int bound) {
  const int status_flags = ::fcntl(s, F_GETFL);
  const int descriptor_flags = ::fcntl(s, F_GETFD);
  if (status_flags < 0 || descriptor_flags < 0 || ::fcntl(bound, F_SETFL, status_flags) != 0) return errno;
  for (const option& copied : COPIED_OPTIONS) {
    alignas(linger) unsigned char value[sizeof(linger)];
    socklen_t size = sizeof value;
    if (::getsockopt(s, copied.level, copied.name, value, &size) != 0 ||
        ::setsockopt(bound, copied.level, copied.name, value, size) != 0) {
      return errno;
    }
  }
  return ::dup3(bound, s, (descriptor_flags & FD_CLOEXEC) != 0 ? O_CLOEXEC : 0) == s ? 0 : errno;
}

}  // namespace

int bind(SOCKET s, const sockaddr* address, int length) {
  portbind::request request{};
  if (!make_request(s, address, length, request)) return EACCES;
  unique_fd bound;
  const int error = ask(helper_path(), request, bound);
  if (error != 0) return error;
  return bound_where_asked(bound.get(), request) ? adopt(s, bound.get()) : EACCES;
}

}  // namespace plat::bind_helper
