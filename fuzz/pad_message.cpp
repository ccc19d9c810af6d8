// The controller-removed message: any text of the level's table used as its format, with any
// port number, into the 512 bytes of the message buffer.

#include "FuzzHost.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "BHVLIB/ZVBhv_GameManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzQuietConsole();
    if (size < 2) {
        return 0;
    }
    // First byte: the port; second: how much of the buffer is offered (1..512).
    const int port = int(int8_t(data[0]));
    const int room = 1 + int(data[1]) * 2;
    const std::string format(reinterpret_cast<const char*>(data + 2), size - 2);
    // Exactly the room offered, so any write past it is caught.
    auto out = std::make_unique<char[]>(size_t(room));
    gmFormatPadMessage(out.get(), room, format.c_str(), port);
    if (std::strlen(out.get()) >= size_t(room)) {
        std::abort();
    }
    return 0;
}
