// Exceptions that carry the host's error kind; the binding raises the matching built-in.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace orv {

class Value;

class HostError : public std::runtime_error {
 public:
  HostError(std::string kind, const std::string& message)
      : std::runtime_error(message), kind_(std::move(kind)) {}
  // Host class name: "ValueError", "TypeError", "KeyError", ...
  const std::string& kind() const noexcept { return kind_; }
  // Throws the same error with `message` as its text, its kind kept; one that carries the host's
  // own exception keeps it (raised to the host, that exception is as it was).
  [[noreturn]] virtual void rethrow_with(const std::string& message) const { throw HostError(kind_, message); }

 private:
  std::string kind_;
};

// KeyError that keeps its key, so the host sees the key itself.
class KeyErrorWithKey : public HostError {
 public:
  KeyErrorWithKey(std::shared_ptr<const Value> key, const std::string& key_repr)
      : HostError("KeyError", key_repr), key_(std::move(key)) {}
  const Value& key() const noexcept { return *key_; }

 private:
  std::shared_ptr<const Value> key_;
};

[[noreturn]] void raise(const char* kind, const std::string& message);
[[noreturn]] inline void value_error(const std::string& m) { raise("ValueError", m); }
[[noreturn]] inline void type_error(const std::string& m) { raise("TypeError", m); }
[[noreturn]] inline void attribute_error(const std::string& m) { raise("AttributeError", m); }
[[noreturn]] inline void runtime_error(const std::string& m) { raise("RuntimeError", m); }
[[noreturn]] inline void os_error(const std::string& m) { raise("OSError", m); }
[[noreturn]] inline void index_error(const std::string& m) { raise("IndexError", m); }
[[noreturn]] inline void zero_division(const std::string& m = "division by zero") {
  raise("ZeroDivisionError", m);
}
// KeyError: the host's message is the repr of the key ("'frame_id'"); str() of the
// exception shows that same text.
[[noreturn]] void key_error(const Value& key);

// Host kind name and text of any exception: HostError keeps its own; std::bad_alloc is
// "MemoryError"; anything else is "RuntimeError".
std::string error_kind(const std::exception& e);

}  // namespace orv
