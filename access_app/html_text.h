// Text that a unit sent (a name, a description, anything a search stores)
// made fit for the pages we make: escaped as HTML text, and let into a link
// only when it is made of the characters a unit name can hold.
//
// Thread-safe: neither function keeps state.
#pragma once

#include <string>
#include <string_view>

// Appends `text` to `page` with each & < > " ' written as &amp; &lt; &gt;
// &quot; &#39; and every other byte as it is: one byte of text becomes at
// most six.
void append_html_text(std::string& page, std::string_view text);

// Whether `name` may go into a URL as it is: not empty, and made of ASCII
// letters, digits, '-', '_' and '.' only.
bool is_link_name(std::string_view name);
