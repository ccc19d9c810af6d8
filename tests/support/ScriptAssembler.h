#pragma once
// Builds script modules for tests: code with labels and jump fix-ups, the 32-bit operand
// alignment padding, a data segment, exports and xcall descriptors.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "CORE/ScriptVM/Vse.h"

namespace vsm {
// Opcode names used by the tests.
enum Op : uint16_t {
    NOP = 0,
    PUSHBP = 1,
    SETBP = 2,
    RESERVE = 3,
    SPFROMBP = 4,
    POPBP = 5,
    CALL = 6,
    XCALL = 7,
    RELEASE = 8,
    RET = 9,
    PUSHFRAME = 10,
    PUSHDATA = 11,
    PUSHCODE = 12,
    PUSHSYM = 13,
    PUSHRET = 14,
    SETRET = 15,
    LDC = 16,
    LDCU = 17,
    STC = 18,
    STCV = 19,
    LDI = 20,
    LDIU = 21,
    STI = 22,
    STIV = 23,
    LDF = 24,
    LDFU = 25,
    STF = 26,
    STFV = 27,
    LDP = 28,
    LDPU = 29,
    STP = 30,
    STPV = 31,
    JMP = 32,
    JZ = 33,
    JNZ = 34,
    PUSHI = 35,
    PUSHF = 36,
    STOP = 37,
    STOP2 = 38,
    SWAP = 39,
    DROP = 40,
    DUP = 41,
    OVER = 42,
    PICK = 43,
    C2I = 44,
    C2F = 45,
    I2C = 46,
    I2F = 47,
    F2C = 48,
    F2I = 49,
    INCC = 50,
    INCI = 51,
    ADDPN = 52,
    DECC = 53,
    DECI = 54,
    SUBPN = 55,
    LNOT = 56,
    BNOT = 57,
    MULC = 58,
    MULI = 59,
    MULF = 60,
    DIVC = 61,
    DIVI = 62,
    DIVF = 63,
    MODC = 64,
    MODI = 65,
    MODF = 66,
    ADDC = 67,
    ADDI = 68,
    ADDF = 69,
    ADDIP = 70,
    ADDPI = 71,
    SUBC = 72,
    SUBI = 73,
    SUBF = 74,
    RSUB = 75,
    SUBPI = 76,
    SHLC = 77,
    SHLI = 78,
    SHRC = 79,
    SHRI = 80,
    LTP = 81,
    LTC = 82,
    LTI = 83,
    LTF = 84,
    LEP = 85,
    LEC = 86,
    LEI = 87,
    LEF = 88,
    GTP = 89,
    GTC = 90,
    GTI = 91,
    GTF = 92,
    GEP = 93,
    GEC = 94,
    GEI = 95,
    GEF = 96,
    EQP = 97,
    EQC = 98,
    EQI = 99,
    EQF = 100,
    NEP = 101,
    NEC = 102,
    NEI = 103,
    NEF = 104,
    ANDC = 105,
    ANDI = 106,
    XORC = 107,
    XORI = 108,
    ORC = 109,
    ORI = 110,
    LANDC = 111,
    LANDI = 112,
    LORC = 113,
    LORI = 114,
};
} // namespace vsm

// xcall descriptor: argument count, result kind (0 none, 1 int, 2 float), float mask.
constexpr uint32_t vseXcallDesc(uint32_t argc, uint32_t kind, uint32_t floatMask = 0) {
    return (argc & 15) | ((kind & 15) << 4) | (floatMask << 16);
}

class ScriptAssembler {
public:
    // Code starts with one no-op so that no function sits at code offset 0.
    ScriptAssembler();

    // Code.
    ScriptAssembler& op(uint16_t opcode);
    ScriptAssembler& op16(uint16_t opcode, uint16_t operand);
    // Pads with no-ops so that the operand lands on a 4-byte boundary.
    ScriptAssembler& op32(uint16_t opcode, uint32_t operand);
    ScriptAssembler& pushi(int32_t v) { return op32(vsm::PUSHI, uint32_t(v)); }
    ScriptAssembler& pushf(float v);
    ScriptAssembler& sym(uint16_t index) { return op16(vsm::PUSHSYM, index); }
    ScriptAssembler& xcall(uint32_t argc, uint32_t kind, uint32_t floatMask = 0) {
        return op32(vsm::XCALL, vseXcallDesc(argc, kind, floatMask));
    }
    // Jump (32, 33, 34) to a label, counted from the jump's own opcode.
    ScriptAssembler& jump(uint16_t opcode, const std::string& label);
    // Opcode 12 with the code offset of a label.
    ScriptAssembler& pushCode(const std::string& label);
    // Opcode 11 with a data offset.
    ScriptAssembler& pushData(uint32_t offset) { return op32(vsm::PUSHDATA, offset); }
    ScriptAssembler& label(const std::string& name);
    // Raw code words, for malformed modules.
    ScriptAssembler& raw16(uint16_t v);
    ScriptAssembler& raw32(uint32_t v);
    uint32_t here() const { return uint32_t(code_.size()); }
    uint32_t codeOffset(const std::string& label) const;

    // Function frame helpers: enter (push bp, bp = sp), leave (sp = bp, pop bp, return).
    ScriptAssembler& enter() { return op(vsm::PUSHBP).op(vsm::SETBP); }
    ScriptAssembler& leave() { return op(vsm::SPFROMBP).op(vsm::POPBP).op(vsm::RET); }

    // Data segment; each returns the item's data offset.
    uint32_t dataWord(uint32_t v);
    uint32_t dataFloat(float v);
    uint32_t dataBytes(const void* bytes, size_t size);
    void dataAlign(uint32_t alignment);

    // Exports.
    ScriptAssembler& exportCode(const std::string& name, const std::string& label);
    ScriptAssembler& exportData(const std::string& name, uint32_t offset);
    ScriptAssembler& exportRaw(const std::string& name, uint32_t offset);

    std::vector<uint8_t> build() const;

private:
    struct Fixup {
        uint32_t at;     // where the operand goes
        uint32_t opAddr; // the jump's own opcode (relative jumps)
        std::string label;
        bool relative;
    };
    struct Export {
        std::string name;
        std::string label;
        uint32_t offset;
    };
    void put16(uint16_t v);
    void put32(uint32_t v);
    std::vector<uint8_t> code_;
    std::vector<uint8_t> data_;
    std::map<std::string, uint32_t> labels_;
    std::vector<Fixup> fixups_;
    std::vector<Export> exports_;
};

// Offset of the code segment in modules built by the assembler.
constexpr uint32_t kScriptCodeOffset = 32;

// A loaded module with its own engine, thread and stack, current while alive.
struct ScriptRig {
    explicit ScriptRig(const std::vector<uint8_t>& module, bool knownSize = true);
    ~ScriptRig();
    ScriptRig(const ScriptRig&) = delete;
    ScriptRig& operator=(const ScriptRig&) = delete;

    uint8_t* module; // in console main memory
    sVSEENGINE* engine;
    sVSETHREAD* thread;
    uint32_t* stack;
    sVSETHREAD* previous;
};

// Console memory reserved for test fixtures (modules, engines, objects).
uint8_t* scriptTestMemory(uint32_t offset = 0);
