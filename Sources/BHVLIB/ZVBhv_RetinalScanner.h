#pragma once
// The retinal scanner device: a first-person view whose focus wanders over the screen until its
// line of sight meets a guard or a guard's body, then locks onto the head, scans it in four
// timed stages and records the object. Switches and level scripts ask the records whether a
// retina was scanned; the continue data saves them.

#include <cstdint>

#include "CORE/BLib/MthTypes.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_GC.h"

struct sQENOBJECT;

constexpr int RSCAN_RECORDS = 64;
constexpr int RSCAN_INFOLINES = 4;

enum RSCAN_STATE : int32_t {
    RSCAN_SEARCHING = 0,
    RSCAN_STAGE1 = 1,
    RSCAN_STAGE2 = 2,
    RSCAN_STAGE3 = 3,
    RSCAN_STAGE4 = 4,
    RSCAN_SCANNED = 5,
    RSCAN_LOST = 6,
};

struct sRSCANINFOLINE {
    float R;        // where the label sits on its column, 0..1
    float TimeLeft; // not clamped: 0 or below means ended
    float Duration;
    MTH_VECTOR3 Anchor; // in the lock frame while locked, in world space otherwise
};

// The line of sight as last cast: after a mirror, its reflected leg. The mirror's normal and
// point are zero when the line met none.
struct sRSCANINFO {
    MTH_VECTOR3 Start;
    MTH_VECTOR3 End;
    MTH_VECTOR3 MirrorNormal;
    MTH_VECTOR3 MirrorPoint;
    sQENHITRAY Ray;
};
extern sRSCANINFO Si;

class PlayerDevice_RetinalScanner {
public:
    PlayerDevice_RetinalScanner();

    void Start();
    void End();
    // 0 once a completed scan has been shown to its end, else 1.
    int Update(float dt);
    void Draw();

    float LockRange() const { return 80.0f; }
    void SetTimeOut(float t) { TimeOutLeft = TimeOutTotal = t; }
    void SetupInfoLine(int i, float t);
    // The focus point on the 2D screen at scan time t.
    MTH_VECTOR3 EvalFocusPosition(float t);
    // The lock frame refreshed from the locked object; null when it cannot be had.
    sMTHXFORM* GetLockXForm();
    int CheckLost();

    void AddRecord(sQENOBJECT* object);
    int CheckRecord(sQENOBJECT* object) const;
    void ResetRecords();
    uint32_t RecordCount() const { return Count; }
    sQENOBJECT* Record(int slot) const;

    static int CollideExcludeCB_HR(sQENOBJECT* object, sQENHITRAY* ray);

    float ScanTime = 0.0f;
    int32_t State = RSCAN_SEARCHING;
    // Kept by id: a guard may be destroyed while it is being scanned.
    sQENKEPTOBJECT Locked;
    MTH_VECTOR3 Focus{};
    uint32_t FocusLocked = 0;
    sMTHXFORM LockXForm{};
    sRSCANINFOLINE InfoLines[RSCAN_INFOLINES]{};
    float TimeOutLeft = 0.0f;
    float TimeOutTotal = 0.0f;

private:
    // Lets go of the locked object, unlocking a body first.
    void Release();

    // Kept by id, so that a destroyed object is neither saved nor mistaken for a newer one.
    sQENKEPTOBJECT Records[RSCAN_RECORDS];
    uint32_t Count = 0;
};

extern PlayerDevice_RetinalScanner Device_RetinalScanner;

// Casts the line of sight from the camera through the focus point into Si.
void FillScanInfo();
// One info line from its label point to its anchor on the screen; the text and the second
// colour are not drawn.
void DrawInfoLine(const MTH_VECTOR3& label, const MTH_VECTOR3& anchor, unsigned colour,
                  const char* text, unsigned colour2);

constexpr int BHV_N_RETINALSCANNERISSCANNED = 109;
// The script's question: 1 when the object's retina is among the records.
int zvbhlIsScanned(sQENOBJECT* object);
