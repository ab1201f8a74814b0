// The lambdas of one std::visit as one callable, so that every alternative of a variant is
// handled where it is visited and a new alternative fails to compile until it is.
#pragma once

namespace corvel::support {

template <typename... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <typename... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace corvel::support
