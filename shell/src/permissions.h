// The compiled list of what the page in each window may ask of the shell.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "result.h"

namespace quelvo {

class Permissions {
 public:
  // The list compiled into the shell.
  static const Permissions& compiled();

  Permissions() = default;
  void grant(std::string_view window, std::string_view op);

  bool allows(std::string_view window, std::string_view op) const;

  // Fails with the refusal text the page receives.
  Result<void> check(std::string_view window, std::string_view op) const;

 private:
  std::map<std::string, std::set<std::string>, std::less<>> granted_;
};

}  // namespace quelvo
