/*
 * Assembles script modules in memory and sets up an engine and thread to run them. Code and data
 * grow as byte arrays; an operand that names a label is written as zero and noted as a fix-up, so
 * a label may be placed after its use. build() patches a copy, which leaves the assembler free to
 * go on and build again. ScriptRig loads the bytes at fixed places in console memory, so two rigs
 * must not be alive at once.
 */
#include "support/ScriptAssembler.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Host/Memory/HostMemory.h"

ScriptAssembler::ScriptAssembler() {
    // This also leaves the size at 2, so an op32 that comes first needs no padding.
    put16(vsm::NOP);
}

void ScriptAssembler::put16(uint16_t v) {
    code_.push_back(uint8_t(v));
    code_.push_back(uint8_t(v >> 8));
}

void ScriptAssembler::put32(uint32_t v) {
    put16(uint16_t(v));
    put16(uint16_t(v >> 16));
}

ScriptAssembler& ScriptAssembler::op(uint16_t opcode) {
    put16(opcode);
    return *this;
}

ScriptAssembler& ScriptAssembler::op16(uint16_t opcode, uint16_t operand) {
    put16(opcode);
    put16(operand);
    return *this;
}

// Code grows in 16-bit units, so one no-op is enough: at size 4 it makes 6, the opcode goes to 6
// and the operand to 8. The opcode may thus sit two bytes past the here() read before the call.
ScriptAssembler& ScriptAssembler::op32(uint16_t opcode, uint32_t operand) {
    // The code segment starts at a multiple of 4, so code offsets align like addresses.
    while (code_.size() % 4 != 2) {
        put16(vsm::NOP);
    }
    put16(opcode);
    put32(operand);
    return *this;
}

ScriptAssembler& ScriptAssembler::pushf(float v) {
    uint32_t w;
    std::memcpy(&w, &v, 4);
    return op32(vsm::PUSHF, w);
}

ScriptAssembler& ScriptAssembler::jump(uint16_t opcode, const std::string& label) {
    uint32_t at = here();
    put16(opcode);
    // here() is now just past the opcode, where the operand goes, while `at` keeps the opcode's
    // own place, from which the distance is counted.
    fixups_.push_back({here(), at, label, true});
    put16(0);
    return *this;
}

ScriptAssembler& ScriptAssembler::pushCode(const std::string& label) {
    op32(vsm::PUSHCODE, 0);
    // The operand is found by counting back from the end, because op32 may have padded first.
    fixups_.push_back({here() - 4, 0, label, false});
    return *this;
}

ScriptAssembler& ScriptAssembler::label(const std::string& name) {
    // Two places of one name would send every jump to the later one.
    if (!labels_.emplace(name, here()).second) {
        std::fprintf(stderr, "ScriptAssembler: label %s placed twice\n", name.c_str());
        std::abort();
    }
    return *this;
}

ScriptAssembler& ScriptAssembler::raw16(uint16_t v) {
    put16(v);
    return *this;
}

ScriptAssembler& ScriptAssembler::raw32(uint32_t v) {
    put32(v);
    return *this;
}

uint32_t ScriptAssembler::codeOffset(const std::string& label) const {
    auto it = labels_.find(label);
    if (it == labels_.end()) {
        std::fprintf(stderr, "ScriptAssembler: unknown label %s\n", label.c_str());
        std::abort();
    }
    return it->second;
}

uint32_t ScriptAssembler::dataWord(uint32_t v) {
    return dataBytes(&v, 4);
}

uint32_t ScriptAssembler::dataFloat(float v) {
    return dataBytes(&v, 4);
}

// Items are packed without padding; call dataAlign first where one needs an aligned offset.
uint32_t ScriptAssembler::dataBytes(const void* bytes, size_t size) {
    uint32_t at = uint32_t(data_.size());
    const auto* b = static_cast<const uint8_t*>(bytes);
    data_.insert(data_.end(), b, b + size);
    return at;
}

// The alignment must not be zero, as it is used as a divisor.
void ScriptAssembler::dataAlign(uint32_t alignment) {
    while (data_.size() % alignment != 0) {
        data_.push_back(0);
    }
}

ScriptAssembler& ScriptAssembler::exportCode(const std::string& name, const std::string& label) {
    exports_.push_back({name, label, 0});
    return *this;
}

// The empty label tells build() to use the offset as given instead of looking up a label.
ScriptAssembler& ScriptAssembler::exportData(const std::string& name, uint32_t offset) {
    exports_.push_back({name, "", offset});
    return *this;
}

ScriptAssembler& ScriptAssembler::exportRaw(const std::string& name, uint32_t offset) {
    return exportData(name, offset);
}

std::vector<uint8_t> ScriptAssembler::build() const {
    std::vector<uint8_t> code = code_;
    for (const auto& f : fixups_) {
        uint32_t target = codeOffset(f.label);
        if (f.relative) {
            // A jump at 10 to a label at 4 stores -6, or 0xFFFA. The distance has to fit in 16
            // signed bits.
            uint16_t d = uint16_t(int16_t(int32_t(target) - int32_t(f.opAddr)));
            std::memcpy(&code[f.at], &d, 2);
        } else {
            std::memcpy(&code[f.at], &target, 4);
        }
    }
    // Padding both segments to 16 keeps the later offsets multiples of 16: 20 bytes of code become
    // 32 and put the data at 64, and 4 bytes of data then put the exports at 80.
    while (code.size() % 16 != 0) {
        code.push_back(0);
    }
    std::vector<uint8_t> data = data_;
    while (data.size() % 16 != 0) {
        data.push_back(0);
    }
    uint32_t codeOff = kScriptCodeOffset;
    uint32_t dataOff = codeOff + uint32_t(code.size());
    uint32_t exportOff = dataOff + uint32_t(data.size());
    uint32_t exportSize = uint32_t(exports_.size() * sizeof(sVSEEXPORT));

    std::vector<uint8_t> m(exportOff + exportSize, 0);
    auto w32 = [&](uint32_t at, uint32_t v) { std::memcpy(&m[at], &v, 4); };
    w32(VSE_MODULE_CODEOFFSET, codeOff);
    w32(VSE_MODULE_DATAOFFSET, dataOff);
    w32(VSE_MODULE_EXPORTSIZE, exportSize);
    w32(VSE_MODULE_EXPORTOFFSET, exportOff);
    std::memcpy(&m[codeOff], code.data(), code.size());
    // With neither data nor exports dataOff equals the module's size, so m[dataOff] must not be
    // touched.
    if (!data.empty()) {
        std::memcpy(&m[dataOff], data.data(), data.size());
    }
    for (size_t i = 0; i < exports_.size(); ++i) {
        sVSEEXPORT e{};
        // The struct starts zeroed and the copy stops one short, so a long name is cut but still
        // terminated.
        std::strncpy(e.name, exports_[i].name.c_str(), sizeof e.name - 1);
        e.offset = exports_[i].label.empty() ? exports_[i].offset : codeOffset(exports_[i].label);
        std::memcpy(&m[exportOff + i * sizeof e], &e, sizeof e);
    }
    return m;
}

uint8_t* scriptTestMemory(uint32_t offset) {
    return hostMainMemory() + 24u * 1024u * 1024u + offset;
}

namespace {
// Fixed places in the test area: module, engine, thread, stack.
constexpr uint32_t kModuleAt = 0;
constexpr uint32_t kEngineAt = 4u * 1024u * 1024u;
constexpr uint32_t kThreadAt = kEngineAt + sizeof(sVSEENGINE) + 64;
// The thread has 256 bytes before the stack begins, so sVSETHREAD must not outgrow them.
constexpr uint32_t kStackAt = kThreadAt + 256;
} // namespace

ScriptRig::ScriptRig(const std::vector<uint8_t>& bytes, bool knownSize) {
    module = scriptTestMemory(kModuleAt);
    // Clearing first keeps the remains of a longer, earlier module from showing behind this one.
    std::memset(module, 0, 1024 * 1024);
    std::memcpy(module, bytes.data(), bytes.size());
    engine = reinterpret_cast<sVSEENGINE*>(scriptTestMemory(kEngineAt));
    thread = reinterpret_cast<sVSETHREAD*>(scriptTestMemory(kThreadAt));
    stack = reinterpret_cast<uint32_t*>(scriptTestMemory(kStackAt));
    std::memset(thread, 0, sizeof *thread);
    std::memset(stack, 0, VSE_STACK_SIZE);
    vseReset(engine);
    thread->module = module;
    // A size of 0 stands for a module whose size is not known.
    thread->moduleSize = knownSize ? uint32_t(bytes.size()) : 0;
    vseThreadInitialize(engine, thread, stack, VSE_STACK_SIZE);
    previous = vseThreadSwitch(thread);
}

ScriptRig::~ScriptRig() {
    // This leaves no thread current; `previous` is not switched back in.
    vseThreadSwitch(nullptr);
    vseReset(nullptr);
}
