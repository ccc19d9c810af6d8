#pragma once
// The player calls parts that are not built yet through their declared interfaces. Their bodies
// (PlayerPending.cpp) are minimal and weak: each part's own definitions replace them as it
// lands. Every minimal body reports its call here, so tests can follow the order of a frame.

// Receives each call (its name and one argument, -1 when none) and gives the answer of a call
// that returns one.
using PLR_PENDING_RECORDER = float (*)(void* user, const char* call, int arg);

// Installs a recorder (null: none, every answer 0); returns the previous one.
PLR_PENDING_RECORDER plrPendingInstall(PLR_PENDING_RECORDER recorder, void* user);
float plrPendingCall(const char* call, int arg = -1);
// Whether a recorder answers the calls (tests); the program runs without one.
bool plrPendingRecording();

// Services the player reaches before their owners declare them; each minimal body reports its
// call (arguments folded into the call's name where a test needs them).
#include <cstdint>

struct MTH_VECTOR3;
struct _GDB_DELMOR_SCENE;
struct sQENOBJECT;

// The HUD's search element (ZVBhv_HUDEx_Element_Search) and the searchable object attached to
// the body the HUD holds as current action target (null: none).
void plrHudSearchOpen(sQENOBJECT* searchable, float progress);
void plrHudSearchClose();
void plrHudSearchObjectFound(_GDB_DELMOR_SCENE* scene);
sQENOBJECT* plrHudSearchable();
// What plrHudSearchable answers until the HUD lands.
void plrPendingSetSearchable(sQENOBJECT* searchable);

// What the camera reads of the gear, the HUD and two states; kept in one place so that each is
// wired to its owner as it lands.
class ZVBhv_Player;

// The view the gear asks for (0: none), and its instant put-away of the device in use.
int plrGearCurrentDeviceView(ZVBhv_Player* player);
void plrGearDeviceInstantUnequip(ZVBhv_Player* player);
// Clears the HUD's sniper overlay.
void plrHudClearSniperOverlay();
// What the player's external interface reads of helpers, searchables, air vents and swap
// objects: the object a helper belongs to, the owner of a searchable (a body, a guard or
// none), an air vent's type and object, and a spawned swap object's hiding operation (its
// object answered).
class ZVBehaviour;
class ZVBhv_Helper;
class ZVBhv_EnterAirVent;
class ZVBhv_SwapObject;
sQENOBJECT* plrHelperLinkedObject(ZVBhv_Helper* helper);
sQENOBJECT* plrSearchableOwner(ZVBehaviour* searchable);
int plrAirVentType(ZVBhv_EnterAirVent* vent);
sQENOBJECT* plrAirVentObject(ZVBhv_EnterAirVent* vent);
sQENOBJECT* plrSwapObjectHide(ZVBhv_SwapObject* swap);
// What the first four answer until their owners land.
void plrPendingSetLinks(sQENOBJECT* helperLink, sQENOBJECT* searchableOwner, sQENOBJECT* airVent);
// What the targeting reads of helpers, grapple points and searchables: a helper's flag word
// (bit 0x2 active) and type (0 a point) and where the player must stand nearest a point; a
// grapple point's kind and whether the player stands in its zone; a searchable's kind. Until
// they land the recorder answers "Helper.Flags", "Helper.Type", "GrapplePoint.Kind",
// "GrapplePoint.PlayerCanActionate" and "Searchable.Kind", and the standing point is the one
// set below (null: the point asked about).
class ZVBhv_GrapplePoint;
uint32_t plrHelperFlags(ZVBhv_Helper* helper);
int plrHelperType(ZVBhv_Helper* helper);
void plrHelperTargetPosition(ZVBhv_Helper* helper, MTH_VECTOR3* out, const MTH_VECTOR3& near);
int plrGrappleKind(ZVBhv_GrapplePoint* point);
int plrGrapplePlayerCanActionate(ZVBhv_GrapplePoint* point);
int plrSearchableKind(ZVBehaviour* searchable);
void plrPendingSetHelperTarget(const MTH_VECTOR3* at);

// The wall-hugging state's sub-state (0..7).
uint32_t plrAlongSPhase(ZVBhv_Player* player);

// What the hint and look-at states read of the hint zones and the look-at markers: a hint
// zone's passage (its own object, up to three steps, their count and the player's animation),
// and the look-at object of the marker a helper belongs to. Until they land the first answers
// the passage set below ("HintZone.Passage"; 0 without one) and the second the object set
// below ("ActionHint.LookAt").
class ZVBhv_BoxPassageHint;
struct sGDBSND;
constexpr int PLR_HINT_STEPS = 3;
struct sPLRHINTSTEP {
    sQENOBJECT* LookAt; // a camera object: its view is the step's shot
    float Travel;       // the camera's travel to it, s
    float VoiceAt;      // when its voice starts, s
    float Hold;         // how long the shot is held, s
    sGDBSND* Voice;     // null: none
};
struct sPLRHINTPASSAGE {
    sQENOBJECT* Object;
    sPLRHINTSTEP Steps[PLR_HINT_STEPS];
    int32_t Count;
    int32_t Anim;
};
int plrHintPassage(ZVBhv_BoxPassageHint* zone, sPLRHINTPASSAGE* out);
sQENOBJECT* plrActionHintLookAt(ZVBehaviour* marker);
void plrPendingSetHintPassage(const sPLRHINTPASSAGE* passage);
void plrPendingSetLookAt(sQENOBJECT* lookAt);

// The takedown state's chosen kind and its flag word (bit 1: the player was moved onto the
// guard's place).
int plrFatalityKind(ZVBhv_Player* player);
uint32_t plrFatalityFlags(ZVBhv_Player* player);

// What the sound component reaches of the HUD and the grapple points: the HUD target's noise
// meter and the grapple points' shared activation sound (null until they load it).
struct sGDBSND;
void plrHudSetSound(float level);
sGDBSND* plrGrappleActivateSound();

// What the body placement reads of a guard's body: a node's world position by node id (0 when
// its model has no such node), its posture, and its engine object's position.
#include "CORE/BLib/MthTypes.h"
class ZVBhv_DeadNpcNg;
int plrBodyNodePosition(ZVBhv_DeadNpcNg* body, uint32_t node, MTH_VECTOR3* out);
int plrBodyPosture(ZVBhv_DeadNpcNg* body);
void plrBodyPosition(ZVBhv_DeadNpcNg* body, MTH_VECTOR3* out);
// What they answer until the bodies land: nodes by id (others missing), posture, position.
struct sPLRPENDINGBODY {
    uint32_t NodeIds[2];
    MTH_VECTOR3 Nodes[2];
    int Posture;
    MTH_VECTOR3 Position;
};
void plrPendingSetBody(const sPLRPENDINGBODY& body);
// What the carrying state reads of a body until the bodies land (its physical state is the
// posture above): where the player stands, and facing which way, to pick it up, and the point
// the camera looks at meanwhile.
float plrBodyPickUpAngle(ZVBhv_DeadNpcNg* body);
void plrBodyPickUpPosition(ZVBhv_DeadNpcNg* body, MTH_VECTOR3* out);
void plrBodyReferencePoint(ZVBhv_DeadNpcNg* body, MTH_VECTOR3* out);
struct sPLRPENDINGCARRY {
    float PickUpAngle;
    MTH_VECTOR3 PickUpPosition;
    MTH_VECTOR3 Reference;
};
void plrPendingSetCarry(const sPLRPENDINGCARRY& carry);
// What it asks of the lockers until they land: a locker's flag word (0x1 door open, 0x2 busy,
// 0x4 blocked; the recorder's "Cupboard.Flags" by the object's UID), its action with its three
// values, its global block, and the level's list of lockers (set below).
uint32_t plrLockerFlags(ZVBehaviour* locker);
void plrLockerOnAction(ZVBehaviour* locker, int a, int b, int c);
void plrLockerSetBlockGlobal(ZVBehaviour* locker, int on);
uint32_t plrLockerCount();
ZVBehaviour* plrLockerAt(uint32_t index);
void plrPendingSetLockers(ZVBehaviour* const* lockers, uint32_t count);
// The wall-hugging state's side value (5 and 6 are the two sides).
int plrAlongSSide(ZVBhv_Player* player);
// What the rope and the water splashes read of the ceiling-rope state and the held meshes: the
// hook point the hanging player swings around, and the engine object that the first held mesh
// on the gear's list belongs to (null while the list is empty).
void plrRopeHookPoint(ZVBhv_Player* player, MTH_VECTOR3* out);
sQENOBJECT* plrGearFirstHeldMeshObject(ZVBhv_Player* player);
// What the action states read of a hiding place (its setup and its own object) and of a
// searchable (where the player stands to search it, and its closing). Until their owners land
// the hiding place answers the setup set below (none: 0) and the closing reports its call.
class ZVBhv_HiddingPlace;
struct sPLRHIDINGPLACE {
    uint32_t Flags;
    sQENOBJECT* Object;
    sQENOBJECT* Locker;
    int32_t EnterAnim, HiddenAnim, LeaveAnim;
    sQENOBJECT* EnterCamera;
    sQENOBJECT* HiddenCamera;
    sQENOBJECT* LeaveCamera;
    float YawLimit, PitchLimit;
};
int plrHidingPlaceSetup(ZVBhv_HiddingPlace* place, sPLRHIDINGPLACE* out);
void plrPendingSetHidingPlace(const sPLRHIDINGPLACE* setup);
void plrSearchableStandPosition(ZVBehaviour* searchable, MTH_VECTOR3* out);
void plrSearchableClose(ZVBehaviour* searchable, int a, int b);
void plrPendingSetStandPosition(const MTH_VECTOR3& at);
