// Device URIs of the backend: quillon:/<port name>, the port name
// percent-encoded where it holds anything but letters, digits and -._~.
//
// Thread-safe: no state.
#pragma once

#include <optional>
#include <string>

inline constexpr const char* URI_SCHEME = "quillon";

// The device URI of port `port`.
std::string device_uri(const std::string& port);

// The port a device URI names; nullopt when it is no quillon URI of one
// port (another scheme, a host part, no name, a broken escape).
std::optional<std::string> port_of_uri(const std::string& uri);
