// A datagram message with room for its IP_PKTINFO: after recvmsg() the
// address a datagram was sent to, before sendmsg() the source address to
// send from. Shared by the simulated units and the LAN probe, which both
// answer from the address a request came to.
//
// Not copyable: the header points into the object.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstring>
#include <optional>

class pktinfo_message {
 public:
  pktinfo_message(sockaddr_in& peer, void* data, std::size_t size) : part_{data, size} {
    header_.msg_name = &peer;
    header_.msg_namelen = sizeof peer;
    header_.msg_iov = &part_;
    header_.msg_iovlen = 1;
    header_.msg_control = control_;
    header_.msg_controllen = sizeof control_;
  }
  pktinfo_message(const pktinfo_message&) = delete;
  pktinfo_message& operator=(const pktinfo_message&) = delete;

  msghdr& header() { return header_; }

  // What the received datagram carried; nothing when it carried none.
  std::optional<in_pktinfo> received() {
    for (cmsghdr* c = CMSG_FIRSTHDR(&header_); c != nullptr; c = CMSG_NXTHDR(&header_, c)) {
      if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO) continue;
      in_pktinfo info;
      std::memcpy(&info, CMSG_DATA(c), sizeof info);
      return info;
    }
    return std::nullopt;
  }

  // The datagram to send leaves from `source`.
  void send_from(in_addr source) {
    cmsghdr* c = CMSG_FIRSTHDR(&header_);
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_PKTINFO;
    c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_spec_dst = source;
    std::memcpy(CMSG_DATA(c), &info, sizeof info);
  }

 private:
  iovec part_;
  alignas(cmsghdr) char control_[CMSG_SPACE(sizeof(in_pktinfo))] = {};
  msghdr header_{};
};
