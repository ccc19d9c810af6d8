#pragma once
// A straight beam from its object to an end object, cut at the first obstacle and, when it
// burns, shooting and bleeding what crosses it; and the crackling electric beam drawn on it.

#include <cstdint>

#include "BHVLIB/ZVBhv_SecurityComponent.h"
#include "CORE/BLib/MthTypes.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen.h"

struct sGDBSND;

enum : uint32_t {
    BEAM_FIXED = 0x1,     // never cut
    BEAM_DANGEROUS = 0x2, // shoots what it touches
    BEAM_OFF = 0x100,
};

enum : uint8_t {
    EBEAM_ON_AT_START = 0x1,
    EBEAM_GLOW_64 = 0x2,
    EBEAM_IMPACT = 0x4,
};

constexpr const char* EBEAM_SOUND = "BLUE_ELECTRIC_BEAM";
constexpr const char* EBEAM_MAP = "FX_BEAM02";
constexpr int32_t EBEAM_SPARKS_MAX = 199;

class ZVBhv_Beam : public ZVBhv_SecurityComponent {
public:
    explicit ZVBhv_Beam(sQENOBJECT* object);
    ~ZVBhv_Beam() override;

    static sQENZVCLASS UCID;
    static sQENVTABLE VTable;

    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(ZVBhv_Beam)); }
    int GetObjectRefs(uint32_t* list) override;
    void OnStartGame() override;
    void OnEndGame() override;
    void OnUpdate(float dt) override;
    int OnAfterLoad() override;
    int OnActivate() override;
    int OnDeactivate() override;
    virtual void Draw() {}
    virtual void ComputeImpact();

    void SetupLoad(sUFO* ufo);
    void SetupSave(sUFO*, int) {}
    static void Draw(sQENOBJECT* object);
    static sQENBOUNDVOL* GetBoundPtr(sQENOBJECT* object);
    // A destroyed object is dropped; a beam whose end went switches off.
    void Forget(sQENOBJECT* object);

    uint32_t GetBeamFlags() const { return BeamFlags; }
    int IsOn() const { return (BeamFlags & BEAM_OFF) ? 0 : 1; }
    const MTH_VECTOR3& GetStart() const { return Start; }
    const MTH_VECTOR3& GetEnd() const { return End; }
    sQENOBJECT* GetHitObject() const { return pHit; }
    sQENOBJECT* GetEndObject() const { return pEnd; }
    const MTH_VECTOR3& GetHitNormal() const { return HitNormal; }

protected:
    // False, after one trace, when the beam has nowhere to go.
    bool HasEnd();

    ConsolePtr<sQENOBJECT> pEnd;
    ConsolePtr<sQENOBJECT> pHit;
    ConsolePtr<sQENOBJECT> pBoundObject;
    MTH_VECTOR3 Start;
    MTH_VECTOR3 End;
    MTH_VECTOR3 HitNormal;
    uint32_t BeamFlags;
    uint32_t NoEndTraced = 0;

private:
    // Every beam alive, for the hook that forgets destroyed objects.
    static ConsolePtr<ZVBhv_Beam> pFirstBeam;
    ConsolePtr<ZVBhv_Beam> pPrevBeam{nullptr};
    ConsolePtr<ZVBhv_Beam> pNextBeam{nullptr};
    friend void laserForgetAll(sQENOBJECT* object);
};

class ZVBhv_BeamElectric : public ZVBhv_Beam {
public:
    explicit ZVBhv_BeamElectric(sQENOBJECT* object);
    ~ZVBhv_BeamElectric() override;

    static sQENZVCLASS UCID;
    static ConsolePtr<sGDBSND> pSnd;

    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(ZVBhv_BeamElectric)); }
    void OnStartGame() override;
    void OnEndGame() override;
    void OnUpdate(float dt) override;
    int OnAfterLoad() override;
    int OnActivate() override;
    int OnDeactivate() override;
    void Draw() override;

    void SetupLoad(sUFO* ufo);
    void SetupSave(sUFO*, int) {}
    void PlaySound();
    void StopSound();
    void UpdateSound();
    void ColourGlow();

    uint32_t IsElectricOn() const { return On; }
    int32_t GetSparkCounter() const { return SparkCounter; }
    void SetSparkCounter(int32_t n) { SparkCounter = n; }
    float GetSparkTimer() const { return SparkTimer; }
    float GetPhase1() const { return Phase1; }
    float GetPhase2() const { return Phase2; }
    uint32_t GetHumHandle() const { return HumHandle; }
    uint8_t GetElectricFlags() const { return ElectricFlags; }
    float GetWidth() const { return Width; }
    uint32_t GetColourA() const { return ColourA; }
    uint32_t GetColourB() const { return ColourB; }
    uint32_t GetImpactPending() const { return ImpactPending; }
    const sGFXBEAMSETUP& GetBeamSetup() const { return Setup; }

private:
    int32_t BeamMap;
    uint32_t Colour1;
    uint32_t Colour2;
    uint32_t BaseColour1;
    uint32_t BaseColour2;
    float SparkTimer;
    float Phase1;
    float Phase2;
    int32_t SparkCounter;
    uint32_t On;
    sGFXBEAMSETUP Setup;
    uint32_t ImpactPending;
    uint8_t ElectricFlags;
    float Width;
    uint32_t ColourB;
    uint32_t ColourA;
    uint32_t HumHandle;
};

void* CreateObjectZVBhv_Beam(sQENOBJECT* object);
void SetupLoadZVBhv_Beam(sQENOBJECT* object, sUFO* ufo);
void SetupSaveZVBhv_Beam(sQENOBJECT* object, sUFO* ufo, int);
void* CreateObjectZVBhv_BeamElectric(sQENOBJECT* object);
void SetupLoadZVBhv_BeamElectric(sQENOBJECT* object, sUFO* ufo);
void SetupSaveZVBhv_BeamElectric(sQENOBJECT* object, sUFO* ufo, int);

// The bound an object lends to a beam or fan that takes its bound from it: the object's own
// table's when it borrows one itself, so borrowers naming one another (or themselves) cannot
// send the lookup round for ever.
sQENBOUNDVOL* bhvLentBound(sQENOBJECT* lender);
