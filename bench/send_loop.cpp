// bench_send_loop: the plain sender the benchmarks compare the spooler path
// with. Connects to 127.0.0.1:PORT and sends a file (or N bytes of a filled
// buffer) with a bare loop of blocking send() calls of --chunk bytes (512 by
// default), then closes. Prints "SECONDS BYTES" on stdout: the wall time from
// before the connect to after the close, and the bytes sent.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/unique_descriptor.h"

namespace {

constexpr std::size_t READ_SIZE = 64 * 1024;  // file bytes read at a time, as the spooler does

int usage() {
  std::fputs(
      "usage: bench_send_loop [--chunk BYTES] PORT FILE\n"
      "       bench_send_loop [--chunk BYTES] PORT --bytes N\n"
      "Sends FILE (or N bytes) to 127.0.0.1:PORT in blocking sends of BYTES (512)\n"
      "and prints the wall seconds and the bytes sent.\n",
      stderr);
  return 2;
}

bool parse_count(const char* text, unsigned long long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtoull(text, &end, 10);
  return errno == 0 && end != text && *end == '\0';
}

int fail(const char* what) {
  std::fprintf(stderr, "bench_send_loop: %s: %s\n", what, std::strerror(errno));
  return 1;
}

// Sends `length` bytes in pieces of at most `chunk`; false on an error.
bool send_all(int s, const char* data, std::size_t length, std::size_t chunk) {
  std::size_t done = 0;
  while (done < length) {
    const std::size_t piece = length - done < chunk ? length - done : chunk;
    const ssize_t sent = ::send(s, data + done, piece, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(sent);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long long chunk = 512;
  unsigned long long count = 0;
  bool from_buffer = false;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--chunk" && i + 1 < argc) {
      if (!parse_count(argv[++i], chunk) || chunk == 0) return usage();
    } else if (arg == "--bytes" && i + 1 < argc) {
      if (!parse_count(argv[++i], count)) return usage();
      from_buffer = true;
    } else {
      rest.push_back(arg);
    }
  }
  unsigned long long port = 0;
  if (rest.size() != (from_buffer ? 1U : 2U) || !parse_count(rest[0].c_str(), port) || port == 0 || port > 65535) {
    return usage();
  }

  plat::unique_fd fd;
  if (!from_buffer) {
    fd.reset(::open(rest[1].c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return fail(rest[1].c_str());
  }
  std::vector<char> buffer(READ_SIZE);
  for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<char>(i * 131 + 7);

  const auto start = std::chrono::steady_clock::now();
  plat::unique_fd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s) return fail("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return fail("connect");

  unsigned long long total = 0;
  for (;;) {
    std::size_t length = buffer.size();
    if (from_buffer) {
      if (total >= count) break;
      if (count - total < length) length = static_cast<std::size_t>(count - total);
    } else {
      const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return fail("read");
      if (got == 0) break;
      length = static_cast<std::size_t>(got);
    }
    if (!send_all(s.get(), buffer.data(), length, static_cast<std::size_t>(chunk))) return fail("send");
    total += length;
  }
  // The close is within the time measured, and its failure is reported.
  if (::close(s.release()) != 0) return fail("close");
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  std::printf("%.6f %llu\n", elapsed.count(), total);
  return 0;
}
