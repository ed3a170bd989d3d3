// A request's arguments read with their types and ranges checked: a wrong
// type, a fraction where a whole number belongs or a number outside its
// range is an error response naming the argument, never an exception out of
// the server or a value cut to fit.
#pragma once

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

namespace zarvik::dap {

// An answer the client gets as an error response; `ShowUser` asks the editor
// to show it (a launch that failed), not only to log it.
struct TRequestError {
  std::string Message;
  bool ShowUser = false;
};

// The request's "arguments" object (an empty one when there is none).
const nlohmann::json& Arguments(const nlohmann::json& request);

// A whole number in [min, max]; `fallback` when the argument is absent or null.
int64_t GetInteger(const nlohmann::json& object, const char* name, int64_t fallback,
                   int64_t min = std::numeric_limits<int64_t>::min(),
                   int64_t max = std::numeric_limits<int64_t>::max());
int64_t RequireInteger(const nlohmann::json& object, const char* name,
                       int64_t min = std::numeric_limits<int64_t>::min(),
                       int64_t max = std::numeric_limits<int64_t>::max());
// The same for a value that fits an int.
inline int GetInt(const nlohmann::json& object, const char* name, int fallback,
                  int min = std::numeric_limits<int>::min(), int max = std::numeric_limits<int>::max()) {
  return static_cast<int>(GetInteger(object, name, fallback, min, max));
}
inline int RequireInt(const nlohmann::json& object, const char* name,
                      int min = std::numeric_limits<int>::min(), int max = std::numeric_limits<int>::max()) {
  return static_cast<int>(RequireInteger(object, name, min, max));
}

std::string GetString(const nlohmann::json& object, const char* name, const std::string& fallback = {});
std::string RequireString(const nlohmann::json& object, const char* name);
bool GetBool(const nlohmann::json& object, const char* name, bool fallback);
// An object or array argument (`fallback` when absent); any other type is an error.
nlohmann::json GetObject(const nlohmann::json& object, const char* name);
nlohmann::json GetArray(const nlohmann::json& object, const char* name);

}  // namespace zarvik::dap
