/*
 * Passes each refresh request to one atomically held function that is never null, since setting
 * null puts the fixed waiting reply back in place.
 */
#include "access_app/refresh_reply.h"

#include <atomic>
#include <cstdio>

namespace {

void running_reply(char* text, int size) {
  std::snprintf(text, static_cast<std::size_t>(size), "%s", REFRESH_RUNNING_REPLY);
}

std::atomic<refresh_reply_service> service{running_reply};

}  // namespace

void set_refresh_reply(refresh_reply_service replacement) {
  service.store(replacement != nullptr ? replacement : running_reply);
}

void refresh_reply(char* text, int size) { service.load()(text, size); }
