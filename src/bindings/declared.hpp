// Classes whose methods and properties are bound with their access declared: what each does with
// the state of the object it is called on, told by the C++ member it binds (a const member or a
// getter reads, a non-const member changes, a property's setter sets a setting), or declared where
// the member does not tell it (def_free: a const member that reads no state, such as a builder or
// the schema; def_stream_property: a settable property that holds stream state). The instance
// lock (instance_locks.cpp) takes each object's lock as declared.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "binder.hpp"
#include "orvane/core/call_lock.hpp"
#include "orvane/framework/processor.hpp"

namespace orv::pyb {

enum class Declared : unsigned char { free, read, setting, change };

using Dispatch = py::handle (*)(py::detail::function_call&);
// Runs `impl` holding the lock of the object the call is made on, for `access`; `what` names the
// method as called ("reset()", "config = value").
using GuardedDispatch = py::handle (*)(py::detail::function_call&, Dispatch impl, Access access, const char* what);

// Records the access of the overloads of fn not declared yet, and how a call on them is guarded;
// `guards_itself`: the bound function takes its object's lock itself, and is not wrapped.
void declare_access(py::handle fn, Declared access, GuardedDispatch guard, const std::string& what,
                    bool guards_itself = false);
// The declared access of a bound function (of its first overload), if any.
std::optional<Declared> declared_access(py::handle fn);

namespace declared {

// A call on a use case holds its instance lock; one on a helper object the lock it takes (its own,
// or that of the object that made it).
template <class T>
py::handle guarded(py::detail::function_call& call, Dispatch impl, Access access, const char* what) {
  using Self = std::conditional_t<std::is_base_of_v<BaseProcessor, T>, BaseProcessor, T>;
  py::detail::make_caster<Self> self;
  if (call.args.empty() || !self.load(call.args[0], false)) return impl(call);
  auto* p = py::detail::cast_op<Self*>(self);
  if (!p) return impl(call);  // not made yet: the bound method answers
  if constexpr (std::is_base_of_v<BaseProcessor, T>) {
    CallGuard hold(*p, access, what);
    return impl(call);
  } else {
    StateGuard hold(*p, Py_TYPE(call.args[0].ptr())->tp_name, access, what);
    return impl(call);
  }
}

// The access of a method by what its first parameter (the object it is called on) lets it do.
template <class Self>
constexpr Declared by_self() {
  using U = std::remove_pointer_t<std::remove_reference_t<Self>>;
  if constexpr (!std::is_class_v<U> || std::is_base_of_v<py::handle, U>) return Declared::free;  // no object of ours
  else if constexpr (std::is_const_v<U>) return Declared::read;
  else return Declared::change;
}

template <class F>
struct access_of;
// A member function: const reads, non-const changes.
template <class R, class C, class... A>
struct access_of<R (C::*)(A...)> : std::integral_constant<Declared, Declared::change> {};
template <class R, class C, class... A>
struct access_of<R (C::*)(A...) noexcept> : std::integral_constant<Declared, Declared::change> {};
template <class R, class C, class... A>
struct access_of<R (C::*)(A...) const> : std::integral_constant<Declared, Declared::read> {};
template <class R, class C, class... A>
struct access_of<R (C::*)(A...) const noexcept> : std::integral_constant<Declared, Declared::read> {};
// A function or lambda taking the object first.
template <class R, class S, class... A>
struct access_of<R (*)(S, A...)> : std::integral_constant<Declared, by_self<S>()> {};
template <class L, class = void>
struct call_operator {};
template <class L>
struct call_operator<L, std::void_t<decltype(&L::operator())>> {
  using type = decltype(&L::operator());
};
template <class F>
struct lambda_access;
template <class R, class L, class S, class... A>
struct lambda_access<R (L::*)(S, A...) const> : std::integral_constant<Declared, by_self<S>()> {};
template <class R, class L, class S, class... A>
struct lambda_access<R (L::*)(S, A...)> : std::integral_constant<Declared, by_self<S>()> {};
template <class F>
struct access_of : lambda_access<typename call_operator<F>::type> {};

template <class F>
constexpr Declared of() {
  return access_of<std::decay_t<F>>::value;
}

}  // namespace declared

// A bound class whose methods and properties declare their access as they are bound.
template <class T, class... Options>
class DeclaredClass : public py::class_<T, Options...> {
  static_assert(std::is_base_of_v<BaseProcessor, T> || std::is_base_of_v<Guarded, T>,
                "a class with declared access guards its state: a use case or a Guarded helper");
  using Base = py::class_<T, Options...>;

 public:
  using Base::Base;

  // Constructors and operators touch no object made before.
  template <class I, class... Extra, std::enable_if_t<!std::is_convertible_v<const I&, const char*>, int> = 0>
  DeclaredClass& def(I&& init, const Extra&... extra) {
    Base::def(std::forward<I>(init), extra...);
    return *this;
  }
  template <class F, class... Extra>
  DeclaredClass& def(const char* name, F&& f, const Extra&... extra) {
    constexpr Declared access = declared::of<F>();
    Base::def(name, std::forward<F>(f), extra...);
    declare_access(this->attr(name), access, &declared::guarded<T>, std::string(name) + "()");
    return *this;
  }
  // A method whose function takes its object's lock itself, as declared (StateGuard): the object
  // is cast once, for the calls where that counts.
  template <class F, class... Extra>
  DeclaredClass& def_guarding(const char* name, F&& f, const Extra&... extra) {
    constexpr Declared access = declared::of<F>();
    Base::def(name, std::forward<F>(f), extra...);
    declare_access(this->attr(name), access, &declared::guarded<T>, std::string(name) + "()", true);
    return *this;
  }
  // A const member that reads no state of the object (a builder, a helper of its arguments, the
  // schema): no lock, so a host use case may hand it to other threads inside its call.
  template <class F, class... Extra>
  DeclaredClass& def_free(const char* name, F&& f, const Extra&... extra) {
    Base::def(name, std::forward<F>(f), extra...);
    declare_access(this->attr(name), Declared::free, &declared::guarded<T>, std::string(name) + "()");
    return *this;
  }

  // A static builder: no object, no lock.
  template <class F, class... Extra>
  DeclaredClass& def_static(const char* name, F&& f, const Extra&... extra) {
    Base::def_static(name, std::forward<F>(f), extra...);
    declare_access(this->attr(name), Declared::free, &declared::guarded<T>, std::string(name) + "()");
    return *this;
  }

  template <class G, class S, class... Extra>
  DeclaredClass& def_property(const char* name, const G& get, const S& set, const Extra&... extra) {
    Base::def_property(name, get, set, extra...);
    return declare_property(name, getter_access<G>(), Declared::setting);
  }
  // A settable property that holds stream state, not a setting.
  template <class G, class S, class... Extra>
  DeclaredClass& def_stream_property(const char* name, const G& get, const S& set, const Extra&... extra) {
    Base::def_property(name, get, set, extra...);
    return declare_property(name, getter_access<G>(), Declared::change);
  }
  template <class G, class... Extra>
  DeclaredClass& def_property_readonly(const char* name, const G& get, const Extra&... extra) {
    Base::def_property_readonly(name, get, extra...);
    return declare_property(name, getter_access<G>(), Declared::setting);
  }
  template <class C, class D, class... Extra>
  DeclaredClass& def_readwrite(const char* name, D C::*pm, const Extra&... extra) {
    Base::def_readwrite(name, pm, extra...);
    return declare_property(name, Declared::read, Declared::setting);
  }
  // A data member that holds stream state, not a setting.
  template <class C, class D, class... Extra>
  DeclaredClass& def_stream_readwrite(const char* name, D C::*pm, const Extra&... extra) {
    Base::def_readwrite(name, pm, extra...);
    return declare_property(name, Declared::read, Declared::change);
  }
  template <class C, class D, class... Extra>
  DeclaredClass& def_readonly(const char* name, const D C::*pm, const Extra&... extra) {
    Base::def_readonly(name, pm, extra...);
    return declare_property(name, Declared::read, Declared::setting);
  }

 private:
  // A getter reads at least.
  template <class G>
  static constexpr Declared getter_access() {
    if constexpr (std::is_base_of_v<py::cpp_function, G>) return Declared::read;
    else return declared::of<G>() == Declared::change ? Declared::change : Declared::read;
  }
  DeclaredClass& declare_property(const char* name, Declared get, Declared set) {
    py::object prop = py::reinterpret_borrow<py::dict>(this->attr("__dict__"))[name];
    py::object fget = prop.attr("fget"), fset = prop.attr("fset");
    if (!fget.is_none()) declare_access(fget, get, &declared::guarded<T>, name);
    if (!fset.is_none()) declare_access(fset, set, &declared::guarded<T>, std::string(name) + " = value");
    return *this;
  }
};

}  // namespace orv::pyb
