#pragma once
// A raised error as the program's procedures see it: number, source and description.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace platform {

class VbError : public std::runtime_error {
public:
    VbError(int32_t number, std::string source, std::string description)
        : std::runtime_error(description),
          number_(number),
          source_(std::move(source)),
          description_(std::move(description)) {}

    int32_t number() const { return number_; }
    const std::string& source() const { return source_; }
    const std::string& description() const { return description_; }

private:
    int32_t number_;
    std::string source_;
    std::string description_;
};

}  // namespace platform
