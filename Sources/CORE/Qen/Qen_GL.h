#pragma once
// Game loop: the object engine's part of the shell's level cycle. Start once after the
// level is loaded, then Update and Draw once each per frame, and End when the level is left.

#include <cstdint>

struct sQENOBJECT;

void qenGL_Start();
// dt in seconds; 0 counts as one frame at 60 Hz.
void qenGL_Update(float dt);
void qenGL_Draw();
void qenGL_End();
void qenGL_Stop();

sQENOBJECT* qenGL_GetCurrentCamera();
sQENOBJECT* qenGL_SetCurrentCamera(sQENOBJECT* camera);
sQENOBJECT* qenGL_SetInputFocus(sQENOBJECT* object);
sQENOBJECT* qenGL_GetInputFocus();
// Each holds one object and returns the one it replaces.
sQENOBJECT* qenGL_RegisterBeforeDraw(sQENOBJECT* object);
sQENOBJECT* qenGL_RegisterAfterDraw(sQENOBJECT* object);
sQENOBJECT* qenGL_RegisterPreSceneDraw(sQENOBJECT* object);
void qenGL_PreSceneDraw();
// The object is being destroyed: the camera, input focus and draw slots holding it are
// cleared.
void qenGL_ForgetObject(sQENOBJECT* object);

// Asks the shell to leave the level after this frame and load the named one.
void qenGL_LevelSwitch(const char* name);

int qenGL_SaveState(int* size);
void qenGL_RestoreState(void* state, int size);
