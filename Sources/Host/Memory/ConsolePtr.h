#pragma once
// Addresses as the console keeps them: 32-bit words. Records whose size or layout is fixed
// (stored formats, pool and block headers, script stack words, event parameters, DMA tags)
// hold their pointers through ConsolePtr, and every conversion between an address and a word
// goes through hostAddr/hostPtr. Whatever game code may keep in such a word lies below 4 GB
// (the arena, the scratchpad, the program's code and static data, the game's thread stacks
// and the low host heap); an address above that is a fault, and the program stops naming
// what was being stored, in every build.

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <typeinfo>

// Reports an address that does not fit a 32-bit word and ends the program. `type` is the
// (mangled) pointer type being stored; `file` and `line` the place that stored it.
[[noreturn]] void hostAddrTooHigh(const void* p, const char* type, const char* file, int line);
// The same for a word stepped in place (+=, -=, ++, --): `word` is the word itself, named by
// where it lies; `file` is null for ++ and --, which cannot carry their caller's place.
[[noreturn]] void hostStepTooHigh(const void* p, const char* type, const void* word,
                                  const char* file, int line);

// Pointer -> 32-bit console address, checked.
template <typename T = void>
inline uint32_t hostAddr(T* p, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    if constexpr (sizeof(uintptr_t) > 4) {
        if (a > 0xFFFFFFFFu) [[unlikely]] {
            hostAddrTooHigh(p, typeid(T*).name(), file, line);
        }
    }
    return static_cast<uint32_t>(a);
}
// Function pointers (code lies below 4 GB in the non-PIE program).
template <typename R, typename... A>
inline uint32_t hostAddr(R (*fn)(A...), const char* file = __builtin_FILE(),
                         int line = __builtin_LINE()) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(fn);
    if constexpr (sizeof(uintptr_t) > 4) {
        if (a > 0xFFFFFFFFu) [[unlikely]] {
            hostAddrTooHigh(reinterpret_cast<const void*>(a), typeid(fn).name(), file, line);
        }
    }
    return static_cast<uint32_t>(a);
}

// 32-bit console address -> pointer. Every word widens to a valid host address.
template <typename T = void> inline T* hostPtr(uint32_t addr) {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(addr));
}

// A pointer held in a 32-bit word: 4 bytes in every build, converting to and from T*.
template <typename T> class ConsolePtr;
// A function pointer type held as a word: ConsoleFn<void (*)(int)>.
template <typename F> using ConsoleFn = ConsolePtr<std::remove_pointer_t<F>>;

template <typename T> class ConsolePtr {
public:
    ConsolePtr() = default;
    constexpr ConsolePtr(std::nullptr_t) : word_(0) {}
    ConsolePtr(T* p, const char* file = __builtin_FILE(), int line = __builtin_LINE())
        : word_(store(p, file, line)) {}
    template <typename U>
    requires(!std::is_same_v<U, T> && std::is_convertible_v<U*, T*>)
        ConsolePtr(ConsolePtr<U> other, const char* file = __builtin_FILE(),
                   int line = __builtin_LINE())
        : word_(store(static_cast<T*>(other.get()), file, line)) {}

    // Functions held as words: anything that converts to the function pointer (a lambda
    // without captures, say).
    template <typename F>
    requires(std::is_function_v<T> && !std::is_same_v<F, T*> &&
             !std::is_same_v<F, std::nullptr_t> && std::is_convertible_v<F, T*>)
        ConsolePtr(F f, const char* file = __builtin_FILE(), int line = __builtin_LINE())
        : word_(store(static_cast<T*>(f), file, line)) {}

    ConsolePtr& operator=(std::nullptr_t) {
        word_ = 0;
        return *this;
    }

    T* get() const { return hostPtr<T>(word_); }
    operator T*() const { return get(); }
    T* operator->() const requires(!std::is_void_v<T> && !std::is_function_v<T>) { return get(); }
    template <typename U = T>
    requires(!std::is_void_v<U> && !std::is_function_v<U>) U& operator*() const { return *get(); }

    // As static_cast allows for raw pointers: from void to any object type, from a base to a
    // class derived from it.
    template <typename U>
    requires((std::is_void_v<T> && !std::is_function_v<U>) ||
             (std::is_class_v<T> && std::is_base_of_v<T, U> && !std::is_same_v<T, U>)) explicit
    operator U*() const {
        return static_cast<U*>(get());
    }

    // The address as the console holds it, and back.
    uint32_t word() const { return word_; }
    static ConsolePtr fromWord(uint32_t w) {
        ConsolePtr p;
        p.word_ = w;
        return p;
    }

    // Array records walked in place. A step's place in the program is the caller's (the
    // count carries it); ++ and -- cannot carry one, and name the word they step instead.
    struct Step {
        Step(std::ptrdiff_t count, const char* file = __builtin_FILE(), int line = __builtin_LINE())
            : n(count), at(file), lineNo(line) {}
        std::ptrdiff_t n;
        const char* at;
        int lineNo;
    };
    ConsolePtr& operator++() requires(!std::is_void_v<T> && !std::is_function_v<T>) {
        return stepBy(1, nullptr, 0);
    }
    ConsolePtr operator++(int) requires(!std::is_void_v<T> && !std::is_function_v<T>) {
        ConsolePtr old = *this;
        stepBy(1, nullptr, 0);
        return old;
    }
    ConsolePtr& operator--() requires(!std::is_void_v<T> && !std::is_function_v<T>) {
        return stepBy(-1, nullptr, 0);
    }
    ConsolePtr operator--(int) requires(!std::is_void_v<T> && !std::is_function_v<T>) {
        ConsolePtr old = *this;
        stepBy(-1, nullptr, 0);
        return old;
    }
    ConsolePtr& operator+=(Step s) requires(!std::is_void_v<T> && !std::is_function_v<T>) {
        return stepBy(s.n, s.at, s.lineNo);
    }
    ConsolePtr& operator-=(Step s) requires(!std::is_void_v<T> && !std::is_function_v<T>) {
        return stepBy(-s.n, s.at, s.lineNo);
    }

    friend bool operator==(ConsolePtr a, ConsolePtr b) { return a.word_ == b.word_; }
    friend bool operator==(ConsolePtr a, std::nullptr_t) { return a.word_ == 0; }
    friend bool operator==(ConsolePtr a, T* b) { return a.get() == b; }

private:
    // Stepped as an address, not as a pointer: a word stepped out of its array is reported
    // here, and pointer arithmetic past an object would already be undefined.
    ConsolePtr& stepBy(std::ptrdiff_t n, const char* file, int line) {
        const uintptr_t a = uintptr_t{word_} + static_cast<uintptr_t>(n) * sizeof(T);
        if constexpr (sizeof(uintptr_t) > 4) {
            if (a > 0xFFFFFFFFu) [[unlikely]] {
                hostStepTooHigh(reinterpret_cast<const void*>(a), typeid(T*).name(), this, file,
                                line);
            }
        }
        word_ = static_cast<uint32_t>(a);
        return *this;
    }
    static uint32_t store(T* p, const char* file, int line) {
        if constexpr (std::is_function_v<T>) {
            return hostAddr(p, file, line);
        } else {
            return hostAddr<T>(p, file, line);
        }
    }

    uint32_t word_;
};

// The word a console pointer already holds.
template <typename T> inline uint32_t hostAddr(ConsolePtr<T> p) {
    return p.word();
}

static_assert(sizeof(ConsolePtr<int>) == 4);
static_assert(std::is_trivially_copyable_v<ConsolePtr<int>>);
static_assert(std::is_standard_layout_v<ConsolePtr<int>>);
