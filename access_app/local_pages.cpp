/*
 * Holds one atomic pointer to the function that finds the page files, and asks it only about names
 * that pass the page check; others get "".
 */
#include "access_app/local_pages.h"

#include <strings.h>

#include <atomic>

namespace {

std::string no_pages(const char*) { return {}; }

std::atomic<local_page_source> source{no_pages};

}  // namespace

void set_local_page_source(local_page_source replacement) {
  source.store(replacement != nullptr ? replacement : no_pages);
}

bool is_local_page(const char* name) {
  return ::strcasecmp(name, LIST_PAGE_NAME) == 0 || ::strcasecmp(name, HELP_PAGE_NAME) == 0;
}

std::string local_page_file(const char* name) { return is_local_page(name) ? source.load()(name) : std::string(); }
