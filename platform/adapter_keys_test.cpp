// The network adapter keys, read as the product reads them: one level at a
// time from HKEY_LOCAL_MACHINE. Most tests run in a child process with a
// network of its own (made with unshare and ip), so that the interfaces and
// their addresses are known exactly; they are skipped where no such network
// can be made.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/machine_settings.h"
#include "platform/registry.h"
#include "platform/testing/manual_clock.h"
#include "platform/testing/temp_machine.h"
#include "platform/winsock.h"

namespace plat {
namespace {

using bytes = std::vector<BYTE>;
using key_path = std::vector<std::string>;

constexpr LONG OK = 0;
constexpr LONG code(DWORD error) { return static_cast<LONG>(error); }

// How long the registry leaves the keys alone after a refresh.
constexpr auto quiet_period = std::chrono::seconds(1);

const key_path cards_key = {"SOFTWARE", "Microsoft", "Windows NT", "CurrentVersion", "NetworkCards"};
const key_path net_trans_key = {"System", "CurrentControlSet", "Services", "Class", "NetTrans"};

key_path below(key_path path, const std::string& name) {
  path.push_back(name);
  return path;
}

key_path service_key(const std::string& service) { return {"System", "CurrentControlSet", "Services", service}; }
key_path tcpip_key(const std::string& service) { return below(below(service_key(service), "Parameters"), "Tcpip"); }

std::string joined(const key_path& path) {
  std::string text;
  for (const std::string& level : path) text += (text.empty() ? "" : "\\") + level;
  return text;
}

bytes text_bytes(const std::string& text) { return bytes(text.c_str(), text.c_str() + text.size() + 1); }

bytes multi_bytes(const std::vector<std::string>& texts) {
  bytes data;
  for (const std::string& text : texts) data.insert(data.end(), text.c_str(), text.c_str() + text.size() + 1);
  data.push_back(0);
  return data;
}

// A value's bytes as text, each zero shown as '|'.
std::string shown(const bytes& data) {
  std::string text;
  for (const BYTE b : data) text += b == 0 ? '|' : static_cast<char>(b);
  return text;
}

std::vector<std::string> split_multi(const bytes& data) {
  std::vector<std::string> texts;
  std::string current;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i] != 0) {
      current += static_cast<char>(data[i]);
    } else if (current.empty()) {
      break;
    } else {
      texts.push_back(current);
      current.clear();
    }
  }
  return texts;
}

// Opens `path` level by level from HKEY_LOCAL_MACHINE; 0 and the failing
// level's result in `*rc` when a level cannot be opened.
reg_key open_levels(const key_path& path, LONG* rc = nullptr) {
  reg_key at = HKEY_LOCAL_MACHINE;
  for (const std::string& level : path) {
    reg_key next = 0;
    const LONG result = reg_open_key(at, level.c_str(), KEY_READ, &next);
    if (at != HKEY_LOCAL_MACHINE) reg_close_key(at);
    if (result != OK) {
      if (rc != nullptr) *rc = result;
      return 0;
    }
    at = next;
  }
  if (rc != nullptr) *rc = OK;
  return at;
}

LONG open_result(const key_path& path) {
  LONG rc = -1;
  const reg_key key = open_levels(path, &rc);
  if (key != 0) reg_close_key(key);
  return rc;
}

struct value_read {
  LONG rc = -1;
  DWORD type = 0xdead;
  bytes data;
};

value_read read_value(reg_key key, const char* name) {
  value_read out;
  DWORD size = 0;
  out.rc = reg_query_value(key, name, &out.type, nullptr, &size);
  if (out.rc != OK) return out;
  out.data.resize(size + 1);
  out.rc = reg_query_value(key, name, &out.type, out.data.data(), &size);
  out.data.resize(size);
  return out;
}

// Opens `path` as the product does and reads one value of it.
value_read read_at(const key_path& path, const char* name) {
  value_read out;
  const reg_key key = open_levels(path, &out.rc);
  if (key == 0) return out;
  out = read_value(key, name);
  reg_close_key(key);
  return out;
}

// Writes a REG_SZ value, making the key when missing; no refresh happens on
// the way, as keys are made rather than opened.
void write_text(const key_path& path, const char* name, const std::string& text) {
  reg_key key = 0;
  ASSERT_EQ(reg_create_key(HKEY_LOCAL_MACHINE, joined(path).c_str(), KEY_ALL_ACCESS, &key, nullptr), OK);
  const bytes data = text_bytes(text);
  EXPECT_EQ(reg_set_value(key, name, REG_SZ, data.data(), static_cast<DWORD>(data.size())), OK);
  reg_close_key(key);
}

std::string card_name(int number) { return std::to_string(number); }

std::string transport_name(int number) {
  char name[16];
  std::snprintf(name, sizeof name, "%4.4d", number);
  return name;
}

struct adapter {
  std::string name;
  std::vector<std::string> addresses;
  std::vector<std::string> masks;
};

// The product's Windows NT walk: cards 0 to 15, then each card's service.
// Exactly the cards 1..n name the adapters, in order.
void expect_windows_nt_keys(const std::vector<adapter>& adapters) {
  for (int number = 0; number < 16; ++number) {
    const value_read service = read_at(below(cards_key, card_name(number)), "ServiceName");
    const std::size_t position = static_cast<std::size_t>(number) - 1;
    if (number >= 1 && position < adapters.size()) {
      ASSERT_EQ(service.rc, OK) << "card " << number;
      EXPECT_EQ(service.type, REG_SZ) << "card " << number;
      EXPECT_EQ(shown(service.data), shown(text_bytes(adapters[position].name))) << "card " << number;
    } else {
      EXPECT_EQ(service.rc, code(ERROR_FILE_NOT_FOUND)) << "card " << number;
    }
  }
  for (const adapter& expected : adapters) {
    const value_read addresses = read_at(tcpip_key(expected.name), "IPAddress");
    const value_read masks = read_at(tcpip_key(expected.name), "SubnetMask");
    ASSERT_EQ(addresses.rc, OK) << expected.name;
    ASSERT_EQ(masks.rc, OK) << expected.name;
    EXPECT_EQ(addresses.type, plat::REG_MULTI_SZ) << expected.name;
    EXPECT_EQ(masks.type, plat::REG_MULTI_SZ) << expected.name;
    EXPECT_EQ(shown(addresses.data), shown(multi_bytes(expected.addresses))) << expected.name;
    EXPECT_EQ(shown(masks.data), shown(multi_bytes(expected.masks))) << expected.name;
  }
}

// The product's Windows 95 walk: transports 0000 to 0015.
void expect_windows_95_keys(const std::vector<adapter>& adapters) {
  for (int number = 0; number < 16; ++number) {
    const key_path transport = below(net_trans_key, transport_name(number));
    const value_read address = read_at(transport, "IPAddress");
    const value_read mask = read_at(transport, "IPMask");
    const auto position = static_cast<std::size_t>(number);
    if (position < adapters.size()) {
      ASSERT_EQ(address.rc, OK) << transport_name(number);
      ASSERT_EQ(mask.rc, OK) << transport_name(number);
      EXPECT_EQ(address.type, REG_SZ);
      EXPECT_EQ(mask.type, REG_SZ);
      EXPECT_EQ(shown(address.data), shown(text_bytes(adapters[position].addresses.front())))
          << transport_name(number);
      EXPECT_EQ(shown(mask.data), shown(text_bytes(adapters[position].masks.front()))) << transport_name(number);
    } else {
      EXPECT_EQ(address.rc, code(ERROR_FILE_NOT_FOUND)) << transport_name(number);
    }
  }
}

void use_windows_95() { write_text({"SYSTEM", "Stand-in Machine"}, "Platform Id", "1"); }

// ---- Child processes with a network of their own ---------------------------

constexpr int cannot_isolate = 77;

// Runs `body` in a forked child and returns its exit status: 0, or 1 when
// it failed (its failures are printed by the child itself).
int in_child(const std::function<void()>& body) {
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    body();
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A link that carries no traffic: a dummy, or an empty bridge where the
// kernel has no dummies.
bool add_link(const std::string& name) {
  return shell("ip link add " + name + " type dummy") || shell("ip link add " + name + " type bridge");
}

// The child's own network:
//   lo       127.0.0.1/8                                  up
//   zeta0    10.9.8.7/24, 10.9.9.1/16 (label "zeta0:1")   up    made first: the lower index
//   alpha0   172.16.5.5/20                                up
//   down0    192.168.77.1/24                              down
bool make_private_network() {
  if (::unshare(CLONE_NEWNET) != 0) return false;
  return shell("ip link set lo up") && add_link("zeta0") && shell("ip addr add 10.9.8.7/24 dev zeta0") &&
         shell("ip addr add 10.9.9.1/16 dev zeta0 label zeta0:1") && shell("ip link set zeta0 up") &&
         add_link("alpha0") && shell("ip addr add 172.16.5.5/20 dev alpha0") && shell("ip link set alpha0 up") &&
         add_link("down0") && shell("ip addr add 192.168.77.1/24 dev down0");
}

const adapter zeta0 = {"zeta0", {"10.9.8.7", "10.9.9.1"}, {"255.255.255.0", "255.255.0.0"}};
const adapter alpha0 = {"alpha0", {"172.16.5.5"}, {"255.255.240.0"}};

// Runs `body` in a child process on the network above.
void with_private_network(const std::function<void()>& body) {
  const int status = in_child([&] {
    if (!make_private_network()) ::_exit(cannot_isolate);
    body();
  });
  if (status == cannot_isolate) GTEST_SKIP() << "no private network (unshare -n and ip link add as root)";
  EXPECT_EQ(status, 0) << "the child's failures are printed above";
}

TEST(AdapterKeys, WindowsNtCardsNameTheUpInterfacesWithAllTheirAddresses) {
  testing::temp_machine machine;
  with_private_network([] {
    // A fresh machine: not even SOFTWARE is there before the first read.
    expect_windows_nt_keys({zeta0, alpha0});
    // Neither the interface that is down nor loopback is a card.
    for (const char* service : {"down0", "lo"}) {
      EXPECT_EQ(open_result(service_key(service)), code(ERROR_FILE_NOT_FOUND)) << service;
    }
    EXPECT_EQ(open_result(net_trans_key), code(ERROR_FILE_NOT_FOUND)) << "Windows 95 keys on Windows NT";
  });
}

TEST(AdapterKeys, Windows95TransportsHoldEachInterfacesFirstAddress) {
  testing::temp_machine machine;
  use_windows_95();
  with_private_network([] {
    expect_windows_95_keys({zeta0, alpha0});
    EXPECT_EQ(open_result(cards_key), code(ERROR_FILE_NOT_FOUND)) << "Windows NT keys on Windows 95";
  });
}

// The sockets stack's list of this host's own addresses follows the same
// interfaces: every address of those that are up, loopback's among them.
TEST(InterfaceAddresses, AreTheAddressesOfTheUpInterfacesLoopbackIncluded) {
  testing::temp_machine machine;
  with_private_network([] {
    ASSERT_EQ(wsa_startup(make_version(1, 1), nullptr), 0);
    std::vector<std::uint32_t> addresses;
    ASSERT_TRUE(ws_interface_addresses(&addresses));
    std::set<std::string> found;
    for (const std::uint32_t address : addresses) {
      char text[INET_ADDRSTRLEN] = {};
      ::inet_ntop(AF_INET, &address, text, sizeof text);
      found.insert(text);
    }
    EXPECT_EQ(found, (std::set<std::string>{"127.0.0.1", "10.9.8.7", "10.9.9.1", "172.16.5.5"}))
        << "not down0's 192.168.77.1";
    wsa_cleanup();
  });
  std::vector<std::uint32_t> addresses;
  EXPECT_FALSE(ws_interface_addresses(&addresses)) << "before the sockets stack is started";
  EXPECT_EQ(wsa_get_last_error(), WSANOTINITIALISED);
}

TEST(AdapterKeys, NumberedKeysBeyondTheInterfacesGoAndTheRestIsUpdatedInPlace) {
  testing::temp_machine machine;
  with_private_network([] {
    // Left from an earlier network: cards numbered beyond the interfaces (and
    // a card 0), and the TCP/IP settings of the services they name.
    write_text(below(cards_key, "1"), "ServiceName", "old0");
    write_text(below(cards_key, "1"), "Title", "kept");
    for (const auto& [card, service] : std::vector<std::pair<std::string, std::string>>{
             {"0", "ghost"}, {"3", "keeper"}, {"7", "ghost"}, {"03", "old0"}}) {
      write_text(below(cards_key, card), "ServiceName", service);
    }
    write_text(below(cards_key, "Settings"), "Note", "not a card");
    for (const char* service : {"ghost", "keeper", "old0", "zeta0"}) {
      write_text(tcpip_key(service), "IPAddress", "192.0.2.99");
    }
    write_text(below(service_key("keeper"), "Parameters"), "Other", "kept");
    write_text(service_key("keeper"), "Start", "kept");

    expect_windows_nt_keys({zeta0, alpha0});
    // Card 1 is the same key, rewritten: its other values stay.
    EXPECT_EQ(read_at(below(cards_key, "1"), "Title").data, text_bytes("kept"));
    EXPECT_EQ(read_at(below(cards_key, "Settings"), "Note").data, text_bytes("not a card"));
    // The removed cards' services lose their TCP/IP settings, and the keys
    // above them as far as nothing else is in them.
    EXPECT_EQ(open_result(service_key("ghost")), code(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(open_result(service_key("old0")), code(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(open_result(tcpip_key("keeper")), code(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(read_at(below(service_key("keeper"), "Parameters"), "Other").data, text_bytes("kept"));
    EXPECT_EQ(read_at(service_key("keeper"), "Start").data, text_bytes("kept"));

    // The same for the transports of Windows 95, in a process of its own so
    // that the quiet period after the refresh above does not apply.
    EXPECT_EQ(in_child([] {
                use_windows_95();
                write_text(below(net_trans_key, "0000"), "IPAddress", "192.0.2.99");
                write_text(below(net_trans_key, "0000"), "DriverDesc", "TCP/IP");
                for (const char* stale : {"0002", "0015", "2", "12345"}) {
                  write_text(below(net_trans_key, stale), "IPAddress", "192.0.2.98");
                }
                expect_windows_95_keys({zeta0, alpha0});
                EXPECT_EQ(read_at(below(net_trans_key, "0000"), "DriverDesc").data, text_bytes("TCP/IP"));
                for (const char* stale : {"2", "12345"}) {
                  EXPECT_EQ(open_result(below(net_trans_key, stale)), code(ERROR_FILE_NOT_FOUND)) << stale;
                }
              }),
              0);
  });
}

TEST(AdapterKeys, LaterReadsFollowTheInterfacesAndOpenHandlesSurvive) {
  testing::temp_machine machine;
  with_private_network([] {
    testing::manual_clock clock;
    expect_windows_nt_keys({zeta0, alpha0});
    const reg_key card_1 = open_levels(below(cards_key, "1"));
    const reg_key card_2 = open_levels(below(cards_key, "2"));
    const reg_key cards = open_levels(cards_key);
    const reg_key zeta0_tcpip = open_levels(tcpip_key("zeta0"));
    ASSERT_NE(card_1, 0u);
    ASSERT_NE(card_2, 0u);
    ASSERT_NE(cards, 0u);
    ASSERT_NE(zeta0_tcpip, 0u);

    // Up to the end of the quiet period a card written by hand stays, and
    // the interfaces' changes wait.
    write_text(below(cards_key, "9"), "ServiceName", "by hand");
    ASSERT_TRUE(shell("ip link del alpha0"));
    ASSERT_TRUE(shell("ip addr add 10.9.8.8/24 dev zeta0"));
    clock.sleep(quiet_period - std::chrono::milliseconds(1));
    EXPECT_EQ(read_at(below(cards_key, "9"), "ServiceName").rc, OK) << "refreshed again within the quiet period";
    EXPECT_EQ(read_at(below(cards_key, "2"), "ServiceName").data, text_bytes("alpha0"));

    // alpha0 has gone; zeta0 has gained a secondary address, listed last.
    clock.sleep(std::chrono::milliseconds(1));
    const adapter zeta0_now = {"zeta0", {"10.9.8.7", "10.9.9.1", "10.9.8.8"},
                               {"255.255.255.0", "255.255.0.0", "255.255.255.0"}};
    expect_windows_nt_keys({zeta0_now});
    EXPECT_EQ(open_result(service_key("alpha0")), code(ERROR_FILE_NOT_FOUND));

    // Handles on the keys that stayed see the new values; the one on the
    // card that went knows it is gone.
    EXPECT_EQ(read_value(card_1, "ServiceName").data, text_bytes("zeta0"));
    EXPECT_EQ(shown(read_value(zeta0_tcpip, "IPAddress").data), shown(multi_bytes(zeta0_now.addresses)));
    EXPECT_EQ(read_value(card_2, "ServiceName").rc, code(ERROR_KEY_DELETED));
    char name[64];
    DWORD size = sizeof name;
    ASSERT_EQ(reg_enum_key(cards, 0, name, &size), OK);
    EXPECT_STREQ(name, "1");
    size = sizeof name;
    EXPECT_EQ(reg_enum_key(cards, 1, name, &size), code(ERROR_NO_MORE_ITEMS));

    // Every interface gone: no cards at all.
    ASSERT_TRUE(shell("ip link set zeta0 down"));
    clock.sleep(quiet_period);
    expect_windows_nt_keys({});
    EXPECT_EQ(open_result(service_key("zeta0")), code(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(read_value(card_1, "ServiceName").rc, code(ERROR_KEY_DELETED));
    for (reg_key key : {card_1, card_2, cards, zeta0_tcpip}) EXPECT_EQ(reg_close_key(key), OK);
  });
}

// One registry call, and whether it has the adapter keys refreshed.
struct access_case {
  const char* what;
  std::function<LONG()> access;
  LONG expected;
  bool refreshes;
};

reg_key made(const char* path) {
  reg_key key = 0;
  EXPECT_EQ(reg_create_key(HKEY_LOCAL_MACHINE, path, KEY_ALL_ACCESS, &key, nullptr), OK) << path;
  return key;
}

LONG open_below(const char* parent, const char* sub) {
  const reg_key from = parent == nullptr ? HKEY_LOCAL_MACHINE : made(parent);
  reg_key key = 0;
  const LONG rc = reg_open_key(from, sub, KEY_READ, &key);
  if (rc == OK) reg_close_key(key);
  if (from != HKEY_LOCAL_MACHINE) reg_close_key(from);
  return rc;
}

LONG enum_at(const char* path, DWORD index) {
  const reg_key key = made(path);
  char name[256];
  DWORD size = sizeof name;
  const LONG rc = reg_enum_key(key, index, name, &size);
  reg_close_key(key);
  return rc;
}

constexpr const char* current_version = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr const char* network_cards = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards";

TEST(AdapterKeys, OnlyPathsToTheAdapterKeysHaveThemRefreshed) {
  testing::temp_machine machine;
  const LONG missing = code(ERROR_FILE_NOT_FOUND);
  const std::vector<access_case> cases = {
      {"cards, whole path", [] { return open_below(nullptr, network_cards); }, OK, true},
      {"cards, other letter case",
       [] { return open_below(nullptr, "software\\MICROSOFT\\windows nt\\currentversion\\networkcards"); }, OK, true},
      {"cards below CurrentVersion", [] { return open_below(current_version, "NetworkCards"); }, OK, true},
      {"card 1 below CurrentVersion", [] { return open_below(current_version, "NetworkCards\\1"); }, OK, true},
      {"card 1 below the cards", [] { return open_below(network_cards, "1"); }, OK, true},
      {"card 0, missing", [] { return open_below(network_cards, "0"); }, missing, true},
      {"Tcpip below Parameters",
       [] { return open_below("System\\CurrentControlSet\\Services\\zeta0\\Parameters", "Tcpip"); }, OK, true},
      {"Parameters\\Tcpip below the service",
       [] { return open_below("System\\CurrentControlSet\\Services\\zeta0", "Parameters\\Tcpip"); }, OK, true},
      {"transports below Class",
       [] { return open_below("System\\CurrentControlSet\\Services\\Class", "NetTrans"); }, missing, true},
      {"transport 0003, missing",
       [] { return open_below(nullptr, "System\\CurrentControlSet\\Services\\Class\\NetTrans\\0003"); }, missing,
       true},
      {"walk over the cards begins", [] { return enum_at(network_cards, 0); }, OK, true},

      {"machine settings", [] { return open_below(nullptr, MACHINE_SETTINGS_KEY); }, missing, false},
      {"CurrentVersion", [] { return open_below(nullptr, current_version); }, OK, false},
      {"Services", [] { return open_below("System\\CurrentControlSet", "Services"); }, OK, false},
      {"a service's Parameters",
       [] { return open_below("System\\CurrentControlSet\\Services", "zeta0\\Parameters"); }, OK, false},
      {"NetworkCards elsewhere", [] { return open_below("Software\\Other\\NetworkCards", "1"); }, missing, false},
      {"Tcpip not below Parameters",
       [] { return open_below("System\\CurrentControlSet\\Services\\zeta0", "Tcpip"); }, missing, false},
      {"a number elsewhere",
       [] { return open_below("SYSTEM\\CurrentControlSet\\Control\\Print\\Printers", "1"); }, missing, false},
      {"a name that starts like the cards", [] { return open_below(current_version, "NetworkCards2"); }, missing,
       false},
      {"below a card", [] { return open_below(network_cards, "1\\Linkage"); }, missing, false},
      {"missing elsewhere", [] { return open_below(nullptr, "SOFTWARE\\Nothing\\Here"); }, missing, false},
      {"walk over the services", [] { return enum_at("System\\CurrentControlSet\\Services", 0); }, OK, false},
      {"walk over the cards goes on", [] { return enum_at(network_cards, 1); }, OK, false},
  };
  with_private_network([&] {
    expect_windows_nt_keys({zeta0, alpha0});
    for (const access_case& c : cases) {
      // A fresh process: the quiet period after the last refresh is its own.
      const int status = in_child([&] {
        reg_key probe = made("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards\\9");
        const bytes data = text_bytes("probe");
        ASSERT_EQ(reg_set_value(probe, "ServiceName", REG_SZ, data.data(), static_cast<DWORD>(data.size())), OK);
        EXPECT_EQ(c.access(), c.expected);
        // A refresh removes card 9; the handle tells without opening anything.
        EXPECT_EQ(read_value(probe, "ServiceName").rc, c.refreshes ? code(ERROR_KEY_DELETED) : OK);
        if (c.refreshes) expect_windows_nt_keys({zeta0, alpha0});
      });
      EXPECT_EQ(status, 0) << c.what;
    }
  });
}

// ---- The host's own interfaces ------------------------------------------

using address_entry = std::tuple<std::string, std::string, std::string>;  // interface, address, mask

std::string dotted(const sockaddr* address) {
  if (address == nullptr) return "0.0.0.0";
  sockaddr_in ipv4{};
  std::memcpy(&ipv4, address, sizeof ipv4);
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &ipv4.sin_addr, text, sizeof text);
  return text;
}

std::set<address_entry> host_addresses() {
  std::set<address_entry> found;
  ifaddrs* first = nullptr;
  if (::getifaddrs(&first) != 0) return found;
  for (const ifaddrs* entry = first; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
    std::string name = entry->ifa_name;
    name = name.substr(0, name.find(':'));
    found.emplace(name, dotted(entry->ifa_addr), dotted(entry->ifa_netmask));
  }
  ::freeifaddrs(first);
  return found;
}

// What the product's Windows NT walk finds.
std::set<address_entry> registry_addresses(std::size_t* cards) {
  std::set<address_entry> found;
  *cards = 0;
  for (int number = 0; number < 16; ++number) {
    const value_read service = read_at(below(cards_key, card_name(number)), "ServiceName");
    if (service.rc != OK) continue;
    ++*cards;
    const std::string name(reinterpret_cast<const char*>(service.data.data()));
    const auto addresses = split_multi(read_at(tcpip_key(name), "IPAddress").data);
    const auto masks = split_multi(read_at(tcpip_key(name), "SubnetMask").data);
    EXPECT_EQ(addresses.size(), masks.size()) << name;
    for (std::size_t i = 0; i < addresses.size() && i < masks.size(); ++i) found.emplace(name, addresses[i], masks[i]);
  }
  return found;
}

TEST(AdapterKeys, HostInterfacesAppearAsCardsForConcurrentReaders) {
  testing::temp_machine machine;
  const std::set<address_entry> expected = host_addresses();
  std::set<std::string> interfaces;
  for (const auto& entry : expected) interfaces.insert(std::get<0>(entry));
  if (interfaces.size() > 15) GTEST_SKIP() << "more interfaces than the 15 cards read";

  // Several threads read at once, the first of them on a fresh machine:
  // none may read before the keys are there.
  constexpr int readers = 4;
  std::vector<std::set<address_entry>> seen(readers);
  std::vector<std::size_t> cards(readers);
  std::vector<std::thread> threads;
  for (int i = 0; i < readers; ++i) {
    threads.emplace_back([&, i] { seen[i] = registry_addresses(&cards[i]); });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < readers; ++i) {
    EXPECT_EQ(seen[i], expected) << "reader " << i;
    EXPECT_EQ(cards[i], interfaces.size()) << "reader " << i;
  }
}

}  // namespace
}  // namespace plat
