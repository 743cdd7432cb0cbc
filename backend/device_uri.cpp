/*
 * Turns a port's name into a device URI and back. Encoding goes byte by byte, and decoding leaves
 * the escapes to httpSeparateURI.
 */
#include "backend/device_uri.h"

#include <cups/http.h>

#include <cstdio>

std::string device_uri(const std::string& port) {
  std::string uri = std::string(URI_SCHEME) + ":/";
  for (const char c : port) {
    // Without the cast a signed char 0xC3 would print as FFFFFFC3, not C3.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
        c == '-' || c == '.' || c == '_' || c == '~') {
      uri += c;
    } else {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", byte);
      uri += escape;
    }
  }
  return uri;
}

std::optional<std::string> port_of_uri(const std::string& uri) {
  char scheme[32], user[256], host[256], resource[1024];
  int port = 0;
  const http_uri_status_t status =
      httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof scheme, user, sizeof user, host, sizeof host,
                      &port, resource, sizeof resource);
  // A missing resource is a status above OK, so the name needs its own check: "quillon:/" leaves
  // just "/" and is refused.
  if (status < HTTP_URI_STATUS_OK || std::string(scheme) != URI_SCHEME || host[0] != '\0' || resource[0] != '/' ||
      resource[1] == '\0') {
    return std::nullopt;
  }
  return std::string(resource + 1);
}
