/*
 * Checks device_uri and port_of_uri against one table in both directions, then feeds port_of_uri
 * strings it has to refuse.
 */
#include "backend/device_uri.h"

#include <gtest/gtest.h>

namespace {

TEST(DeviceUri, PortNamesMakeUrisThatGiveThemBack) {
  // The last name is split in two literals because the escape \xbc would otherwise take in the c
  // of "che".
  struct row {
    std::string port;
    std::string uri;
  } rows[] = {
      {"Lab-1", "quillon:/Lab-1"},
      {"QLX_3.P1~", "quillon:/QLX_3.P1~"},
      {"Second floor", "quillon:/Second%20floor"},
      {"a/b%c\"d", "quillon:/a%2Fb%25c%22d"},
      {"K\xc3\xbc" "che", "quillon:/K%C3%BCche"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(device_uri(r.port), r.uri) << r.port;
    EXPECT_EQ(port_of_uri(r.uri), r.port) << r.uri;
  }
}

TEST(DeviceUri, UrisOfNoPort) {
  for (const char* uri : {"", "quillon:", "quillon:/", "quillon://host/Lab-1", "socket://127.0.0.1:9100/Lab-1",
                          "quillon:/Lab%2", "Lab-1"}) {
    EXPECT_EQ(port_of_uri(uri), std::nullopt) << uri;
  }
}

}  // namespace
