#pragma once
// A model turning slowly in a screen rectangle, lit by two shared lights and seen by a camera
// of its own: the menus' and the HUD's viewer of objects and faces. Its owner calls Init when
// its level starts, Update every frame, Draw from its after-draw and EndGame when the level
// ends.

#include <cstdint>

#include "CORE/BLib/MthTypes.h"
#include "Host/Memory/ConsolePtr.h"

struct sQENOBJECT;
struct _GDB_DELMOR_SCENE;

class CMenu_DelMorMesh {
public:
    CMenu_DelMorMesh();
    virtual ~CMenu_DelMorMesh();
    CMenu_DelMorMesh(const CMenu_DelMorMesh&) = delete;
    CMenu_DelMorMesh& operator=(const CMenu_DelMorMesh&) = delete;

    // The whole screen, no model, the default camera; the shared lights exist afterwards.
    void Init();
    // Destroys the model and the shared lights.
    void EndGame();
    void Update(float dt);
    // The first value is not used; the opacity is 0..1. Draws nothing without a model.
    void Draw(float unused, float opacity);

    void SetSizeXYWH(int x, int y, int w, int h);
    void SetSize(float left, float top, float right, float bottom);
    int IsClosed() const { return State == 0; }
    // Replaces the model by one of the scene, framed so that size 1.0 fills most of the view;
    // answers 0 and stays empty when the engine cannot make the model object.
    int SetObject(_GDB_DELMOR_SCENE* scene, float size);
    // The scene of an existing model object.
    int SetObject(sQENOBJECT* object, float size);
    void Open(float delay) {
        Delay = delay;
        State = 1;
        Timer = 0.0f;
    }
    void Close(float delay) {
        Delay = delay;
        State = 3;
        Timer = 0.0f;
    }
    void SetRotateSpeed(float speed) { RotateSpeed = speed; }
    void SetAxe(uint32_t axis) { Axis = axis; }
    void GetCamera(MTH_VECTOR3* position, MTH_VECTOR3* target) const {
        *position = CameraPosition;
        *target = CameraTarget;
    }
    void SetCamera(const MTH_VECTOR3& position, const MTH_VECTOR3& target, float fov) {
        CameraPosition = position;
        CameraTarget = target;
        Fov = fov;
    }

    float X = 0.0f;
    float Y = 0.0f;
    float Width = 0.0f;
    float Height = 0.0f;
    float Timer = 0.0f;
    float Delay = 0.0f;
    float Angle = 0.0f;
    int32_t State = 0; // 0 idle, 1 waiting to show, 2 turning, 3 waiting to remove
    float RotateSpeed = 0.0f;
    uint32_t Axis = 0;
    MTH_VECTOR3 CameraPosition{};
    MTH_VECTOR3 CameraTarget{};
    float Roll = 0.0f;
    float Fov = 0.0f;
    sQENOBJECT* pObject = nullptr;
    uint32_t Flags = 0; // bit 0: the viewer draws

    static ConsolePtr<sQENOBJECT> pLights[2];
};
