/*
 * Shows one model in a screen rectangle on top of the level's view, with a camera of its own and
 * two lights shared by all viewers. SetObject makes the model and places the camera from its
 * bounds; Open and Close start a delay, and Update carries the state on, turns the model and
 * finally destroys it. Draw borrows the graphics context and gives the level's viewport and camera
 * back. Init must come before SetObject, since it makes the lights and sets the field of view that
 * the framing divides by.
 */
#include "BHVLIB/CMenu_DelMorMesh.h"

#include <cmath>

#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Gfx/Gfx_PS2_Fx.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_GL.h"

// Made by the first Init that finds them missing and destroyed by any viewer's EndGame, which
// nulls them so that a later Init makes them afresh.
ConsolePtr<sQENOBJECT> CMenu_DelMorMesh::pLights[2] = {};

namespace {

constexpr int16_t kTag = 1012;
constexpr uint32_t kPriority = 1;
constexpr uint32_t kAlwaysDrawn = 0x20;
constexpr float kDefaultFov = 1.3f;
constexpr float kNearPlane = 0.04f;
constexpr float kViewElevation = 30.0f * 3.14159265f / 180.0f;
const MTH_VECTOR3 kDefaultCamera{40.0f, 0.0f, 0.0f};
struct LightSetup {
    MTH_VECTOR3 position;
    uint8_t colour;
};
const LightSetup kLights[2] = {{{13.0f, 15.0f, 30.0f}, 128}, {{13.0f, -30.0f, 6.0f}, 255}};

// The live viewers, so that an object the engine destroys under them is forgotten.
constexpr int kMostViewers = 64;
CMenu_DelMorMesh* gViewers[kMostViewers] = {};

// Only compares and clears pointers and destroys nothing itself, as the object is already on its
// way out. Without it pObject would dangle and the next Update or Draw would follow it.
void forgetObject(sQENOBJECT* object) {
    for (ConsolePtr<sQENOBJECT>& light : CMenu_DelMorMesh::pLights) {
        if (light.get() == object) {
            light = nullptr;
        }
    }
    for (CMenu_DelMorMesh* v : gViewers) {
        if (v && v->pObject == object) {
            v->pObject = nullptr;
        }
    }
}

} // namespace

CMenu_DelMorMesh::CMenu_DelMorMesh() {
    // Registration lasts from construction to destruction, because pObject can be set at any
    // moment in between.
    for (CMenu_DelMorMesh*& slot : gViewers) {
        if (!slot) {
            slot = this;
            break;
        }
    }
}

CMenu_DelMorMesh::~CMenu_DelMorMesh() {
    // The slot must be emptied, or forgetObject would later read a viewer that no longer exists.
    for (CMenu_DelMorMesh*& slot : gViewers) {
        if (slot == this) {
            slot = nullptr;
        }
    }
}

void CMenu_DelMorMesh::Init() {
    qenOB_AddForgetHook(&forgetObject);
    X = 0.0f;
    Y = 0.0f;
    Width = 640.0f;
    Height = 480.0f;
    RotateSpeed = 1.0f;
    Axis = 2;
    if (pObject) {
        zvbuDestroyObject(pObject);
        pObject = nullptr;
    }
    // Bit 0 lets Draw run; the other bits are kept.
    Flags |= 1;
    CameraPosition = kDefaultCamera;
    CameraTarget = {};
    Roll = 0.0f;
    Fov = kDefaultFov;
    State = 0;
    for (int i = 0; i < 2; ++i) {
        // A light that already exists is kept, so a second viewer's Init does not make another
        // pair.
        if (pLights[i]) {
            continue;
        }
        sQENOBJECT* light = qenOB_Create(QEN_OBJECT_LIGHT, kTag, kPriority);
        // Stored before the type data is tested, so that a light without data still has an owner
        // and EndGame destroys it.
        pLights[i] = light;
        if (!light || !light->pTypeData) {
            continue;
        }
        auto* data = static_cast<sQENOBJ_LIGHT*>(light->pTypeData.get());
        data->Position = kLights[i].position;
        for (uint8_t& c : data->Color) {
            c = kLights[i].colour;
        }
        data->Exposition = 1.0f;
    }
}

void CMenu_DelMorMesh::EndGame() {
    if (pObject) {
        zvbuDestroyObject(pObject);
        pObject = nullptr;
    }
    for (ConsolePtr<sQENOBJECT>& light : pLights) {
        if (light) {
            zvbuDestroyObject(light.get());
            light = nullptr;
        }
    }
}

void CMenu_DelMorMesh::SetSizeXYWH(int x, int y, int w, int h) {
    X = float(x);
    Y = float(y);
    Width = float(w);
    Height = float(h);
}

// Takes corners rather than a size: 100, 50, 300, 200 gives a rectangle of 200 by 150 at 100, 50.
void CMenu_DelMorMesh::SetSize(float left, float top, float right, float bottom) {
    X = left;
    Y = top;
    Width = right - left;
    Height = bottom - top;
}

int CMenu_DelMorMesh::SetObject(_GDB_DELMOR_SCENE* scene, float size) {
    if (pObject) {
        zvbuDestroyObject(pObject);
        pObject = nullptr;
    }
    sQENOBJECT* object = qenOB_Create(QEN_OBJECT_DELMORMESH, kTag, kPriority);
    if (!object) {
        return 0;
    }
    pObject = object;
    qenOB_DELMORMESH_SetData(object, scene);
    sQENBOUNDVOL* bound = object->pVTable->GetBoundPtr(object);
    // Lifts the model until its lowest point stands at height 0: an OMin.z of -5 gives a position
    // of +5. The camera's target at h / 2 below counts on this.
    MTH_VECTOR3 at{0.0f, 0.0f, -bound->OMin.z};
    object->pVTable->SetPosition(object, &at);
    object->Flags |= kAlwaysDrawn;
    if (pGfxContext) {
        pGfxContext->DelMorLightCache_Lock(object);
        for (unsigned i = 0; i < 2; ++i) {
            pGfxContext->DelMorLightCache_AddLight(object, pLights[i].get(), i);
        }
    }
    const float r = bound->WRadius;
    // The distance grows with the bounding radius and shrinks with size, which must not be 0. With
    // the default Fov of 1.3, a radius of 10 and size 1.0 it is 10 * 1.315 * 1.333 / 0.8, about
    // 21.9; size 2.0 halves it.
    const float d = r * std::cos(Fov / 2) / std::sin(Fov / 2) * (4.0f / 3.0f) / (0.8f * size);
    const float h = bound->OMax.z - bound->OMin.z;
    // Puts the camera 30 degrees above the model's middle, d away from it. For d = 21.9 and h = 16
    // that is x 19.0 and z 19.0, looking at z 8. The y values stay as Init or SetCamera left them.
    CameraPosition.x = d * std::cos(kViewElevation);
    CameraPosition.z = d * std::sin(kViewElevation) + h / 2;
    CameraTarget.z = h / 2;
    return 1;
}

int CMenu_DelMorMesh::SetObject(sQENOBJECT* object, float size) {
    if (!object || !object->pTypeData) {
        return 0;
    }
    // Only the scene is taken: the viewer builds its own object from it and neither keeps nor
    // changes the one passed in.
    auto* data = static_cast<struct QEN_OBJECT_DELMORMESH*>(object->pTypeData.get());
    return SetObject(data->pScene.get(), size);
}

void CMenu_DelMorMesh::Update(float dt) {
    switch (State) {
        case 1:
            Timer += dt;
            // Turning starts with the next Update, from angle 0; even a delay of 0 needs one
            // Update with a positive dt.
            if (Timer > Delay) {
                Timer = Delay;
                State = 2;
                Angle = 0.0f;
            }
            break;
        case 2: {
            // The angle runs on without a model, so one set later appears already turned.
            Angle += dt * RotateSpeed;
            if (!pObject) {
                break;
            }
            sMTHMATRIX43 turn;
            if (Axis == 0) {
                mthMat43_ComputeRotateX(&turn, Angle);
            } else if (Axis == 1) {
                mthMat43_ComputeRotateY(&turn, Angle);
            } else {
                mthMat43_ComputeRotateZ(&turn, Angle);
            }
            sMTHXFORM* xform = pObject->pVTable->GetXFormPtr(pObject);
            // Only the rotation part is replaced, which leaves the lift given by SetObject in
            // place.
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c) {
                    xform->Ref.m[r][c] = turn.m[r][c];
                }
            }
            break;
        }
        // The model stays visible but stops turning until the delay has passed.
        case 3:
            Timer += dt;
            if (Timer > Delay) {
                State = 0;
                Timer = Delay;
                if (pObject) {
                    zvbuDestroyObject(pObject);
                    pObject = nullptr;
                }
            }
            break;
        default:
            break;
    }
}

void CMenu_DelMorMesh::Draw(float, float opacity) {
    if (!(Flags & 1) || State < 1 || State > 3 || !(Width > 0.0f) || !(Height > 0.0f) || !pObject ||
        !pGfxContext) {
        return;
    }
    cGFXCONTEXT& gfx = *pGfxContext;
    // Queued transparency goes out first, while the level's viewport, camera and depth are still
    // in force.
    gfx.FlushTransparency();
    gfx.ClearZBuffer();
    sGFXVIEWPORT saved;
    gfx.GetViewport(&saved);
    const float shake = gfx.GetCameraShake();
    gfx.SetViewport(int(X), int(Y), int(Width), int(Height), 0);
    gfx.SetNearFarClipping(kNearPlane, -1.0f);
    ZVBhv_GameManager::ComScreenShaker.OnUpdate(ZVBhv_GameManager::TimeElapse);
    gfx.SetCamera(&CameraPosition, &CameraTarget, Roll, Fov);
    gfx.ResetTransforms();
    gfx.SetCameraShake(shake);
    gfx.DrawDelMorMesh(pObject);
    if (pObject->pTypeData) {
        auto* data = static_cast<struct QEN_OBJECT_DELMORMESH*>(pObject->pTypeData.get());
        // Opacity must stay within 0..1: 0.5 becomes 127 and 1.0 becomes 255, but 1.01 gives 257
        // and wraps to 1.
        data->Opacity = uint8_t(int(opacity * 255.0f));
    }
    gfxDrawDelMorMeshStealEffect(pObject, 1.0f);
    gfx.FlushTransparency();
    // The record's size is the clip rectangle's while the owner clips (the player's windows do):
    // given back as the viewport it would shrink the level's view to the window for good.
    gfx.SetViewport(saved.x, saved.y, saved.viewWidth, saved.viewHeight, 0);
    if (sQENOBJECT* camera = qenGL_GetCurrentCamera(); camera && camera->pTypeData) {
        auto* c = static_cast<sQENOBJ_CAMERA*>(camera->pTypeData.get());
        gfx.SetCamera(&c->From, &c->At, c->Roll, c->Fov);
    }
    gfx.ResetTransforms();
    // The context is left in 2D mode with both clip distances given as -1, whatever they were on
    // entry; neither is saved above.
    gfx.SetMode2D(1);
    gfx.SetNearFarClipping(-1.0f, -1.0f);
}
