/*
 * Turns a backend command line into a request to list, print or report an error. The number of
 * arguments is checked first, then the device URI is chosen and its port taken; a step that fails
 * returns at once with its message.
 */
#include "backend/backend_args.h"

#include <charconv>

#include "backend/device_uri.h"

namespace {

// A copies argument: a count from 1, anything else counted as 1.
unsigned copies_of(const std::string& text) {
  unsigned copies = 0;
  // The whole text must be digits that fit: "2" gives 2, while "2x", "-1", "0" and an overflowing
  // number all give 1.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), copies);
  return error == std::errc() && end == text.data() + text.size() && copies > 0 ? copies : 1;
}

}  // namespace

backend_request read_arguments(const std::vector<std::string>& args, const char* device_uri) {
  backend_request request;
  if (args.size() == 1) {
    request.what = backend_request::list_devices;
    return request;
  }
  if (args.size() != 6 && args.size() != 7) {
    request.error = "Usage: " + (args.empty() ? std::string(URI_SCHEME) : args[0]) +
                    " job-id user title copies options [file]";
    return request;
  }
  // CUPS names the device in DEVICE_URI; run by hand, the program may be
  // called by its URI instead.
  const std::string uri = device_uri != nullptr ? device_uri
                          : args[0].find(':') != std::string::npos ? args[0]
                                                                   : std::string();
  // A DEVICE_URI that is set but empty also ends here, since only a null one lets the program's
  // name be tried.
  if (uri.empty()) {
    request.error = "No device URI: DEVICE_URI is not set";
    return request;
  }
  const auto port = port_of_uri(uri);
  if (!port) {
    request.error = "The device URI " + uri + " names no port: IP-Quillon's URIs read quillon:/<port name>";
    return request;
  }
  // Until here the request keeps its default kind, invalid, so the early returns above need to set
  // only the error.
  request.what = backend_request::print;
  request.port = *port;
  if (args.size() == 7) {
    request.file = args[6];
    request.copies = copies_of(args[4]);
  }
  return request;
}
