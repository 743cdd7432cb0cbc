// udp_probe: sends and receives single UDP datagrams inside the test LAN.
//
//   udp_probe listen PORT TIMEOUT_MS [--reply] [--count N] [--ready FILE] [--out FILE]
//       Takes datagrams on 0.0.0.0:PORT for TIMEOUT_MS (or until N came) and
//       prints "FROM <sender> TO <destination>" for each, at once, on standard
//       output or into the --out file. --reply answers each with "REPLY" from
//       the address it was sent to. The --ready file is written once the
//       socket is bound.
//   udp_probe send ADDR PORT [--broadcast] [--wait-reply MS]
//       Sends "PROBE" to ADDR:PORT; --wait-reply waits for one answer and
//       prints "REPLY FROM <sender>" (exit 1 when none came).
//   udp_probe names [NAME...]
//       Prints "HOST <host name>", then "<name> <address>" or "<name> none"
//       for each NAME (by default the host name) as gethostbyname() sees it.
//
// Exit codes: 0 done, 1 no reply, 2 usage, 3 socket error.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/unique_descriptor.h"
#include "tools/unitsim/pktinfo_message.h"

namespace {

constexpr int exit_no_reply = 1;
constexpr int exit_usage = 2;
constexpr int exit_socket = 3;

using steady = std::chrono::steady_clock;

int usage() {
  std::fprintf(stderr,
               "usage: udp_probe listen PORT TIMEOUT_MS [--reply] [--count N] [--ready FILE] [--out FILE]\n"
               "       udp_probe send ADDR PORT [--broadcast] [--wait-reply MS]\n"
               "       udp_probe names [NAME...]\n");
  return exit_usage;
}

int fail(const char* what) {
  std::fprintf(stderr, "udp_probe: %s: %s\n", what, std::strerror(errno));
  return exit_socket;
}

bool to_int(const char* text, int low, int high, int& value) {
  char* end = nullptr;
  errno = 0;
  const long number = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || number < low || number > high) return false;
  value = static_cast<int>(number);
  return true;
}

std::string dotted(in_addr address) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

int remaining_ms(steady::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

int listen_mode(int argc, char** argv) {
  int port = 0, timeout_ms = 0, count = 0;
  bool reply = false;
  std::string ready, out_path;
  if (argc < 4 || !to_int(argv[2], 1, 65535, port) || !to_int(argv[3], 0, 3600000, timeout_ms)) return usage();
  for (int i = 4; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--reply") {
      reply = true;
    } else if (option == "--count" && i + 1 < argc && to_int(argv[i + 1], 1, 1000000, count)) {
      ++i;
    } else if (option == "--ready" && i + 1 < argc) {
      ready = argv[++i];
    } else if (option == "--out" && i + 1 < argc) {
      out_path = argv[++i];
    } else {
      return usage();
    }
  }
  FILE* out = stdout;
  if (!out_path.empty() && (out = std::fopen(out_path.c_str(), "w")) == nullptr) return fail(out_path.c_str());
  const plat::unique_fd sock(::socket(AF_INET, SOCK_DGRAM, 0));
  if (!sock) return fail("socket");
  const int on = 1;
  if (::setsockopt(sock.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return fail("SO_REUSEADDR");
  if (::setsockopt(sock.get(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0) return fail("IP_PKTINFO");
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<uint16_t>(port));
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(sock.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return fail("bind");
  if (!ready.empty()) {
    std::ofstream(ready) << "ready\n";
  }

  const auto deadline = steady::now() + std::chrono::milliseconds(timeout_ms);
  int received = 0;
  while (count == 0 || received < count) {
    pollfd entry{sock.get(), POLLIN, 0};
    const int ready_count = ::poll(&entry, 1, remaining_ms(deadline));
    if (ready_count < 0 && errno == EINTR) continue;
    if (ready_count < 0) return fail("poll");
    if (ready_count == 0) break;

    char data[2048];
    sockaddr_in from{};
    pktinfo_message message(from, data, sizeof data);
    if (::recvmsg(sock.get(), &message.header(), 0) < 0) return fail("recvmsg");
    const in_pktinfo info = message.received().value_or(in_pktinfo{});
    ++received;
    std::fprintf(out, "FROM %s TO %s\n", dotted(from.sin_addr).c_str(), dotted(info.ipi_addr).c_str());
    std::fflush(out);

    if (reply) {
      // Answer from the local address the datagram was meant for.
      static const char answer[] = "REPLY";
      pktinfo_message response(from, const_cast<char*>(answer), sizeof answer - 1);
      response.send_from(info.ipi_spec_dst);
      if (::sendmsg(sock.get(), &response.header(), 0) < 0) return fail("sendmsg");
    }
  }
  if (out != stdout) std::fclose(out);
  return 0;
}

int send_mode(int argc, char** argv) {
  int port = 0, wait_ms = -1;
  bool broadcast = false;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  if (argc < 4 || ::inet_pton(AF_INET, argv[2], &to.sin_addr) != 1 || !to_int(argv[3], 1, 65535, port)) {
    return usage();
  }
  to.sin_port = htons(static_cast<uint16_t>(port));
  for (int i = 4; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--broadcast") {
      broadcast = true;
    } else if (option == "--wait-reply" && i + 1 < argc && to_int(argv[i + 1], 0, 3600000, wait_ms)) {
      ++i;
    } else {
      return usage();
    }
  }
  const plat::unique_fd sock(::socket(AF_INET, SOCK_DGRAM, 0));
  if (!sock) return fail("socket");
  const int on = 1;
  if (broadcast && ::setsockopt(sock.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) return fail("SO_BROADCAST");
  static const char probe[] = "PROBE";
  if (::sendto(sock.get(), probe, sizeof probe - 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
    return fail("sendto");
  }
  int status = 0;
  if (wait_ms >= 0) {
    pollfd entry{sock.get(), POLLIN, 0};
    const auto deadline = steady::now() + std::chrono::milliseconds(wait_ms);
    int ready_count = 0;
    do {
      ready_count = ::poll(&entry, 1, remaining_ms(deadline));
    } while (ready_count < 0 && errno == EINTR);
    if (ready_count < 0) return fail("poll");
    status = exit_no_reply;
    if (ready_count > 0) {
      char data[2048];
      sockaddr_in from{};
      socklen_t length = sizeof from;
      if (::recvfrom(sock.get(), data, sizeof data, 0, reinterpret_cast<sockaddr*>(&from), &length) < 0) {
        return fail("recvfrom");
      }
      std::printf("REPLY FROM %s\n", dotted(from.sin_addr).c_str());
      status = 0;
    }
  }
  return status;
}

int names_mode(int argc, char** argv) {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) return fail("gethostname");
  std::printf("HOST %s\n", host);
  std::vector<std::string> names(argv + 2, argv + argc);
  if (names.empty()) names.push_back(host);
  for (const std::string& name : names) {
    const hostent* entry = ::gethostbyname(name.c_str());
    if (entry == nullptr || entry->h_addrtype != AF_INET || entry->h_addr_list[0] == nullptr) {
      std::printf("%s none\n", name.c_str());
      continue;
    }
    in_addr address{};
    std::memcpy(&address, entry->h_addr_list[0], sizeof address);
    std::printf("%s %s\n", name.c_str(), dotted(address).c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string mode = argv[1];
  if (mode == "listen") return listen_mode(argc, argv);
  if (mode == "send") return send_mode(argc, argv);
  if (mode == "names") return names_mode(argc, argv);
  return usage();
}
