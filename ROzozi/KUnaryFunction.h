#pragma once
// A function object of one argument, held behind its base so that tables
// can keep functions of different making; comparing two of them compares
// what they call.

#include <memory>
#include <typeinfo>

namespace rozozi {

template <typename Arg, typename Result>
class KUnaryFunction {
public:
    virtual ~KUnaryFunction() = default;
    virtual Result Call(Arg arg) const = 0;
    // Throws std::bad_cast for a function object of another kind.
    virtual bool IsEqual(const KUnaryFunction& other) const = 0;
};

// Wraps a plain function pointer.
template <typename Arg, typename Result>
class KBasicUnaryFunction : public KUnaryFunction<Arg, Result> {
public:
    using Pointer = Result (*)(Arg);

    explicit KBasicUnaryFunction(Pointer function) : function(function) {}
    Result Call(Arg arg) const override { return function(arg); }
    bool IsEqual(const KUnaryFunction<Arg, Result>& other) const override {
        return dynamic_cast<const KBasicUnaryFunction&>(other).function == function;
    }

private:
    Pointer function;
};

template <typename Arg, typename Result>
std::unique_ptr<KBasicUnaryFunction<Arg, Result>> MakeUnaryFunction(Result (*function)(Arg)) {
    return std::make_unique<KBasicUnaryFunction<Arg, Result>>(function);
}

}  // namespace rozozi
