// The "%1".."%9" insertion of the framework's message texts.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace dlg {

// Replaces each "%1".."%9" with that argument (empty when there is none);
// any other '%' stays as it is.
std::string format_message(std::string_view pattern, std::initializer_list<std::string_view> args);

}  // namespace dlg
