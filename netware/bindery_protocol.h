// The request/answer protocol between the NetWare client stand-in and a
// NetWare server on the emulated IPX network (the unit simulator plays one).
// It is a protocol of our own, kept small: the client finds servers as
// NetWare clients do, by a SAP query for file servers, then asks the server
// for its bindery objects in IPX datagrams to the server's NCP socket.
//
// Finding servers: a SAP general query for service type 0x0004 (00 01 00 04)
// to socket 0x0452; a server answers with a SAP response (type 2) holding an
// entry of type 0x0004 with its name and its address, socket 0x0451.
//
// A request, to the server's socket (all numbers big-endian):
//
//   0  magic "QNB1"
//   4  sequence     (2) chosen by the client, echoed in the answer
//   6  function     (1) ATTACH, SCAN_OBJECT or READ_PROPERTY
//   7  arguments:
//        ATTACH         none
//        SCAN_OBJECT    last object id (4; FFFFFFFF to start), object type
//                       (2), name pattern (48, zero-padded; "*" matches all)
//        READ_PROPERTY  object type (2), object name (48), property name
//                       (16, zero-padded), segment (1, from 1)
//
// An answer, to the requester's address:
//
//   0  magic "QNB1"
//   4  sequence     (2)
//   6  function     (1) the request's, with bit 0x80 set
//   7  completion   (1) SUCCESS or an error code below
//   8  results, on SUCCESS only:
//        ATTACH         none
//        SCAN_OBJECT    object id (4), object type (2), name (48),
//                       has properties (1), flags (1), security (1)
//        READ_PROPERTY  value (128), more segments (1), property flags (1)
//
// A scan returns the object with the lowest id above the last id whose type
// and name match. Object types are 16-bit numbers as the bindery keeps them
// (0x0414 for the units' services); names are at most 47 bytes and compare
// without regard to letter case. The property NET_ADDRESS holds network
// (4), node (6) and socket (2) in its first 12 bytes.
//
// Header-only and free of state: safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bindery {

inline constexpr std::uint16_t FILE_SERVER_TYPE = 0x0004;
inline constexpr std::uint16_t UNIT_SERVICE_TYPE = 0x0414;
inline constexpr char MAGIC[4] = {'Q', 'N', 'B', '1'};
inline constexpr std::size_t NAME_SIZE = 48;
inline constexpr std::size_t PROPERTY_NAME_SIZE = 16;
inline constexpr std::size_t VALUE_SIZE = 128;
inline constexpr std::uint32_t FIRST_OBJECT = 0xFFFFFFFF;

enum function : std::uint8_t { ATTACH = 1, SCAN_OBJECT = 2, READ_PROPERTY = 3 };
inline constexpr std::uint8_t ANSWER_BIT = 0x80;

// Completion codes.
inline constexpr std::uint8_t SUCCESS = 0x00;
inline constexpr std::uint8_t NO_SUCH_SEGMENT = 0xEC;
inline constexpr std::uint8_t NO_SUCH_PROPERTY = 0xFB;
inline constexpr std::uint8_t NO_SUCH_OBJECT = 0xFC;
inline constexpr std::uint8_t FAILURE = 0xFF;

struct request {
  std::uint16_t sequence = 0;
  std::uint8_t function = ATTACH;
  // SCAN_OBJECT
  std::uint32_t last_object_id = FIRST_OBJECT;
  // SCAN_OBJECT and READ_PROPERTY
  std::uint16_t object_type = 0;
  std::string name;  // pattern (SCAN_OBJECT) or object name (READ_PROPERTY)
  // READ_PROPERTY
  std::string property;
  std::uint8_t segment = 1;
};

struct object_entry {
  std::uint32_t id = 0;
  std::uint16_t type = 0;
  std::string name;
  std::uint8_t has_properties = 0;
  std::uint8_t flags = 0;
  std::uint8_t security = 0;
};

struct answer {
  std::uint16_t sequence = 0;
  std::uint8_t function = ATTACH;  // without ANSWER_BIT
  std::uint8_t completion = SUCCESS;
  object_entry object;  // SCAN_OBJECT
  std::array<std::uint8_t, VALUE_SIZE> value{};  // READ_PROPERTY
  std::uint8_t more_segments = 0;
  std::uint8_t property_flags = 0;
};

namespace detail {

// Appends fields to a message of known largest size: every write is
// checked against the room that is left.
class writer {
 public:
  explicit writer(std::size_t room) : out_(room) {}
  void u8(std::uint8_t v) { put(&v, 1); }
  void u16(std::uint16_t v) {
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    put(bytes, 2);
  }
  void u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v >> 16));
    u16(static_cast<std::uint16_t>(v));
  }
  // A text in a zero-padded field; cut to size - 1 bytes so it stays
  // terminated.
  void text(std::string_view value, std::size_t size) {
    if (size == 0 || size > out_.size() - at_) return;
    const std::size_t used = value.size() < size ? value.size() : size - 1;
    std::memcpy(out_.data() + at_, value.data(), used);
    std::memset(out_.data() + at_ + used, 0, size - used);
    at_ += size;
  }
  void bytes(const std::uint8_t* data, std::size_t n) { put(data, n); }
  void magic() { put(reinterpret_cast<const std::uint8_t*>(MAGIC), sizeof MAGIC); }
  // The message written so far.
  std::vector<std::uint8_t> done() {
    out_.resize(at_);
    return std::move(out_);
  }

 private:
  void put(const std::uint8_t* data, std::size_t n) {
    if (n > out_.size() - at_) return;
    std::memcpy(out_.data() + at_, data, n);
    at_ += n;
  }

  std::vector<std::uint8_t> out_;
  std::size_t at_ = 0;
};

// The largest message of either direction.
inline constexpr std::size_t MESSAGE_ROOM = sizeof MAGIC + 2 + 1 + 1 + 2 + NAME_SIZE + PROPERTY_NAME_SIZE + VALUE_SIZE;

// Reads fields from a buffer of known length; every read is checked.
class reader {
 public:
  reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool has(std::size_t n) const { return size_ - at_ >= n; }
  std::uint8_t u8() { return data_[at_++]; }
  std::uint16_t u16() {
    const auto v = static_cast<std::uint16_t>(data_[at_] << 8 | data_[at_ + 1]);
    at_ += 2;
    return v;
  }
  std::uint32_t u32() {
    const std::uint32_t high = u16();
    return high << 16 | u16();
  }
  // A zero-padded text field: the bytes up to the first zero within it. The
  // field's last byte is always the zero's room, as the writer leaves it: a
  // field without a zero gives its first size - 1 bytes.
  std::string text(std::size_t size) {
    const auto* begin = reinterpret_cast<const char*>(data_ + at_);
    const void* zero = std::memchr(begin, 0, size - 1);
    const std::size_t length =
        zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - begin) : size - 1;
    at_ += size;
    return std::string(begin, length);
  }
  void bytes(std::uint8_t* to, std::size_t n) {
    std::memcpy(to, data_ + at_, n);
    at_ += n;
  }
  bool at_end() const { return at_ == size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

inline bool read_magic(reader& in) {
  if (!in.has(sizeof MAGIC)) return false;
  for (const char c : MAGIC) {
    if (in.u8() != static_cast<std::uint8_t>(c)) return false;
  }
  return true;
}

}  // namespace detail

inline std::vector<std::uint8_t> encode(const request& r) {
  detail::writer out(detail::MESSAGE_ROOM);
  out.magic();
  out.u16(r.sequence);
  out.u8(r.function);
  if (r.function == SCAN_OBJECT) {
    out.u32(r.last_object_id);
    out.u16(r.object_type);
    out.text(r.name, NAME_SIZE);
  } else if (r.function == READ_PROPERTY) {
    out.u16(r.object_type);
    out.text(r.name, NAME_SIZE);
    out.text(r.property, PROPERTY_NAME_SIZE);
    out.u8(r.segment);
  }
  return out.done();
}

// A request from a datagram's data; none when it is not one, or not whole.
inline std::optional<request> decode_request(const std::uint8_t* data, std::size_t size) {
  detail::reader in(data, size);
  request r;
  if (!detail::read_magic(in) || !in.has(3)) return std::nullopt;
  r.sequence = in.u16();
  r.function = in.u8();
  if (r.function == SCAN_OBJECT) {
    if (!in.has(4 + 2 + NAME_SIZE)) return std::nullopt;
    r.last_object_id = in.u32();
    r.object_type = in.u16();
    r.name = in.text(NAME_SIZE);
  } else if (r.function == READ_PROPERTY) {
    if (!in.has(2 + NAME_SIZE + PROPERTY_NAME_SIZE + 1)) return std::nullopt;
    r.object_type = in.u16();
    r.name = in.text(NAME_SIZE);
    r.property = in.text(PROPERTY_NAME_SIZE);
    r.segment = in.u8();
  } else if (r.function != ATTACH) {
    return std::nullopt;
  }
  if (!in.at_end()) return std::nullopt;
  return r;
}

inline std::vector<std::uint8_t> encode(const answer& a) {
  detail::writer out(detail::MESSAGE_ROOM);
  out.magic();
  out.u16(a.sequence);
  out.u8(static_cast<std::uint8_t>(a.function | ANSWER_BIT));
  out.u8(a.completion);
  if (a.completion == SUCCESS && a.function == SCAN_OBJECT) {
    out.u32(a.object.id);
    out.u16(a.object.type);
    out.text(a.object.name, NAME_SIZE);
    out.u8(a.object.has_properties);
    out.u8(a.object.flags);
    out.u8(a.object.security);
  } else if (a.completion == SUCCESS && a.function == READ_PROPERTY) {
    out.bytes(a.value.data(), a.value.size());
    out.u8(a.more_segments);
    out.u8(a.property_flags);
  }
  return out.done();
}

// An answer from a datagram's data; none when it is not one, or not whole.
inline std::optional<answer> decode_answer(const std::uint8_t* data, std::size_t size) {
  detail::reader in(data, size);
  answer a;
  if (!detail::read_magic(in) || !in.has(4)) return std::nullopt;
  a.sequence = in.u16();
  const std::uint8_t function = in.u8();
  if ((function & ANSWER_BIT) == 0) return std::nullopt;
  a.function = static_cast<std::uint8_t>(function & ~ANSWER_BIT);
  a.completion = in.u8();
  if (a.completion == SUCCESS) {
    if (a.function == SCAN_OBJECT) {
      if (!in.has(4 + 2 + NAME_SIZE + 3)) return std::nullopt;
      a.object.id = in.u32();
      a.object.type = in.u16();
      a.object.name = in.text(NAME_SIZE);
      a.object.has_properties = in.u8();
      a.object.flags = in.u8();
      a.object.security = in.u8();
    } else if (a.function == READ_PROPERTY) {
      if (!in.has(VALUE_SIZE + 2)) return std::nullopt;
      in.bytes(a.value.data(), VALUE_SIZE);
      a.more_segments = in.u8();
      a.property_flags = in.u8();
    } else if (a.function != ATTACH) {
      return std::nullopt;
    }
  }
  if (!in.at_end()) return std::nullopt;
  return a;
}

}  // namespace bindery
