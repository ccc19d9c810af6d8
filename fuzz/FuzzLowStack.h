#pragma once
// The work of one input runs on a thread whose stack lies in the low heap, as the game's own
// threads do: game code keeps the addresses of locals (readers, pools, records the harness
// builds or the game builds itself) in 32-bit words, and the fuzzer's own stack lies above
// 4 GB.
#include <cstddef>
#include <type_traits>

#include "Host/Memory/HostLowHeap.h"

inline constexpr size_t kFuzzLowStackBytes = size_t(8) << 20;

template <class F> void fuzzOnLowStack(F&& work) {
    using Work = std::remove_reference_t<F>;
    static_assert(!std::is_const_v<Work>, "the work is called through a plain pointer");
    hostRunOnLowStack(
        [](void* p) {
            (*static_cast<Work*>(p))();
            return 0;
        },
        &work, kFuzzLowStackBytes);
}
