/*
 * Reads typed values out of a request's JSON and throws TRequestError for one of the wrong kind.
 * The getters look a name up through Find, for which an absent member, a null one and a container
 * that is no object are the same. The Get forms then return their fallback or an empty container,
 * while the Require forms throw; whole numbers go on to Integer.
 */
#include "dap/dap_arguments.h"

#include <cmath>

namespace zarvik::dap {

using nlohmann::json;

namespace {

// The pointer leads into the object passed in, so it holds only while that object lives unchanged.
const json* Find(const json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(name);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

[[noreturn]] void WrongType(const char* name) {
  throw TRequestError{std::string("argument \"") + name + "\" has the wrong type"};
}

[[noreturn]] void Missing(const char* name) {
  throw TRequestError{std::string("argument \"") + name + "\" is missing"};
}

[[noreturn]] void OutOfRange(const char* name, int64_t min, int64_t max) {
  throw TRequestError{std::string("argument \"") + name + "\" must be a whole number from " +
                      std::to_string(min) + " to " + std::to_string(max)};
}

int64_t Integer(const json& value, const char* name, int64_t min, int64_t max) {
  if (value.is_number_unsigned()) {
    const uint64_t n = value.get<uint64_t>();
    if (n > static_cast<uint64_t>(max)) OutOfRange(name, min, max);
    return static_cast<int64_t>(n);
  }
  if (value.is_number_integer()) {
    const int64_t n = value.get<int64_t>();
    if (n < min || n > max) OutOfRange(name, min, max);
    return n;
  }
  if (value.is_number_float()) {
    // 3.0 is 3; 2.5, 1e30 and NaN are no line, offset or count.
    const double d = value.get<double>();
    // INT64_MAX as a double rounds up to 2^63, so the comparison with max alone would let 2^63
    // through, and its cast to int64_t is undefined; the 0x1p63 test stops it.
    if (!std::isfinite(d) || d != std::floor(d) || d < static_cast<double>(min) || d >= 0x1p63 ||
        d > static_cast<double>(max)) {
      OutOfRange(name, min, max);
    }
    return static_cast<int64_t>(d);
  }
  WrongType(name);
}

}  // namespace

// The result refers into the request or to a static empty object, so it must not be used after the
// request is gone.
const json& Arguments(const json& request) {
  static const json kEmpty = json::object();
  const auto found = request.find("arguments");
  if (found == request.end() || found->is_null()) return kEmpty;
  if (!found->is_object()) throw TRequestError{"\"arguments\" must be an object"};
  return *found;
}

// The fallback is returned as given, without a check against min and max.
int64_t GetInteger(const json& object, const char* name, int64_t fallback, int64_t min, int64_t max) {
  const json* value = Find(object, name);
  return value ? Integer(*value, name, min, max) : fallback;
}

int64_t RequireInteger(const json& object, const char* name, int64_t min, int64_t max) {
  const json* value = Find(object, name);
  if (!value) Missing(name);
  return Integer(*value, name, min, max);
}

std::string GetString(const json& object, const char* name, const std::string& fallback) {
  const json* value = Find(object, name);
  if (!value) return fallback;
  if (!value->is_string()) WrongType(name);
  return value->get<std::string>();
}

std::string RequireString(const json& object, const char* name) {
  // Checked here because GetString would turn an absent name into an empty string; an empty string
  // that is present passes.
  if (!Find(object, name)) Missing(name);
  return GetString(object, name);
}

bool GetBool(const json& object, const char* name, bool fallback) {
  const json* value = Find(object, name);
  if (!value) return fallback;
  if (!value->is_boolean()) WrongType(name);
  return value->get<bool>();
}

// Returns a copy, since the empty object is a temporary. Nested reads such as a "path" inside an
// absent "source" then find nothing and fall back.
json GetObject(const json& object, const char* name) {
  const json* value = Find(object, name);
  if (!value) return json::object();
  if (!value->is_object()) throw TRequestError{std::string("argument \"") + name + "\" must be an object"};
  return *value;
}

// The elements' types are left to the caller.
json GetArray(const json& object, const char* name) {
  const json* value = Find(object, name);
  if (!value) return json::array();
  if (!value->is_array()) throw TRequestError{std::string("argument \"") + name + "\" must be an array"};
  return *value;
}

}  // namespace zarvik::dap
