// The refresh service behind "$$Refresh$" requests, as the gateway sees it:
// one call per request gives the complete reply text. The unit access
// program puts its search in place of the default, which has no search to
// run and answers as while one runs (a page that asks again in 2 s).
//
// Thread-safe: set the service before the gateway starts; any connection
// thread may then call it.
#pragma once

// Writes the reply into `text` (`size` bytes, zero-terminated, cut to fit).
using refresh_reply_service = void (*)(char* text, int size);

void set_refresh_reply(refresh_reply_service service);

// The reply of the service in place.
void refresh_reply(char* text, int size);

// The reply while a search is started or running.
inline constexpr const char* REFRESH_RUNNING_REPLY =
    "HTTP/1.0 200\nRefresh: 2\n\n<HTML><HEAD><TITLE>Refresh</TITLE></HEAD><BODY><br><br><br>\n"
    "<CENTER><H3>Refreshing printer list.  Please wait...</H3></CENTER><BODY>\n";
