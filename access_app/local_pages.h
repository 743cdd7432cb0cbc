// The program's own pages, which the gateway serves by name: the unit list
// ("$$List$") and its help page ("$$Help$"). A page the browser got over
// HTTP (the end of a refresh) reaches them there, since a browser follows
// no file link from an http page. The unit access program names the files;
// without it there are none.
//
// Thread-safe: set the source before the gateway starts; any connection
// thread may then call it.
#pragma once

#include <string>

inline constexpr const char* LIST_PAGE_NAME = "$$List$";
inline constexpr const char* HELP_PAGE_NAME = "$$Help$";

// The drive path of the page called `name`, or "" when there is none.
using local_page_source = std::string (*)(const char* name);

void set_local_page_source(local_page_source source);

// Whether `name` (a URL's first path segment) is one of the page names,
// compared without letter case.
bool is_local_page(const char* name);

// The file of the page called `name`, or "" when there is none.
std::string local_page_file(const char* name);
