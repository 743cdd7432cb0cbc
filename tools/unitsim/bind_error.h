// A port's address cannot be had (in use, or not ours).
#pragma once

#include <system_error>

namespace unitsim {

class bind_error : public std::system_error {
 public:
  using std::system_error::system_error;
};

}  // namespace unitsim
