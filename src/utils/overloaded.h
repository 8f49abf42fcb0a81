#pragma once

// One callable of several lambdas, for std::visit:
//   std::visit(Overloaded{[](const A&) {...}, [](const B&) {...}}, v);
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;
