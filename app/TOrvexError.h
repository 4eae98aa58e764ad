#pragma once

#include <stdexcept>
#include <string>

namespace Orvex {

// The one exception type for the program's failures. Its text is what the
// user reads ("Cannot create file /path/x.shp"); it is thrown where the
// failure is found and caught once, at the edge (message box, exit code).
class TOrvexError : public std::runtime_error {
public:
    explicit TOrvexError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace Orvex
