/*
 * Redirects a unit page's links to the gateway by reading one copy of the line while writing the
 * new text over the caller's buffer. The search works on a lower-cased copy whose offsets match
 * the original, so keywords are found in any case while paths keep theirs. A window opener is
 * handled first, then the links from left to right, and each stretch of text is written only after
 * a check that the whole remaining line still fits. The first link of a line may also store or use
 * the `Forms/` capture, which one line leaves behind for a later one.
 */
#include "access_app/link_rewriter.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "access_app/html_text.h"

namespace {

std::mutex forms_tail_lock;
char forms_tail[FORMS_TAIL_SIZE];  // guarded by forms_tail_lock

constexpr int WINDOW_OPENER_LENGTH = 13;  // "window.open" and the two characters after it

// The output of rewrite_html_line, written over the line buffer.
struct line_writer {
  // Writes neither check the room left nor add a terminating zero: the caller checks with `fits`
  // first and ends the line itself.
  char* line;
  int length = 0;

  void write(const char* text, int count) {
    std::memcpy(line + length, text, static_cast<std::size_t>(count));
    length += count;
  }
};

int distance(const char* from, const char* to) { return static_cast<int>(to - from); }

// Captures the text after the first "Forms/" of `text` up to, not
// including, the character just before the first ">" after it. Without a
// ">" there is nothing to capture.
void capture_forms_tail(const char* text) {
  const char* start = std::strstr(text, "Forms/");
  if (start == nullptr) return;
  start += 6;
  const char* close = std::strchr(start, '>');
  if (close == nullptr) return;
  // In `Forms/abc">` the ">" is 4 characters after the start, so 3 are kept: `abc`, without the
  // quote. With ">" right after `Forms/` the distance is -1, which is raised to 0 and stores an
  // empty capture.
  store_forms_tail(start, std::max(0, distance(start, close - 1)));
}

}  // namespace

void read_forms_tail(char* out) {
  std::lock_guard lock(forms_tail_lock);
  std::memcpy(out, forms_tail, FORMS_TAIL_SIZE);
}

void store_forms_tail(const char* text, int length) {
  // At most 31 characters are kept, leaving the last byte for the zero. `length` must not be
  // negative, since it becomes the size of the copy.
  const int kept = std::min(length, FORMS_TAIL_SIZE - 1);
  std::lock_guard lock(forms_tail_lock);
  std::memcpy(forms_tail, text, static_cast<std::size_t>(kept));
  forms_tail[kept] = '\0';
}

// The test for zero has to come first, because strchr also finds the zero that ends its own set
// and the loop would run past the text.
const char* skip_white(const char* text) {
  while (*text != '\0' && std::strchr("\r\n \t", *text) != nullptr) ++text;
  return text;
}

const char* find_after(const char* text, const char* word) {
  const char* found = std::strstr(text, word);
  return found != nullptr ? found + std::strlen(word) : nullptr;
}

const char* find_first_keyword(const char* text) {
  const char* first = nullptr;
  const char* first_end = nullptr;
  for (const char* name : {"href", "src", "action"}) {
    const char* found = std::strstr(text, name);
    // The earliest position in the text wins, whatever the order of the names. A name inside a
    // longer word counts too, so `data-src` is found as `src`.
    if (found != nullptr && (first == nullptr || found < first)) {
      first = found;
      first_end = found + std::strlen(name);
    }
  }
  return first_end;
}

const char* find_link(const GatewayConnection& connection, const char* text, char* path_out,
                      const char** end_out) {
  char lower[HTML_LINE_SIZE];
  const int length = static_cast<int>(strnlen(text, HTML_LINE_SIZE - 1));
  // Replacing one character by one keeps the offsets equal, which lets a position in `lower` be
  // carried over to `text`. The cast is needed because tolower is undefined for negative values.
  for (int i = 0; i < length; ++i) lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
  lower[length] = '\0';
  const char* unit_name = connection.unit.unit_name;
  const std::size_t unit_length = std::strlen(unit_name);

  const char* from = lower;
  for (;;) {
    const char* after_keyword = find_first_keyword(from);
    if (after_keyword == nullptr) return nullptr;
    const char* at = skip_white(after_keyword);
    // A keyword without "=" is ordinary text, and the search resumes behind it.
    if (*at != '=') {
      if (*at == '\0') return nullptr;
      from = at;
      continue;
    }
    at = skip_white(at + 1);
    if (*at != '"') {
      from = at;
      continue;
    }
    const char* value = at + 1;
    const char* closing = std::strchr(value, '"');
    // Without another double quote no later link can be complete either, so the whole search ends.
    if (closing == nullptr) return nullptr;

    const char* path = nullptr;
    const char* scheme_end = find_after(value, "://");
    // A "://" behind the closing quote belongs to later text, and the value is then taken as
    // relative.
    if (scheme_end != nullptr && scheme_end - 3 < closing) {
      if (strncasecmp(text + distance(lower, scheme_end), unit_name, unit_length) != 0) {
        from = closing;
        continue;
      }
      const char* slash = std::strchr(scheme_end, '/');
      path = slash != nullptr && slash < closing ? slash + 1 : closing;
    } else {
      path = skip_white(value);
      if (path > closing) path = closing;
      if (*path == '/') ++path;
    }
    std::snprintf(path_out, LINK_VALUE_SIZE, "%.*s", distance(path, closing), text + distance(lower, path));
    *end_out = text + distance(lower, closing);
    return text + distance(lower, value);
  }
}

void rewrite_html_line(const GatewayConnection& connection, char* line) {
  const char* unit_name = connection.unit.unit_name;
  // This comes before any capture, so lines of a unit with an unfit name leave `forms_tail` alone
  // as well.
  if (!is_link_name(unit_name)) return;
  char copy[HTML_LINE_SIZE];
  std::snprintf(copy, sizeof copy, "%s", line);
  const char* const end = copy + std::strlen(copy);
  const char* position = copy;
  line_writer out{line};
  const char* address = connection.local_address;
  const int port = gateway_port.load();
  // Whether the text from the position to `kept_end`, then `inserted`
  // characters, then the line from `rest` on, still fit the line buffer.
  const auto fits = [&](const char* kept_end, int inserted, const char* rest) {
    return inserted < LINK_VALUE_SIZE &&
           out.length + distance(position, kept_end) + inserted + distance(rest, end) < HTML_LINE_SIZE;
  };

  char value[LINK_VALUE_SIZE];
  const char* opener = std::strstr(copy, "window.open");
  if (opener != nullptr) {
    // `window.open(` at the very end has only 12 characters left, so the insertion point is held
    // at the end of the line.
    const char* after = opener + std::min(WINDOW_OPENER_LENGTH, distance(opener, end));
    const int length = std::snprintf(value, sizeof value, "http://%s:%d/%s", address, port, unit_name);
    if (fits(after, length, after)) {
      out.write(position, distance(position, after));
      out.write(value, length);
      // The link search starts here, so a link in front of the opener keeps its old value.
      position = after;
    }
  }

  char path[LINK_VALUE_SIZE];
  const char* closing = nullptr;
  int links = 0;
  for (const char* link = find_link(connection, position, path, &closing); link != nullptr;
       link = find_link(connection, position, path, &closing)) {
    // Capturing comes before the read below, so a `Forms/` on this same line already counts for
    // its own previous-page link.
    if (links == 0) capture_forms_tail(position);
    int length = 0;
    if (std::strstr(path, "javascript") != nullptr) {
      length = std::snprintf(value, sizeof value, "%s", path);
    } else if (links == 0 && std::strstr(closing, "previous page") != nullptr) {
      char tail[FORMS_TAIL_SIZE];
      read_forms_tail(tail);
      length = std::snprintf(value, sizeof value, "http://%s:%d/%s/%s%s", address, port, unit_name, tail, path);
    } else {
      length = std::snprintf(value, sizeof value, "http://%s:%d/%s/%s", address, port, unit_name, path);
    }
    // snprintf returns the length the full value would have had, so a value cut at 511 characters
    // is refused here too.
    if (!fits(link, length, closing)) break;
    out.write(position, distance(position, link));
    out.write(value, length);
    // Going on from the closing quote in the copy keeps the inserted address from being searched
    // again.
    position = closing;
    ++links;
  }
  out.write(position, distance(position, end));
  line[out.length] = '\0';
}
